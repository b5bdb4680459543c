// What a walk reports, and the formats it is reported in: the plain console's lines,
// the command line's lines (full paths, reasons, verbosity) and JSON lines. The walk,
// the parallel walk, undo and --verify tell events; a report decides what reaches
// standard output and standard error.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "namefold/console.h"
#include "namefold/walk_options.h"

// Why a name is passed by or left; detail names the thing (see WhyText).
enum class Why {
  kNone,
  kNameTaken,           // its lower-case name, detail, is listed or taken before
  kServerHasName,       // the server, asked, says detail is taken
  kServerCannotTell,    // the server cannot be asked about detail (a CR or LF in it,
                        // say) or its answer says neither free nor taken
  kExcluded,            // it matches the exclude pattern detail
  kSlashInName,         // its name holds "/"
  kFolderNotReadWhole,  // its folder's listing was not read whole
  kNoDirectories,       // a folder, and --directories was not given
  kWouldRename,         // a run would rename it to detail
  kNotThere,            // undo: detail, the name to rename back, is not listed
};

// The reason for people: "a.htm exists", "excluded by *.PDF", "folder not read whole".
Bytes WhyText(Why why, const Bytes& detail);

struct WalkEvent {
  enum class Kind {
    kEnter,         // a folder is entered: folder is its path, name its own name
    kLeave,         // a folder is left: as kEnter
    kCurrentDir,    // the server's reply to the PWD after a CDUP, in name
    kRename,        // name in folder renamed to newName (in a dry run: would be)
    kSkip,          // name in folder not renamed, for reason
    kExcluded,      // name in folder matches an exclude pattern; relative its path
    kUnsafe,        // name in folder holds "/", left alone
    kNotReadWhole,  // folder's listing not read whole (unreadLine) or cut (cutNotice)
    kLeft,          // --verify: name in folder holds a capital still, for reason
    kRestore,       // undo: newName in folder renamed back to name
    kUndoSkip,      // undo: name not restored in folder, for reason
    kListed,        // folder listed and planned, with subfolders to walk: for progress only
    kRefused,       // a command of the walk refused; detail the line naming it (RefusalLine)
  };
  Kind kind = Kind::kEnter;
  // kEnter and kLeave of the top folder of a walk have an empty name.
  Bytes folder;  // the folder's path as the walk changes to it
  Bytes name;
  Bytes newName;
  Why why = Why::kNone;  // kSkip, kExcluded, kLeft, kUndoSkip
  Bytes detail;          // what why names
  Bytes relative;        // kExcluded: the path from the top the pattern matched
  bool directory = false;
  bool dryRun = false;
  std::size_t unreadLine = 0;  // kNotReadWhole: the first line not read, or 0
  Bytes cutNotice;             // kNotReadWhole: the server's words on the cut, or ""
  bool mayRename = false;      // kNotReadWhole: names listed are still renamed
  std::size_t subfolders = 0;  // kListed: the folders in it the walk enters
};

// What a run did, for its summary.
struct RunSummary {
  WalkTally tally;
  bool dryRun = false;
  bool undo = false;
  bool verify = false;
  bool keepGoing = false;  // -k: the refusals passed over are counted
  double seconds = 0;  // elapsed since the start of the run
};

class WalkReport {
 public:
  virtual ~WalkReport() = default;
  // Called by one thread at a time.
  virtual void Tell(const WalkEvent& event) = 0;
  // The end of the run.
  virtual void Summarize(const RunSummary& summary) = 0;
};

// The summary line for people: "namefold: 12 folders walked, 3 renames made,
// 1 skipped, 0.4 s" (and the other counts where they apply).
Bytes SummaryLine(const RunSummary& summary);

// folder + "/" + name with repeated slashes read as one: "/Img/Logo.GIF".
Bytes FullPath(const Bytes& folder, const Bytes& name);

// The plain run's lines, byte for byte: "Entering..." + name (with fullPaths, the
// folder's path), "Changing file name:" + name (or folder + "/" + name),
// "Excluding:" + relative path, ... on console; notes on notes.
class PlainReport : public WalkReport {
 public:
  PlainReport(LineWriter& console, LineWriter& notes, bool fullPaths)
      : console_(console), notes_(notes), fullPaths_(fullPaths) {}
  void Tell(const WalkEvent& event) override;
  void Summarize(const RunSummary& summary) override;

 private:
  Bytes Named(const WalkEvent& event) const;

  LineWriter& console_;
  LineWriter& notes_;
  bool fullPaths_;
};

enum class Verbosity {
  kQuiet,    // renames, failures and the summary only
  kNormal,   // and skips, exclusions, what --verify finds left
  kVerbose,  // and the Entering/Exiting/Current Dir lines
};

// The command line's lines: each entry by its full path, each skip with its reason
// ("Skipping file name:/A.htm (a.htm exists)"), as verbosity asks; the summary line
// on notes.
class CommandLineReport : public WalkReport {
 public:
  CommandLineReport(LineWriter& console, LineWriter& notes, Verbosity verbosity)
      : console_(console), notes_(notes), verbosity_(verbosity) {}
  void Tell(const WalkEvent& event) override;
  void Summarize(const RunSummary& summary) override;

 private:
  LineWriter& console_;
  LineWriter& notes_;
  Verbosity verbosity_;
};

// One JSON object per line on out (see docs/namefold-events.schema.json):
// {"event":"rename","path":"/Img/Logo.GIF","new_path":"/Img/logo.gif",...}, every
// byte string written by JsonString. The summary goes to out too, and its line for
// people to notes.
class JsonReport : public WalkReport {
 public:
  JsonReport(LineWriter& out, LineWriter& notes) : out_(out), notes_(notes) {}
  void Tell(const WalkEvent& event) override;
  void Summarize(const RunSummary& summary) override;

 private:
  LineWriter& out_;
  LineWriter& notes_;
};

// Events kept until Replay, for output that must come as one block.
class HeldEvents : public WalkReport {
 public:
  void Tell(const WalkEvent& event) override { events_.push_back(event); }
  void Summarize(const RunSummary&) override {}
  void ReplayTo(WalkReport& report) const {
    for (const WalkEvent& event : events_) report.Tell(event);
  }

 private:
  std::vector<WalkEvent> events_;
};
