/*
 * Feeds hand-made walk events to the plain, command-line and JSON reports and compares what
 * reaches the console and the notes line by line. The three main tests replay the same SmallWalk
 * sequence through Tell, so the formats can be compared event by event. The JSON test also changes
 * one of those events by its index, so their order matters. SummaryLine is tested apart, as it
 * depends on a RunSummary alone.
 */
#include "namefold/walk_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "namefold/testing/recorded_lines.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// Fields without a parameter keep WalkEvent's defaults: a file, not a dry run, listing read whole.
// Callers set the others on the returned event.
WalkEvent Event(WalkEvent::Kind kind, Bytes folder, Bytes name, Why why = Why::kNone,
                Bytes detail = "") {
  WalkEvent event;
  event.kind = kind;
  event.folder = std::move(folder);
  event.name = std::move(name);
  event.why = why;
  event.detail = std::move(detail);
  return event;
}

// The events of a small walk from "/" as the walk tells them, one of each kind.
std::vector<WalkEvent> SmallWalk() {
  using Kind = WalkEvent::Kind;
  // The rename of Logo.GIF must stay at index 3, since the JSON test overwrites events[3]. New
  // events go after it, or that index changes too.
  std::vector<WalkEvent> events;
  events.push_back(Event(Kind::kEnter, "/", ""));
  events.push_back(Event(Kind::kSkip, "/", "A.htm", Why::kNameTaken, "a.htm"));
  // The doubled slash is the walk's own way of joining "/" and "Img". The plain report shows it
  // unchanged, while the other two reports print "/Img".
  events.push_back(Event(Kind::kEnter, "//Img", "Img"));
  WalkEvent rename = Event(Kind::kRename, "//Img", "Logo.GIF");
  rename.newName = "logo.gif";
  events.push_back(rename);
  WalkEvent excluded = Event(Kind::kExcluded, "//Img", "Big.PDF", Why::kExcluded, "**/*.PDF");
  excluded.relative = "Img/Big.PDF";
  events.push_back(excluded);
  events.push_back(Event(Kind::kUnsafe, "//Img", "a/B", Why::kSlashInName));
  WalkEvent cut = Event(Kind::kNotReadWhole, "//Img", "");
  // mayRename stays false, which is why the note ends in "nothing renamed here" and the JSON has
  // listed_names_renamed false.
  cut.unreadLine = 7;
  events.push_back(cut);
  // The server's reply travels in name, so folder stays empty. JSON writes no line for this event.
  events.push_back(Event(Kind::kCurrentDir, "", "/"));
  events.push_back(Event(Kind::kLeave, "//Img", "Img"));
  // Told after the folder is left, and with the parent "/" as its folder. The directory flag turns
  // "file name" into "directory name" in the expected lines.
  WalkEvent folder = Event(Kind::kRename, "/", "Img");
  folder.newName = "img";
  folder.directory = true;
  events.push_back(folder);
  events.push_back(Event(Kind::kLeave, "/", ""));
  return events;
}

// One recorder for each stream, so a line sent to the wrong one fails the test.
struct Recorded {
  RecordedLines console, notes;
};

// Summarize is not called here, so the notes hold no summary line unless a test asks for it.
void Tell(WalkReport& report, const std::vector<WalkEvent>& events) {
  for (const WalkEvent& event : events) report.Tell(event);
}

// The part of the note that both text reports share; the 7 is SmallWalk's unreadLine. Only the
// folder before it differs: "//Img" in the plain report, "/Img" in the command line's.
const char kCutNote[] = "listing not fully read (line 7), nothing renamed here";

// By name, the top folder has nothing to show and gets neither an Entering nor an Exiting line. By
// path it is entered as "/", yet its leaving is still silent, because Exiting uses the name in
// both forms. "Excluding:" prints the relative path in both as well.
TEST(PlainReport, WritesThePlainLinesByteForByte) {
  Recorded one, parallel;
  PlainReport byName(one.console, one.notes, false);
  PlainReport byPath(parallel.console, parallel.notes, true);
  Tell(byName, SmallWalk());
  Tell(byPath, SmallWalk());
  EXPECT_THAT(one.console.lines,
              ElementsAre("Skipping file name:A.htm", "Entering...Img",
                          "Changing file name:Logo.GIF", "Excluding:Img/Big.PDF", "Current Dir/",
                          "Exiting....Img", "Changing directory name:Img"));
  EXPECT_THAT(one.notes.lines,
              ElementsAre("namefold: //Img: \"a/B\" holds \"/\", left alone",
                          std::string("namefold: //Img: ") + kCutNote));
  // With several connections: entries by the walk's path, the top entered too.
  EXPECT_THAT(parallel.console.lines,
              ElementsAre("Entering.../", "Skipping file name://A.htm", "Entering...//Img",
                          "Changing file name://Img/Logo.GIF", "Excluding:Img/Big.PDF",
                          "Current Dir/", "Exiting....Img", "Changing directory name://Img"));
}

