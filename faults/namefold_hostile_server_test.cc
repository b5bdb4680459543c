// The walk against broken and hostile servers, in process with 1 s limits instead of
// the program's 30 s. Each row gives the server's listings or behaviour, the commands
// that must follow (and so none other: above all no rename that could replace a
// file), the console lines, the notes on standard error and the failure, if any.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>

#include "ftp/errors.h"
#include "ftp/idftp.h"
#include "ftp/testing/listing_lines.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "namefold/testing/recorded_lines.h"
#include "namefold/walk.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ftptest::DirLine;
using ftptest::FileLine;
using ftptest::ScriptedFtpServer;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Used as the client's timeout and again in the rows' time check, so both change together.
constexpr int kLimitMs = 1000;

// The server's side of one "CWD", "LIST" pair in a row's Walk list; the two have to agree.
void ServeDirectory(ScriptedFtpServer& server, const Bytes& path, const Bytes& listing) {
  server.Expect("CWD " + path, "250 ok").ServeListing(listing);
}
// CDUP succeeds here in each case; it is the PWD reply that tells the walk whether it is back in
// the parent folder.
void StepUp(ScriptedFtpServer& server, const Bytes& pwdReply) {
  server.Expect("CDUP", "250 ok").Expect("PWD", pwdReply);
}
void Rename(ScriptedFtpServer& server, const Bytes& from, const Bytes& to) {
  server.Expect("RNFR " + from, "350 ok").Expect("RNTO " + to, "250 ok");
}

// PORT stands without its argument, because the test cuts the recorded command down to the verb
// before comparing.
const std::vector<Bytes> kList = {"TYPE A", "PORT", "LIST", "TYPE I"};

// The commands of a walk, a listing written as "LIST".
std::vector<Bytes> Walk(std::initializer_list<Bytes> commands) {
  // Walk({"CWD /", "LIST"}) gives CWD /, TYPE A, PORT, LIST, TYPE I. kRows calls this while it is
  // being built, so kList must be defined above it.
  std::vector<Bytes> all;
  for (const Bytes& c : commands) {
    if (c == "LIST") {
      all.insert(all.end(), kList.begin(), kList.end());
    } else {
      all.push_back(c);
    }
  }
  return all;
}

// The notes, the failure and the time are checked for every row; commands also decides whether the
// console lines and the server's problems are.
struct HostileRow {
  const char* name;
  std::function<void(ScriptedFtpServer&)> script;
  // After the login. Nothing: neither they nor the console lines are checked (a server
  // that reads no commands sees none).
  std::optional<std::vector<Bytes>> commands;
  std::vector<Bytes> console;
  std::vector<Bytes> notes;
  const char* failureClass;  // "" for a complete walk
  Bytes message;
};

// googletest finds this through the row's type, so it has to stay in the same namespace; otherwise
// a failure would print the row as raw bytes.
void PrintTo(const HostileRow& row, std::ostream* os) { *os << row.name; }

// A file named "Zz" LF "Note:" is listed as two lines; so is a NUL in a listing.
const Bytes kCutLine = Bytes("-rw-r--r--    1 0        0               5 Jan 02  2024 Zz\0Note:\r\n", 61);

