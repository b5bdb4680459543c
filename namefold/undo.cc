#include "namefold/undo.h"

#include <set>

namespace {

// The names of a folder as undo sees them: listed, then changed by its renames.
class FolderNames {
 public:
  // Lists folder unless it is the one listed last.
  void ListIfNew(WalkTransport& transport, const Bytes& folder) {
    if (listed_ && folder == folder_) return;
    transport.ChangeTo(folder);
    FolderListing listing = transport.List();
    names_.clear();
    for (ListedEntry& entry : listing.entries) names_.insert(std::move(entry.name));
    // What a cut listing left out, the server is asked about before each rename.
    readWhole_ = listing.unreadLine == 0 &&
                 (listing.cutNotice.empty() || transport.CanAskNames());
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
bool ServerHasFree(WalkTransport& transport, const Bytes& name) {
  return !transport.CanAskNames() || transport.AskName(name) == NameAnswer::kFree;
}

}  // namespace

WalkTally UndoRenames(TIdFTP& ftp, LineWriter& console, const RenameLogContents& log,
                      RenameRecorder* recorder) {
  FtpWalkTransport transport(ftp);
  return UndoRenames(transport, console, log, recorder);
}

WalkTally UndoRenames(WalkTransport& transport, LineWriter& console, const RenameLogContents& log,
                      RenameRecorder* recorder) {
  WalkTally tally;
  FolderNames names;
  for (auto rename = log.renames.rbegin(); rename != log.renames.rend(); ++rename) {
    names.ListIfNew(transport, rename->folder);
    if (!names.CanRename(rename->newName, rename->oldName) ||
        !ServerHasFree(transport, rename->oldName)) {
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
    transport.Rename(rename->newName, rename->oldName);
    names.Renamed(rename->newName, rename->oldName);
    if (recorder) recorder->Renamed(rename->folder, rename->newName, rename->oldName, rename->directory);
    ++tally.renames;
  }
  return tally;
}
