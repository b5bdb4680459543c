// The server asked whether each new name is free, in every way of walking and in undo,
// and folders whose listing the server cut or that were not read whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/testing/listing_lines.h"
#include "namefold/parallel_walk.h"
#include "namefold/rename_log.h"
#include "namefold/testing/scripted_walk.h"
#include "namefold/undo.h"
#include "namefold/walk.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ftptest::DirLine;
using ftptest::FileLine;

const Bytes kGreeting = "Scripted server ready.";
const Bytes kMlst = " MLST type*;size*;modify*;\r\n";
const Bytes kVsftpd = "(vsFTPd 3.0.3)";
const Bytes kTaken = "250-Start of list\r\n type=file; x\r\n250 End of list";
const Bytes kFree = "550 No such file or directory.";

// One run under options against a scripted server with the given greeting and
// features.
class ProbeRun : public ScriptedWalk {
 public:
  explicit ProbeRun(const Bytes& greeting = kGreeting, const Bytes& features = kMlst)
      : ScriptedWalk(greeting, features) {}

  void ServeRename(const Bytes& from, const Bytes& to) {
    server.Expect("RNFR " + from, "350 ok").Expect("RNTO " + to, "250 ok");
  }
  // CWD path and its listing, whose closing reply says that the server cut it.
  void ServeCutDirectory(const Bytes& path, const Bytes& listing) {
    server.Expect("CWD " + path, "250 ok")
        .Expect("TYPE A", "200 ok")
        .ExpectPort()
        .Expect("LIST", "150 Here it comes.")
        .OpenData().SendData(listing).CloseData()
        .Send("226-Options: -l \r\n226 Output truncated to 3 matches\r\n")
        .Expect("TYPE I", "200 ok");
  }

  std::string Walk(const Bytes& path = "/") {
    return Play([&] { tally = WalkDirectory(client, console, path, notes, options); });
  }
  // The walk as the command line reports it.
  std::string WalkOnTheCommandLine() {
    CommandLineReport report(console, notes, Verbosity::kNormal);
    return Play([&] {
      FtpWalkTransport transport(client);
      tally = WalkDirectory(transport, report, "/", options);
    });
  }
  std::string WalkAtOnce() {
    return Play([&] { tally = WalkInParallel(client, {}, console, "/", notes, options); });
  }
  std::string Undo(const Bytes& logText) {
    const RenameLogContents log = ParseRenameLog(logText, "log");
    return Play([&] { tally = UndoRenames(client, console, log); });
  }

  RecordedLines notes;
  WalkOptions options;
  WalkTally tally;
};

// One by one, each rename is preceded by its probe; taken and unanswered names are
// skipped, and a name the listing shows taken is not asked about.
TEST(NameProbe, OneByOneEachRenameIsAskedAboutFirstAndOnlyAFreeNameIsRenamed) {
  ProbeRun run;
  run.ServeDirectory("/", FileLine("A.htm") + FileLine("B.htm") + FileLine("C.htm") +
                              FileLine("D.htm") + FileLine("d.htm"));
  run.server.Expect("MLST a.htm", kTaken).Expect("MLST b.htm", kFree);
  run.ServeRename("B.htm", "b.htm");
  run.server.Expect("MLST c.htm", "421 Service not available.");  // neither: taken
  EXPECT_EQ(run.Walk(), "");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  EXPECT_THAT(run.console.lines,
              ElementsAre("Skipping file name:A.htm", "Changing file name:B.htm",
                          "Skipping file name:C.htm", "Skipping file name:D.htm"));
  EXPECT_EQ(run.tally.renames, 1u);
  EXPECT_EQ(run.tally.skipped, 3u);
}

