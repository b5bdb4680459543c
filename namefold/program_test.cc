// The real namefold program, answered on a pseudo-terminal as a user would, against
// the scripted server on 127.0.0.1 port 21 of a private network namespace.
#include <signal.h>

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/testing/real_environment.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "namefold/testing/namefold_run.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ftptest::ScriptedFtpServer;

// namefold in the test's own folder, with a pseudo-terminal as its controlling terminal
// and standard input unless withTerminal is false.
class Namefold : public NamefoldRun {
 public:
  explicit Namefold(bool withTerminal, const std::string& display = "")
      : NamefoldRun(NAMEFOLD_BINARY, "", {.terminal = withTerminal, .display = display}) {}

  // Waits for the exit and returns its code; reads all output.
  int Finish() {
    // A negative code counts as a run that did not end properly within the 20 seconds. The check
    // is an EXPECT because ASSERT cannot be used in a function that returns a value.
    const int exitCode = WaitForExit(std::chrono::seconds(20));
    EXPECT_GE(exitCode, 0) << Describe();
    return exitCode;
  }
};

// MatchesRegex must match the whole text, so the address, which may vary, is given as eight hex
// digits. The class name is left open too; tests that care about it spell out the line themselves.
const char kReportHead[] = "Exception [A-Za-z]+ in module namefold at [0-9A-F]{8}\\.\r\n";

TEST(NamefoldProgram, WithoutTerminalOrDisplayReportsAndExits1) {
  // A display that is set but cannot be opened (no X server on :99) counts as none:
  // no abort by the window system, the usual report.
  for (const std::string display : {"", ":99"}) {
    // With no terminal there is nowhere to ask, so no answers are given and the run must end by
    // itself.
    Namefold run(false, display);
    EXPECT_EQ(run.Finish(), 1) << display;
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, MatchesRegex("Exception EInOutError in module namefold at [0-9A-F]{8}\\.\r\n"
                                      "I/O error 6\\.\r\n\r\n"));
  }
}

TEST(NamefoldProgram, InterruptAtThePasswordPutsEchoBack) {
  Namefold run(true);
  ASSERT_TRUE(run.Answer("请输入服务器地址", "localhost", false)) << run.Describe();
  ASSERT_TRUE(run.Answer("请输入用户名", "bob", false)) << run.Describe();
  ASSERT_TRUE(run.WaitForQuestion("请输入密码", true)) << run.Describe();
  // Shows that echo was really off when the signal came; otherwise the last check would pass even
  // if the program never restored anything.
  ASSERT_FALSE(run.EchoOn());
  kill(run.Pid(), SIGINT);
  // 128 plus the signal's number is the shell's convention for a death by signal: 130 for SIGINT.
  EXPECT_EQ(run.Finish(), 128 + SIGINT);
  EXPECT_TRUE(run.EchoOn());
}

class NamefoldOnPort21 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    // The server needs the fixed port 21, which may be taken or need privileges outside a network
    // of the test's own.
    if (!EnterPrivateNetwork(&problem)) {
      SKIP_UNLESS_REQUIRED("no private network namespace here: " + problem);
    }
  }
  // The answers must come in the order the program asks. The last argument is true for the
  // password, the question asked with echo off. A failed ASSERT leaves only this helper, so the
  // calling test still goes on.
  void AnswerAll(Namefold& run, const Bytes& host) {
    ASSERT_TRUE(run.Answer("请输入服务器地址", host, false)) << run.Describe();
    ASSERT_TRUE(run.Answer("请输入用户名", "bob", false)) << run.Describe();
    ASSERT_TRUE(run.Answer("请输入密码", "s3cret-Pw", true)) << run.Describe();
  }
};

TEST_F(NamefoldOnPort21, WholeRunWaitsForEnterAndExits0) {
  ScriptedFtpServer server("127.0.0.1", 21);
  // The subfolder is walked at its place in the listing, so Index.HTM waits until CDUP has led
  // back: RNFR names a file relative to the current directory. logo.txt is in lower case already
  // and Img is a folder, so neither gets a rename.
  server.AcceptLogin("bob", "s3cret-Pw")
      .Expect("CWD /", "250 ok")
      .ServeListing("drwxr-xr-x 2 0 0 4096 Jan 02  2024 Img\r\n"
                    "-rw-r--r-- 1 0 0 5 Jan 02  2024 Index.HTM\r\n")
      .Expect("CWD //Img", "250 ok")
      .ServeListing("-rw-r--r-- 1 0 0 5 Jan 02  2024 Logo.GIF\r\n"
                    "-rw-r--r-- 1 0 0 5 Jan 02  2024 logo.txt\r\n")
      .Expect("RNFR Logo.GIF", "350 ok").Expect("RNTO logo.gif", "250 ok")
      .Expect("CDUP", "250 ok").Expect("PWD", "257 \"/\" is the current directory")
      .Expect("RNFR Index.HTM", "350 ok").Expect("RNTO index.htm", "250 ok");
  // The server must listen before the program has its answers, or the connection could be refused.
  server.Start();
  Namefold run(true);
  AnswerAll(run, "localhost");
  // The script is played out while the program still lives, so the Running check below is made
  // after the walk's last command.
  server.Finish(10000);
  EXPECT_THAT(server.Problems(), IsEmpty());  // the connection was closed without QUIT
  EXPECT_TRUE(run.EchoOn());
  EXPECT_TRUE(run.Running());  // waiting for Enter
  run.Type("\r");
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.out, "Entering...Img\r\nChanging file name:Logo.GIF\r\nCurrent Dir/\r\n"
                     "Exiting....Img\r\nChanging file name:Index.HTM\r\n");
  EXPECT_EQ(run.err, "");
  // The terminal's text is searched too, since an echoed password would show there. The first part
  // of the password is enough to catch a shortened copy.
  EXPECT_THAT(run.terminal + run.out + run.err, Not(HasSubstr("s3cret")));
}

