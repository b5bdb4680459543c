// The walk under its options, and undo, against the scripted server: dry run, rename
// log, directories and exclusions.
#include <unistd.h>

#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/testing/listing_lines.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "ftp/testing/tree_ftp_server.h"
#include "namefold/parallel_walk.h"
#include "namefold/rename_log.h"
#include "namefold/testing/recorded_lines.h"
#include "namefold/testing/scripted_walk.h"
#include "namefold/undo.h"
#include "namefold/walk.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ftptest::DirLine;
using ftptest::FileLine;
using ftptest::ScriptedFtpServer;

// The renames confirmed, and every call in order ("intending ...", "together ...",
// "renamed ..."), those before a rename with the last command the server had seen.
class Recorded : public RenameRecorder {
 public:
  // With server null, calls are kept without the last command. The pointer is not owned, so the
  // server has to outlive this recorder.
  explicit Recorded(const ScriptedFtpServer* server = nullptr) : server_(server) {}
  void Intending(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                 bool directory) override {
    Call("intending " + Described(folder, oldName, newName, directory));
  }
  // Overrides the default, which would split the batch into one Intending per rename, so that a
  // test can tell a single call for the whole write from several calls.
  void IntendingTogether(const Bytes& folder,
                         const std::vector<std::pair<Bytes, Bytes>>& renames) override {
    Bytes call = "together " + folder;
    for (const auto& [oldName, newName] : renames) call += ", " + oldName + " > " + newName;
    Call(call);
  }
  // Kept twice: in renames for tests that care only about what was confirmed, and in calls for
  // those that check the order against the intentions.
  void Renamed(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
               bool directory) override {
    renames.push_back(Described(folder, oldName, newName, directory));
    Call("renamed " + renames.back());
  }
  std::vector<Bytes> renames;
  std::vector<Bytes> calls;

 private:
  // One rename as text, for example "//Docs Pics > pics (dir)"; a file's has no suffix.
  static Bytes Described(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                         bool directory) {
    return folder + " " + oldName + " > " + newName + (directory ? " (dir)" : "");
  }
  // With the last command the server got, for the calls before a rename is sent.
  void Call(const Bytes& call) {
    // Whether a call came before its rename is read from its own text, so the "renamed " prefix
    // written by Renamed and the one tested here must stay the same.
    const bool before = !call.starts_with("renamed ");
    // back() needs at least one command seen by the server. A recorder is first called after login
    // and a listing, so there is one.
    calls.push_back(call + (server_ && before ? " after " + server_->Commands().back() : ""));
  }
  const ScriptedFtpServer* server_;
};

// One run under options against its own scripted server.
class ScriptedRun : public ScriptedWalk {
 public:
  // Expects the rename unless this is a dry run.
  void ServeRename(const Bytes& from, const Bytes& to, const Bytes& rntoReply = "250 ok") {
    // Reads options.dryRun while the script is being written, so a test must set it before its
    // first ServeRename. A reply other than 250 in rntoReply scripts a rename refused at its
    // second step.
    if (!options.dryRun) server.Expect("RNFR " + from, "350 ok").Expect("RNTO " + to, rntoReply);
  }

  // Returns the failure as text, "" when there was none. The tally is assigned only when
  // WalkDirectory returns, so after a failure it still holds its zeros.
  std::string Walk(const Bytes& path = "/") {
    return Play([&] { tally = WalkDirectory(client, console, path, notes, options); });
  }
  // No notes are handed to UndoRenames, so a refused command shows up only in the returned failure
  // text.
  std::string Undo(const RenameLogContents& log, RenameRecorder* recorder = nullptr) {
    return Play([&] { tally = UndoRenames(client, console, log, recorder); });
  }

  // Kept apart from console, so that a test can check that a run had nothing to tell beyond its
  // ordinary lines.
  RecordedLines notes;
  WalkOptions options;
  WalkTally tally;
};

// A tree with a subdirectory, a name taken from the start and one taken by an
// earlier rename, and an empty directory.
void ServeSampleTree(ScriptedRun& run) {
  // The script follows listing order. A.htm is skipped because a.htm is listed, and c.TXT because
  // C.txt, two steps earlier, has by then become c.txt. Img and Empty keep their capitals as long
  // as options.directories is off.
  run.ServeDirectory("/", DirLine("Img") + FileLine("Index.HTM") + FileLine("A.htm") +
                          FileLine("a.htm") + FileLine("C.txt") + FileLine("c.TXT") +
                          DirLine("Empty"));
  // The walk joins path, "/" and name, so a child of the top folder "/" is "//Img" with two
  // slashes. The server must be scripted with exactly that.
  run.ServeDirectory("//Img", FileLine("Logo.GIF") + FileLine("logo.txt"));
  run.ServeRename("Logo.GIF", "logo.gif");
  run.ServeStepUpTo("/");
  // Comes after Img's whole script because a subfolder is walked where its step comes, ahead of
  // the files listed after it.
  run.ServeRename("Index.HTM", "index.htm");
  run.ServeRename("C.txt", "c.txt");
  run.ServeDirectory("//Empty", "");
  run.ServeStepUpTo("/");
}

