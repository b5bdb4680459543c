#include "namefold/undo.h"

#include <set>

#include "namefold/interrupt.h"
#include "namefold/walk_plan.h"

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
  // Why renaming from back to to is not safe (from is there and to is free), or
  // Why::kNone when it is; detail: the name why names.
  Why WhyNot(const Bytes& from, const Bytes& to, Bytes& detail) const {
    if (!readWhole_) return Why::kFolderNotReadWhole;
    detail = names_.count(from) == 0 ? from : to;
    if (names_.count(from) == 0) return Why::kNotThere;
    return names_.count(to) == 0 ? Why::kNone : Why::kNameTaken;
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

}  // namespace

WalkTally UndoRenames(TIdFTP& ftp, LineWriter& console, const RenameLogContents& log,
                      RenameRecorder* recorder, LineWriter* notes) {
  PlainReport report(console, notes ? *notes : console, false);
  return UndoRenames(ftp, report, log, recorder, notes != nullptr);
}

WalkTally UndoRenames(TIdFTP& ftp, WalkReport& report, const RenameLogContents& log,
                      RenameRecorder* recorder, bool nameRefusals) {
  FtpWalkTransport transport(ftp);
  return UndoRenames(transport, report, log, recorder, nameRefusals);
}

WalkTally UndoRenames(WalkTransport& transport, WalkReport& report, const RenameLogContents& log,
                      RenameRecorder* recorder, bool nameRefusals) {
  WalkTally tally;
  FolderNames names;
  // Names a refusal about path, then lets it go on.
  auto named = [&](const Bytes& path, auto command) {
    try {
      command();
    } catch (const EIdReplyRFCError& refusal) {
      if (nameRefusals) {
        WalkEvent refused;
        refused.kind = WalkEvent::Kind::kRefused;
        refused.folder = path;
        refused.detail = RefusalLine(refusal, path);
        report.Tell(refused);
      }
      throw;
    }
  };
  for (auto rename = log.renames.rbegin(); rename != log.renames.rend(); ++rename) {
    StopIfInterrupted(rename->folder, tally.renames);
    named(rename->folder, [&] { names.ListIfNew(transport, rename->folder); });
    WalkEvent event;
    event.folder = rename->folder;
    event.name = rename->oldName;
    event.newName = rename->newName;
    event.directory = rename->directory;
    event.why = names.WhyNot(rename->newName, rename->oldName, event.detail);
    if (event.why == Why::kNone && transport.CanAskNames()) {
      const NameAnswer answer = transport.AskName(rename->oldName);
      if (answer != NameAnswer::kFree) {
        event.why = answer == NameAnswer::kTaken ? Why::kServerHasName : Why::kServerCannotTell;
        event.detail = rename->oldName;
      }
    }
    if (event.why != Why::kNone) {
      event.kind = WalkEvent::Kind::kUndoSkip;
      report.Tell(event);
      ++tally.skipped;
      continue;
    }
    if (recorder) {
      recorder->Intending(rename->folder, rename->newName, rename->oldName, rename->directory);
    }
    event.kind = WalkEvent::Kind::kRestore;
    report.Tell(event);
    named(ServerPath(rename->folder, rename->newName),
          [&] { transport.Rename(rename->newName, rename->oldName); });
    names.Renamed(rename->newName, rename->oldName);
    if (recorder) recorder->Renamed(rename->folder, rename->newName, rename->oldName, rename->directory);
    ++tally.renames;
  }
  return tally;
}