const HostileRow kRows[] = {
    {"ListingCutAtANulRenamesNothingThereButWalksItsFolders",
     [](ScriptedFtpServer& s) {
       // The damage is in the third line, after Sub and A.txt. Renaming A.txt could replace the
       // a.txt that follows it, so no file here is touched, while Sub, whose own listing is whole,
       // is handled as usual.
       ServeDirectory(s, "/", DirLine("Sub") + FileLine("A.txt") + kCutLine + FileLine("a.txt"));
       ServeDirectory(s, "//Sub", FileLine("Keep.TXT"));
       Rename(s, "Keep.TXT", "keep.txt");
       StepUp(s, "257 \"/\"");
     },
     Walk({"CWD /", "LIST", "CWD //Sub", "LIST", "RNFR Keep.TXT", "RNTO keep.txt", "CDUP", "PWD"}),
     {"Entering...Sub", "Changing file name:Keep.TXT", "Current Dir/", "Exiting....Sub"},
     {"namefold: /: listing not fully read (line 3), nothing renamed here"}, "", ""},
    {"NulAtTheStartOfALine",
     [](ScriptedFtpServer& s) {
       // The length 1 is needed: Bytes("\0") alone would be an empty string. This walk starts
       // below the root, so it ends with CDUP and PWD, which walks from "/" do not.
       ServeDirectory(s, "//Docs", FileLine("A.txt") + Bytes("\0", 1) + FileLine("a.txt"));
       StepUp(s, "257 \"/\"");
     },
     Walk({"CWD //Docs", "LIST", "CDUP", "PWD"}), {"Current Dir/"},
     {"namefold: //Docs: listing not fully read (line 2), nothing renamed here"}, "", ""},
    {"NamesHoldingASlashAreNeitherEnteredNorRenamed",
     [](ScriptedFtpServer& s) {
       // With a slash in it, a name would lead to another folder: "CWD //a/b" means b inside a.
       // Only such names are passed over, and Z.TXT is still renamed.
       ServeDirectory(s, "/", DirLine("a/b") + DirLine("//") + FileLine("X/Y.TXT") +
                              FileLine("Z.TXT"));
       Rename(s, "Z.TXT", "z.txt");
     },
     Walk({"CWD /", "LIST", "RNFR Z.TXT", "RNTO z.txt"}), {"Changing file name:Z.TXT"},
     {"namefold: /: \"a/b\" holds \"/\", left alone", "namefold: /: \"/\" holds \"/\", left alone",
      "namefold: /: \"X/Y.TXT\" holds \"/\", left alone"},
     "", ""},
    {"PwdNamingAnotherFolderStopsBeforeTheNextRename",
     [](ScriptedFtpServer& s) {
       // CDUP is answered 250, yet PWD still says /a. Index.HTM was listed in the root, so a
       // rename now would act on /a. The reported folder is printed before the check fails,
       // "Exiting....a" is not.
       ServeDirectory(s, "/", DirLine("a") + FileLine("Index.HTM"));
       ServeDirectory(s, "//a", "");
       StepUp(s, "257 \"/a\" is the current directory");
     },
     Walk({"CWD /", "LIST", "CWD //a", "LIST", "CDUP", "PWD"}),
     {"Entering...a", "Current Dir/a"}, {}, "EWalkError",
     "The server is in /a after CDUP, not in /; stopped before renaming in the wrong directory"},
    {"PwdWithRepeatedAndFinalSlashesNamesTheSameFolder",
     [](ScriptedFtpServer& s) {
       // "//Img/" has to count as "//Img" and "//" as "/", or both steps up would end the walk.
       // The console shows the server's spelling unchanged. A.GIF is renamed only after the return
       // from Sub.
       ServeDirectory(s, "/", DirLine("Img"));
       ServeDirectory(s, "//Img", DirLine("Sub") + FileLine("A.GIF"));
       ServeDirectory(s, "//Img/Sub", "");
       StepUp(s, "257 \"//Img/\"");
       Rename(s, "A.GIF", "a.gif");
       StepUp(s, "257 \"//\"");
     },
     Walk({"CWD /", "LIST", "CWD //Img", "LIST", "CWD //Img/Sub", "LIST", "CDUP", "PWD",
           "RNFR A.GIF", "RNTO a.gif", "CDUP", "PWD"}),
     {"Entering...Img", "Entering...Sub", "Current Dir//Img/", "Exiting....Sub",
      "Changing file name:A.GIF", "Current Dir//", "Exiting....Img"},
     {}, "", ""},
    {"PwdInAnotherSyntaxIsNotChecked",
     [](ScriptedFtpServer& s) {
       // A path in this form cannot be compared with "/", so the walk takes the CDUP at its word
       // and goes on to rename Index.HTM.
       ServeDirectory(s, "/", DirLine("Img") + FileLine("Index.HTM"));
       ServeDirectory(s, "//Img", "");
       StepUp(s, "257 \"DISK$USER:[SITE.IMG]\" is current");
       Rename(s, "Index.HTM", "index.htm");
     },
     Walk({"CWD /", "LIST", "CWD //Img", "LIST", "CDUP", "PWD", "RNFR Index.HTM", "RNTO index.htm"}),
     {"Entering...Img", "Current DirDISK$USER:[SITE.IMG]", "Exiting....Img",
      "Changing file name:Index.HTM"},
     {}, "", ""},
    {"PathLongerThan4096BytesEndsTheRun",
     [](ScriptedFtpServer& s) {
       // Each level adds 1001 bytes to the "/" at the top. The fourth folder's path has 4005 bytes
       // and is entered; the fifth's would have 5006, over 4096, so it gets no "Entering..." line
       // and no CWD.
       const Bytes name(1000, 'd');
       Bytes path = "/";
       for (int level = 0; level < 5; ++level) {
         ServeDirectory(s, path, DirLine(name));
         path += "/" + name;
       }
     },
     Walk({"CWD /", "LIST", "CWD //" + Bytes(1000, 'd'), "LIST",
           "CWD //" + Bytes(1000, 'd') + "/" + Bytes(1000, 'd'), "LIST",
           "CWD //" + Bytes(1000, 'd') + "/" + Bytes(1000, 'd') + "/" + Bytes(1000, 'd'), "LIST",
           "CWD //" + Bytes(1000, 'd') + "/" + Bytes(1000, 'd') + "/" + Bytes(1000, 'd') + "/" +
               Bytes(1000, 'd'),
           "LIST"}),
     {"Entering..." + Bytes(1000, 'd'), "Entering..." + Bytes(1000, 'd'),
      "Entering..." + Bytes(1000, 'd'), "Entering..." + Bytes(1000, 'd')},
     {}, "EWalkError",
     "Directory path longer than 4096 bytes: /" + [] {
       // Follows the "/" that ends the literal: 1 + 5 * 1001 = 5006 bytes, the path the walk
       // refused. The message holds it uncut.
       Bytes path;
       for (int i = 0; i < 5; ++i) path += "/" + Bytes(1000, 'd');
       return path;
     }()},
    {"EndlessMultiLineReplyIsCutAt1MB",
     [](ScriptedFtpServer& s) {
       // Each line has 66 bytes, so 15888 of them, 1048608 bytes, just pass 1 MB. No "250 " line
       // follows, so nothing but the size limit ends this reply.
       Bytes lines;
       while (lines.size() <= (1 << 20)) lines += "250-" + Bytes(60, 'x') + "\r\n";
       s.Expect("CWD /").Send(lines);
     },
     std::vector<Bytes>{"CWD /"}, {}, {}, "EIdMaxReplyLengthExceeded", "Max reply length exceeded."},
    {"ServerThatStopsReadingCommands",
     [](ScriptedFtpServer& s) {
       // Long names to rename, and every reply sent ahead without reading a command:
       // the client's commands pile up until the connection takes no more.
       Bytes listing, replies;
       // Each name has a little over 8000 bytes and is sent twice, in RNFR and in RNTO: about 16
       // MB of commands in all.
       for (int i = 0; i < 1000; ++i) {
         listing += FileLine("F" + std::to_string(i) + Bytes(8000, 'X'));
         replies += "350 ok\r\n250 ok\r\n";
       }
       ServeDirectory(s, "/", listing);
       // The connection stays open and unread for 3 s, well beyond the client's limit of 1 s, so
       // the client has to fail on its own write and not on a closed connection.
       s.Send(replies).Pause(3000);
     },
     std::nullopt, {}, {}, "EIdWriteTimeout", "Write Timeout"},
    {"DataConnectionResetBeforeItIsTakenIsIgnored",
     [](ScriptedFtpServer& s) {
       s.Expect("CWD /", "250 ok").Expect("TYPE A", "200 ok").ExpectPort().Expect("LIST")
           .ResetForeignData("127.0.0.2").Pause(200).Send("150 Here it comes.\r\n")
           .OpenData("127.0.0.1").SendData(FileLine("A.htm")).CloseData().Send("226 ok\r\n")
           .Expect("TYPE I", "200 ok");
       Rename(s, "A.htm", "a.htm");
     },
     Walk({"CWD /", "LIST", "RNFR A.htm", "RNTO a.htm"}), {"Changing file name:A.htm"}, {}, "", ""},
};

