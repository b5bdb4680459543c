/*
 * Works on the text of paths; only a relative path given to FullPath makes it ask for the current
 * directory. FullPath splits the joined path into a stack of names, which ".." pops, and builds
 * the result from what is left.
 */
#include "common/path.h"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {

Bytes CurrentDirectory() {
  std::vector<char> cwd(4096);
  // ERANGE means the buffer is too small, so only that failure is retried.
  while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) {
    cwd.resize(cwd.size() * 2);
  }
  return Bytes(cwd.data());
}

}  // namespace

Bytes FullPath(const Bytes& path) {
  if (path.empty()) return path;
  const Bytes joined = path[0] == '/' ? path : CurrentDirectory() + "/" + path;
  std::vector<Bytes> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == Bytes::npos) end = joined.size();
    Bytes part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  Bytes full;
  for (const Bytes& part : parts) full += "/" + part;
  // No names left means the root. Otherwise "/a/b/../" gives "/a" and gets its final "/" back
  // here.
  if (full.empty() || joined.back() == '/') full += "/";
  return full;
}

Bytes OneSlash(std::string_view path) {
  Bytes single;
  for (char c : path) {
    if (c != '/' || single.empty() || single.back() != '/') single += c;
  }
  if (single.size() > 1 && single.back() == '/') single.pop_back();
  return single;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // The result points into path's own characters, so it must not outlive them.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