TEST_F(NamefoldOnPort21, EndOfInputAtTheFinalWaitExits0) {
  ScriptedFtpServer server("127.0.0.1", 21);
  // An empty listing leaves nothing to rename or tell, so the program goes straight to its final
  // wait with no output.
  server.AcceptLogin("bob", "s3cret-Pw").Expect("CWD /", "250 ok").ServeListing("");
  server.Start();
  Namefold run(true);
  AnswerAll(run, "127.0.0.1");
  server.Finish(10000);
  run.Type("\x04");  // end of input on the terminal
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.out, "");
}

TEST_F(NamefoldOnPort21, RefusedRenameReportsAfterTheLinesWrittenSoFar) {
  ScriptedFtpServer server("127.0.0.1", 21);
  // Nothing is scripted for B.htm, because the refusal of A.htm must end the run before another
  // command is sent.
  server.AcceptLogin("bob", "s3cret-Pw")
      .Expect("CWD /", "250 ok")
      .ServeListing("-rw-r--r-- 1 0 0 5 Jan 02  2024 A.htm\r\n-rw-r--r-- 1 0 0 5 Jan 02  2024 B.htm\r\n")
      .Expect("RNFR A.htm", "350 ok")
      .Expect("RNTO a.htm", "553-Rename failed:\r\n553 permission denied");
  server.Start();
  Namefold run(true);
  AnswerAll(run, "127.0.0.1");
  EXPECT_EQ(run.Finish(), 1);  // no wait for Enter
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  // The line is written before the server's answer to the rename is known, so it stands although
  // the rename failed.
  EXPECT_EQ(run.out, "Changing file name:A.htm\r\n");
  // The codes 553- and 553 are cut from the two reply lines and each line keeps its line end,
  // which puts the report's closing dot on a line of its own.
  EXPECT_THAT(run.err, MatchesRegex(std::string(kReportHead) +
                                    "Rename failed:\r\npermission denied\r\n\\.\r\n\r\n"));
  EXPECT_TRUE(run.EchoOn());
}

TEST_F(NamefoldOnPort21, NothingListeningIsConnectionRefused) {
  Namefold run(true);
  AnswerAll(run, "127.0.0.1");
  EXPECT_EQ(run.Finish(), 1);
  EXPECT_EQ(run.out, "");
  // The report carries the Winsock number for a refused connection, 10061, and not Linux's own
  // errno, 111.
  EXPECT_THAT(run.err, MatchesRegex("Exception EIdSocketError in module namefold at [0-9A-F]{8}\\.\r\n"
                                    "Socket Error # 10061\r\nConnection refused\\.\r\n\r\n"));
}

TEST_F(NamefoldOnPort21, CancelledAnswersAreEmptyAndStillUsed) {
  ScriptedFtpServer server("127.0.0.1", 21);
  // The empty name is still sent, as USER and a blank. The 530 reply ends the login there, so no
  // PASS is expected.
  server.Send("220 hi\r\n").Expect("USER ", "530 Empty user.");
  server.Start();
  Namefold run(true);
  ASSERT_TRUE(run.Answer("请输入服务器地址", "localhost", false)) << run.Describe();
  ASSERT_TRUE(run.Answer("请输入用户名", "", false)) << run.Describe();
  ASSERT_TRUE(run.WaitForQuestion("请输入密码", true)) << run.Describe();
  run.Type("\x04");  // end of input at the password question: cancelled
  EXPECT_EQ(run.Finish(), 1);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(run.err, MatchesRegex(std::string(kReportHead) + "Empty user\\.\r\n\\.\r\n\r\n"));
}

TEST_F(NamefoldOnPort21, AnswersAreUsedAsTypedWithoutTrimming) {
  ScriptedFtpServer server("127.0.0.1", 21);
  // Of the two blanks after USER one belongs to the command and one was typed; the blank at the
  // end was typed too. The bytes B2 E2 are not valid UTF-8 and must arrive unchanged.
  server.Send("220 hi\r\n").Expect("USER  b\xB2\xE2 ", "530 No such user.");
  server.Start();
  Namefold run(true);
  ASSERT_TRUE(run.Answer("请输入服务器地址", "LocalHost", false)) << run.Describe();
  ASSERT_TRUE(run.Answer("请输入用户名", " b\xB2\xE2 ", false)) << run.Describe();
  ASSERT_TRUE(run.Answer("请输入密码", "x", true)) << run.Describe();
  EXPECT_EQ(run.Finish(), 1);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());

  // The failed lookup is reported only after the third answer, so the user name and password must
  // be given here too. Were the blank after localhost cut off, the name would resolve and the
  // report would be a different one.
  Namefold blank(true);
  // The host goes to the resolver as typed.
  ASSERT_TRUE(blank.Answer("请输入服务器地址", "localhost ", false)) << blank.Describe();
  ASSERT_TRUE(blank.Answer("请输入用户名", "bob", false)) << blank.Describe();
  ASSERT_TRUE(blank.Answer("请输入密码", "x", true)) << blank.Describe();
  EXPECT_EQ(blank.Finish(), 1);
  EXPECT_THAT(blank.err, MatchesRegex(std::string(kReportHead) +
                                      "Socket Error # 11001\r\nHost not found\\.\r\n\r\n"));
}

}  // namespace
