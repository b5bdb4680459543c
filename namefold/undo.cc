#include "namefold/undo.h"

#include <set>

#include "namefold/interrupt.h"
#include "namefold/walk_plan.h"

namespace {

// The names of a folder as undo sees them: listed, then changed by its renames.
class FolderNames {
 public:
  // Lists folder unless it is the one listed last.
  void ListIfNew(TIdFTP& ftp, const Bytes& folder) {
    if (listed_ && folder == folder_) return;
    ftp.ChangeDir(folder);
    ftp.List();
    names_.clear();
    for (TIdFTPListItem& item : ftp.TakeDirectoryListing()) names_.insert(std::move(item.FileName));
    // What a cut listing left out, the server is asked about before each rename.
    readWhole_ = ftp.ListingUnreadLine() == 0 &&
                 (ftp.ListingCutNotice().empty() || ftp.CanProbeNames());
    folder_ = folder;
    listed_ = true;
  }
  // True when renaming from back to to is safe: from is there and to is free.
  bool CanRename(const Bytes& from, const Bytes& to) const {
    return readWhole_ && names_.count(from) != 0 && names_.count(to) == 0;
  }
  void Renamed(const Bytes& from, const Bytes& to) {
    names_.erase(from);
    names_.insert(to);
  }

 private:
  bool listed_ = false;
  bool readWhole_ = false;
  Bytes folder_;
  std::set<Bytes> names_;
};

// True when the server, asked, says name is free in the current directory, or when it
// cannot be asked (the listing alone has decided then); false on any other answer.
bool ServerHasFree(TIdFTP& ftp, const Bytes& name) {
  return !ftp.CanProbeNames() || ftp.ProbeName(name) == NameAnswer::kFree;
}

}  // namespace

WalkTally UndoRenames(TIdFTP& ftp, LineWriter& console, const RenameLogContents& log,
                      RenameRecorder* recorder, LineWriter* notes) {
  WalkTally tally;
  FolderNames names;
  // Names a refusal about path on notes, then lets it go on.
  auto named = [&](const Bytes& path, auto command) {
    try {
      command();
    } catch (const EIdReplyRFCError& refusal) {
      if (notes) notes->WriteLine(RefusalLine(refusal, path));
      throw;
    }
  };
  for (auto rename = log.renames.rbegin(); rename != log.renames.rend(); ++rename) {
    StopIfInterrupted(rename->folder, tally.renames);
    named(rename->folder, [&] { names.ListIfNew(ftp, rename->folder); });
    if (!names.CanRename(rename->newName, rename->oldName) ||
        !ServerHasFree(ftp, rename->oldName)) {
      console.WriteLine("Skipping undo:" + rename->oldName);
      ++tally.skipped;
      continue;
    }
    if (recorder) {
      recorder->Intending(rename->folder, rename->newName, rename->oldName, rename->directory);
    }
    console.WriteLine(Bytes(rename->directory ? "Restoring directory name:"
                                              : "Restoring file name:") +
                      rename->oldName);
    named(ServerPath(rename->folder, rename->newName),
          [&] { ftp.Rename(rename->newName, rename->oldName); });
    names.Renamed(rename->newName, rename->oldName);
    if (recorder) recorder->Renamed(rename->folder, rename->newName, rename->oldName, rename->directory);
    ++tally.renames;
  }
  return tally;
}