// On the command line each skip says why: the listing, the server's no, or a name the
// server cannot be asked about (vsftpd's STAT cannot carry "{"; a reply saying neither).
TEST(NameProbe, OnTheCommandLineEachSkipSaysWhy) {
  ProbeRun oneByOne;
  oneByOne.ServeDirectory("/", FileLine("A.htm") + FileLine("C.htm") + FileLine("D.htm") +
                                   FileLine("d.htm"));
  oneByOne.server.Expect("MLST a.htm", kTaken);
  oneByOne.server.Expect("MLST c.htm", "421 Service not available.");
  EXPECT_EQ(oneByOne.WalkOnTheCommandLine(), "");
  EXPECT_THAT(oneByOne.server.Problems(), IsEmpty());
  EXPECT_THAT(oneByOne.console.lines,
              ElementsAre("Skipping file name:/A.htm (the server says a.htm is taken)",
                          "Skipping file name:/C.htm (the server cannot tell whether c.htm is free)",
                          "Skipping file name:/D.htm (d.htm exists)"));

  ProbeRun pipelined(kVsftpd, "");
  pipelined.options.pipeline = true;
  pipelined.ServeDirectory("/", FileLine("{C}.htm") + FileLine("B.htm"));
  pipelined.server.ExpectTogether(
      {{"STAT -a b.htm", "213-Status follows:\r\n-rw-r--r-- 1 0 0 1 Jan 02  2024 b.htm\r\n213 End"},
       {"SIZE b.htm", "213 1"}});
  EXPECT_EQ(pipelined.WalkOnTheCommandLine(), "");
  EXPECT_THAT(pipelined.server.Problems(), IsEmpty());
  EXPECT_THAT(pipelined.console.lines,
              ElementsAre("Skipping file name:/{C}.htm (the server cannot tell whether {c}.htm "
                          "is free)",
                          "Skipping file name:/B.htm (the server says b.htm is taken)"));
}

// Pipelined: every probe of a folder in one write, then the free names' renames in
// one write; a directory's own rename is asked about once its content is walked.
TEST(NameProbe, PipelinedProbesGoInOneWriteThenTheRenamesOfTheFreeNames) {
  ProbeRun run(kVsftpd, "");
  run.options.pipeline = true;
  run.options.directories = true;
  run.ServeDirectory("/", DirLine("Img") + FileLine("A.htm") + FileLine("B.htm") +
                              FileLine("{C}.htm") + FileLine("D.htm"));
  const Bytes nothing = "213-Status follows:\r\n213 End of status";
  const Bytes noSize = "550 Could not get file size.";
  run.server.ExpectTogether(
      {{"STAT -a a.htm", "213-Status follows:\r\n-rw-r--r-- 1 0 0 1 Jan 02  2024 a.htm\r\n213 End"},
       {"SIZE a.htm", "213 1"},
       {"STAT -a b.htm", nothing}, {"SIZE b.htm", noSize},
       {"STAT -a d.htm", nothing}, {"SIZE d.htm", noSize}});
  run.server.ExpectTogether({{"RNFR B.htm", "350 ok"}, {"RNTO b.htm", "250 ok"},
                             {"RNFR D.htm", "350 ok"}, {"RNTO d.htm", "250 ok"}});
  run.ServeDirectory("//Img", FileLine("x.gif"));
  run.ServeStepUpTo("/");
  run.server.ExpectTogether({{"STAT -a img", nothing}, {"SIZE img", noSize}});
  run.ServeRename("Img", "img");
  EXPECT_EQ(run.Walk(), "");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  EXPECT_THAT(run.console.lines,
              ElementsAre("Skipping file name:A.htm", "Changing file name:B.htm",
                          "Skipping file name:{C}.htm", "Changing file name:D.htm",
                          "Entering...Img", "Current Dir/", "Exiting....Img",
                          "Changing directory name:Img"));
}

// In parallel (one by one and pipelined), each folder's files are asked about in that
// folder, and a folder's own rename in its parent, changed to first.
TEST(NameProbe, InParallelFilesAreAskedAboutInTheirFolderAndAFolderInItsParent) {
  for (bool pipeline : {false, true}) {
    ProbeRun run;
    run.options.pipeline = pipeline;
    run.options.directories = true;
    run.ServeDirectory("/", DirLine("Docs") + FileLine("A.htm") + FileLine("B.htm"));
    if (pipeline) {
      run.server.ExpectTogether({{"MLST a.htm", kFree}, {"MLST b.htm", kTaken}});
      run.server.ExpectTogether({{"RNFR A.htm", "350 ok"}, {"RNTO a.htm", "250 ok"}});
    } else {
      run.server.Expect("MLST a.htm", kFree);
      run.ServeRename("A.htm", "a.htm");
      run.server.Expect("MLST b.htm", kTaken);
    }
    run.ServeDirectory("//Docs", "");
    run.server.Expect("CWD /", "250 ok").Expect("MLST docs", kTaken);
    EXPECT_EQ(run.WalkAtOnce(), "");
    EXPECT_THAT(run.server.Problems(), IsEmpty()) << pipeline;
    EXPECT_THAT(run.console.lines,
                ElementsAre("Entering.../", "Changing file name://A.htm",
                            "Skipping file name://B.htm", "Entering...//Docs",
                            "Skipping directory name://Docs"));
  }
}