// Needs no private network: the client is told the port the server has, so port 21 is not
// involved.
class HostileServer : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostileServer, WalkDoesWhatTheRowSays) {
  const HostileRow& row = GetParam();
  ScriptedFtpServer server;
  // Longer than the client's limit, so in a stalled row the client gives up before the server
  // does.
  server.SetStepTimeout(5000);
  server.AcceptLogin("bob", "pw");
  row.script(server);
  server.Start();
  TIdFTP client;
  client.Settings.Host = "127.0.0.1";
  client.Settings.Port = server.Port();
  client.Settings.Username = "bob";
  client.Password = "pw";
  client.Settings.ReadTimeout = client.Settings.DataTimeout =
      client.Settings.ConnectTimeout = kLimitMs;
  RecordedLines console, notes;

  std::string failureClass;
  Bytes message;
  Clock::time_point start = Clock::now();
  try {
    client.Connect();
    // Set again once connected, so the login does not count. The value from before the try block
    // stands only if Connect itself fails.
    start = Clock::now();
    // The walk starts where the row's first command goes.
    const Bytes top = row.commands ? row.commands->front().substr(4) : "/";
    // substr(4) takes off "CWD ", so "CWD //Docs" starts the walk in //Docs. A row's command list
    // must therefore begin with a CWD; a row without a list starts in "/".
    WalkDirectory(client, console, top, notes);
  } catch (const Exception& e) {
    failureClass = e.ClassName();
    message = e.Message();
  }
  // Read before Disconnect and Finish, so the rest of a server's script, such as the 3 s pause, is
  // not charged to the client.
  const double seconds = Seconds(Clock::now() - start).count();
  client.Disconnect();
  server.Finish();

