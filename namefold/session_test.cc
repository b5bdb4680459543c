// The run from the first question to the final wait, with a scripted prompter and server.
#include "namefold/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/exception.h"
#include "common/fd_io.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "ftp/errors.h"
#include "namefold/netrc.h"
#include "namefold/rename_log.h"
#include "namefold/testing/recorded_lines.h"
#include "namefold/testing/test_netrc.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::IsEmpty;
using ftptest::ScriptedFtpServer;

class ScriptedPrompter : public Prompter {
 public:
  explicit ScriptedPrompter(std::vector<Bytes> answers) : answers_(std::move(answers)) {}
  Bytes Ask(const std::string& textUtf8, bool masked) override {
    asked.push_back(textUtf8 + (masked ? " (masked)" : ""));
    Bytes answer = answers_.front();
    answers_.erase(answers_.begin());
    return answer;
  }
  std::vector<std::string> asked;

 private:
  std::vector<Bytes> answers_;
};

// Standard input as a pipe holding text.
class Input {
 public:
  explicit Input(const Bytes& text) {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    EXPECT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds_[1]);
  }
  ~Input() { close(fds_[0]); }
  int fd() const { return fds_[0]; }
  Bytes Rest() {
    Bytes rest;
    EXPECT_EQ(ReadAll(fds_[0], rest), 0);
    return rest;
  }

 private:
  int fds_[2];
};

const Bytes kRootListing = "-rw-r--r--    1 0  0  5 Jan 02  2024 Index.HTM\r\n";

TEST(RunSession, AsksConnectsWalksClosesAndWaitsForOneLine) {
  ScriptedFtpServer server;
  server.AcceptLogin("bob", "p w")
      .Expect("CWD /", "250 ok")
      .ServeListing(kRootListing)
      .Expect("RNFR Index.HTM", "350 ok")
      .Expect("RNTO index.htm", "250 ok");
  server.Start();
  ScriptedPrompter prompter({"localhost", "bob", "p w"});
  RecordedLines console;
  Input input("\r\nleft for later");
  RunSession(prompter, console, input.fd(), server.Port());
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());  // and nothing after RNTO: no QUIT
  EXPECT_THAT(prompter.asked, ElementsAre("请输入服务器地址", "请输入用户名", "请输入密码 (masked)"));
  EXPECT_THAT(console.lines, ElementsAre("Changing file name:Index.HTM"));
  EXPECT_EQ(input.Rest(), "left for later");
}

TEST(RunSession, FailurePassesThroughBeforeTheWalkAndTheWait) {
  ScriptedFtpServer server;
  server.Send("220 hi\r\n").Expect("USER bob", "331 pw").Expect("PASS bad", "530 Login incorrect.");
  server.Start();
  ScriptedPrompter prompter({"127.0.0.1", "bob", "bad"});
  RecordedLines console;
  Input input("\n");
  try {
    RunSession(prompter, console, input.fd(), server.Port());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EIdReplyRFCError");
    EXPECT_EQ(e.Message(), "Login incorrect.\r\n");
  }
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(console.lines, IsEmpty());
  EXPECT_EQ(input.Rest(), "\n");  // no wait for Enter after a failure
}

// A fresh path; the file holds text when given.
std::string TempFile(const std::string& name, std::optional<Bytes> text = std::nullopt) {
  const std::string path = ::testing::TempDir() + "namefold_session_" + name;
  unlink(path.c_str());
  if (text) std::ofstream(path, std::ios::binary) << *text;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RunSession, WithALogTheHeaderNamesHostAndUserAndASummaryFollows) {
  ScriptedFtpServer server;
  server.AcceptLogin("bob", "p w")
      .Expect("CWD /", "250 ok")
      .ServeListing(kRootListing)
      .Expect("RNFR Index.HTM", "350 ok")
      .Expect("RNTO index.htm", "250 ok");
  server.Start();
  ScriptedPrompter prompter({"localhost", "bob", "p w"});
  RecordedLines console, notes;
  Input input("\n");
  RunOptions options;
  options.logFile = TempFile("run.log");
  RunSession(prompter, console, input.fd(), server.Port(), options, notes);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  const std::string log = ReadFile(*options.logFile);
  EXPECT_THAT(log, MatchesRegex("#namefold-log\t2\tlocalhost\tbob\t"
                                "20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-9:]+Z\n"
                                "intended\t1\t/\tIndex.HTM\tindex.htm\nconfirmed\t1\n"));
  EXPECT_THAT(log, Not(HasSubstr("p w")));
  EXPECT_THAT(notes.lines, ElementsAre(MatchesRegex("namefold: 1 folders walked, 1 renames made, "
                                                    "0 skipped, [0-9]+\\.[0-9] s")));
}

