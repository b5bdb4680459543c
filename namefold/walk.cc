#include "namefold/walk.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "namefold/exclude.h"

namespace {

bool IsDotOrDotDot(const Bytes& name) { return name == "." || name == ".."; }

// An entry as the walk keeps it: its name and whether it is a directory.
struct WalkEntry {
  Bytes name;
  bool directory;
};

// This level's own copy of the last listing: the subdirectories' listings replace
// the client's. Only what the walk reads is kept.
std::vector<WalkEntry> CopyOfListing(TIdFTP& ftp) {
  TIdFTPListItems items = ftp.TakeDirectoryListing();
  std::vector<WalkEntry> entries;
  entries.reserve(items.size());
  for (TIdFTPListItem& item : items) {
    entries.push_back({std::move(item.FileName), item.ItemType == TIdDirItemType::ditDirectory});
    item = TIdFTPListItem();  // its raw line goes now, not with the whole listing
  }
  return entries;
}

// Names in a directory: a rename onto one of them would replace its entry.
class TakenNames {
 public:
  explicit TakenNames(const std::vector<WalkEntry>& entries) {
    listed_.reserve(entries.size());
    for (const WalkEntry& entry : entries) listed_.emplace_back(entry.name);
    std::sort(listed_.begin(), listed_.end());
  }
  bool Holds(std::string_view name) const {
    return std::binary_search(listed_.begin(), listed_.end(), name) || added_.count(name) != 0;
  }
  void Add(Bytes name) { added_.insert(std::move(name)); }

 private:
  std::vector<std::string_view> listed_;  // views of the entries' names
  std::set<Bytes, std::less<>> added_;
};

// path with repeated slashes read as one and without a final slash (but "/").
Bytes FolderName(std::string_view path) {
  Bytes folder;
  for (char c : path) {
    if (c != '/' || folder.empty() || folder.back() != '/') folder += c;
  }
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The path the walk built its child's path from.
Bytes ParentPath(const Bytes& path) {
  return path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
}

// Stops the walk when the PWD reply names a Unix-style path other than expected.
// Replies in another syntax (VMS, some Windows servers) cannot be compared.
void CheckServerIsIn(const Bytes& expected, const Bytes& reported) {
  if (reported.empty() || reported.front() != '/') return;
  if (FolderName(reported) == FolderName(expected)) return;
  throw EWalkError("The server is in " + reported + " after CDUP, not in " + FolderName(expected) +
                   "; stopped before renaming in the wrong directory");
}

// A walk under its options, from its top.
class Walk {
 public:
  Walk(TIdFTP& ftp, LineWriter& console, LineWriter& notes, const WalkOptions& options)
      : ftp_(ftp), console_(console), notes_(notes), options_(options) {}

  // relative: the path from the top ("" for the top itself).
  void Level(const Bytes& path, const Bytes& relative);

  const WalkTally& Tally() const { return tally_; }

 private:
  void Child(const Bytes& path, const Bytes& relative, const Bytes& name);
  void Rename(const Bytes& path, const Bytes& name, bool directory, TakenNames& taken);
  bool Excluded(const Bytes& relative, const Bytes& name) {
    if (options_.excludes.empty()) return false;
    const Bytes entryPath = EntryPath(relative, name);
    if (!MatchesAnyPattern(options_.excludes, entryPath)) return false;
    console_.WriteLine("Excluding:" + entryPath);
    return true;
  }
  static Bytes EntryPath(const Bytes& relative, const Bytes& name) {
    return relative.empty() ? name : relative + "/" + name;
  }

  TIdFTP& ftp_;
  LineWriter& console_;
  LineWriter& notes_;
  const WalkOptions& options_;
  WalkTally tally_;
};

void Walk::Child(const Bytes& path, const Bytes& relative, const Bytes& name) {
  const Bytes childPath = path + "/" + name;
  if (childPath.size() > kMaxWalkPathLength) {
    throw EWalkError("Directory path longer than " + std::to_string(kMaxWalkPathLength) +
                     " bytes: " + childPath);
  }
  console_.WriteLine("Entering..." + name);
  Level(childPath, relative);
  console_.WriteLine("Exiting...." + name);
}

// Renames name in the current directory path to its lower-case form, unless that
// is taken.
void Walk::Rename(const Bytes& path, const Bytes& name, bool directory, TakenNames& taken) {
  const std::string_view kind = directory ? "directory name:" : "file name:";
  Bytes lower = LowerAscii(name);
  if (taken.Holds(lower)) {
    console_.WriteLine("Skipping " + Bytes(kind) + name);
    ++tally_.skipped;
    return;
  }
  if (options_.dryRun) {
    console_.WriteLine("Would change " + Bytes(kind) + name);
  } else {
    console_.WriteLine("Changing " + Bytes(kind) + name);
    ftp_.Rename(name, lower);
    if (options_.recorder) options_.recorder->Renamed(path, name, lower, directory);
  }
  ++tally_.renames;
  taken.Add(std::move(lower));
}

void Walk::Level(const Bytes& path, const Bytes& relative) {
  ftp_.ChangeDir(path);
  ftp_.List();
  const std::vector<WalkEntry> entries = CopyOfListing(ftp_);
  if (entries.empty()) ++tally_.emptyListings;
  const std::size_t unreadLine = ftp_.ListingUnreadLine();
  // A listing not read whole may hide the very name a rename would replace.
  const bool mayRename = unreadLine == 0;
  if (!mayRename) {
    notes_.WriteLine("namefold: " + path + ": listing not fully read (line " +
                     std::to_string(unreadLine) + "), nothing renamed here");
  }

  TakenNames taken(entries);
  for (const WalkEntry& entry : entries) {
    const Bytes& name = entry.name;
    if (entry.directory && IsDotOrDotDot(name)) continue;
    if (Excluded(relative, name)) continue;
    if (!entry.directory && !ContainsUpper(name)) continue;
    if (name.find('/') != Bytes::npos) {
      // Such a name would take the walk, or a rename, into another directory.
      notes_.WriteLine("namefold: " + path + ": \"" + name + "\" holds \"/\", left alone");
      continue;
    }
    if (entry.directory) {
      Child(path, EntryPath(relative, name), name);
      // Renamed only now, so that every path used inside it stayed valid.
      if (options_.directories && mayRename && ContainsUpper(name)) {
        Rename(path, name, true, taken);
      }
      continue;
    }
    if (!mayRename) continue;
    Rename(path, name, false, taken);
  }

  if (path != "/") {
    ftp_.ChangeDirUp();
    const Bytes reported = ftp_.RetrieveCurrentDir();
    console_.WriteLine("Current Dir" + reported);
    CheckServerIsIn(ParentPath(path), reported);
  }
}

}  // namespace

void WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path, LineWriter& notes) {
  WalkDirectory(ftp, console, path, notes, WalkOptions());
}

WalkTally WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path, LineWriter& notes,
                        const WalkOptions& options) {
  Walk walk(ftp, console, notes, options);
  walk.Level(path, "");
  return walk.Tally();
}
