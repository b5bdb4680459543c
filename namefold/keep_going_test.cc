// The walk's refusals: each named in one line, passed over with keepGoing (one by one,
// pipelined, with several connections), and what is never passed over.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/testing/listing_lines.h"
#include "ftp/testing/tree_ftp_server.h"
#include "namefold/parallel_walk.h"
#include "namefold/testing/recorded_lines.h"
#include "namefold/testing/scripted_walk.h"
#include "namefold/undo.h"
#include "namefold/walk.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ftptest::DirLine;
using ftptest::FileLine;

// The renames announced and those confirmed.
class Recorded : public RenameRecorder {
 public:
  void Intending(const Bytes&, const Bytes& oldName, const Bytes&, bool) override {
    intended.push_back(oldName);
  }
  void Renamed(const Bytes& folder, const Bytes& oldName, const Bytes& newName, bool) override {
    confirmed.push_back(folder + " " + oldName + " > " + newName);
  }
  std::vector<Bytes> intended, confirmed;
};

class KeepGoingRun : public ScriptedWalk {
 public:
  KeepGoingRun() {
    options.nameRefusals = true;
    options.recorder = &recorded;
  }
  std::string Walk(const Bytes& path = "/") {
    return Play([&] { tally = WalkDirectory(client, console, path, notes, options); });
  }
  void ServeRename(const Bytes& from, const Bytes& to) {
    server.Expect("RNFR " + from, "350 ok").Expect("RNTO " + to, "250 ok");
  }

  RecordedLines notes;
  WalkOptions options;
  WalkTally tally;
  Recorded recorded;
};

// A tree where the server refuses four things, one of each kind: RNFR of a file, RNTO
// of another, CWD into one folder and LIST of another (entered, then left by CWD back
// to the top). With keepGoing each is told and passed, everything else is renamed;
// without it the first ends the walk, told in the same words.
void ServeRefusingTree(KeepGoingRun& run, bool keepGoing) {
  run.options.keepGoing = keepGoing;
  run.ServeDirectory("/", FileLine("Root.HTM") + FileLine("Owned.GIF") + DirLine("Img") +
                              DirLine("Private") + DirLine("Logs") + FileLine("Z.TXT"));
  run.ServeRename("Root.HTM", "root.htm");
  run.server.Expect("RNFR Owned.GIF", "550 Permission denied.");
  if (!keepGoing) return;
  run.ServeDirectory("//Img", FileLine("Logo.GIF") + FileLine("Top.GIF"));
  run.server.Expect("RNFR Logo.GIF", "350 ok").Expect("RNTO logo.gif", "553 Could not rename.");
  run.ServeRename("Top.GIF", "top.gif");
  run.ServeStepUpTo("/");
  run.server.Expect("CWD //Private", "550 Failed to change directory.");
  run.server.Expect("CWD //Logs", "250 ok").Expect("TYPE A", "200 ok").ExpectPort();
  run.server.Expect("LIST", "550 Permission denied.").Expect("TYPE I", "200 ok");
  run.server.Expect("CWD /", "250 ok");
  run.ServeRename("Z.TXT", "z.txt");
}

TEST(KeepGoing, EachRefusalIsToldAndPassedAndEverythingElseIsRenamed) {
  KeepGoingRun run;
  ServeRefusingTree(run, true);
  EXPECT_EQ(run.Walk(), "");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  EXPECT_THAT(run.notes.lines,
              ElementsAre("namefold: /Owned.GIF: RNFR refused: 550 Permission denied",
                          "namefold: /Img/Logo.GIF: RNTO refused: 553 Could not rename",
                          "namefold: /Private: CWD refused: 550 Failed to change directory",
                          "namefold: /Logs: LIST refused: 550 Permission denied"));
  EXPECT_EQ(run.tally.passed, 4u);
  EXPECT_EQ(run.tally.renames, 3u);
  // A refused rename was announced, never confirmed.
  EXPECT_THAT(run.recorded.confirmed,
              ElementsAre("/ Root.HTM > root.htm", "//Img Top.GIF > top.gif", "/ Z.TXT > z.txt"));
  EXPECT_EQ(run.recorded.intended.size(), 5u);
  // A folder passed over is neither exited nor counted as walked.
  EXPECT_THAT(run.console.lines,
              ElementsAre("Changing file name:Root.HTM", "Changing file name:Owned.GIF",
                          "Entering...Img", "Changing file name:Logo.GIF",
                          "Changing file name:Top.GIF", "Current Dir/", "Exiting....Img",
                          "Entering...Private", "Entering...Logs", "Changing file name:Z.TXT"));
}

