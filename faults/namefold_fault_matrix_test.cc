// namefold against a hostile or failing server. Each row scripts the server on
// 127.0.0.1 port 21 of a private network namespace, runs the real program on a
// pseudo-terminal and checks its exit code, its output, the class and message of its
// failure report, that the server saw no command after the fault, that the row ended
// within its time limit, and that the password showed up nowhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <iterator>

#include "common/testing/real_environment.h"
#include "ftp/testing/listing_lines.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "linkfold/testing/test_folder.h"
#include "namefold/testing/namefold_run.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ftptest::DirLine;
using ftptest::FileLine;
using ftptest::ScriptedFtpServer;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// kUser and kPassword serve both sides of a row: the server's script expects them and the test
// types them at the prompts.
const Bytes kUser = "bob";
// The test looks for this text as a substring of the terminal, both outputs and the files below
// home, so it must be too unusual to turn up there by chance.
const Bytes kPassword = "Pw-7f3a-SECRET-x9";
// What the client sends when the login succeeds, in this order. PasswordRefused ends before FEAT
// and so lists its own two commands instead.
const std::vector<Bytes> kLoginCommands = {"USER bob", "PASS " + kPassword, "FEAT", "TYPE I",
                                           "SYST"};

// The server up to the root's LIST answered 150, with the client's data port known.
void UpToRootList(ScriptedFtpServer& server) {
  // Stops with the listing announced but no data connection open and no 226 sent, so each caller
  // scripts what becomes of the transfer.
  server.AcceptLogin(kUser, kPassword)
      .Expect("CWD /", "250 ok")
      .Expect("TYPE A", "200 ok")
      .ExpectPort()
      .Expect("LIST", "150 Here comes the directory listing.");
}

// A row that leaves out the last two fields gets 0 and 10 seconds; only the two rows that wait for
// a timeout set them.
struct FaultRow {
  const char* name;
  std::function<void(ScriptedFtpServer&)> script;
  std::vector<Bytes> commands;  // every command the server must see, and no other
  Bytes out;                    // standard output
  // Also picks the order of waiting in the test and the exit code: 0 for "", otherwise 1.
  const char* reportClass;      // "" for a complete run, which then waits for Enter
  Bytes reportMessage;          // the report's message with its final "." and line ends
  // A lower bound shows that the client really waited: with 29.5, a run that gives up at once
  // fails even if its report is right.
  double atLeastSeconds = 0;    // the run's time from the password to its end
  double limitSeconds = 10;
};