// Nothing may reach the server, nor any question the user, before these are refused,
// each naming its file and the cause.
TEST(RunSession, ALogThatCannotBeWrittenOrUndoneStopsTheRunBeforeAnythingIsAskedOrSent) {
  const Bytes header = "#namefold-log\t1\tlocalhost\tbob\t2026-01-01T00:00:00Z\n";
  const std::string missing = TempFile("missing.log");
  const std::string empty = TempFile("empty.log", Bytes());
  const std::string foreign = TempFile("foreign.log", "Some other program's log\n");
  const std::string damaged =
      TempFile("damaged.log", header + "/\tA.htm\ta.htm\n/\tB.htm\n/\tC\tc\n");
  const std::string link = TempFile("link.log");
  ASSERT_EQ(symlink(foreign.c_str(), link.c_str()), 0);
  struct Case {
    std::optional<std::string> logFile, undoFile;
    std::string failure;
  };
  const Case cases[] = {
      {"/nonexistent-dir/run.log", std::nullopt,
       "cannot open log /nonexistent-dir/run.log: No such file or directory"},
      {link, std::nullopt,
       "cannot open log " + link + ": it is a symbolic link, which namefold does not follow"},
      {foreign, std::nullopt, "log " + foreign + ": line 1: not a namefold rename log"},
      {std::nullopt, missing, "cannot open undo log " + missing + ": No such file or directory"},
      {std::nullopt, empty, "undo log " + empty + ": is empty, not a namefold rename log"},
      {std::nullopt, foreign, "undo log " + foreign + ": line 1: not a namefold rename log"},
      {std::nullopt, damaged,
       "undo log " + damaged + ": line 3: not a rename of namefold; the log is damaged"},
  };
  for (const Case& c : cases) {
    ScriptedFtpServer server;
    server.Start();
    ScriptedPrompter prompter({"localhost", "bob", "pw"});
    RecordedLines console, notes;
    Input input("\n");
    RunOptions options;
    options.logFile = c.logFile;
    options.undoFile = c.undoFile;
    try {
      RunSession(prompter, console, input.fd(), server.Port(), options, notes);
      ADD_FAILURE() << c.failure;
    } catch (const ENamedFileError& e) {
      EXPECT_EQ(e.Message(), c.failure);
    }
    server.Finish(200);
    EXPECT_THAT(server.Commands(), IsEmpty());
    EXPECT_THAT(prompter.asked, IsEmpty());
    EXPECT_THAT(console.lines, IsEmpty());
  }
  EXPECT_EQ(ReadFile(foreign), "Some other program's log\n");
  unlink(link.c_str());
}

// A log is of one host, however it is spelt: the log to undo and the log to append
// to are checked right after the host is known (given, or answered), before the
// other questions and before connecting.
TEST(RunSession, ALogOfAnotherHostIsRefusedNamingBothBeforeAnythingMoreIsAskedOrSent) {
  const Bytes otherHost = "#namefold-log\t2\t127.0.0.1\tbob\tT\nintended\t1\t/\tA.htm\ta.htm\n";
  for (bool asked : {false, true}) {
    for (bool undoing : {false, true}) {
      const std::string earlier = TempFile("other-host.log", otherHost);
      const std::string undoLog = TempFile("undo-of-other-host.log");
      ScriptedFtpServer server;
      server.Start();
      ScriptedPrompter prompter({"localhost", "bob", "pw"});
      RecordedLines console, notes;
      Input input("\n");
      RunOptions options;
      if (!asked) options.host = "localhost";
      if (undoing) {
        options.undoFile = earlier;
        options.logFile = undoLog;
      } else {
        options.logFile = earlier;
      }
      try {
        RunSession(prompter, console, input.fd(), server.Port(), options, notes);
        ADD_FAILURE();
      } catch (const ERenameLogError& e) {
        EXPECT_EQ(e.Message(), (undoing ? "undo log " : "log ") + earlier +
                                   " was written for host 127.0.0.1, not for host localhost");
      }
      server.Finish(200);
      EXPECT_THAT(server.Commands(), IsEmpty());
      EXPECT_EQ(prompter.asked, asked ? std::vector<std::string>{"请输入服务器地址"}
                                      : std::vector<std::string>{});
      EXPECT_EQ(ReadFile(earlier), otherHost);
      EXPECT_EQ(ReadFile(undoLog), "");  // no header for a run that never began
    }
  }
}