// Runs the same tree twice, first for real, then dry, and derives what the dry run must send and
// print from what the real run did.
TEST(WalkOptions, ADryRunSendsNoRenameAndPreviewsExactlyWhatARealRunDoes) {
  ScriptedRun real;
  ServeSampleTree(real);
  EXPECT_EQ(real.Walk(), "");
  EXPECT_THAT(real.server.Problems(), IsEmpty());

  ScriptedRun dry;
  // Must come before ServeSampleTree, whose ServeRename calls script nothing once this is set.
  dry.options.dryRun = true;
  ServeSampleTree(dry);
  EXPECT_EQ(dry.Walk(), "");
  EXPECT_THAT(dry.server.Problems(), IsEmpty());

  // A dry run still changes folders, lists and steps up; only the rename commands may be absent
  // from its traffic.
  std::vector<Bytes> expected = real.Commands();
  std::erase_if(expected, [](const Bytes& c) { return c.starts_with("RNFR") || c.starts_with("RNTO"); });
  // Three renames of two commands each make the 6. This makes sure the filter took out exactly
  // those, so that the comparison below is not weakened by a real run that renamed less.
  EXPECT_EQ(expected.size() + 6, real.Commands().size());
  EXPECT_THAT(dry.Commands(), ElementsAreArray(expected));

  EXPECT_THAT(real.console.lines,
              ElementsAre("Entering...Img", "Changing file name:Logo.GIF", "Current Dir/",
                          "Exiting....Img", "Changing file name:Index.HTM",
                          "Skipping file name:A.htm", "Changing file name:C.txt",
                          "Skipping file name:c.TXT", "Entering...Empty", "Current Dir/",
                          "Exiting....Empty"));
  // Only the verb differs in a preview. "Changing " has 9 characters, so "Changing file
  // name:Logo.GIF" becomes "Would change file name:Logo.GIF"; skips, entries and exits stay as
  // they are.
  std::vector<Bytes> preview = real.console.lines;
  for (Bytes& line : preview) {
    if (line.starts_with("Changing ")) line = "Would change " + line.substr(9);
  }
  EXPECT_THAT(dry.console.lines, ElementsAreArray(preview));
  // Renames are Logo.GIF, Index.HTM and C.txt, skips are A.htm and c.TXT, and the one empty
  // listing is Empty's. The dry run counts renames it would have made.
  for (const WalkTally& tally : {real.tally, dry.tally}) {
    EXPECT_EQ(tally.renames, 3u);
    EXPECT_EQ(tally.skipped, 2u);
    EXPECT_EQ(tally.emptyListings, 1u);
  }
  EXPECT_THAT(dry.notes.lines, IsEmpty());
}

// Returns a path in the test directory with no file behind it: what an earlier run left under that
// name is removed first.
std::string TempFile(const std::string& name) {
  const std::string path = ::testing::TempDir() + "namefold_walk_" + name;
  unlink(path.c_str());
  return path;
}