// The lists are matched whole, so a level that prints too much fails as surely as one that prints
// too little: the same events give 2, 4 and 9 console lines.
TEST(CommandLineReport, FullPathsWithOneSlashReasonsAndVerbosity) {
  struct Case {
    Verbosity verbosity;
    std::vector<Bytes> console;
  };
  const Case cases[] = {
      {Verbosity::kQuiet,
       {"Changing file name:/Img/Logo.GIF", "Changing directory name:/Img"}},
      {Verbosity::kNormal,
       {"Skipping file name:/A.htm (a.htm exists)", "Changing file name:/Img/Logo.GIF",
        "Excluding:/Img/Big.PDF (excluded by **/*.PDF)", "Changing directory name:/Img"}},
      {Verbosity::kVerbose,
       {"Entering.../", "Skipping file name:/A.htm (a.htm exists)", "Entering.../Img",
        "Changing file name:/Img/Logo.GIF", "Excluding:/Img/Big.PDF (excluded by **/*.PDF)",
        "Current Dir/", "Exiting..../Img", "Changing directory name:/Img", "Exiting..../"}},
  };
  for (const Case& c : cases) {
    // Fresh recorders for each case, or the lines of one verbosity would be counted in the next.
    Recorded out;
    CommandLineReport report(out.console, out.notes, c.verbosity);
    Tell(report, SmallWalk());
    EXPECT_THAT(out.console.lines, ElementsAreArray(c.console));
    // Failures and notes whatever the verbosity.
    EXPECT_THAT(out.notes.lines, ElementsAre("namefold: /Img: \"a/B\" holds \"/\", left alone",
                                             std::string("namefold: /Img: ") + kCutNote));
  }
}

// Covers the events that SmallWalk lacks, each told without a walk, undo or verify behind it.
TEST(CommandLineReport, DryRunUndoAndVerifyLines) {
  using Kind = WalkEvent::Kind;
  Recorded out;
  CommandLineReport report(out.console, out.notes, Verbosity::kNormal);
  WalkEvent dry = Event(Kind::kRename, "/www", "A.HTM");
  dry.dryRun = true;
  // In a restore, name is the name to get back and newName the one the file has now; the line
  // shows the name it gets back.
  WalkEvent restore = Event(Kind::kRestore, "/www//Img", "Logo.GIF");
  restore.newName = "logo.gif";
  // Img is told with directory false, and still reads "folder: --directories not given": those
  // words come from the reason, not from the flag.
  Tell(report, {dry, restore,
                Event(Kind::kUndoSkip, "/", "B.GIF", Why::kNotThere, "b.gif"),
                Event(Kind::kUndoSkip, "/", "C.GIF", Why::kServerHasName, "C.GIF"),
                Event(Kind::kLeft, "/", "Logo.GIF", Why::kWouldRename, "logo.gif"),
                Event(Kind::kLeft, "/", "Img", Why::kNoDirectories),
                Event(Kind::kLeft, "/x", "A.txt", Why::kFolderNotReadWhole),
                Event(Kind::kLeft, "/x", "a/B", Why::kSlashInName)});
  EXPECT_THAT(out.console.lines,
              ElementsAre("Would change file name:/www/A.HTM",
                          "Restoring file name:/www/Img/Logo.GIF",
                          "Skipping undo:/B.GIF (b.gif is not there)",
                          "Skipping undo:/C.GIF (the server says C.GIF is taken)",
                          "Left: /Logo.GIF (a run would rename it to logo.gif)",
                          "Left: /Img (folder: --directories not given)",
                          "Left: /x/A.txt (folder not read whole)",
                          "Left: /x/a/B (the name holds \"/\")"));
  // A name holding a slash goes to the console when it is a kLeft of --verify, but to the notes
  // when it is the walk's kUnsafe.
  EXPECT_THAT(out.notes.lines, IsEmpty());
}