TEST(KeepGoing, WithoutItTheFirstRefusalEndsTheWalkToldInOneLine) {
  KeepGoingRun run;
  ServeRefusingTree(run, false);
  EXPECT_EQ(run.Walk(), "EIdReplyRFCError: Permission denied.\r\n");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  EXPECT_THAT(run.notes.lines,
              ElementsAre("namefold: /Owned.GIF: RNFR refused: 550 Permission denied"));
  EXPECT_EQ(run.tally.passed, 0u);
}

// What is never passed over, even with keepGoing: the top folder, replies that say the
// session or the command is wrong rather than the entry, and commands outside the
// walk's own. Each is still named.
TEST(KeepGoing, TheTopFolderAndRefusalsThatAreNotAboutTheEntryEndTheWalk) {
  struct Case {
    const char* what;
    Bytes start;
    bool startGiven;
    std::function<void(KeepGoingRun&)> serve;
    std::string failure;
    Bytes line;
  };
  const std::vector<Case> cases = {
      {"the top folder", "/www", true,
       [](KeepGoingRun& run) { run.server.Expect("CWD /www", "550 Failed to change directory."); },
       "EIdReplyRFCError: Failed to change directory.\r\n",
       "namefold: --start /www: 550 Failed to change directory"},
      {"the top folder's listing", "/", false,
       [](KeepGoingRun& run) {
         run.server.Expect("CWD /", "250 ok").Expect("TYPE A", "200 ok").ExpectPort();
         run.server.Expect("LIST", "550 No.").Expect("TYPE I", "200 ok");
       },
       "EIdReplyRFCError: No.\r\n", "namefold: /: LIST refused: 550 No"},
      {"a session closing", "/", false,
       [](KeepGoingRun& run) {
         run.ServeDirectory("/", FileLine("A.GIF"));
         run.server.Expect("RNFR A.GIF", "421 Timeout.");
       },
       "EIdReplyRFCError: Timeout.\r\n", "namefold: /A.GIF: RNFR refused: 421 Timeout"},
      {"a command out of sequence", "/", false,
       [](KeepGoingRun& run) {
         run.ServeDirectory("/", FileLine("A.GIF"));
         run.server.Expect("RNFR A.GIF", "350 ok").Expect("RNTO a.gif", "503 Bad sequence.");
       },
       "EIdReplyRFCError: Bad sequence.\r\n", "namefold: /A.GIF: RNTO refused: 503 Bad sequence"},
      {"a data connection that cannot be opened", "/", false,
       [](KeepGoingRun& run) {
         run.server.Expect("CWD /", "250 ok").Expect("TYPE A", "200 ok");
         run.server.ExpectPort("550 No data connections here.").Expect("TYPE I", "200 ok");
       },
       "EIdReplyRFCError: No data connections here.\r\n",
       "namefold: /: PORT refused: 550 No data connections here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeepGoingRun run;
    run.options.keepGoing = true;
    run.options.startGiven = c.startGiven;
    c.serve(run);
    EXPECT_EQ(run.Walk(c.start), c.failure);
    EXPECT_THAT(run.server.Problems(), IsEmpty());
    EXPECT_THAT(run.notes.lines, ElementsAre(c.line));
    EXPECT_EQ(run.tally.passed, 0u);
  }
}

// Undo names a refusal in the same words before it ends the run.
TEST(KeepGoing, UndoNamesARefusedRenameBack) {
  KeepGoingRun run;
  RenameLogContents log;
  log.renames.push_back({"//Img", "Logo.GIF", "logo.gif"});
  run.ServeDirectory("//Img", FileLine("logo.gif"));
  run.server.Expect("RNFR logo.gif", "550 Permission denied.");
  EXPECT_EQ(run.Play([&] { UndoRenames(run.client, run.console, log, nullptr, &run.notes); }),
            "EIdReplyRFCError: Permission denied.\r\n");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  EXPECT_THAT(run.notes.lines,
              ElementsAre("namefold: /Img/logo.gif: RNFR refused: 550 Permission denied"));
}

// Pipelined: the refused pair ends its batch; the renames after it that were not
// confirmed go out again in a batch of their own, announced again.
TEST(KeepGoing, PipelinedARefusedPairIsPassedAndTheRestSentAgain) {
  KeepGoingRun run;
  run.options.keepGoing = true;
  run.options.pipeline = true;
  run.ServeDirectory("/", FileLine("A.GIF") + FileLine("B.GIF") + FileLine("C.GIF") +
                              FileLine("D.GIF"));
  run.server.ExpectTogether({{"RNFR A.GIF", "350 ok"}, {"RNTO a.gif", "250 ok"},
                             {"RNFR B.GIF", "550 Permission denied."},
                             {"RNTO b.gif", "503 RNFR required first."},
                             {"RNFR C.GIF", "350 ok"}, {"RNTO c.gif", "250 ok"},
                             {"RNFR D.GIF", "350 ok"}, {"RNTO d.gif", "451 Try later."}});
  run.server.ExpectTogether({{"RNFR D.GIF", "350 ok"}, {"RNTO d.gif", "250 ok"}});
  EXPECT_EQ(run.Walk(), "");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  EXPECT_THAT(run.notes.lines,
              ElementsAre("namefold: /B.GIF: RNFR refused: 550 Permission denied"));
  EXPECT_THAT(run.recorded.confirmed,
              ElementsAre("/ A.GIF > a.gif", "/ C.GIF > c.gif", "/ D.GIF > d.gif"));
  EXPECT_THAT(run.recorded.intended, ElementsAre("A.GIF", "B.GIF", "C.GIF", "D.GIF", "D.GIF"));
  EXPECT_THAT(run.console.lines,
              ElementsAre("Changing file name:A.GIF", "Changing file name:B.GIF",
                          "Changing file name:C.GIF", "Changing file name:D.GIF"));
  EXPECT_EQ(run.tally.renames, 3u);
  EXPECT_EQ(run.tally.passed, 1u);
}

// Several connections on a server refusing a file's RNFR, a folder's CWD and another's
// LIST: each connection passes them, the rest of the tree is renamed.
TEST(KeepGoing, InParallelEachConnectionPassesWhatIsRefused) {
  std::map<Bytes, std::set<Bytes>> tree = {
      {"/", {"Index.HTM", "Locked.HTM"}},
      {"/Closed", {"Hidden.GIF"}},
      {"/Unlisted", {"Hidden.GIF"}},
      {"/Docs", {"A.TXT", "Locked.TXT", "B.TXT"}},
      {"/Docs/Deep", {"C.TXT"}},
  };
  for (const bool pipeline : {false, true}) {
    SCOPED_TRACE(pipeline ? "pipelined" : "one by one");
    ftptest::TreeFtpServer server(tree);
    auto connect = [&] {
    auto client = std::make_unique<TIdFTP>();
    client->Settings.Host = "127.0.0.1";
    client->Settings.Port = server.Port();
    client->Settings.Username = "bob";
    client->Password = "secret";
    client->Settings.Passive = true;
    client->Settings.ReadTimeout = client->Settings.DataTimeout = 5000;
    client->Connect();
    return client;
    };
    std::unique_ptr<TIdFTP> first = connect();
    RecordedLines console, notes;
    auto more = MakeMoreConnections(2, connect, notes);
    WalkOptions options;
    options.keepGoing = options.nameRefusals = true;
    options.pipeline = pipeline;
    const WalkTally tally = WalkInParallel(*first, more, console, "/", notes, options);
    first->Disconnect();
    for (auto& connection : more) connection->Disconnect();
    EXPECT_THAT(notes.lines,
                ::testing::UnorderedElementsAre(
                    "namefold: /Locked.HTM: RNFR refused: 550 Permission denied",
                    "namefold: /Closed: CWD refused: 550 Failed to change directory",
                    "namefold: /Unlisted: LIST refused: 550 Permission denied",
                    "namefold: /Docs/Locked.TXT: RNFR refused: 550 Permission denied"));
    std::map<Bytes, std::set<Bytes>> after = tree;
    after["/"] = {"index.htm", "Locked.HTM"};
    after["/Docs"] = {"a.txt", "Locked.TXT", "b.txt"};
    after["/Docs/Deep"] = {"c.txt"};
    EXPECT_EQ(server.Folders(), after);
    EXPECT_EQ(tally.passed, 4u);
    EXPECT_EQ(tally.renames, 4u);
  }
}

}  // namespace