// Covers the whole round trip: a walk that breaks off writes the log, the log is read back from
// disk, and undo works from it against a server showing the state the walk left.
TEST(WalkOptions, ALogAfterARunThatFailsHalfWayHoldsExactlyTheRenamesMadeAndUndoRestoresThem) {
  const std::string path = TempFile("halfway.log");
  {
    // run and log live only in this block, so the log object is destroyed before the file is read
    // back.
    ScriptedRun run;
    RenameLog log(path);
    log.WriteHeader("127.0.0.1", "bob", 0);
    run.options.recorder = &log;
    // Index.HTM gets no rename in the script: it would come after Img, and the walk ends inside
    // Img.
    run.ServeDirectory("/", DirLine("Img") + FileLine("Index.HTM"));
    run.ServeDirectory("//Img", FileLine("One.GIF") + FileLine("My Two.GIF") +
                                FileLine("Three.GIF"));
    run.ServeRename("One.GIF", "one.gif");
    run.ServeRename("My Two.GIF", "my two.gif");
    // The RNFR is accepted and only the RNTO refused. Without keepGoing that ends the walk, so
    // neither a CDUP nor a further rename is scripted.
    run.ServeRename("Three.GIF", "three.gif", "553 Rename failed.");
    EXPECT_EQ(run.Walk(), "EIdReplyRFCError: Rename failed.\r\n");
    EXPECT_THAT(run.server.Problems(), IsEmpty());
  }
  // The refused rename was intended, never confirmed: undo finds it not made.
  RenameLogContents contents = ReadRenameLog(path);
  // ASSERT rather than EXPECT, because the next check indexes the third entry.
  ASSERT_EQ(contents.renames.size(), 3u);
  EXPECT_FALSE(contents.renames[2].confirmed);

  ScriptedRun undo;
  Recorded recorded;
  // The folder as the failed walk left it. Undo starts with the newest entry, Three.GIF; its new
  // name three.gif is not listed, so it is skipped and nothing is sent for it.
  undo.ServeDirectory("//Img", FileLine("my two.gif") + FileLine("one.gif") +
                               FileLine("Three.GIF"));
  undo.server.Expect("RNFR my two.gif", "350 ok").Expect("RNTO My Two.GIF", "250 ok");
  undo.server.Expect("RNFR one.gif", "350 ok").Expect("RNTO One.GIF", "250 ok");
  EXPECT_EQ(undo.Undo(contents, &recorded), "");
  EXPECT_THAT(undo.server.Problems(), IsEmpty());
  // All three entries lie in //Img, so one CWD and one listing serve them all.
  EXPECT_THAT(undo.Commands(), ElementsAreArray(Join({{"CWD //Img"}, kWalkListing,
                                                      {"RNFR my two.gif", "RNTO My Two.GIF",
                                                       "RNFR one.gif", "RNTO One.GIF"}})));
  EXPECT_THAT(undo.console.lines,
              ElementsAre("Skipping undo:Three.GIF", "Restoring file name:My Two.GIF",
                          "Restoring file name:One.GIF"));
  // The skipped Three.GIF is missing here: undo leaves an entry it skips before it reaches the
  // recorder. Old and new names are swapped, since undo renames from the lowered name back.
  EXPECT_THAT(recorded.calls,
              ElementsAre("intending //Img my two.gif > My Two.GIF",
                          "renamed //Img my two.gif > My Two.GIF",
                          "intending //Img one.gif > One.GIF", "renamed //Img one.gif > One.GIF"));
  EXPECT_THAT(recorded.renames, ElementsAre("//Img my two.gif > My Two.GIF",
                                            "//Img one.gif > One.GIF"));
}

// No rename is sent before its line is in the log: one by one or together.
TEST(WalkOptions, ALogThatCannotTakeALineStopsTheWalkBeforeThatRename) {
  for (bool pipeline : {false, true}) {
    ScriptedRun run;
    // On Linux /dev/full can be opened, but writes to it fail for lack of space. No header is
    // written here, so the first line the log is asked to take is that of a rename.
    RenameLog full("/dev/full");
    run.options.recorder = &full;
    run.options.pipeline = pipeline;
    run.ServeDirectory("/", FileLine("One.GIF") + FileLine("Two.GIF"));
    EXPECT_EQ(run.Walk(), "ENamedFileError: cannot write log /dev/full: No space left on device");
    EXPECT_THAT(run.server.Problems(), IsEmpty());
    // The traffic ends with the listing: the recorder's exception leaves the walk before any RNFR
    // is sent, for the single renames and for the batch alike.
    EXPECT_THAT(run.Commands(), ElementsAreArray(Join({{"CWD /"}, kWalkListing})));
    EXPECT_THAT(run.console.lines, IsEmpty());  // no "Changing" line for what was not sent
  }
}

