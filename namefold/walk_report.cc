/*
 * Turns what a walk tells into text as it happens, one event at a time, and the final tally into a
 * summary. Three reports do this: plain lines, command-line lines with cleaned paths, reasons and
 * a verbosity, and JSON objects one to a line. Their Tell methods switch on the event's kind and
 * send results to the console or output writer, and refusals to the notes writer. The helpers for
 * paths, reasons and the summary line are shared, so a change in their wording shows in more than
 * one report.
 */
#include "namefold/walk_report.h"

#include <cstdio>
#include <string>

#include "common/json.h"
#include "common/path.h"

namespace {

// The wording is fixed whatever the number, so one folder reads "1 folders walked".
Bytes Count(std::size_t n, const char* what) { return std::to_string(n) + " " + what; }

const char* FileOrDirectory(bool directory) { return directory ? "directory" : "file"; }

// The short, stable name of why for scripts.
const char* WhyCause(Why why) {
  // Unlike WhyText, these carry no name or pattern, so a script can compare them whole. With no
  // default, a compiler that checks switches over enums can point out a Why value added without
  // its name.
  switch (why) {
    case Why::kNone: return "none";
    case Why::kNameTaken: return "name-taken";
    case Why::kServerHasName: return "server-has-name";
    case Why::kServerCannotTell: return "server-cannot-tell";
    case Why::kExcluded: return "excluded";
    case Why::kSlashInName: return "slash-in-name";
    case Why::kFolderNotReadWhole: return "folder-not-read-whole";
    case Why::kNoDirectories: return "directories-not-given";
    case Why::kWouldRename: return "would-rename";
    case Why::kNotThere: return "not-there";
  }
  // Reached by a value outside the enumerators, which then reads like kNone.
  return "none";
}

// The plain notes on a listing not read whole or cut short.
void WriteListingNotes(const WalkEvent& event, const Bytes& folder, LineWriter& notes) {
  // Zero stands for no unread line. This check and the next are independent, so one event can give
  // two notes.
  if (event.unreadLine != 0) {
    notes.WriteLine("namefold: " + folder + ": listing not fully read (line " +
                    std::to_string(event.unreadLine) + "), nothing renamed here");
  }
  // A cut listing does not by itself rule out renames: where mayRename holds, the listed names may
  // still be lowered, and the note says just that the unlisted ones stay.
  if (!event.cutNotice.empty()) {
    notes.WriteLine("namefold: " + folder + ": the server cut the listing short (\"" +
                    event.cutNotice + "\"), " +
                    (event.mayRename ? "names it did not list are left as they are"
                                     : "nothing renamed here"));
  }
}

Bytes UnsafeNote(const Bytes& folder, const Bytes& name) {
  return "namefold: " + folder + ": \"" + name + "\" holds \"/\", left alone";
}

// A JSON object built field by field.
class JsonLine {
 public:
  // Leaves the object open and puts the event first, so that later fields can start with a comma
  // unconditionally. The event and the keys go in without escaping and must be plain literals;
  // changeable text belongs in a Text value.
  explicit JsonLine(const char* event) : text_("{\"event\":\"" + Bytes(event) + "\"") {}
  // No quotes are added around the value here: JsonString has to supply them along with the
  // escaping. Returning the object itself lets fields be chained on a temporary, in the order they
  // should appear.
  JsonLine& Text(const char* key, const Bytes& value) {
    text_ += ",\"" + Bytes(key) + "\":" + JsonString(value);
    return *this;
  }
  JsonLine& Number(const char* key, std::size_t value) {
    text_ += ",\"" + Bytes(key) + "\":" + std::to_string(value);
    return *this;
  }
  JsonLine& Flag(const char* key, bool value) {
    text_ += ",\"" + Bytes(key) + "\":" + (value ? "true" : "false");
    return *this;
  }
  // Three decimals, so 1.5 is written as 1.500; snprintf keeps the text within the buffer.
  JsonLine& Seconds(const char* key, double value) {
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", value);
    text_ += ",\"" + Bytes(key) + "\":" + number;
    return *this;
  }
  // Adds two fields: "cause" for scripts to match and "reason" for people to read. Both come from
  // the same why, so they cannot disagree.
  JsonLine& Reason(Why why, const Bytes& detail) {
    Text("cause", WhyCause(why));
    return Text("reason", WhyText(why, detail));
  }
  // Closes a copy and leaves text_ open. A line written without this call would lack its final
  // brace.
  Bytes Done() const { return text_ + "}"; }

