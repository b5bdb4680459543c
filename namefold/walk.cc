#include "namefold/walk.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "namefold/exclude.h"

// The walk recurses once per directory level, as deep as kMaxWalkPathLength allows
// (2047 levels of one-byte names). So that no depth can exhaust the stack, the
// recursive frames hold only what must live across the recursion; everything else is
// done in helpers kept out of them (noinline).
#define OUT_OF_FRAME [[gnu::noinline]]

namespace {

bool IsDotOrDotDot(const Bytes& name) { return name == "." || name == ".."; }

// An entry as the walk keeps it: its name and whether it is a directory.
struct WalkEntry {
  Bytes name;
  bool directory;
};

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

// One level's own copy of its listing (the subdirectories' listings replace the
// client's), with what the walk needs to know about it.
struct LevelListing {
  std::vector<WalkEntry> entries;
  bool mayRename;  // the listing was read whole
};

// CWD path, its listing and this level's copy of it: only what the walk reads. A
// listing not read whole may hide the very name a rename would replace: nothing is
// renamed there, and notes says so.
OUT_OF_FRAME std::unique_ptr<LevelListing> EnterLevel(TIdFTP& ftp, LineWriter& notes,
                                                      const Bytes& path) {
  ftp.ChangeDir(path);
  ftp.List();
  auto level = std::make_unique<LevelListing>();
  TIdFTPListItems items = ftp.TakeDirectoryListing();
  level->entries.reserve(items.size());
  for (TIdFTPListItem& item : items) {
    level->entries.push_back(
        {std::move(item.FileName), item.ItemType == TIdDirItemType::ditDirectory});
    item = TIdFTPListItem();  // its raw line goes now, not with the whole listing
  }
  const std::size_t unreadLine = ftp.ListingUnreadLine();
  const Bytes& cutNotice = ftp.ListingCutNotice();
  // What a cut listing left out, the server is asked about before each rename.
  level->mayRename = unreadLine == 0 && (cutNotice.empty() || ftp.CanProbeNames());
  if (unreadLine != 0) {
    notes.WriteLine("namefold: " + path + ": listing not fully read (line " +
                    std::to_string(unreadLine) + "), nothing renamed here");
  }
  if (!cutNotice.empty()) {
    notes.WriteLine("namefold: " + path + ": the server cut the listing short (\"" + cutNotice +
                    "\"), " +
                    (level->mayRename ? "names it did not list are left as they are"
                                      : "nothing renamed here"));
  }
  return level;
}

OUT_OF_FRAME std::unique_ptr<TakenNames> NamesIn(const LevelListing& level) {
  return std::make_unique<TakenNames>(level.entries);
}

// False, with a note, for a name holding "/": it would take the walk, or a rename,
// into another directory.
OUT_OF_FRAME bool SafeName(LineWriter& notes, const Bytes& path, const Bytes& name) {
  if (name.find('/') == Bytes::npos) return true;
  notes.WriteLine("namefold: " + path + ": \"" + name + "\" holds \"/\", left alone");
  return false;
}

OUT_OF_FRAME void WriteNamed(LineWriter& console, std::string_view what, const Bytes& name) {
  console.WriteLine(Bytes(what) + name);
}

// path + "/" + name, or EWalkError when that is longer than a path may be.
OUT_OF_FRAME Bytes ChildPath(const Bytes& path, const Bytes& name) {
  Bytes childPath = path + "/" + name;
  if (childPath.size() > kMaxWalkPathLength) {
    throw EWalkError("Directory path longer than " + std::to_string(kMaxWalkPathLength) +
                     " bytes: " + childPath);
  }
  return childPath;
}

// path with repeated slashes read as one and without a final slash (but "/").
Bytes FolderName(std::string_view path) {
  Bytes folder;
  for (char c : path) {
    if (c != '/' || folder.empty() || folder.back() != '/') folder += c;
  }
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The path the walk built path from.
Bytes ParentPath(const Bytes& path) {
  return path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
}

// CDUP and PWD. Stops the walk when the PWD reply names a Unix-style path other
// than the parent's; replies in another syntax (VMS, some Windows servers) cannot be
// compared.
OUT_OF_FRAME void StepUp(TIdFTP& ftp, LineWriter& console, const Bytes& path) {
  ftp.ChangeDirUp();
  const Bytes reported = ftp.RetrieveCurrentDir();
  console.WriteLine("Current Dir" + reported);
  if (reported.empty() || reported.front() != '/') return;
  const Bytes expected = FolderName(ParentPath(path));
  if (FolderName(reported) == expected) return;
  throw EWalkError("The server is in " + reported + " after CDUP, not in " + expected +
                   "; stopped before renaming in the wrong directory");
}

// What a pipelined level does, decided in listing order before anything is sent:
// the file renames (no new name: skipped, its lower-case name is taken) and the
// subdirectories to walk after them, with what then becomes of their own names.
struct LevelPlan {
  struct File {
    const Bytes* name;
    std::optional<Bytes> lower;
  };
  struct Folder {
    const Bytes* name;
    bool rename;                 // the options ask for it
    std::optional<Bytes> lower;  // when rename: none when taken
  };
  std::vector<File> files;
  std::vector<Folder> folders;
};

// A walk under its options, from its top.
class Walk {
 public:
  Walk(TIdFTP& ftp, LineWriter& console, LineWriter& notes, const WalkOptions& options)
      : ftp_(ftp), console_(console), notes_(notes), options_(options) {}

  // relative: the path from the top ("" for the top itself).
  void Level(const Bytes& path, const Bytes& relative);
  // Level with the file renames sent together, before the subdirectories.
  void PipelinedLevel(const Bytes& path, const Bytes& relative);
  bool Pipelined() const { return options_.pipeline && !options_.dryRun; }

  const WalkTally& Tally() const { return tally_; }

  // Lines name entries by their full path (path + "/" + name) from now on.
  void NameByFullPath(const Bytes& path) { linePrefix_ = path + "/"; }
  // One directory of a walk shared by several connections: path listed and its files
  // renamed (together when Pipelined()); the subdirectories to walk are returned.
  OUT_OF_FRAME std::vector<SubfolderToWalk> OneFolder(const Bytes& path, const Bytes& relative);
  // parent made current, then subfolder's rename carried.
  OUT_OF_FRAME void RenameSubfolder(const Bytes& parent, const SubfolderToWalk& subfolder);

 private:
  void Child(const Bytes& path, const Bytes& relative, const Bytes& name);
  OUT_OF_FRAME void Rename(const Bytes& path, const Bytes& name, bool directory,
                           TakenNames& taken);
  // The lower-case name of name, taken from now on; none when already taken.
  static std::optional<Bytes> Claim(const Bytes& name, TakenNames& taken);
  // Skips name when lower is none, else renames it (or tells that it would).
  OUT_OF_FRAME void Carry(const Bytes& path, const Bytes& name, bool directory,
                          const std::optional<Bytes>& lower);
  OUT_OF_FRAME void SkipLine(const Bytes& name, bool directory);
  OUT_OF_FRAME std::unique_ptr<LevelPlan> Plan(const Bytes& path, const Bytes& relative,
                                               const LevelListing& level);
  // True when the server, asked, says lower is free, or when it cannot be asked (the
  // listing alone has decided then); false on any other answer.
  OUT_OF_FRAME bool ServerHasFree(const Bytes& lower);
  // Asks the server about every new name of plan's files together; those it does
  // not say are free lose their new name (they are skipped).
  OUT_OF_FRAME void ProbePlannedFiles(LevelPlan& plan);
  OUT_OF_FRAME void RenameFiles(const Bytes& path, const LevelPlan& plan);
  // Whether the walk enters or renames entry: no dot entries, no excluded ones
  // ("Excluding:" told), no files without a capital, no unsafe names (told on notes).
  OUT_OF_FRAME bool Takes(const Bytes& path, const Bytes& relative, const WalkEntry& entry) {
    const Bytes& name = entry.name;
    if (entry.directory && IsDotOrDotDot(name)) return false;
    if (Excluded(relative, name)) return false;
    if (!entry.directory && !ContainsUpper(name)) return false;
    return SafeName(notes_, path, name);
  }
  OUT_OF_FRAME bool Excluded(const Bytes& relative, const Bytes& name) {
    if (options_.excludes.empty()) return false;
    const Bytes entryPath = EntryPath(relative, name);
    if (!MatchesAnyPattern(options_.excludes, entryPath)) return false;
    console_.WriteLine("Excluding:" + entryPath);
    return true;
  }
  OUT_OF_FRAME static Bytes EntryPath(const Bytes& relative, const Bytes& name) {
    return relative.empty() ? name : relative + "/" + name;
  }

  TIdFTP& ftp_;
  LineWriter& console_;
  LineWriter& notes_;
  const WalkOptions& options_;
  WalkTally tally_;
  Bytes linePrefix_;  // before each entry's name in a line
};

void Walk::Child(const Bytes& path, const Bytes& relative, const Bytes& name) {
  const Bytes childPath = ChildPath(path, name);
  WriteNamed(console_, "Entering...", name);
  if (Pipelined()) {
    PipelinedLevel(childPath, relative);
  } else {
    Level(childPath, relative);
  }
  WriteNamed(console_, "Exiting....", name);
}

// Renames name in the current directory path to its lower-case form, unless that
// is taken.
void Walk::Rename(const Bytes& path, const Bytes& name, bool directory, TakenNames& taken) {
  Carry(path, name, directory, Claim(name, taken));
}

std::optional<Bytes> Walk::Claim(const Bytes& name, TakenNames& taken) {
  Bytes lower = LowerAscii(name);
  if (taken.Holds(lower)) return std::nullopt;
  taken.Add(lower);
  return lower;
}

void Walk::SkipLine(const Bytes& name, bool directory) {
  console_.WriteLine(Bytes(directory ? "Skipping directory name:" : "Skipping file name:") +
                     linePrefix_ + name);
}

bool Walk::ServerHasFree(const Bytes& lower) {
  return !ftp_.CanProbeNames() || ftp_.ProbeName(lower) == NameAnswer::kFree;
}

void Walk::ProbePlannedFiles(LevelPlan& plan) {
  if (!ftp_.CanProbeNames()) return;
  std::vector<Bytes> names;
  std::vector<LevelPlan::File*> probed;  // the file of each name
  for (LevelPlan::File& file : plan.files) {
    if (!file.lower) continue;
    names.push_back(*file.lower);
    probed.push_back(&file);
  }
  const std::vector<NameAnswer> answers = ftp_.ProbeNamesTogether(names);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i] != NameAnswer::kFree) probed[i]->lower.reset();
  }
}