// Each rename is intended before its RNFR goes out and confirmed after its RNTO's
// reply; renames sent together are intended in one call before their write.
TEST(WalkOptions, TheRecorderHearsOfEachRenameBeforeItIsSentAndAfterItWasMade) {
  for (bool pipeline : {false, true}) {
    ScriptedRun run;
    // Given the server, each call before a rename also records the last command that had arrived
    // by then, which is what proves the order.
    Recorded recorded(&run.server);
    run.options.recorder = &recorded;
    run.options.pipeline = pipeline;
    run.options.directories = true;
    run.ServeDirectory("/", FileLine("A.GIF") + FileLine("B.GIF") + DirLine("Img"));
    if (pipeline) {
      run.server.ExpectTogether({{"RNFR A.GIF", "350 ok"}, {"RNTO a.gif", "250 ok"},
                                 {"RNFR B.GIF", "350 ok"}, {"RNTO b.gif", "250 ok"}});
    } else {
      run.ServeRename("A.GIF", "a.gif");
      run.ServeRename("B.GIF", "b.gif");
    }
    run.ServeDirectory("//Img", "");
    run.ServeStepUpTo("/");
    run.ServeRename("Img", "img");
    EXPECT_EQ(run.Walk(), "");
    EXPECT_THAT(run.server.Problems(), IsEmpty());
    // A listing ends with TYPE I, so "after TYPE I" shows that no RNFR had gone out yet. One by
    // one, B.GIF is intended only after A.GIF's RNTO; pipelined, both are intended in a single
    // call before either is sent.
    const std::vector<Bytes> files =
        pipeline ? std::vector<Bytes>{"together /, A.GIF > a.gif, B.GIF > b.gif after TYPE I",
                                      "renamed / A.GIF > a.gif", "renamed / B.GIF > b.gif"}
                 : std::vector<Bytes>{"intending / A.GIF > a.gif after TYPE I",
                                      "renamed / A.GIF > a.gif",
                                      "intending / B.GIF > b.gif after RNTO a.gif",
                                      "renamed / B.GIF > b.gif"};
    // A folder's rename is sent by itself in both modes, after the CDUP and PWD that bring the
    // walk back to its parent, hence "after PWD".
    EXPECT_THAT(recorded.calls, ElementsAreArray(Join(
        {files, {"intending / Img > img (dir) after PWD", "renamed / Img > img (dir)"}})));
  }
}

TEST(WalkOptions, UndoGoesNewestFirstFoldersAfterTheirContentAndSkipsWhatChanged) {
  // Tab-separated lines of folder, old name, new name and, for a folder, the word "directory".
  // They stand in the order a walk makes them, so Img's content comes before Img itself.
  const Bytes log =
      "#namefold-log\t1\th\tbob\t2026-01-01T00:00:00Z\n"
      "//Img\tLogo.GIF\tlogo.gif\n"
      "//Img\tGone.GIF\tgone.gif\n"
      "/\tImg\timg\tdirectory\n"
      "/\tIndex.HTM\tindex.htm\n"
      "/\tTaken.htm\ttaken.htm\n";
  ScriptedRun undo;
  // One listing answers for the three newest entries. Taken.htm is there again beside taken.htm,
  // so renaming back would land on an existing name and is skipped.
  undo.ServeDirectory("/", DirLine("img") + FileLine("index.htm") + FileLine("taken.htm") +
                           FileLine("Taken.htm"));
  undo.server.Expect("RNFR index.htm", "350 ok").Expect("RNTO Index.HTM", "250 ok");
  undo.server.Expect("RNFR img", "350 ok").Expect("RNTO Img", "250 ok");
  // Reached by the old path //Img, which is valid again only because img was restored just before;
  // this is why undo has to go newest first. gone.gif is not listed, so Gone.GIF is skipped.
  undo.ServeDirectory("//Img", FileLine("logo.gif"));
  undo.server.Expect("RNFR logo.gif", "350 ok").Expect("RNTO Logo.GIF", "250 ok");
  EXPECT_EQ(undo.Undo(ParseRenameLog(log, "log")), "");
  EXPECT_THAT(undo.server.Problems(), IsEmpty());
  EXPECT_THAT(undo.console.lines,
              ElementsAre("Skipping undo:Taken.htm", "Restoring file name:Index.HTM",
                          "Restoring directory name:Img", "Skipping undo:Gone.GIF",
                          "Restoring file name:Logo.GIF"));
  EXPECT_EQ(undo.tally.renames, 3u);
  EXPECT_EQ(undo.tally.skipped, 2u);
}

