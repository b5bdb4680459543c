#include "linkfold/page_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "common/exception.h"
#include "common/file_descriptor.h"
#include "common/path.h"
#include "common/system_error.h"
#include "linkfold/site_links.h"

namespace {

struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

// What one search carries from folder to folder.
struct Search {
  TMemo& list;
  const std::function<void()>& beforeDescent;
  const std::function<void(const Bytes&)>& passedOver;
  std::set<FolderId> searched;  // every folder listed so far, however it was reached
  const Bytes realFolder;       // the folder the search began in, links resolved

  void PassOver(const Bytes& path, std::string_view why) const {
    if (passedOver) passedOver(PassedOverLine(path, why));
  }
};

int ChangeDirectory(const Bytes& path) {
  return RetryOnInterrupt([&] { return chdir(path.c_str()); });
}

// A path that holds a CR or LF would not stand on one line of the page list.
bool BreaksTheLine(std::string_view path) { return path.find_first_of("\r\n") != std::string_view::npos; }

enum class Kind { kFolder, kOther, kDanglingLink };

bool IsLinkEntry(DIR* listing, const dirent& entry) {
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return fstatat(dirfd(listing), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// What the entry is, links followed; id is the folder's when it is one. Throws
// EInOutError when the entry cannot be examined (gone meanwhile, no access, ...),
// unless it is a link to nothing.
Kind Examine(DIR* listing, const dirent& entry, FolderId& id) {
  if (entry.d_type != DT_DIR && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
    return Kind::kOther;
  }
  struct stat info {};
  if (fstatat(dirfd(listing), entry.d_name, &info, 0) != 0) {
    const int err = errno;
    struct stat link {};
    if ((err == ENOENT || err == ENOTDIR) &&
        fstatat(dirfd(listing), entry.d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode)) {
      return Kind::kDanglingLink;
    }
    throw EInOutError(SystemErrorFromErrno(err));
  }
  if (!S_ISDIR(info.st_mode)) return Kind::kOther;
  id = {info.st_dev, info.st_ino};
  return Kind::kFolder;
}

// True, having said so, when the link to a folder at path leads outside the folder
// the search began in.
bool LeadsOutside(const Bytes& path, const Search& search) {
  const Bytes target = RealPath(path);
  if (LiesInside(target, search.realFolder)) return false;
  search.PassOver(path, OutsideLinkReason(target));
  return true;
}

void Collect(Bytes folder, Search& search) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (ChangeDirectory(folder) != 0) throw EInOutError(SystemErrorFromErrno(errno));
  DirectoryListing listing(".");
  if (!listing) {
    // A folder without read access is passed as it always was; one that cannot be
    // listed for want of descriptors (a tree too deep) is said.
    if (errno == EMFILE || errno == ENFILE) search.PassOver(folder, SystemErrorText(errno));
    return;
  }
  struct stat self {};
  if (fstat(dirfd(listing.get()), &self) != 0) return;
  search.searched.insert({self.st_dev, self.st_ino});
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (IsDotOrDotDot(name)) continue;
    FolderId id{};
    const Kind kind = Examine(listing.get(), *entry, id);
    if (kind == Kind::kDanglingLink) continue;
    if (kind == Kind::kFolder) {
      // Links may lead to a folder again, on the way down or beside it.
      if (search.searched.contains(id)) continue;
      const Bytes path = folder + Bytes(name);
      if (BreaksTheLine(path)) {
        search.PassOver(path, "line break in the name");
        continue;
      }
      if (IsLinkEntry(listing.get(), *entry) && LeadsOutside(path, search)) continue;
      if (search.beforeDescent) search.beforeDescent();
      Collect(path, search);
    } else if (IsPageName(name)) {
      const Bytes path = folder + Bytes(name);
      if (BreaksTheLine(path)) {
        search.PassOver(path, "line break in the name");
        continue;
      }
      if (IsLinkEntry(listing.get(), *entry)) {
        // Its target is worked where it stands, when it stands in the folder.
        search.PassOver(path, kSymbolicLinkReason);
        continue;
      }
      search.list.AppendLine(path);
    }
  }
}

}  // namespace

bool IsPageName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot);
  return extension == ".htm" || extension == ".html";
}

void CollectPages(const Bytes& folder, TMemo& list, const std::function<void()>& beforeDescent,
                  const std::function<void(const Bytes& line)>& passedOver) {
  Search search{list, beforeDescent, passedOver, {}, RealPath(folder)};
  if (BreaksTheLine(folder)) {
    search.PassOver(folder, "line break in the name");
    return;
  }
  Collect(folder, search);
}