// --pipeline --log, the connection lost once a batch of renames was sent: the log
// holds each of them as intended, and the undo restores those the server made and
// skips the one it did not.
TEST(RunSession, APipelinedBatchCutOffByALostConnectionIsInTheLogAndUndone) {
  const std::string log = TempFile("lost-batch.log");
  {
    ScriptedFtpServer server;
    server.AcceptLogin("bob", "pw")
        .Expect("CWD /", "250 ok")
        .ServeListing("-rw-r--r-- 1 0 0 5 Jan 02  2024 A.GIF\r\n"
                      "-rw-r--r-- 1 0 0 5 Jan 02  2024 B.GIF\r\n"
                      "-rw-r--r-- 1 0 0 5 Jan 02  2024 C.GIF\r\n")
        .ExpectTogether({{"RNFR A.GIF", ""}, {"RNTO a.gif", ""}, {"RNFR B.GIF", ""},
                         {"RNTO b.gif", ""}, {"RNFR C.GIF", ""}, {"RNTO c.gif", ""}})
        .CloseControl();
    server.Start();
    ScriptedPrompter prompter({"bob", "pw"});
    RecordedLines console, notes;
    Input input("\n");
    RunOptions options;
    options.host = "127.0.0.1";
    options.walk.pipeline = true;
    options.logFile = log;
    EXPECT_THROW(RunSession(prompter, console, input.fd(), server.Port(), options, notes),
                 EIdConnClosedGracefully);
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty());
  }
  EXPECT_THAT(ReadFile(log), MatchesRegex("#namefold-log\t2\t127.0.0.1\tbob\t[0-9TZ:-]+\n"
                                          "intended\t1\t/\tA.GIF\ta.gif\n"
                                          "intended\t2\t/\tB.GIF\tb.gif\n"
                                          "intended\t3\t/\tC.GIF\tc.gif\n"));

  // The server made the renames of A and B before the connection went.
  const std::string undoLog = TempFile("lost-batch-undo.log");
  ScriptedFtpServer server;
  server.AcceptLogin("bob", "pw")
      .Expect("CWD /", "250 ok")
      .ServeListing("-rw-r--r-- 1 0 0 5 Jan 02  2024 a.gif\r\n"
                    "-rw-r--r-- 1 0 0 5 Jan 02  2024 b.gif\r\n"
                    "-rw-r--r-- 1 0 0 5 Jan 02  2024 C.GIF\r\n")
      .Expect("RNFR b.gif", "350 ok")
      .Expect("RNTO B.GIF", "250 ok")
      .Expect("RNFR a.gif", "350 ok")
      .Expect("RNTO A.GIF", "250 ok");
  server.Start();
  ScriptedPrompter prompter({"bob", "pw"});
  RecordedLines console, notes;
  Input input("\n");
  RunOptions options;
  options.host = "127.0.0.1";
  options.undoFile = log;
  options.logFile = undoLog;
  RunSession(prompter, console, input.fd(), server.Port(), options, notes);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(console.lines, ElementsAre("Skipping undo:C.GIF", "Restoring file name:B.GIF",
                                         "Restoring file name:A.GIF"));
  EXPECT_THAT(notes.lines,
              ElementsAre(StartsWith("namefold: 2 renamed back, 1 undo skipped, ")));
  EXPECT_THAT(ReadFile(undoLog), MatchesRegex("#namefold-log\t2\t127.0.0.1\tbob\t[0-9TZ:-]+\n"
                                              "intended\t1\t/\tb.gif\tB.GIF\nconfirmed\t1\n"
                                              "intended\t2\t/\ta.gif\tA.GIF\nconfirmed\t2\n"));
}

