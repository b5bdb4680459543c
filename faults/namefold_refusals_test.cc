// The real namefold program on the command line against a scripted server that refuses
// a command of the walk: the first line on standard error names the path, the command
// and the reply; -k passes the refusal, goes on and ends with exit status 3.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fd_io.h"
#include "ftp/testing/listing_lines.h"
#include "ftp/testing/scripted_ftp_server.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using ftptest::DirLine;
using ftptest::FileLine;
using ftptest::ScriptedFtpServer;

struct Outcome {
  int exitCode = -1;
  Bytes out, err;
};

// Runs namefold with args, nothing to ask (no terminal), the password in the
// environment.
Outcome RunNamefold(const std::vector<std::string>& args) {
  Outcome outcome;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return outcome;
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int input = open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("NAMEFOLD_TEST_PASSWORD", "pw", 1);
    std::vector<char*> argv{const_cast<char*>(NAMEFOLD_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(NAMEFOLD_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(ReadAll(out[0], outcome.out), 0);
  EXPECT_EQ(ReadAll(err[0], outcome.err), 0);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return outcome;
}

// bob's login on the command line (FEAT first: TLS is looked for), then CWD start.
void ServeLogin(ScriptedFtpServer& server, const Bytes& start = "/") {
  server.Send("220 ready\r\n")
      .Expect("FEAT", "211 No features")
      .Expect("USER bob", "331 pw")
      .Expect("PASS pw", "230 ok")
      .Expect("FEAT", "211 No features")
      .Expect("TYPE I", "200 ok")
      .Expect("SYST", "215 UNIX Type: L8")
      .Expect("CWD " + start, start == "/www" ? "550 Failed to change directory." : "250 ok");
}

std::vector<std::string> Arguments(const ScriptedFtpServer& server, const std::string& start,
                                   std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--active", "--start", start, "-u", "bob", "--password-env",
                                   "NAMEFOLD_TEST_PASSWORD", "-p", std::to_string(server.Port())};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("127.0.0.1");
  return args;
}

TEST(NamefoldRefusals, EachRefusalIsNamedInTheFirstLineAndEndsTheRunWithExit1) {
  struct Case {
    const char* start;
    std::function<void(ScriptedFtpServer&)> serve;  // after the login and CWD start
    Bytes firstLine;
  };
  const Case cases[] = {
      {"/",
       [](ScriptedFtpServer& s) {
         s.ServeListing(FileLine("Pics"));
         s.Expect("RNFR Pics", "550 Permission denied.");
       },
       "namefold: /Pics: RNFR refused: 550 Permission denied"},
      {"/site",
       [](ScriptedFtpServer& s) {
         s.ServeListing(FileLine("Pics"));
         s.Expect("RNFR Pics", "350 ok").Expect("RNTO pics", "553 Rename failed.");
       },
       "namefold: /site/Pics: RNTO refused: 553 Rename failed"},
      {"/",
       [](ScriptedFtpServer& s) {
         s.ServeListing(DirLine("Pics"));
         s.Expect("CWD //Pics", "550 Failed to change directory.");
       },
       "namefold: /Pics: CWD refused: 550 Failed to change directory"},
      {"/",
       [](ScriptedFtpServer& s) {
         s.ServeListing(DirLine("Pics"));
         s.Expect("CWD //Pics", "250 ok").Expect("TYPE A", "200 ok").ExpectPort();
         s.Expect("LIST", "550 Permission denied.").Expect("TYPE I", "200 ok");
       },
       "namefold: /Pics: LIST refused: 550 Permission denied"},
      {"/www", [](ScriptedFtpServer&) {},
       "namefold: --start /www: 550 Failed to change directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    ScriptedFtpServer server;
    ServeLogin(server, c.start);
    c.serve(server);
    server.Start();
    const Outcome outcome = RunNamefold(Arguments(server, c.start));
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_THAT(outcome.err, StartsWith(c.firstLine + "\n"));
    // The failure report follows.
    EXPECT_THAT(outcome.err, HasSubstr("\nException EIdReplyRFCError in module namefold at "));
  }
}

// -k: a refused rename and a folder that cannot be entered are passed, the rest renamed;
// the summary counts them and the exit status is 3. A run with nothing refused ends 0.
TEST(NamefoldRefusals, KeepGoingPassesRefusalsAndEndsWithExit3) {
  ScriptedFtpServer server;
  ServeLogin(server);
  server.ServeListing(FileLine("Owned.GIF") + DirLine("Private") + FileLine("Page.HTM"));
  server.Expect("RNFR Owned.GIF", "550 Permission denied.");
  server.Expect("CWD //Private", "550 Failed to change directory.");
  server.Expect("RNFR Page.HTM", "350 ok").Expect("RNTO page.htm", "250 ok");
  server.Start();
  const Outcome outcome = RunNamefold(Arguments(server, "/", {"-k"}));
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_THAT(outcome.err,
              MatchesRegex("namefold: /Owned\\.GIF: RNFR refused: 550 Permission denied\n"
                           "namefold: /Private: CWD refused: 550 Failed to change directory\n"
                           "namefold: 1 folders walked, 1 renames made, 0 skipped, 2 passed, "
                           "[0-9.]+ s\n"));

  ScriptedFtpServer clean;
  ServeLogin(clean);
  clean.ServeListing(FileLine("Page.HTM"));
  clean.Expect("RNFR Page.HTM", "350 ok").Expect("RNTO page.htm", "250 ok");
  clean.Start();
  const Outcome cleanRun = RunNamefold(Arguments(clean, "/", {"--keep-going"}));
  clean.Finish();
  EXPECT_THAT(clean.Problems(), IsEmpty());
  EXPECT_EQ(cleanRun.exitCode, 0);
  EXPECT_THAT(cleanRun.err,
              MatchesRegex("namefold: 1 folders walked, 1 renames made, 0 skipped, 0 passed, "
                           "[0-9.]+ s\n"));
}

// A lost connection is never passed over: -k or not, the run ends with exit 1.
TEST(NamefoldRefusals, KeepGoingDoesNotPassALostConnection) {
  ScriptedFtpServer server;
  ServeLogin(server);
  server.ServeListing(FileLine("Owned.GIF") + FileLine("Page.HTM"));
  server.Expect("RNFR Owned.GIF").CloseControl();
  server.Start();
  const Outcome outcome = RunNamefold(Arguments(server, "/", {"-k"}));
  server.Finish();
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_THAT(outcome.err, StartsWith("Exception EIdConnClosedGracefully"));
  EXPECT_EQ(server.Commands().back(), "RNFR Owned.GIF");
}

}  // namespace