void Walk::Carry(const Bytes& path, const Bytes& name, bool directory,
                 const std::optional<Bytes>& lower) {
  if (!lower || !ServerHasFree(*lower)) {
    SkipLine(name, directory);
    ++tally_.skipped;
    return;
  }
  const std::string_view kind = directory ? "directory name:" : "file name:";
  if (options_.dryRun) {
    console_.WriteLine("Would change " + Bytes(kind) + linePrefix_ + name);
  } else {
    if (options_.recorder) options_.recorder->Intending(path, name, *lower, directory);
    console_.WriteLine("Changing " + Bytes(kind) + linePrefix_ + name);
    ftp_.Rename(name, *lower);
    if (options_.recorder) options_.recorder->Renamed(path, name, *lower, directory);
  }
  ++tally_.renames;
}

void Walk::Level(const Bytes& path, const Bytes& relative) {
  const std::unique_ptr<LevelListing> level = EnterLevel(ftp_, notes_, path);
  if (level->entries.empty()) ++tally_.emptyListings;
  const std::unique_ptr<TakenNames> taken = NamesIn(*level);
  for (const WalkEntry& entry : level->entries) {
    const Bytes& name = entry.name;
    if (!Takes(path, relative, entry)) continue;
    if (entry.directory) {
      Child(path, EntryPath(relative, name), name);
      // Renamed only now, so that every path used inside it stayed valid.
      if (options_.directories && level->mayRename && ContainsUpper(name)) {
        Rename(path, name, true, *taken);
      }
      continue;
    }
    if (level->mayRename) Rename(path, name, false, *taken);
  }
  if (path != "/") StepUp(ftp_, console_, path);
}

