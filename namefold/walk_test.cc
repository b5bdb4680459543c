// The walk against the scripted server, with Unix listings as most servers send them,
// and with MS-DOS style listings.
#include "namefold/walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/errors.h"
#include "ftp/testing/listing_lines.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "namefold/testing/recorded_lines.h"
#include "namefold/testing/scripted_walk.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ftptest::DirLine;
using ftptest::FileLine;
using ftptest::ListingLine;
using ftptest::ScriptedFtpServer;

// Joins the googletest fixture to ScriptedWalk, whose server, client and console the tests use.
// Each test scripts the whole exchange first, then calls Walk, then checks the result, the
// server's Problems and the console. googletest builds a new fixture for each test, so no script
// or line carries over.
class WalkTest : public ::testing::Test, protected ScriptedWalk {
 protected:
  // Walks from path; returns what the walk threw ("" when nothing).
  std::string Walk(const Bytes& path = "/") {
    // An exception comes back as its type and text, as in "EIdReplyRFCError: Rename failed.\r\n",
    // so a test can compare it like any other result.
    return Play([&] { WalkDirectory(client, console, path); });
  }
};

// Shows the order of a walk: a folder is entered where the listing names it, finished, and left
// before the next entry of its parent is handled. Img is thus done before Index.HTM.
TEST_F(WalkTest, WholeSmallRun) {
  ServeDirectory("/", DirLine("Img") + FileLine("Index.HTM"));
  ServeDirectory("//Img", FileLine("Logo.GIF") + FileLine("logo.txt"));
  // logo.txt is lower-case already, so no command is scripted for it.
  server.Expect("RNFR Logo.GIF", "350 Ready for RNTO.").Expect("RNTO logo.gif", "250 Rename successful.");
  // Answers the CDUP and the PWD after it. The quoted path in the reply is what "Current Dir"
  // shows.
  ServeStepUp("257 \"/\" is the current directory");
  server.Expect("RNFR Index.HTM", "350 Ready for RNTO.").Expect("RNTO index.htm", "250 Rename successful.");
  EXPECT_EQ(Walk(), "");
  EXPECT_THAT(server.Problems(), IsEmpty());
  // No CDUP ends the list: a walk that starts at "/" has no parent to step up to. Img keeps its
  // name, as no rename of a folder was asked for.
  EXPECT_THAT(Commands(),
              ElementsAreArray(Join({{"CWD /"}, kWalkListing, {"CWD //Img"}, kWalkListing,
                                     {"RNFR Logo.GIF", "RNTO logo.gif", "CDUP", "PWD",
                                      "RNFR Index.HTM", "RNTO index.htm"}})));
  EXPECT_THAT(console.lines, ElementsAre("Entering...Img", "Changing file name:Logo.GIF",
                                         "Current Dir/", "Exiting....Img",
                                         "Changing file name:Index.HTM"));
}

TEST_F(WalkTest, KindsPathsDotsAndLinks) {
  // "." and ".." must not be entered, or the walk would not end. A link counts as a file under the
  // name before " -> ": Data is renamed but not followed, though its target looks like a folder.
  ServeDirectory("/", DirLine(".") + DirLine("..") + DirLine("Docs") + FileLine("lower.htm") +
                          "lrwxrwxrwx    1 0  0  4 Jan 02  2024 Data -> Img/\r\n" +
                          "lrwxrwxrwx    1 0  0  4 Jan 02  2024 Top.htm -> Docs/Sub/A.htm\r\n");
  // The two bytes above ASCII must pass through unchanged, and the spaces belong to the name.
  // Pipes, sockets and devices are renamed as files are.
  ServeDirectory("//Docs", DirLine("Sub") + FileLine("\xB2\xE2 My Page.HTM") +
                           ListingLine('p', "Pipe") + ListingLine('s', "Sock") +
                           ListingLine('c', "Tty") + ListingLine('b', "Disk"));
  ServeDirectory("//Docs/Sub", "");  // an empty directory
  ServeStepUp("257 \"/Docs\" is the current directory");
  for (const Bytes& name : {Bytes("\xB2\xE2 My Page.HTM"), Bytes("Pipe"), Bytes("Sock"),
                            Bytes("Tty"), Bytes("Disk")}) {
    server.Expect("RNFR " + name, "350 ok").Expect("RNTO " + LowerAscii(name), "250 ok");
  }
  // A reply with no quoted path leaves "Current Dir" bare. The walk goes on with the top folder's
  // entries all the same.
  ServeStepUp("257 no quotes here");
  server.Expect("RNFR Data", "350 ok").Expect("RNTO data", "250 ok")
      .Expect("RNFR Top.htm", "350 ok").Expect("RNTO top.htm", "250 ok");
  EXPECT_EQ(Walk(), "");
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(console.lines,
              ElementsAre("Entering...Docs", "Entering...Sub", "Current Dir/Docs", "Exiting....Sub",
                          "Changing file name:\xB2\xE2 My Page.HTM", "Changing file name:Pipe",
                          "Changing file name:Sock", "Changing file name:Tty",
                          "Changing file name:Disk", "Current Dir", "Exiting....Docs",
                          "Changing file name:Data", "Changing file name:Top.htm"));
}