  EXPECT_EQ(failureClass, row.failureClass);
  EXPECT_EQ(message, row.message);
  EXPECT_THAT(notes.lines, ElementsAreArray(row.notes));
  // Allows 1 s for one timeout and 3 s for the rest of the walk.
  EXPECT_LE(seconds, kLimitMs / 1000.0 + 3);
  if (row.commands) {
    EXPECT_THAT(console.lines, ElementsAreArray(row.console));
    std::vector<Bytes> commands = server.Commands();
    // Drops the five login commands, which the rows leave out. The min keeps the range valid when
    // the login broke off earlier.
    commands.erase(commands.begin(), commands.begin() + std::min<std::size_t>(5, commands.size()));
    for (Bytes& c : commands) {
      if (c.rfind("PORT ", 0) == 0) c = "PORT";
    }
    EXPECT_THAT(commands, ElementsAreArray(*row.commands));
    EXPECT_THAT(server.Problems(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileServer, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A server that serves the same folder below every folder: the walk goes down one
// level per folder until the path would pass 4096 bytes (2047 levels of "d"), with no
// crash on the way, and ends with the path failure.
TEST(HostileServerDepth, TreeWithoutEndEndsAtThePathLimit) {
  ScriptedFtpServer server;
  server.AcceptLogin("bob", "pw");
  Bytes path = "/";
  int levels = 0;
  // The path has 1 + 2n bytes after n levels, and the loop runs while two more still fit in 4096.
  // That gives 2047 levels and a deepest path of 4095 bytes.
  for (; (path + "/d").size() <= kMaxWalkPathLength; ++levels) {
    ServeDirectory(server, path, DirLine("d"));
    path += "/d";
  }
  // The deepest folder needs a listing too: it offers one more "d", whose path of 4097 bytes
  // brings about the failure. No CDUP is scripted, because the walk ends there without stepping
  // back up.
  ServeDirectory(server, path, DirLine("d"));
  server.Start();
  TIdFTP client;
  client.Settings.Host = "127.0.0.1";
  client.Settings.Port = server.Port();
  client.Settings.Username = "bob";
  client.Password = "pw";
  client.Settings.ReadTimeout = client.Settings.DataTimeout = kLimitMs;
  RecordedLines console, notes;
  std::string failure;
  try {
    client.Connect();
    WalkDirectory(client, console, "/", notes);
  } catch (const Exception& e) {
    failure = e.ClassName();
  }
  client.Disconnect();
  server.Finish();
  // Checks the script itself: if kMaxWalkPathLength changes, this fails and points at the count,
  // which the console check below repeats.
  EXPECT_EQ(levels, 2047);
  EXPECT_EQ(failure, "EWalkError");
  EXPECT_EQ(console.lines.size(), 2047u);  // "Entering...d" for every level entered
  EXPECT_THAT(server.Problems(), IsEmpty());
}

}  // namespace