 private:
  Bytes text_;
};

}  // namespace

// What detail must hold depends on why: a name for kNameTaken ("a.htm exists"), the pattern for
// kExcluded, the new name for kWouldRename. The texts for a slash, a folder not read whole and
// directories not given ignore it.
Bytes WhyText(Why why, const Bytes& detail) {
  switch (why) {
    case Why::kNone: return "";
    case Why::kNameTaken: return detail + " exists";
    case Why::kServerHasName: return "the server says " + detail + " is taken";
    case Why::kServerCannotTell: return "the server cannot tell whether " + detail + " is free";
    case Why::kExcluded: return "excluded by " + detail;
    case Why::kSlashInName: return "the name holds \"/\"";
    case Why::kFolderNotReadWhole: return "folder not read whole";
    case Why::kNoDirectories: return "folder: --directories not given";
    case Why::kWouldRename: return "a run would rename it to " + detail;
    case Why::kNotThere: return detail + " is not there";
  }
  return "";
}

// An empty name gives the folder itself. The root is handled apart because it already ends in a
// slash: "/" and "Pics" give "/Pics", where plain joining would give "//Pics"; "/s" and "A.htm"
// give "/s/A.htm".
Bytes FullPath(const Bytes& folder, const Bytes& name) {
  const Bytes base = OneSlash(folder);
  if (name.empty()) return base;
  return base == "/" ? "/" + name : base + "/" + name;
}

// The mode picks which counts are told and what they are called, with undo tested before verify. A
// run with 2 folders, 2 renames and 1 skip in 0.42 seconds reads "namefold: 2 folders walked, 2
// renames made, 1 skipped, 0.4 s".
Bytes SummaryLine(const RunSummary& summary) {
  const WalkTally& tally = summary.tally;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", summary.seconds);
  Bytes line = "namefold: ";
  if (summary.undo) {
    line += Count(tally.renames, "renamed back") + ", " + Count(tally.skipped, "undo skipped");
  } else if (summary.verify) {
    // In this mode tally.renames counts names that still could be lowered, not renames carried
    // out.
    line += Count(tally.folders, "folders walked") + ", " +
            Count(tally.renames, "names a run would rename") + ", " +
            Count(tally.left, "names left for a reason");
  } else {
    line += Count(tally.folders, "folders walked") + ", " +
            Count(tally.renames, summary.dryRun ? "renames to be made" : "renames made") + ", " +
            Count(tally.skipped, "skipped");
    // Told when there is something to tell, unlike the counts before it, which appear even at
    // zero.
    if (tally.emptyListings != 0) {
      line += ", " + Count(tally.emptyListings, "folders whose listing gave nothing");
    }
  }
  // Depends on the option and not on the count, so "0 passed" confirms that nothing was passed
  // over.
  if (summary.keepGoing) line += ", " + std::to_string(tally.passed) + " passed";
  return line + ", " + seconds;
}

// Joins the folder just as the event carries it, without the slash clean-up that FullPath does.
Bytes PlainReport::Named(const WalkEvent& event) const {
  return fullPaths_ ? event.folder + "/" + event.name : event.name;
}

