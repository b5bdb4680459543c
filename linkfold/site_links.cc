/*
 * Answers what a path really is by asking the file system, and where it lies by comparing resolved
 * paths as plain bytes. The report lines are put together here too, with line breaks escaped at
 * the last step.
 */
#include "linkfold/site_links.h"

#include <sys/stat.h>

#include <cstdlib>

#include "linkfold/move_file.h"

const std::string_view kSymbolicLinkReason = "a symbolic link";

bool IsSymbolicLink(const Bytes& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool MovedBackALink(const Bytes& page, const Bytes& backup) {
  if (!IsSymbolicLink(backup)) return false;
  MoveFileNoReplace(backup, page);
  return true;
}

Bytes RealPath(const Bytes& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  Bytes result(real);
  std::free(real);
  return result;
}

bool LiesInside(std::string_view realPath, std::string_view realFolder) {
  // "/" already ends in the separator, so the test below would look at the "e" of "/etc" and call
  // it outside.
  if (realFolder == "/") return realPath.starts_with('/');
  // The next byte must be "/": "/site2/a.htm" starts with "/site" but has "2" there, so it lies
  // outside.
  return realPath.starts_with(realFolder) &&
         (realPath.size() == realFolder.size() || realPath[realFolder.size()] == '/');
}

namespace {

// text with each CR and LF written as \r and \n.
Bytes OnOneLine(std::string_view text) {
  Bytes shown;
  for (char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

Bytes PassedOverLine(const Bytes& path, std::string_view why) {
  return "Passed over: " + OnOneLine(path) + " (" + OnOneLine(why) + ")";
}

Bytes OutsideLinkReason(const Bytes& target) {
  return "a link to " + target + ", outside the folder";
}