TEST(WalkOptions, DirectoriesAreRenamedAfterTheirContentFromTheirParent) {
  for (bool dryRun : {false, true}) {
    ScriptedRun run;
    Recorded recorded;
    run.options.directories = true;
    run.options.dryRun = dryRun;
    run.options.recorder = &recorded;
    // Img and img stand side by side, so Img can be walked but not lowered. img has no capital and
    // gives no rename line.
    run.ServeDirectory("/", DirLine("Img") + DirLine("img") + DirLine("Docs") +
                            FileLine("Index.HTM"));
    run.ServeDirectory("//Img", "");
    run.ServeStepUpTo("/");
    run.ServeDirectory("//img", "");
    run.ServeStepUpTo("/");
    run.ServeDirectory("//Docs", DirLine("Pics") + FileLine("A.TXT"));
    run.ServeDirectory("//Docs/Pics", FileLine("X.GIF"));
    // In the dry pass this and the other ServeRename calls add nothing, so one script serves both
    // passes.
    run.ServeRename("X.GIF", "x.gif");
    // The walk's own path here is "//Docs", and the server names it with one slash. The check
    // after a CDUP reads repeated slashes as one, so the walk goes on.
    run.ServeStepUpTo("/Docs");
    run.ServeRename("Pics", "pics");
    // A.TXT is listed after Pics, so it waits until Pics has been walked and renamed.
    run.ServeRename("A.TXT", "a.txt");
    run.ServeStepUpTo("/");
    run.ServeRename("Docs", "docs");
    run.ServeRename("Index.HTM", "index.htm");
    EXPECT_EQ(run.Walk(), "");
    EXPECT_THAT(run.server.Problems(), IsEmpty());
    const Bytes change = dryRun ? "Would change " : "Changing ";
    EXPECT_THAT(run.console.lines,
                ElementsAre("Entering...Img", "Current Dir/", "Exiting....Img",
                            "Skipping directory name:Img", "Entering...img", "Current Dir/",
                            "Exiting....img", "Entering...Docs", "Entering...Pics",
                            change + "file name:X.GIF", "Current Dir/Docs", "Exiting....Pics",
                            change + "directory name:Pics", change + "file name:A.TXT",
                            "Current Dir/", "Exiting....Docs", change + "directory name:Docs",
                            change + "file name:Index.HTM"));
    if (dryRun) {
      // Confirmations must not reach the recorder in a dry run, or undo would later try to take
      // back renames never made.
      EXPECT_THAT(recorded.renames, IsEmpty());
    } else {
      // Paths keep the names folders had during the walk, such as //Docs/Pics, although Pics and
      // Docs are lowered later. Undo, going backwards, finds each path restored by the time it
      // needs it.
      EXPECT_THAT(recorded.renames,
                  ElementsAre("//Docs/Pics X.GIF > x.gif", "//Docs Pics > pics (dir)",
                              "//Docs A.TXT > a.txt", "/ Docs > docs (dir)",
                              "/ Index.HTM > index.htm"));
    }
  }
}

TEST(WalkOptions, ExcludedEntriesAreNamedAndNeitherEnteredNorRenamed) {
  ScriptedRun run;
  run.options.directories = true;
  // Patterns are matched against the path from the top folder. "*.PHP" takes Index.PHP in the top
  // but not Lib/Sub/Index.PHP, as * does not cross a slash; "**" also matches no folder at all, so
  // Lib/ClassA.inc is excluded as well as Lib/Sub/ClassB.inc.
  run.options.excludes = {"Vendor", "*.PHP", "Lib/**/Class*"};
  // No listing is scripted for Vendor, so entering it would not fit the script.
  run.ServeDirectory("/www", DirLine("Vendor") + DirLine("Lib") + FileLine("Index.PHP") +
                             FileLine("Top.HTM"));
  run.ServeDirectory("/www/Lib", DirLine("Sub") + FileLine("ClassA.inc") + FileLine("Keep.GIF"));
  run.ServeDirectory("/www/Lib/Sub", FileLine("ClassB.inc") + FileLine("Index.PHP"));
  run.ServeRename("Index.PHP", "index.php");
  run.ServeStepUpTo("/www/Lib");
  run.ServeRename("Sub", "sub");
  run.ServeRename("Keep.GIF", "keep.gif");
  run.ServeStepUpTo("/www");
  run.ServeRename("Lib", "lib");
  run.ServeRename("Top.HTM", "top.htm");
  // The top is not "/", so the walk ends with a step up out of it too. That gives the last
  // "Current Dir/" line, and no "Exiting" line, as the top's leave event has an empty name.
  run.ServeStepUpTo("/");
  EXPECT_EQ(run.Walk("/www"), "");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  EXPECT_THAT(run.console.lines,
              ElementsAre("Excluding:Vendor", "Entering...Lib", "Entering...Sub",
                          "Excluding:Lib/Sub/ClassB.inc", "Changing file name:Index.PHP",
                          "Current Dir/www/Lib", "Exiting....Sub", "Changing directory name:Sub",
                          "Excluding:Lib/ClassA.inc", "Changing file name:Keep.GIF",
                          "Current Dir/www", "Exiting....Lib", "Changing directory name:Lib",
                          "Excluding:Index.PHP", "Changing file name:Top.HTM", "Current Dir/"));
}

}  // namespace