TEST(JsonReport, OneObjectPerEventWithEveryByteStringEscaped) {
  Recorded out;
  JsonReport report(out.console, out.notes);
  std::vector<WalkEvent> events = SmallWalk();
  events[3].name = "Caf\xe9\".GIF";  // the rename: not UTF-8, and a quote
  events[3].newName = "caf\xe9\".gif";
  Tell(report, events);
  // Raw strings, so each backslash below is one in the output. Eleven events give ten lines, and
  // both the exclusion and the slash in a name become "skip" events told apart by their cause.
  EXPECT_THAT(
      out.console.lines,
      ElementsAre(
          R"({"event":"enter","path":"/"})",
          R"({"event":"skip","path":"/A.htm","directory":false,"undo":false,"cause":"name-taken","reason":"a.htm exists"})",
          R"({"event":"enter","path":"/Img"})",
          R"({"event":"rename","path":"/Img/Caf\udce9\".GIF","new_path":"/Img/caf\udce9\".gif","directory":false,"dry_run":false,"undo":false})",
          R"({"event":"skip","path":"/Img/Big.PDF","directory":false,"undo":false,"cause":"excluded","reason":"excluded by **/*.PDF"})",
          R"({"event":"skip","path":"/Img/a/B","directory":false,"undo":false,"cause":"slash-in-name","reason":"the name holds \"/\""})",
          R"({"event":"not-read-whole","path":"/Img","unread_line":7,"cut_notice":"","listed_names_renamed":false})",
          R"({"event":"leave","path":"/Img"})",
          R"({"event":"rename","path":"/Img","new_path":"/img","directory":true,"dry_run":false,"undo":false})",
          R"({"event":"leave","path":"/"})"));
  // The listing not read whole is an object on out here, so the notes stay empty until the
  // summary.
  EXPECT_THAT(out.notes.lines, IsEmpty());
  RunSummary summary;
  summary.tally.folders = 2;
  summary.tally.renames = 1;
  summary.verify = true;
  summary.seconds = 0.25;
  report.Summarize(summary);
  EXPECT_EQ(out.console.lines.back(),
            R"({"event":"summary","mode":"verify","folders":2,"renames":1,"skipped":0,"left":0,"passed":0,"empty_listings":0,"seconds":0.250})");
  // 0.25 lies exactly between 0.2 and 0.3 and is expected to round to the even digit; the JSON
  // keeps three decimals, 0.250.
  EXPECT_THAT(out.notes.lines,
              ElementsAre("namefold: 2 folders walked, 1 names a run would rename, "
                          "0 names left for a reason, 0.2 s"));
}

TEST(SummaryLine, CountsWhatEachModeDid) {
  RunSummary run;
  // Filled by position: the expected line reads 3 as renames, 1 as skipped and 5 as folders.
  // Reordering WalkTally's fields would change what this sets.
  run.tally = {3, 1, 0, 5, 0};
  run.seconds = 1.26;
  EXPECT_EQ(SummaryLine(run), "namefold: 5 folders walked, 3 renames made, 1 skipped, 1.3 s");
  run.dryRun = true;
  // A count of empty listings is named only when it is not 0: the line above, with 0, leaves it
  // out. The 2 set here stays for the next check as well.
  run.tally.emptyListings = 2;
  EXPECT_EQ(SummaryLine(run), "namefold: 5 folders walked, 3 renames to be made, 1 skipped, "
                              "2 folders whose listing gave nothing, 1.3 s");
  run.dryRun = false;
  run.keepGoing = true;
  run.tally.passed = 2;
  EXPECT_EQ(SummaryLine(run), "namefold: 5 folders walked, 3 renames made, 1 skipped, "
                              "2 folders whose listing gave nothing, 2 passed, 1.3 s");
  RunSummary undo;
  undo.undo = true;
  undo.tally.renames = 2;
  undo.tally.skipped = 1;
  // The regular expression must match the whole line, so this also proves that an undo names no
  // folder count.
  EXPECT_THAT(SummaryLine(undo), MatchesRegex("namefold: 2 renamed back, 1 undo skipped, 0\\.0 s"));
}

}  // namespace