// A dry run asks as a real run does and tells what that run would do; in parallel it
// changes to the parent to ask about a folder's name.
TEST(NameProbe, ADryRunAsksTooAndTellsWhatARealRunWouldDo) {
  const Bytes root = DirLine("Docs") + FileLine("A.htm") + FileLine("B.htm");
  for (bool parallel : {false, true}) {
    ProbeRun run;
    run.options.dryRun = true;
    run.options.directories = true;
    run.options.pipeline = true;  // changes nothing in a dry run
    run.ServeDirectory("/", root);
    if (parallel) {
      run.server.Expect("MLST a.htm", kFree).Expect("MLST b.htm", kTaken);
      run.ServeDirectory("//Docs", "");
      run.server.Expect("CWD /", "250 ok").Expect("MLST docs", kFree);
    } else {
      run.ServeDirectory("//Docs", "");
      run.ServeStepUpTo("/");
      run.server.Expect("MLST docs", kFree).Expect("MLST a.htm", kFree).Expect("MLST b.htm", kTaken);
    }
    EXPECT_EQ(parallel ? run.WalkAtOnce() : run.Walk(), "");
    EXPECT_THAT(run.server.Problems(), IsEmpty()) << parallel;
    EXPECT_EQ(run.tally.renames, 2u);
    EXPECT_EQ(run.tally.skipped, 1u);
  }
}

// Undo asks before each rename back, in the folder it changed to.
TEST(NameProbe, UndoAsksBeforeEachRenameBack) {
  ProbeRun run;
  run.ServeDirectory("/", FileLine("a.htm") + FileLine("b.htm"));
  run.server.Expect("MLST B.htm", kTaken).Expect("MLST A.htm", kFree);
  run.ServeRename("a.htm", "A.htm");
  EXPECT_EQ(run.Undo("#namefold-log\t1\th\tbob\t2026-01-01T00:00:00Z\n"
                     "/\tA.htm\ta.htm\n/\tB.htm\tb.htm\n"),
            "");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  EXPECT_THAT(run.console.lines, ElementsAre("Skipping undo:B.htm", "Restoring file name:A.htm"));
}

