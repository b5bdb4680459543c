#include "linkfold/page_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "common/exception.h"
#include "common/system_error.h"

namespace {

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

using DescentPath = std::vector<FolderId>;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Listing = std::unique_ptr<DIR, DirCloser>;

int ChangeDirectory(const Bytes& path) {
  int result;
  do result = chdir(path.c_str());
  while (result != 0 && errno == EINTR);
  return result;
}

// The identity of the folder the entry names (links followed); false when the
// entry is no folder or cannot be looked at.
bool FolderOf(DIR* listing, const dirent& entry, FolderId& id) {
  if (entry.d_type != DT_DIR && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  if (fstatat(dirfd(listing), entry.d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode)) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

void Collect(Bytes folder, TMemo& list, const std::function<void()>& beforeDescent,
             DescentPath& path) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (ChangeDirectory(folder) != 0) throw EInOutError(SystemErrorFromErrno(errno));
  Listing listing(opendir("."));
  if (!listing) return;
  struct stat self {};
  if (fstat(dirfd(listing.get()), &self) != 0) return;
  path.push_back({self.st_dev, self.st_ino});
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (IsDotOrDotDot(name)) continue;
    FolderId id{};
    if (FolderOf(listing.get(), *entry, id)) {
      // A link back to a folder on the way down would make the search run away.
      if (std::find(path.begin(), path.end(), id) != path.end()) continue;
      if (beforeDescent) beforeDescent();
      Collect(folder + Bytes(name), list, beforeDescent, path);
    } else if (IsPageName(name)) {
      list.AppendLine(folder + Bytes(name));
    }
  }
  path.pop_back();
}

}  // namespace

bool IsPageName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot);
  return extension == ".htm" || extension == ".html";
}

void CollectPages(const Bytes& folder, TMemo& list,
                  const std::function<void()>& beforeDescent) {
  DescentPath path;
  Collect(folder, list, beforeDescent, path);
}