// The same choices as Level makes, in the same order, so that the same names are
// found taken; the lines of excluded entries and the notes come out here.
std::unique_ptr<LevelPlan> Walk::Plan(const Bytes& path, const Bytes& relative,
                                      const LevelListing& level) {
  auto plan = std::make_unique<LevelPlan>();
  TakenNames taken(level.entries);
  for (const WalkEntry& entry : level.entries) {
    const Bytes& name = entry.name;
    if (!Takes(path, relative, entry)) continue;
    if (entry.directory) {
      const bool rename = options_.directories && level.mayRename && ContainsUpper(name);
      plan->folders.push_back({&name, rename, rename ? Claim(name, taken) : std::nullopt});
    } else if (level.mayRename) {
      plan->files.push_back({&name, Claim(name, taken)});
    }
  }
  return plan;
}

// The plan's file renames sent together; each file's line, in listing order, comes
// out before the replies to its rename are read.
void Walk::RenameFiles(const Bytes& path, const LevelPlan& plan) {
  std::vector<std::pair<Bytes, Bytes>> renames;
  std::vector<const LevelPlan::File*> renamed;  // the file of each rename
  for (const LevelPlan::File& file : plan.files) {
    if (!file.lower) continue;
    renames.emplace_back(*file.name, *file.lower);
    renamed.push_back(&file);
  }
  std::size_t written = 0;  // files whose line is out
  auto writeLinesUpTo = [&](const LevelPlan::File* last) {
    while (written < plan.files.size() && &plan.files[written] <= last) {
      const LevelPlan::File& file = plan.files[written++];
      if (file.lower) {
        WriteNamed(console_, "Changing file name:", linePrefix_ + *file.name);
        ++tally_.renames;
      } else {
        SkipLine(*file.name, false);
        ++tally_.skipped;
      }
    }
  };
  auto record = [&](std::size_t i) {
    if (!options_.recorder) return;
    options_.recorder->Renamed(path, renames[i].first, renames[i].second, false);
  };
  if (options_.recorder && !renames.empty()) options_.recorder->IntendingTogether(path, renames);
  ftp_.RenameTogether(renames, [&](std::size_t i) { writeLinesUpTo(renamed[i]); }, record);
  if (!plan.files.empty()) writeLinesUpTo(&plan.files.back());
}