void PlainReport::Tell(const WalkEvent& event) {
  using Kind = WalkEvent::Kind;
  const char* what = FileOrDirectory(event.directory);
  switch (event.kind) {
    case Kind::kEnter:
      // With full paths the top folder gets its line too; without them its empty name leaves
      // nothing to write.
      if (fullPaths_) {
        console_.WriteLine("Entering..." + event.folder);
      } else if (!event.name.empty()) {
        console_.WriteLine("Entering..." + event.name);
      }
      break;
    case Kind::kLeave:
      if (!event.name.empty()) console_.WriteLine("Exiting...." + event.name);
      break;
    case Kind::kCurrentDir:
      // The name is appended with no separator, so any space wanted after "Current Dir" must come
      // with the event.
      console_.WriteLine("Current Dir" + event.name);
      break;
    case Kind::kRename:
      console_.WriteLine((event.dryRun ? "Would change " : "Changing ") + Bytes(what) +
                         " name:" + Named(event));
      break;
    case Kind::kSkip:
      console_.WriteLine("Skipping " + Bytes(what) + " name:" + Named(event));
      break;
    case Kind::kExcluded:
      // Shows the path from the top whether or not full paths are on.
      console_.WriteLine("Excluding:" + event.relative);
      break;
    case Kind::kUnsafe:
      notes_.WriteLine(UnsafeNote(event.folder, event.name));
      break;
    case Kind::kNotReadWhole:
      WriteListingNotes(event, event.folder, notes_);
      break;
    case Kind::kLeft:
      console_.WriteLine("Left:" + Named(event));
      break;
    case Kind::kRestore:
      console_.WriteLine("Restoring " + Bytes(what) + " name:" + event.name);
      break;
    case Kind::kUndoSkip:
      console_.WriteLine("Skipping undo:" + event.name);
      break;
    // Nothing to write, but the case is kept so that the switch names this kind as handled.
    case Kind::kListed:
      break;
    case Kind::kRefused:
      // The detail is written as it stands, so it must already be a finished line.
      notes_.WriteLine(event.detail);
      break;
  }
}

// Goes to notes, which keeps the console to the lines told during the walk.
void PlainReport::Summarize(const RunSummary& summary) { notes_.WriteLine(SummaryLine(summary)); }

void CommandLineReport::Tell(const WalkEvent& event) {
  using Kind = WalkEvent::Kind;
  // True for verbose as well, so the levels build on each other: quiet keeps renames, restores,
  // names left and notes; the next adds skips and exclusions; verbose adds moves between folders.
  const bool normal = verbosity_ != Verbosity::kQuiet;
  const bool verbose = verbosity_ == Verbosity::kVerbose;
  const Bytes path = FullPath(event.folder, event.name);
  // Built for all events but used where a reason is told. An event with kNone would show an empty
  // " ()" there, so skips, exclusions and names left need their why set.
  const Bytes because = " (" + WhyText(event.why, event.detail) + ")";
  const char* what = FileOrDirectory(event.directory);
  switch (event.kind) {
    case Kind::kEnter:
      // Uses the folder alone and not path, since event.folder is already the folder being
      // entered.
      if (verbose) console_.WriteLine("Entering..." + OneSlash(event.folder));
      break;
    case Kind::kLeave:
      if (verbose) console_.WriteLine("Exiting...." + OneSlash(event.folder));
      break;
    case Kind::kCurrentDir:
      if (verbose) console_.WriteLine("Current Dir" + event.name);
      break;
    case Kind::kRename:
      console_.WriteLine((event.dryRun ? "Would change " : "Changing ") + Bytes(what) +
                         " name:" + path);
      break;
    case Kind::kSkip:
      if (normal) console_.WriteLine("Skipping " + Bytes(what) + " name:" + path + because);
      break;
    case Kind::kExcluded:
      if (normal) console_.WriteLine("Excluding:" + path + because);
      break;
    case Kind::kUnsafe:
      notes_.WriteLine(UnsafeNote(OneSlash(event.folder), event.name));
      break;
    case Kind::kNotReadWhole:
      WriteListingNotes(event, OneSlash(event.folder), notes_);
      break;
    case Kind::kLeft:
      console_.WriteLine("Left: " + path + because);
      break;
    case Kind::kRestore:
      console_.WriteLine("Restoring " + Bytes(what) + " name:" + path);
      break;
    case Kind::kUndoSkip:
      if (normal) console_.WriteLine("Skipping undo:" + path + because);
      break;
    case Kind::kListed:
      break;
    case Kind::kRefused:
      notes_.WriteLine(event.detail);
      break;
  }
}

void CommandLineReport::Summarize(const RunSummary& summary) {
  notes_.WriteLine(SummaryLine(summary));
}