namespace {

// The renames of a folder's files sent together, as the server must see them.
void ServeRenamesTogether(ScriptedRun& run, const std::vector<std::pair<Bytes, Bytes>>& renames) {
  // Turns each rename into its two exchanges, in sending order. Unlike ServeRename this does not
  // look at options.dryRun, so it is only for runs that really rename.
  std::vector<std::pair<Bytes, Bytes>> exchanges;
  for (const auto& [from, to] : renames) {
    exchanges.push_back({"RNFR " + from, "350 ok"});
    exchanges.push_back({"RNTO " + to, "250 ok"});
  }
  run.server.ExpectTogether(exchanges);
}

TEST(WalkOptions, PipelinedEachFoldersFileRenamesGoTogetherBeforeItsSubfolders) {
  ScriptedRun run;
  Recorded recorded;
  run.options.pipeline = true;
  run.options.directories = true;
  run.options.recorder = &recorded;
  // Pics takes "pics" before PICS is reached, as in a walk one by one.
  run.ServeDirectory("/", DirLine("Img") + FileLine("Index.HTM") + FileLine("A.htm") + FileLine("a.htm") +
                              DirLine("Pics") + FileLine("PICS") + FileLine("Top.GIF"));
  // Only the files that pass the name check are in the write: A.htm and PICS were dropped when the
  // folder was planned, before anything was sent.
  ServeRenamesTogether(run, {{"Index.HTM", "index.htm"}, {"Top.GIF", "top.gif"}});
  run.ServeDirectory("//Img",
                     FileLine("Logo.GIF") + FileLine("up.gif") + FileLine("Up.GIF") + FileLine("My Map.JPG"));
  ServeRenamesTogether(run, {{"Logo.GIF", "logo.gif"}, {"My Map.JPG", "my map.jpg"}});
  run.ServeStepUpTo("/");
  // Subfolder renames stay out of the batch: each goes alone after its folder's content and the
  // step up.
  run.ServeRename("Img", "img");
  run.ServeDirectory("//Pics", "");
  run.ServeStepUpTo("/");
  run.ServeRename("Pics", "pics");
  EXPECT_EQ(run.Walk(), "");
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  // All file lines of a folder come before the first "Entering..." of its subfolders, although Img
  // is listed first.
  EXPECT_THAT(run.console.lines,
              ElementsAre("Changing file name:Index.HTM", "Skipping file name:A.htm",
                          "Skipping file name:PICS", "Changing file name:Top.GIF",
                          "Entering...Img", "Changing file name:Logo.GIF",
                          "Skipping file name:Up.GIF", "Changing file name:My Map.JPG",
                          "Current Dir/", "Exiting....Img", "Changing directory name:Img",
                          "Entering...Pics", "Current Dir/", "Exiting....Pics",
                          "Changing directory name:Pics"));
  EXPECT_THAT(recorded.renames,
              ElementsAre("/ Index.HTM > index.htm", "/ Top.GIF > top.gif",
                          "//Img Logo.GIF > logo.gif", "//Img My Map.JPG > my map.jpg",
                          "/ Img > img (dir)", "/ Pics > pics (dir)"));
  // Four files and two folders are renamed. The skips are A.htm, PICS and Up.GIF, whose lower-case
  // name up.gif was already listed.
  EXPECT_EQ(run.tally.renames, 6u);
  EXPECT_EQ(run.tally.skipped, 3u);
  EXPECT_EQ(run.tally.emptyListings, 1u);
}

TEST(WalkOptions, PipelinedChangesNothingInADryRun) {
  ScriptedRun plain, pipelined;
  pipelined.options.pipeline = true;
  // Both runs go through the same steps, differing only in the pipeline option; dryRun is again
  // set before the tree is scripted.
  for (ScriptedRun* run : {&plain, &pipelined}) {
    run->options.dryRun = true;
    ServeSampleTree(*run);
    EXPECT_EQ(run->Walk(), "");
    EXPECT_THAT(run->server.Problems(), IsEmpty());
  }
  // Equal order matters here, not just equal content: a pipelined real run would tell the files
  // before entering Img, while a dry one keeps listing order.
  EXPECT_THAT(pipelined.Commands(), ElementsAreArray(plain.Commands()));
  EXPECT_THAT(pipelined.console.lines, ElementsAreArray(plain.console.lines));
}

// A refused rename ends the run as it would one by one: the same failure, the same
// lines up to it, nothing sent after its reply. The log holds every rename the
// server made, also one sent in the same write after the refused one.
TEST(WalkOptions, PipelinedARefusalEndsTheRunAsOneByOneAndTheLogHoldsWhatWasMade) {
  // Img is last, so that a walk going on after the refusal would show up as a command the script
  // does not expect.
  const Bytes listing = FileLine("A.GIF") + FileLine("B.GIF") + FileLine("C.GIF") + DirLine("Img");
  ScriptedRun plain;
  plain.ServeDirectory("/", listing);
  plain.ServeRename("A.GIF", "a.gif");
  // Sent one by one, the refusal of RNFR is known before RNTO b.gif would go out, so no RNTO is
  // scripted.
  plain.server.Expect("RNFR B.GIF", "550 RNFR command failed.");
  EXPECT_EQ(plain.Walk(), "EIdReplyRFCError: RNFR command failed.\r\n");
  EXPECT_THAT(plain.server.Problems(), IsEmpty());

  ScriptedRun pipelined;
  Recorded recorded;
  pipelined.options.pipeline = true;
  pipelined.options.recorder = &recorded;
  pipelined.ServeDirectory("/", listing);
  // All six commands are on their way before the first reply is read. RNTO b.gif gets 503 because
  // its RNFR failed, while the pair for C.GIF is independent and succeeds.
  pipelined.server.ExpectTogether({{"RNFR A.GIF", "350 ok"}, {"RNTO a.gif", "250 ok"},
                                   {"RNFR B.GIF", "550 RNFR command failed."},
                                   {"RNTO b.gif", "503 RNFR required first."},
                                   {"RNFR C.GIF", "350 ok"}, {"RNTO c.gif", "250 ok"}});
  // The failure reported is the first refusal, not the 503 that merely follows from it.
  EXPECT_EQ(pipelined.Walk(), "EIdReplyRFCError: RNFR command failed.\r\n");
  EXPECT_THAT(pipelined.server.Problems(), IsEmpty());  // Img was not entered
  EXPECT_THAT(pipelined.console.lines, ElementsAreArray(plain.console.lines));
  EXPECT_THAT(pipelined.console.lines,
              ElementsAre("Changing file name:A.GIF", "Changing file name:B.GIF"));
  // C.GIF was renamed on the server but has no console line, so the recorder is the only trace of
  // it, and undo depends on that trace.
  EXPECT_THAT(recorded.renames, ElementsAre("/ A.GIF > a.gif", "/ C.GIF > c.gif"));
}

// With connections refused past the first ("421" at the greeting), the walk goes on
// with the first alone, says so once, and keeps every rule of the walk: each folder
// changed to by its absolute path (no CDUP, no PWD), its lines as one block naming
// entries by their full path, each folder renamed from its parent after its content.
TEST(WalkOptions, InParallelARefusedConnectionLeavesTheWalkToTheOthersAndIsToldOnce) {
  ScriptedRun run;
  Recorded recorded;
  run.options.directories = true;
  run.options.recorder = &recorded;
  // With a single working connection the order of folders is fixed, so the whole run can be
  // scripted. A folder's files are renamed before any of its subfolders is entered.
  run.ServeDirectory("/", DirLine("Img") + DirLine("img") + DirLine("Docs") +
                          FileLine("Index.HTM"));
  run.ServeRename("Index.HTM", "index.htm");
  run.ServeDirectory("//Img", "");
  run.ServeDirectory("//img", "");
  run.ServeDirectory("//Docs", DirLine("Pics") + FileLine("A.TXT"));
  run.ServeRename("A.TXT", "a.txt");
  run.ServeDirectory("//Docs/Pics", FileLine("X.GIF"));
  run.ServeRename("X.GIF", "x.gif");
  // Renaming Pics needs its parent as current folder. The connection was last in //Docs/Pics, so
  // it changes back by absolute path, and likewise to "/" for Docs.
  run.server.Expect("CWD //Docs", "250 ok");
  run.ServeRename("Pics", "pics");
  run.server.Expect("CWD /", "250 ok");
  run.ServeRename("Docs", "docs");
  ScriptedFtpServer refusing;
  refusing.Send("421 Too many connections from this address.\r\n").CloseControl();
  refusing.Start();
  int attempts = 0;
  EXPECT_EQ(run.Play([&] {
    // Asks for three connections beyond the one already logged in, which makes the 4 in the note
    // checked below.
    auto more = MakeMoreConnections(3, [&] {
      ++attempts;
      auto another = std::make_unique<TIdFTP>();
      another->Settings.Host = "127.0.0.1";
      another->Settings.Port = refusing.Port();
      another->Connect();
      return another;
    }, run.notes);
    run.tally = WalkInParallel(run.client, more, run.console, "/", run.notes, run.options);
  }), "");
  refusing.Finish();
  EXPECT_THAT(run.server.Problems(), IsEmpty());
  // The first refusal ends the attempts; the other two connections are not tried.
  EXPECT_EQ(attempts, 1);
  // ASSERT, because the checks below read the first line.
  ASSERT_EQ(run.notes.lines.size(), 1u);
  EXPECT_THAT(run.notes.lines[0],
              ::testing::StartsWith("namefold: the server took 1 of 4 connections ("));
  EXPECT_THAT(run.notes.lines[0],
              ::testing::EndsWith("Too many connections from this address.); going on with those"));
  EXPECT_THAT(run.console.lines,
              ElementsAre("Entering.../", "Changing file name://Index.HTM", "Entering...//Img",
                          "Entering...//img", "Entering...//Docs",
                          "Changing file name://Docs/A.TXT", "Skipping directory name://Img",
                          "Entering...//Docs/Pics", "Changing file name://Docs/Pics/X.GIF",
                          "Changing directory name://Docs/Pics",
                          "Changing directory name://Docs"));
  EXPECT_THAT(recorded.renames,
              ElementsAre("/ Index.HTM > index.htm", "//Docs A.TXT > a.txt",
                          "//Docs/Pics X.GIF > x.gif", "//Docs Pics > pics (dir)",
                          "/ Docs > docs (dir)"));
  // Three files and two folders are renamed, Img is skipped because img exists, and the two empty
  // listings are those of Img and img.
  EXPECT_EQ(run.tally.renames, 5u);
  EXPECT_EQ(run.tally.skipped, 1u);
  EXPECT_EQ(run.tally.emptyListings, 2u);
}

// Four live connections walking one tree at once (the ThreadSanitizer build runs this):
// every folder is entered once, every file lowered unless its name is taken, and the
// tree ends as one connection would leave it.
TEST(WalkOptions, InParallelFourConnectionsShareOneTreeAndEachFolderIsWalkedOnce) {
  // The expected tree is built beside the starting one. At the top, A.htm must stay since a.htm is
  // taken, and only Index.HTM changes.
  std::map<Bytes, std::set<Bytes>> tree = {{"/", {"A.htm", "a.htm", "Index.HTM"}}};
  std::map<Bytes, std::set<Bytes>> lowered = {{"/", {"A.htm", "a.htm", "index.htm"}}};
  for (int i = 0; i < 12; ++i) {
    // Twelve folders with a Sub each make 24, or 25 with the top. Their names keep the capitals in
    // both maps, as the default options do not rename folders.
    for (const Bytes& folder : {"/Dir" + std::to_string(i), "/Dir" + std::to_string(i) + "/Sub"}) {
      tree[folder] = {"Page.HTM", "Logo.GIF", "note.txt"};
      lowered[folder] = {"page.htm", "logo.gif", "note.txt"};
    }
  }
  ftptest::TreeFtpServer server(tree);
  // Used for the first connection and for the three more, so all four log in alike.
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
  auto more = MakeMoreConnections(3, connect, notes);
  const WalkTally tally = WalkInParallel(*first, more, console, "/", notes, WalkOptions{});
  first->Disconnect();
  // The walk leaves the connections open for the caller to close.
  for (auto& connection : more) connection->Disconnect();
  EXPECT_THAT(notes.lines, IsEmpty());
  EXPECT_EQ(server.Folders(), lowered);
  // Index.HTM at the top, plus Page.HTM and Logo.GIF in each of the 24 folders: 49.
  EXPECT_EQ(tally.renames, 1u + 2 * 24);
  EXPECT_EQ(tally.skipped, 1u);
  std::set<Bytes> entered;
  for (const Bytes& line : console.lines) {
    if (line.rfind("Entering...", 0) == 0) {
      // insert reports false for a line already in the set, so a folder entered twice fails here
      // and is named in the message.
      EXPECT_TRUE(entered.insert(line).second) << line;
    }
  }
  // Together with the uniqueness above, 25 distinct lines mean that no folder was left out.
  EXPECT_EQ(entered.size(), tree.size());
  // How the folders are divided depends on thread timing, so only a lower bound is checked: at
  // least two sessions did some listing.
  EXPECT_GE(server.SessionsThatListed(), 2u);  // the folders were shared out
}

}  // namespace