// Login({"CWD /"}) gives six commands, the five of the login and then CWD.
std::vector<Bytes> Login(std::vector<Bytes> more) {
  std::vector<Bytes> all = kLoginCommands;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Test names and messages show a row by its name.
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

// Built at program start in order of definition, so kPassword and kLoginCommands, which the rows
// read, have to stay above it in this file.
const FaultRow kRows[] = {
    {"GreetingNeverSent",
     [](ScriptedFtpServer& server) { server.SetStepTimeout(45000); },
     {}, "", "EIdReadTimeout", "Read Timeout.\r\n\r\n", 29.5, 35},
    {"PasswordRefused",
     [](ScriptedFtpServer& server) {
       // The reply's text keeps its own line end in the report, so the report's final "." lands on
       // a line by itself: "Login incorrect.", then ".".
       server.Send("220 ready\r\n")
           .Expect("USER bob", "331 Password required")
           .Expect("PASS " + kPassword, "530 Login incorrect.");
     },
     {"USER bob", "PASS " + kPassword}, "", "EIdReplyRFCError", "Login incorrect.\r\n.\r\n\r\n"},
    {"ServerClosesInTheMiddleOfAReply",
     [](ScriptedFtpServer& server) {
       // "250-" opens a multi-line reply that only a "250 " line would end. The connection closes
       // before one comes, so the 250 already read must not count as success.
       server.AcceptLogin(kUser, kPassword)
           .Expect("CWD /")
           .Send("250-Directory changed\r\n250-and then")
           .CloseControl();
     },
     Login({"CWD /"}), "", "EIdConnClosedGracefully", "Connection Closed Gracefully.\r\n\r\n"},
    {"ReplyLineOf20000Bytes",
     [](ScriptedFtpServer& server) {
       // Four bytes of "250 " and 19996 of "x" make a line of exactly 20000 bytes before its line
       // end.
       server.AcceptLogin(kUser, kPassword).Expect("CWD /", "250 " + Bytes(20000 - 4, 'x'));
     },
     Login({"CWD /"}), "", "EIdReadLnMaxLineLengthExceeded", "Max line length exceeded.\r\n\r\n"},
    {"ReplyCodeAbc",
     [](ScriptedFtpServer& server) {
       // A line without a code does not end a reply: the "250" line ends it.
       server.AcceptLogin(kUser, kPassword)
           .Expect("CWD /", "abc Directory changed\r\n250 ok\r\n");
     },
     Login({"CWD /"}), "", "EIdException", "Reply Code is not valid: abc.\r\n\r\n"},
    {"DataConnectionNeverComes",
     [](ScriptedFtpServer& server) {
       // The server waits for the next command while the client sits out its own limit of about 30
       // s, so the server's step limit has to be the longer one.
       server.SetStepTimeout(45000);
       UpToRootList(server);
       server.Expect("TYPE I", "200 ok");
     },
     Login({"CWD /", "TYPE A", "PORT", "LIST", "TYPE I"}), "", "EIdAcceptTimeout",
     "Accept timed out.\r\n\r\n", 29.5, 35},
    {"DataConnectionFromAWrongAddressThenTheRightOne",
     [](ScriptedFtpServer& server) {
       UpToRootList(server);
       // The listing travels on the second connection only, so the rename of A.htm shows that the
       // first was turned away without ending the transfer.
       server.OfferForeignData("127.0.0.2")
           .OpenData("127.0.0.1")
           .SendData(FileLine("A.htm"))
           .CloseData()
           .Send("226 ok\r\n")
           .Expect("TYPE I", "200 ok")
           .Expect("RNFR A.htm", "350 ok")
           .Expect("RNTO a.htm", "250 ok");
     },
     Login({"CWD /", "TYPE A", "PORT", "LIST", "TYPE I", "RNFR A.htm", "RNTO a.htm"}),
     "Changing file name:A.htm\r\n", "", ""},
    {"ControlConnectionDroppedDuringList",
     [](ScriptedFtpServer& server) {
       UpToRootList(server);
       server.OpenData()
           .SendData(FileLine("A.htm"))
           .CloseControl()
           .SendData(FileLine("B.htm"))
           .CloseData();
     },
     Login({"CWD /", "TYPE A", "PORT", "LIST"}), "", "EIdConnClosedGracefully",
     "Connection Closed Gracefully.\r\n\r\n"},
    {"RntoRefused",
     [](ScriptedFtpServer& server) {
       // The refusal of the first rename ends the run, so B.htm gets no RNFR. Standard output
       // still names A.htm, since that line is written before the rename is tried. The codes are
       // taken off both lines of the 553 reply.
       server.AcceptLogin(kUser, kPassword)
           .Expect("CWD /", "250 ok")
           .ServeListing(FileLine("A.htm") + FileLine("B.htm"))
           .Expect("RNFR A.htm", "350 ok")
           .Expect("RNTO a.htm", "553-Rename failed:\r\n553 a.htm exists");
     },
     Login({"CWD /", "TYPE A", "PORT", "LIST", "TYPE I", "RNFR A.htm", "RNTO a.htm"}),
     "Changing file name:A.htm\r\n", "EIdReplyRFCError",
     "Rename failed:\r\na.htm exists\r\n.\r\n\r\n"},
    {"CwdRefused",
     [](ScriptedFtpServer& server) {
       // Index.HTM has capitals but is not renamed: the refused CWD ends the run instead of
       // skipping the folder. The double slash comes from joining "/", "/" and the name.
       server.AcceptLogin(kUser, kPassword)
           .Expect("CWD /", "250 ok")
           .ServeListing(DirLine("Img") + FileLine("Index.HTM"))
           .Expect("CWD //Img", "550 Img: Permission denied.");
     },
     Login({"CWD /", "TYPE A", "PORT", "LIST", "TYPE I", "CWD //Img"}), "Entering...Img\r\n",
     "EIdReplyRFCError", "Img: Permission denied.\r\n.\r\n\r\n"},
    {"PwdRefused",
     [](ScriptedFtpServer& server) {
       // After CDUP only PWD can confirm where the server is. Without that answer the run stops
       // before Index.HTM, and neither "Current Dir" nor "Exiting...." is printed.
       server.AcceptLogin(kUser, kPassword)
           .Expect("CWD /", "250 ok")
           .ServeListing(DirLine("Img") + FileLine("Index.HTM"))
           .Expect("CWD //Img", "250 ok")
           .ServeListing("")
           .Expect("CDUP", "250 ok")
           .Expect("PWD", "550 PWD not allowed here");
     },
     Login({"CWD /", "TYPE A", "PORT", "LIST", "TYPE I", "CWD //Img", "TYPE A", "PORT", "LIST",
            "TYPE I", "CDUP", "PWD"}),
     "Entering...Img\r\n", "EIdReplyRFCError", "PWD not allowed here\r\n.\r\n\r\n"},
};

// The PORT command's argument is the client's: only its verb is compared.
std::vector<Bytes> Verbs(std::vector<Bytes> commands) {
  // rfind from position 0 matches only at the start, so a file name holding "PORT " stays as it
  // is. The vector is a copy, and the server's own record keeps the arguments.
  for (Bytes& command : commands) {
    if (command.rfind("PORT ", 0) == 0) command = "PORT";
  }
  return commands;
}

// Every file below folder whose bytes hold text.
std::vector<std::string> FilesHolding(const std::string& folder, const Bytes& text) {
  // Returns paths, not a bool, so that a failed check names the files. Their order is up to the
  // file system, which does not matter to a check for an empty list.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && ReadBytes(entry.path()).find(text) != Bytes::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

class NamefoldFaultMatrix : public ::testing::TestWithParam<FaultRow> {
 protected:
  // Has to come before the test body, where the server takes port 21 of whatever network the
  // process is in by then.
  void SetUp() override {
    std::string problem;
    if (!EnterPrivateNetwork(&problem)) SKIP_UNLESS_REQUIRED("no private network: " + problem);
  }
};

// The script is complete before the server starts, and the server is up before the program is told
// its address. home is declared before run, so the folder outlives the program that uses it.
TEST_P(NamefoldFaultMatrix, EndsAsTheRowSays) {
  const FaultRow& row = GetParam();
  ScriptedFtpServer server("127.0.0.1", 21);
  row.script(server);
  server.Start();
  TestFolder home;
  NamefoldRun run(NAMEFOLD_BINARY, home.Path());
  // These are assertions because each answer belongs to one prompt: after a missed prompt, the
  // later answers would go to the wrong question.
  ASSERT_TRUE(run.Answer("请输入服务器地址", "127.0.0.1", false)) << run.terminal;
  ASSERT_TRUE(run.Answer("请输入用户名", kUser, false)) << run.terminal;
  ASSERT_TRUE(run.Answer("请输入密码", kPassword, true)) << run.terminal;
  // Taken after the last prompt, so the time spent on the dialogue does not count towards the
  // row's limits.
  const Clock::time_point start = Clock::now();

  const auto limit = std::chrono::milliseconds(static_cast<int>(row.limitSeconds * 1000));
  int exitCode;
  // A complete run does not exit until Enter is typed, so the server's script has to finish first.
  // A failed run exits by itself, so its exit is awaited first and the server then gets 5 s to
  // wind up.
  if (*row.reportClass == '\0') {
    server.Finish(static_cast<int>(limit.count()));
    EXPECT_TRUE(run.Running()) << "a complete run waits for Enter";
    run.Type("\r");
    exitCode = run.WaitForExit(std::chrono::seconds(5));
  } else {
    exitCode = run.WaitForExit(limit);
    server.Finish(5000);
  }
  // For a failed run this includes the server's Finish, so the upper limit covers both.
  const double seconds = Seconds(Clock::now() - start).count();

  EXPECT_EQ(exitCode, *row.reportClass == '\0' ? 0 : 1) << run.err;
  EXPECT_EQ(run.out, row.out);
  if (*row.reportClass == '\0') {
    EXPECT_EQ(run.err, "");
  } else {
    // MatchesRegex must match the whole text, so the last ".*" takes in the message, which the
    // next check compares exactly. The module path and the eight-digit address vary, hence a
    // pattern.
    EXPECT_THAT(run.err, MatchesRegex("Exception " + std::string(row.reportClass) +
                                      " in module .*namefold at [0-9A-F]{8}\\.\r\n.*"));
    // The first ".\r\n" closes the line with the address; adding its 3 bytes gives the start of
    // the message, which may hold more such line ends.
    EXPECT_EQ(run.err.substr(run.err.find(".\r\n") + 3), row.reportMessage);
  }
  // Compares the full list in order, so a command sent after the fault fails the row as surely as
  // a missing one.
  EXPECT_THAT(Verbs(server.Commands()), ElementsAreArray(row.commands));
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_GE(seconds, row.atLeastSeconds);
  EXPECT_LE(seconds, row.limitSeconds);
  // Checked after failed runs too: a shell left without echo would hide what the user types next.
  EXPECT_TRUE(run.EchoOn()) << "the terminal is left echoing";
  EXPECT_THAT(run.terminal + run.out + run.err, Not(HasSubstr(kPassword)));
  EXPECT_THAT(FilesHolding(home.Path(), kPassword), IsEmpty());
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, NamefoldFaultMatrix, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