void Walk::PipelinedLevel(const Bytes& path, const Bytes& relative) {
  const std::unique_ptr<LevelListing> level = EnterLevel(ftp_, notes_, path);
  if (level->entries.empty()) ++tally_.emptyListings;
  const std::unique_ptr<LevelPlan> plan = Plan(path, relative, *level);
  ProbePlannedFiles(*plan);
  RenameFiles(path, *plan);
  for (const LevelPlan::Folder& folder : plan->folders) {
    Child(path, EntryPath(relative, *folder.name), *folder.name);
    // Renamed only now, so that every path used inside it stayed valid.
    if (folder.rename) Carry(path, *folder.name, true, folder.lower);
  }
  if (path != "/") StepUp(ftp_, console_, path);
}

std::vector<SubfolderToWalk> Walk::OneFolder(const Bytes& path, const Bytes& relative) {
  const std::unique_ptr<LevelListing> level = EnterLevel(ftp_, notes_, path);
  if (level->entries.empty()) ++tally_.emptyListings;
  const std::unique_ptr<LevelPlan> plan = Plan(path, relative, *level);
  if (Pipelined()) {
    ProbePlannedFiles(*plan);
    RenameFiles(path, *plan);
  } else {
    for (const LevelPlan::File& file : plan->files) Carry(path, *file.name, false, file.lower);
  }
  std::vector<SubfolderToWalk> subfolders;
  for (const LevelPlan::Folder& folder : plan->folders) {
    subfolders.push_back({ChildPath(path, *folder.name), EntryPath(relative, *folder.name),
                          *folder.name, folder.rename, folder.lower});
  }
  return subfolders;
}

void Walk::RenameSubfolder(const Bytes& parent, const SubfolderToWalk& subfolder) {
  // The server is asked about the new name in the parent, in a dry run too.
  if (subfolder.lower && (!options_.dryRun || ftp_.CanProbeNames())) ftp_.ChangeDir(parent);
  Carry(parent, subfolder.name, true, subfolder.lower);
}

}  // namespace

std::vector<SubfolderToWalk> WalkOneFolder(TIdFTP& ftp, LineWriter& console, const Bytes& path,
                                           const Bytes& relative, LineWriter& notes,
                                           const WalkOptions& options, WalkTally& tally) {
  Walk walk(ftp, console, notes, options);
  walk.NameByFullPath(path);
  std::vector<SubfolderToWalk> subfolders = walk.OneFolder(path, relative);
  AddTally(tally, walk.Tally());
  return subfolders;
}

void RenameWalkedFolder(TIdFTP& ftp, LineWriter& console, const Bytes& parent,
                        const SubfolderToWalk& subfolder, const WalkOptions& options,
                        WalkTally& tally) {
  Walk walk(ftp, console, console, options);
  walk.NameByFullPath(parent);
  walk.RenameSubfolder(parent, subfolder);
  AddTally(tally, walk.Tally());
}

void WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path, LineWriter& notes) {
  WalkDirectory(ftp, console, path, notes, WalkOptions());
}

WalkTally WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path, LineWriter& notes,
                        const WalkOptions& options) {
  Walk walk(ftp, console, notes, options);
  if (walk.Pipelined()) {
    walk.PipelinedLevel(path, "");
  } else {
    walk.Level(path, "");
  }
  return walk.Tally();
}