// A full disk cut the last line of the log: the undo uses every whole line before it
// and says that the last was cut.
TEST(RunSession, AnUndoLogWithItsLastLineCutIsUsedUpToItAndTheCutIsTold) {
  const std::string undoFile = TempFile(
      "cut.log", "#namefold-log\t1\t127.0.0.1\tbob\t2026-01-01T00:00:00Z\n"
                 "/\tIndex.HTM\tindex.htm\n/\tAbout.H");
  ScriptedFtpServer server;
  server.AcceptLogin("bob", "pw")
      .Expect("CWD /", "250 ok")
      .ServeListing("-rw-r--r--    1 0  0  5 Jan 02  2024 index.htm\r\n")
      .Expect("RNFR index.htm", "350 ok")
      .Expect("RNTO Index.HTM", "250 ok");
  server.Start();
  ScriptedPrompter prompter({"127.0.0.1", "bob", "pw"});
  RecordedLines console, notes;
  Input input("\n");
  RunOptions options;
  options.undoFile = undoFile;
  RunSession(prompter, console, input.fd(), server.Port(), options, notes);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(console.lines, ElementsAre("Restoring file name:Index.HTM"));
  EXPECT_THAT(notes.lines,
              ElementsAre("namefold: undo log " + undoFile +
                              ": the last line has no end (cut off by a full disk or a crash); "
                              "the whole lines before it are used",
                          StartsWith("namefold: 1 renamed back, 0 undo skipped, ")));
}

TEST(RunSession, UndoRestoresTheLoggedRenamesAndLogsItsOwn) {
  const std::string undoFile = TempFile(
      "to-undo.log", "#namefold-log\t1\t127.0.0.1\tbob\t2026-01-01T00:00:00Z\n/\tIndex.HTM\tindex.htm\n");
  ScriptedFtpServer server;
  server.AcceptLogin("bob", "pw")
      .Expect("CWD /", "250 ok")
      .ServeListing("-rw-r--r--    1 0  0  5 Jan 02  2024 index.htm\r\n")
      .Expect("RNFR index.htm", "350 ok")
      .Expect("RNTO Index.HTM", "250 ok");
  server.Start();
  ScriptedPrompter prompter({"127.0.0.1", "bob", "pw"});
  RecordedLines console, notes;
  Input input("\n");
  RunOptions options;
  options.undoFile = undoFile;
  options.logFile = TempFile("undo.log");
  RunSession(prompter, console, input.fd(), server.Port(), options, notes);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(console.lines, ElementsAre("Restoring file name:Index.HTM"));
  EXPECT_THAT(notes.lines,
              ElementsAre(StartsWith("namefold: 1 renamed back, 0 undo skipped, ")));
  RenameLogContents undoLog = ReadRenameLog(*options.logFile);
  ASSERT_EQ(undoLog.renames.size(), 1u);
  EXPECT_EQ(undoLog.renames[0].oldName, "index.htm");
  EXPECT_EQ(undoLog.renames[0].newName, "Index.HTM");
}