void JsonReport::Tell(const WalkEvent& event) {
  using Kind = WalkEvent::Kind;
  const Bytes path = FullPath(event.folder, event.name);
  switch (event.kind) {
    case Kind::kEnter:
      out_.WriteLine(JsonLine("enter").Text("path", OneSlash(event.folder)).Done());
      break;
    case Kind::kLeave:
      out_.WriteLine(JsonLine("leave").Text("path", OneSlash(event.folder)).Done());
      break;
    // These two give no JSON line; the enter and leave objects mark the moves between folders.
    case Kind::kCurrentDir:
    case Kind::kListed:
      break;
    // Sent to notes as plain text, because a line on out_ that is not JSON would break a reader
    // parsing it line by line.
    case Kind::kRefused:
      notes_.WriteLine(event.detail);
      break;
    case Kind::kRename:
      out_.WriteLine(JsonLine("rename")
                         .Text("path", path)
                         .Text("new_path", FullPath(event.folder, event.newName))
                         .Flag("directory", event.directory)
                         .Flag("dry_run", event.dryRun)
                         .Flag("undo", false)
                         .Done());
      break;
    // An undo is told as a rename in the other direction, so the two paths change places: with
    // name A.htm and newName a.htm, path ends in a.htm and new_path in A.htm. A reader can thus
    // take path as the name before and new_path as the name after in both cases.
    case Kind::kRestore:
      out_.WriteLine(JsonLine("rename")
                         .Text("path", FullPath(event.folder, event.newName))
                         .Text("new_path", path)
                         .Flag("directory", event.directory)
                         .Flag("dry_run", false)
                         .Flag("undo", true)
                         .Done());
      break;
    // Three kinds share one object; the cause field tells an exclusion from other skips, and the
    // undo flag marks a skip made while undoing.
    case Kind::kSkip:
    case Kind::kExcluded:
    case Kind::kUndoSkip:
      out_.WriteLine(JsonLine("skip")
                         .Text("path", path)
                         .Flag("directory", event.directory)
                         .Flag("undo", event.kind == Kind::kUndoSkip)
                         .Reason(event.why, event.detail)
                         .Done());
      break;
    // The reason is set here and not read from event.why, so it is right whatever the event holds
    // there.
    case Kind::kUnsafe:
      out_.WriteLine(JsonLine("skip")
                         .Text("path", path)
                         .Flag("directory", event.directory)
                         .Flag("undo", false)
                         .Reason(Why::kSlashInName, "")
                         .Done());
      break;
    // One object covers both troubles, where the plain notes may take two lines. The fields are
    // present even when unused: 0 for no unread line, an empty string for no cut notice.
    case Kind::kNotReadWhole:
      out_.WriteLine(JsonLine("not-read-whole")
                         .Text("path", OneSlash(event.folder))
                         .Number("unread_line", event.unreadLine)
                         .Text("cut_notice", event.cutNotice)
                         .Flag("listed_names_renamed", event.mayRename)
                         .Done());
      break;
    case Kind::kLeft:
      out_.WriteLine(JsonLine("left")
                         .Text("path", path)
                         .Flag("directory", event.directory)
                         .Reason(event.why, event.detail)
                         .Done());
      break;
  }
}

void JsonReport::Summarize(const RunSummary& summary) {
  const WalkTally& tally = summary.tally;
  // Tests undo, verify and dryRun in that order. SummaryLine also puts undo before verify and both
  // before dryRun, so the two describe a run with several flags set in the same way.
  const char* mode = summary.undo     ? "undo"
                     : summary.verify ? "verify"
                     : summary.dryRun ? "dry-run"
                                      : "run";
  // Gives all counts in all modes, zeros included, so a script finds the same fields whichever
  // mode ran.
  out_.WriteLine(JsonLine("summary")
                     .Text("mode", mode)
                     .Number("folders", tally.folders)
                     .Number("renames", tally.renames)
                     .Number("skipped", tally.skipped)
                     .Number("left", tally.left)
                     .Number("passed", tally.passed)
                     .Number("empty_listings", tally.emptyListings)
                     .Seconds("seconds", summary.seconds)
                     .Done());
  // The readable summary is written as well, to notes, so out_ stays pure JSON.
  notes_.WriteLine(SummaryLine(summary));
}