TEST_F(WalkTest, NeverRenamesOntoANameAlreadyThere) {
  // Of the seven entries only C.txt and E.GIF are renamed. A.htm finds a.htm listed, and D.htm
  // finds its name held by a folder.
  ServeDirectory("/", FileLine("A.htm") + FileLine("a.htm") +      // the lower name is listed
                          FileLine("C.txt") + FileLine("c.TXT") +  // both lower to c.txt
                          DirLine("d.htm") + FileLine("D.htm") +   // a directory holds the name
                          FileLine("E.GIF"));
  // Once C.txt has become c.txt, that name counts as taken, so c.TXT is skipped. Many servers
  // would let the second rename replace the first file.
  server.Expect("RNFR C.txt", "350 ok").Expect("RNTO c.txt", "250 ok");
  // The folder is walked between c.TXT and D.htm, so the names taken in "/" must outlast the visit
  // to a subfolder.
  ServeDirectory("//d.htm", "");
  ServeStepUp("257 \"/\"");
  server.Expect("RNFR E.GIF", "350 ok").Expect("RNTO e.gif", "250 ok");
  EXPECT_EQ(Walk(), "");
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(console.lines,
              ElementsAre("Skipping file name:A.htm", "Changing file name:C.txt",
                          "Skipping file name:c.TXT", "Entering...d.htm", "Current Dir/",
                          "Exiting....d.htm", "Skipping file name:D.htm", "Changing file name:E.GIF"));
}

// The console line is written before the server's answer is known, so One.gif is shown although
// its rename failed. Two.gif is not tried and no CDUP follows.
TEST_F(WalkTest, RefusedRntoEndsTheRunAfterItsLine) {
  ServeDirectory("/", DirLine("Img"));
  ServeDirectory("//Img", FileLine("One.gif") + FileLine("Two.gif"));
  server.Expect("RNFR One.gif", "350 ok").Expect("RNTO one.gif", "553 Rename failed.");
  EXPECT_EQ(Walk(), "EIdReplyRFCError: Rename failed.\r\n");
  EXPECT_THAT(server.Problems(), IsEmpty());  // nothing was sent after the RNTO
  EXPECT_THAT(console.lines, ElementsAre("Entering...Img", "Changing file name:One.gif"));
}

TEST_F(WalkTest, RefusedCwdEndsTheRunAfterEntering) {
  ServeDirectory("/", DirLine("Private") + FileLine("After.htm"));
  // Only the CWD is scripted, since the refusal must stop the walk before any listing. After.htm
  // would need a rename, so its missing line shows that the run ended here.
  server.Expect("CWD //Private", "550 Failed to change directory.");
  EXPECT_EQ(Walk(), "EIdReplyRFCError: Failed to change directory.\r\n");
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(console.lines, ElementsAre("Entering...Private"));
}

// Lines that fit no format give no entries and no error, so the walk simply steps up again.
TEST_F(WalkTest, ListingInNoKnownFormatIsAnEmptyDirectory) {
  ServeDirectory("//Odd", "this is not a listing\r\n%%% nor this\r\n");
  // Unlike a walk from "/", one from a lower folder ends with a CDUP and PWD.
  ServeStepUp("257 \"/\"");
  EXPECT_EQ(Walk("//Odd"), "");
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(Commands(), ElementsAreArray(Join({{"CWD //Odd"}, kWalkListing, {"CDUP", "PWD"}})));
  // No Entering or Exiting line, because the folder a walk starts from has no name of its own to
  // show.
  EXPECT_THAT(console.lines, ElementsAre("Current Dir/"));
}

TEST_F(WalkTest, WindowsStyleListings) {
  // The marker for a folder is taken in either case, <DIR> here and <dir> below, and names may
  // hold spaces.
  ServeDirectory("/", "01-02-24  10:15AM       <DIR>          Img\r\n"
                      "01-02-24  10:15AM                 1234 Index.HTM\r\n");
  ServeDirectory("//Img", "01-02-24  03:00PM       <dir>          Old Icons\r\n"
                          "01-02-24  03:00PM                  512 Site Logo.GIF\r\n");
  // Only the join at the root doubles the slash: "//Img" + "/" + "Old Icons".
  ServeDirectory("//Img/Old Icons", "");
  ServeStepUp("257 \"/Img\" is current directory.");
  server.Expect("RNFR Site Logo.GIF", "350 ok").Expect("RNTO site logo.gif", "250 ok");
  ServeStepUp("257 \"/\" is current directory.");
  server.Expect("RNFR Index.HTM", "350 ok").Expect("RNTO index.htm", "250 ok");
  EXPECT_EQ(Walk(), "");
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(console.lines,
              ElementsAre("Entering...Img", "Entering...Old Icons", "Current Dir/Img",
                          "Exiting....Old Icons", "Changing file name:Site Logo.GIF",
                          "Current Dir/", "Exiting....Img", "Changing file name:Index.HTM"));
}

}  // namespace