// When the server cannot reach the client for an active listing (no data connection
// in time, or a 425), a run with options adds a hint on passive mode before the failure
// goes on; other failures get no hint.
TEST(RunSession, ActiveDataTimeoutHintsAtPassiveOnRunsWithOptions) {
  const Bytes hint =
      "namefold: the server could not open a data connection to this computer "
      "(a router or firewall in between?); passive mode, without --active, may help";
  struct Case {
    bool hints;
    Bytes listReply;  // to LIST: 150 and no data connection, or a refusal
    const char* failureClass;
    std::vector<Bytes> notes;
  } cases[] = {
      {true, "150 Here it comes.", "EIdAcceptTimeout", {hint}},
      {true, "425 Can't open data connection.", "EIdReplyRFCError", {hint}},
      {false, "150 Here it comes.", "EIdAcceptTimeout", {}},
      {false, "425 Can't open data connection.", "EIdReplyRFCError", {}},
      {true, "550 No.", "EIdReplyRFCError", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hints ? "with options" : "plain run");
    ScriptedFtpServer server;
    server.Send("220 ready\r\n");
    if (c.hints) server.Expect("FEAT", "211 No features");  // asked first on such runs
    server.Expect("USER bob", "331 pw").Expect("PASS p w", "230 ok").Expect("FEAT", "211 None")
        .Expect("TYPE I", "200 ok").Expect("SYST", "215 UNIX")
        .Expect("CWD /", "250 ok").Expect("TYPE A", "200 ok")
        .ExpectPort().Expect("LIST", c.listReply).Expect("TYPE I", "200 ok");
    server.Start();
    ScriptedPrompter prompter({"127.0.0.1", "bob", "p w"});
    RecordedLines console, notes;
    Input input("\n");
    RunOptions options;
    options.hints = c.hints;
    options.connection.DataTimeout = 300;
    try {
      RunSession(prompter, console, input.fd(), server.Port(), options, notes);
      ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.failureClass);
    }
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty());
    EXPECT_THAT(notes.lines, ElementsAreArray(c.notes));
    EXPECT_THAT(console.lines, IsEmpty());
  }
}

// The bytes written to a pipe, read once its write end is closed.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  int WriteEnd() const { return fds_[1]; }
  Bytes ReadAll() {
    close(fds_[1]);
    fds_[1] = -1;
    Bytes all;
    EXPECT_EQ(::ReadAll(fds_[0], all), 0);
    return all;
  }

 private:
  int fds_[2] = {-1, -1};
};

const Bytes kFeaturesWithTls =
    "211-Features:\r\n AUTH TLS\r\n EPSV\r\n PBSZ\r\n PROT\r\n211 End";
const Bytes kFeaturesWithoutTls = "211-Features:\r\n EPSV\r\n MDTM\r\n211 End";

// Without options the session is what it has always been, even with a server that
// offers TLS: no FEAT before USER, no line on standard error, the same bytes out.
TEST(RunSession, WithoutOptionsTheCommandsAndTheOutputStayExactlyAsTheyWere) {
  ScriptedFtpServer server;
  server.Send("220 hi\r\n")
      .Expect("USER bob", "331 pw")
      .Expect("PASS p w", "230 ok")
      .Expect("FEAT", kFeaturesWithTls)
      .Expect("TYPE I", "200 ok")
      .Expect("SYST", "215 UNIX Type: L8")
      .Expect("CWD /", "250 ok")
      .ServeListing(kRootListing + "-rw-r--r--    1 0  0  5 Jan 02  2024 low.htm\r\n")
      .Expect("RNFR Index.HTM", "350 ok")
      .Expect("RNTO index.htm", "250 ok");
  server.Start();
  ScriptedPrompter prompter({"localhost", "bob", "p w"});
  Pipe out, err;
  ConsoleOutput console(out.WriteEnd());
  ConsoleOutput notes(err.WriteEnd(), true);
  Input input("\n");
  RunSession(prompter, console, input.fd(), server.Port(), RunOptions(), notes);
  console.Flush();
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(server.Commands(),
              ElementsAre("USER bob", "PASS p w", "FEAT", "TYPE I", "SYST", "CWD /", "TYPE A",
                          MatchesRegex("PORT 127,0,0,1,[0-9]+,[0-9]+"), "LIST", "TYPE I",
                          "RNFR Index.HTM", "RNTO index.htm"));
  EXPECT_THAT(prompter.asked, ElementsAre("请输入服务器地址", "请输入用户名", "请输入密码 (masked)"));
  EXPECT_EQ(out.ReadAll(), "Changing file name:Index.HTM\r\n");
  EXPECT_EQ(err.ReadAll(), "");
}

// Notes that also keep the commands the server had received when each line came.
class NotesSeenByServer : public LineWriter {
 public:
  explicit NotesSeenByServer(const ScriptedFtpServer& server) : server_(server) {}
  void WriteLine(std::string_view line) override {
    lines.emplace_back(line);
    commandsBefore.push_back(server_.Commands());
  }
  std::vector<Bytes> lines;
  std::vector<std::vector<Bytes>> commandsBefore;

 private:
  const ScriptedFtpServer& server_;
};