// A folder whose listing the server cut is worked for every name it listed where the
// server can be asked, and says what it leaves; where it cannot be asked, nothing is
// renamed there, as before. Each way of walking, and undo, alike.
TEST(NameProbe, ACutListingIsWorkedForItsListedNamesOnlyWhereTheServerCanBeAsked) {
  const Bytes listing = FileLine("A.htm") + FileLine("B.htm") + FileLine("C.htm");
  const Bytes said = "namefold: /: the server cut the listing short (\"Output truncated to 3 matches\"), ";
  enum Way { kOneByOne, kPipelined, kParallel };
  for (Way way : {kOneByOne, kPipelined, kParallel}) {
    for (bool asks : {true, false}) {
      ProbeRun run(kGreeting, asks ? kMlst : "");
      run.options.pipeline = way == kPipelined;
      run.ServeCutDirectory("/", listing);
      if (asks && way == kPipelined) {
        run.server.ExpectTogether({{"MLST a.htm", kTaken}, {"MLST b.htm", kFree},
                                   {"MLST c.htm", kFree}});
        run.server.ExpectTogether({{"RNFR B.htm", "350 ok"}, {"RNTO b.htm", "250 ok"},
                                   {"RNFR C.htm", "350 ok"}, {"RNTO c.htm", "250 ok"}});
      } else if (asks) {
        run.server.Expect("MLST a.htm", kTaken).Expect("MLST b.htm", kFree);
        run.ServeRename("B.htm", "b.htm");
        run.server.Expect("MLST c.htm", kFree);
        run.ServeRename("C.htm", "c.htm");
      }
      EXPECT_EQ(way == kParallel ? run.WalkAtOnce() : run.Walk(), "");
      EXPECT_THAT(run.server.Problems(), IsEmpty()) << way << asks;
      EXPECT_THAT(run.notes.lines,
                  ElementsAre(said + (asks ? "names it did not list are left as they are"
                                           : "nothing renamed here")));
      EXPECT_EQ(run.tally.renames, asks ? 2u : 0u) << way << asks;
    }
  }
  for (bool asks : {true, false}) {
    ProbeRun undo(kGreeting, asks ? kMlst : "");
    undo.ServeCutDirectory("/", FileLine("a.htm") + FileLine("b.htm"));
    if (asks) {
      undo.server.Expect("MLST B.htm", kFree);
      undo.ServeRename("b.htm", "B.htm");
    }
    EXPECT_EQ(undo.Undo("#namefold-log\t1\th\tbob\t2026-01-01T00:00:00Z\n"
                        "/\tC.htm\tc.htm\n/\tB.htm\tb.htm\n"),
              "");
    EXPECT_THAT(undo.server.Problems(), IsEmpty()) << asks;
    EXPECT_EQ(undo.tally.renames, asks ? 1u : 0u);
    EXPECT_EQ(undo.tally.skipped, asks ? 1u : 2u);
  }
}

// A listing not read whole for a line that gave no entry gets no rename in any way of
// walking, nor in undo, whether or not the server can be asked; its subfolders are
// still walked.
TEST(NameProbe, AListingNotReadWholeGetsNoRenameInAnyWayOfWalkingNorInUndo) {
  const Bytes listing = FileLine("A.htm") + "this line is no entry\r\n" + DirLine("Sub");
  enum Way { kOneByOne, kPipelined, kParallel, kParallelPipelined };
  for (Way way : {kOneByOne, kPipelined, kParallel, kParallelPipelined}) {
    for (const Bytes& features : {kMlst, Bytes()}) {
      ProbeRun run(kGreeting, features);
      run.options.pipeline = way == kPipelined || way == kParallelPipelined;
      run.options.directories = true;
      run.ServeDirectory("/", listing);
      run.ServeDirectory("//Sub", "");
      if (way == kOneByOne || way == kPipelined) run.ServeStepUpTo("/");
      const bool parallel = way == kParallel || way == kParallelPipelined;
      EXPECT_EQ(parallel ? run.WalkAtOnce() : run.Walk(), "");
      EXPECT_THAT(run.server.Problems(), IsEmpty()) << way;
      EXPECT_THAT(run.notes.lines,
                  ElementsAre("namefold: /: listing not fully read (line 2), nothing renamed here"));
      EXPECT_EQ(run.tally.renames, 0u);
    }
  }
  ProbeRun undo;
  undo.ServeDirectory("/", FileLine("a.htm") + "this line is no entry\r\n");
  EXPECT_EQ(undo.Undo("#namefold-log\t1\th\tbob\t2026-01-01T00:00:00Z\n/\tA.htm\ta.htm\n"), "");
  EXPECT_THAT(undo.server.Problems(), IsEmpty());
  EXPECT_THAT(undo.console.lines, ElementsAre("Skipping undo:A.htm"));
}

// A server offering neither MLST nor vsftpd's STAT is asked nothing: the listing alone
// decides, as before.
TEST(NameProbe, AServerWithoutAProbeIsAskedNothing) {
  ProbeRun run(kGreeting, "");
  run.options.pipeline = true;
  run.ServeDirectory("/", FileLine("A.htm") + FileLine("a.htm") + FileLine("B.htm"));
  run.server.ExpectTogether({{"RNFR B.htm", "350 ok"}, {"RNTO b.htm", "250 ok"}});
  EXPECT_EQ(run.Walk(), "");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  EXPECT_THAT(run.Commands(), ElementsAreArray(Join({{"CWD /"}, kWalkListing,
                                                     {"RNFR B.htm", "RNTO b.htm"}})));
}

}  // namespace