TEST(RunSession, WithOptionsATlsOfferIsToldBeforeTheUserNameGoesOut) {
  ScriptedFtpServer server;
  server.Send("220 hi\r\n")
      .Expect("FEAT", kFeaturesWithTls)
      .Expect("USER bob", "331 pw")
      .Expect("PASS pw", "230 ok")
      .Expect("FEAT", kFeaturesWithTls)
      .Expect("TYPE I", "200 ok")
      .Expect("SYST", "215 UNIX Type: L8")
      .Expect("CWD /", "250 ok")
      .ServeListing("");
  server.Start();
  ScriptedPrompter prompter({"pw"});
  RecordedLines console;
  NotesSeenByServer notes(server);
  Input input("\n");
  RunOptions options;
  options.host = "127.0.0.1";
  options.user = "bob";
  options.hints = true;
  RunSession(prompter, console, input.fd(), server.Port(), options, notes);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(prompter.asked, ElementsAre("请输入密码 (masked)"));
  ASSERT_THAT(notes.lines,
              ElementsAre("namefold: the server offers TLS, but the password is about to be "
                          "sent in clear; --tls would protect it"));
  EXPECT_THAT(notes.commandsBefore[0], ElementsAre("FEAT"));
}

TEST(RunSession, OnTheCommandLineTheWalkStartsAtTheLoginFolderAndEndsWithoutAWait) {
  ScriptedFtpServer server;
  server.AcceptLogin("bob", "pw")
      .Expect("PWD", "257 \"/home/bob\" is the current directory")
      .Expect("CWD /home/bob", "250 ok")
      .ServeListing(kRootListing)
      .Expect("RNFR Index.HTM", "350 ok")
      .Expect("RNTO index.htm", "250 ok")
      .Expect("CDUP", "250 ok")
      .Expect("PWD", "257 \"/home\"");
  server.Start();
  ScriptedPrompter prompter({"pw"});
  RecordedLines console;
  RecordedLines notes;
  Input input("\nleft alone");
  RunOptions options;
  options.commandLine = true;
  options.host = "127.0.0.1";
  options.user = "bob";
  RunSession(prompter, console, input.fd(), server.Port(), options, notes);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(console.lines, ElementsAre("Changing file name:/home/bob/Index.HTM"));
  EXPECT_EQ(input.Rest(), "\nleft alone");

  // --start wins over the login folder.
  ScriptedFtpServer started;
  started.AcceptLogin("bob", "pw")
      .Expect("CWD /www", "250 ok")
      .ServeListing("")
      .Expect("CDUP", "250 ok")
      .Expect("PWD", "257 \"/\"");
  started.Start();
  ScriptedPrompter again({"pw"});
  options.start = "/www";
  RunSession(again, console, input.fd(), started.Port(), options, notes);
  started.Finish();
  EXPECT_THAT(started.Problems(), IsEmpty());
}

// A prompter without a terminal, as TerminalPrompter is then.
class NoTerminal : public Prompter {
 public:
  Bytes Ask(const std::string&, bool) override { throw EInOutError(6); }
};

TEST(RunSession, OnTheCommandLineTheQuestionsAreInEnglishAndWithoutATerminalNameTheArgument) {
  ScriptedFtpServer server;
  server.AcceptLogin("bob", "pw").Expect("CWD /", "250 ok").ServeListing("");
  server.Start();
  ScriptedPrompter prompter({"localhost", "bob", "pw"});
  RecordedLines console, notes;
  Input input("");
  RunOptions options;
  options.commandLine = true;
  options.start = "/";
  RunSession(prompter, console, input.fd(), server.Port(), options, notes);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(prompter.asked,
              ElementsAre("Host", "User for localhost", "Password for bob@localhost (masked)"));

  struct Case {
    std::optional<Bytes> host, user;
    std::string message;
  } cases[] = {
      {std::nullopt, "bob", "no terminal to ask on; give the server as HOST"},
      {"localhost", std::nullopt,
       "no terminal to ask on; give the user name with -u NAME or --netrc"},
      {"localhost", "bob", "no terminal to ask on; give the password with --password-env VAR or "
                           "--netrc"},
  };
  for (const Case& c : cases) {
    NoTerminal noTerminal;
    options.host = c.host;
    options.user = c.user;
    try {
      RunSession(noTerminal, console, input.fd(), 1, options, notes);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const ENoAnswer& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(RunSession, OnTheCommandLineAFailedConnectionIsNamedInALineFirst) {
  struct Case {
    Bytes host;
    Bytes line;
  } cases[] = {
      {"127.0.0.1", "namefold: cannot connect to 127.0.0.1 port 1: Connection refused"},
      {"host.invalid", "namefold: cannot resolve host 'host.invalid'"},
  };
  for (const Case& c : cases) {
    ScriptedPrompter prompter({});
    RecordedLines console, notes;
    Input input("");
    RunOptions options;
    options.commandLine = true;
    options.host = c.host;
    options.user = "bob";
    options.passwordEnv = "PATH";  // any variable that is set
    EXPECT_THROW(RunSession(prompter, console, input.fd(), 1, options, notes), EIdSocketError);
    EXPECT_THAT(notes.lines, ElementsAre(c.line));
  }
}

TEST(RunSession, AnAuthTlsListedButRefusedGivesTheLoginInClearWithALine) {
  ScriptedFtpServer server;
  server.Send("220 hi\r\n")
      .Expect("FEAT", kFeaturesWithTls)
      .Expect("AUTH TLS", "534 No certificate set up")
      .Expect("USER bob", "331 pw")
      .Expect("PASS pw", "230 ok")
      .Expect("FEAT", kFeaturesWithTls)
      .Expect("TYPE I", "200 ok")
      .Expect("SYST", "215 UNIX Type: L8")
      .Expect("CWD /", "250 ok")
      .ServeListing("");
  server.Start();
  ScriptedPrompter prompter({"pw"});
  RecordedLines console;
  NotesSeenByServer notes(server);
  Input input("\n");
  RunOptions options;
  options.host = "127.0.0.1";
  options.user = "bob";
  options.start = "/";
  options.commandLine = options.hints = true;
  options.connection.TlsWhenOffered = true;
  RunSession(prompter, console, input.fd(), server.Port(), options, notes);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  ASSERT_THAT(notes.lines, ElementsAre("namefold: the server lists AUTH TLS but refused it (No "
                                       "certificate set up); logging in without encryption",
                                       StartsWith("namefold: 1 folders walked, ")));
  EXPECT_THAT(notes.commandsBefore[0], ElementsAre("FEAT", "AUTH TLS"));
}

TEST(RunSession, APlainLoginRefusedForWantOfEncryptionAddsAHintOfTls) {
  const Bytes hint = "namefold: the server refuses a login without encryption; try again with --tls";
  struct Case {
    bool hints;
    Bytes userReply, passReply;  // no PASS when passReply is empty
    int code;
    bool hinted;
  };
  const Case cases[] = {
      {true, "530 Non-anonymous sessions must use encryption.", "", 530, true},
      {true, "534 Policy requires SSL.", "", 534, true},
      {true, "530-Login refused:\r\n530 please use AUTH tls first", "", 530, true},
      {true, "331 pw", "530 Plain logins are not allowed here; use TLS.", 530, true},
      {true, "331 pw", "530 Login incorrect.", 530, false},
      {true, "550 SSL required", "", 550, false},  // not a refused login
      {false, "530 Non-anonymous sessions must use encryption.", "", 530, false},
      {false, "331 pw", "534 TLS required", 534, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userReply + " / " + c.passReply);
    ScriptedFtpServer server;
    server.Send("220 hi\r\n");
    if (c.hints) server.Expect("FEAT", kFeaturesWithoutTls);
    server.Expect("USER bob", c.userReply);
    if (!c.passReply.empty()) server.Expect("PASS pw", c.passReply);
    server.Start();
    ScriptedPrompter prompter({"127.0.0.1", "bob", "pw"});
    RecordedLines console, notes;
    Input input("\n");
    RunOptions options;
    options.hints = c.hints;
    try {
      RunSession(prompter, console, input.fd(), server.Port(), options, notes);
      ADD_FAILURE();
    } catch (const EIdReplyRFCError& e) {  // the failure itself as without the hint
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty());
    EXPECT_EQ(notes.lines, c.hinted ? std::vector<Bytes>{hint} : std::vector<Bytes>{});
  }
}

// A netrc file of these tests holding text.
class NetrcFile : public TestNetrc {
 public:
  explicit NetrcFile(const Bytes& text) : TestNetrc("namefold_session_netrc", text) {}
};

TEST(RunSession, WithNetrcTheFileGivesWhatTheCommandLineDoesNot) {
  const Bytes file =
      "machine 127.0.0.1 login bob password \"p w\"\n"
      "machine 127.0.0.1 login ann password ann-pw\n";
  struct Case {
    std::optional<Bytes> user;
    bool passwordEnv;
    std::vector<Bytes> answers;
    Bytes sentUser, sentPassword;
    std::vector<std::string> asked;
  };
  const std::string password = "请输入密码 (masked)";
  const Case cases[] = {
      {std::nullopt, false, {}, "bob", "p w", {}},
      {"ann", false, {}, "ann", "ann-pw", {}},
      {"carl", false, {"typed"}, "carl", "typed", {password}},
      {std::nullopt, true, {}, "bob", "from-env", {}},
  };
  setenv("SITECASE_SESSION_TEST_PASSWORD", "from-env", 1);
  NetrcFile netrc(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentUser);
    ScriptedFtpServer server;
    server.Send("220 hi\r\n")
        .Expect("FEAT", kFeaturesWithoutTls)
        .Expect("USER " + c.sentUser, "331 pw")
        .Expect("PASS " + c.sentPassword, "530 Login incorrect.");
    server.Start();
    ScriptedPrompter prompter(c.answers);
    RecordedLines console, notes;
    Input input("\n");
    RunOptions options;
    options.host = "127.0.0.1";
    options.user = c.user;
    options.netrc = true;
    options.hints = true;
    if (c.passwordEnv) options.passwordEnv = "SITECASE_SESSION_TEST_PASSWORD";
    EXPECT_THROW(RunSession(prompter, console, input.fd(), server.Port(), options, notes),
                 EIdReplyRFCError);
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty());
    EXPECT_EQ(prompter.asked, c.asked);
  }
}

TEST(RunSession, WithNetrcAHostWithoutAnEntryIsAskedForAsUsual) {
  NetrcFile netrc("machine other.example login bob password pw\n");
  ScriptedFtpServer server;
  server.Send("220 hi\r\n")
      .Expect("FEAT", kFeaturesWithoutTls)
      .Expect("USER typed-user", "530 Login incorrect.");
  server.Start();
  ScriptedPrompter prompter({"typed-user", "typed-pw"});
  RecordedLines console, notes;
  Input input("\n");
  RunOptions options;
  options.host = "127.0.0.1";
  options.netrc = true;
  options.hints = true;
  EXPECT_THROW(RunSession(prompter, console, input.fd(), server.Port(), options, notes),
               EIdReplyRFCError);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(prompter.asked, ElementsAre("请输入用户名", "请输入密码 (masked)"));
}

// A netrc file open to others, or missing.
TEST(RunSession, WithNetrcAFileThatCannotBeUsedStopsTheRunBeforeAnythingIsAskedOrSent) {
  for (bool missing : {false, true}) {
    NetrcFile netrc("machine 127.0.0.1 login bob password pw\n");
    if (missing) unlink(netrc.path().c_str()); else chmod(netrc.path().c_str(), 0644);
    ScriptedFtpServer server;
    server.Start();
    ScriptedPrompter prompter({"bob", "pw"});
    RecordedLines console, notes;
    Input input("\n");
    RunOptions options;
    options.host = "127.0.0.1";
    options.netrc = true;
    options.hints = true;
    try {
      RunSession(prompter, console, input.fd(), server.Port(), options, notes);
      ADD_FAILURE();
    } catch (const ENetrcError& e) {
      EXPECT_EQ(e.Message(), missing ? "cannot open netrc file " + netrc.path() +
                                           ": No such file or directory"
                                     : "cannot use netrc file " + netrc.path() +
                                           ": others may read or write it, and it may hold "
                                           "passwords (chmod 600 it)");
    }
    server.Finish(200);
    EXPECT_THAT(server.Commands(), IsEmpty());
    EXPECT_THAT(prompter.asked, IsEmpty());
  }
}

}  // namespace
