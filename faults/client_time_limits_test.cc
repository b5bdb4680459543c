// The time limits of the FTP client under a server that stops answering, with
// short limits instead of the program's 30 s: each wait ends within its limit, with
// the client's own failure, and only the listing's closing TYPE I follows it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>

#include "ftp/errors.h"
#include "ftp/idftp.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "namefold/testing/recorded_lines.h"
#include "namefold/walk.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ftptest::ScriptedFtpServer;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kLimitMs = 1000;

struct LimitRow {
  const char* name;
  std::function<void(ScriptedFtpServer&)> script;
  std::vector<Bytes> commands;
  const char* failureClass;
  Bytes message;
};

void UpToRootList(ScriptedFtpServer& server) {
  server.AcceptLogin("bob", "pw")
      .Expect("CWD /", "250 ok")
      .Expect("TYPE A", "200 ok")
      .ExpectPort()
      .Expect("LIST", "150 Here comes the directory listing.");
}

const std::vector<Bytes> kUpToList = {"USER bob", "PASS pw", "FEAT",   "TYPE I",
                                      "SYST",     "CWD /",   "TYPE A", "PORT",
                                      "LIST",     "TYPE I"};

// Test names and messages show a row by its name.
void PrintTo(const LimitRow& row, std::ostream* os) { *os << row.name; }

const LimitRow kRows[] = {
    {"GreetingNeverSent", [](ScriptedFtpServer&) {}, {}, "EIdReadTimeout", "Read Timeout"},
    {"ReplyStopsHalfWay",
     [](ScriptedFtpServer& server) { server.Send("220-Welcome\r\n220-to the"); },
     {}, "EIdReadTimeout", "Read Timeout"},
    {"ReplyCodeAbcWithoutAnEndLine",
     [](ScriptedFtpServer& server) {
       server.AcceptLogin("bob", "pw").Expect("CWD /", "abc Directory changed");
     },
     {"USER bob", "PASS pw", "FEAT", "TYPE I", "SYST", "CWD /"}, "EIdReadTimeout",
     "Read Timeout"},
    {"DataConnectionNeverComes",
     [](ScriptedFtpServer& server) {
       UpToRootList(server);
       server.Expect("TYPE I", "200 ok");
     },
     kUpToList, "EIdAcceptTimeout", "Accept timed out."},
    {"DataConnectionFromAWrongAddressThenNone",
     [](ScriptedFtpServer& server) {
       UpToRootList(server);
       server.OfferForeignData("127.0.0.2").Expect("TYPE I", "200 ok");
     },
     kUpToList, "EIdAcceptTimeout", "Accept timed out."},
    {"DataConnectionStallsHalfWay",
     [](ScriptedFtpServer& server) {
       UpToRootList(server);
       server.OpenData()
           .SendData("-rw-r--r-- 1 0 0 5 Jan 02  2024 A.htm\r\n-rw-r--r-- 1 0 0 5 Ja")
           .Expect("TYPE I", "200 ok")
           .CloseData();
     },
     kUpToList, "EIdReadTimeout", "Read Timeout"},
};

std::vector<Bytes> Verbs(std::vector<Bytes> commands) {
  for (Bytes& command : commands) {
    if (command.rfind("PORT ", 0) == 0) command = "PORT";
  }
  return commands;
}

class ClientTimeLimits : public ::testing::TestWithParam<LimitRow> {};

TEST_P(ClientTimeLimits, EndWithinTheLimitAndSendNothingMore) {
  const LimitRow& row = GetParam();
  ScriptedFtpServer server;
  server.SetStepTimeout(5000);
  row.script(server);
  server.Start();
  TIdFTP client;
  client.Settings.Host = "127.0.0.1";
  client.Settings.Port = server.Port();
  client.Settings.Username = "bob";
  client.Password = "pw";
  client.Settings.ReadTimeout = client.Settings.DataTimeout =
      client.Settings.ConnectTimeout = kLimitMs;
  RecordedLines console;

  std::string failureClass, message;
  Clock::time_point start = Clock::now();
  try {
    client.Connect();
    start = Clock::now();  // the limit under test is the last wait's
    WalkDirectory(client, console, "/");
  } catch (const Exception& e) {
    failureClass = e.ClassName();
    message = e.Message();
  }
  const double seconds = Seconds(Clock::now() - start).count();
  client.Disconnect();
  server.Finish();

  EXPECT_EQ(failureClass, row.failureClass);
  EXPECT_EQ(message, row.message);
  EXPECT_GE(seconds, kLimitMs / 1000.0 * 0.95);
  EXPECT_LE(seconds, kLimitMs / 1000.0 + 1.5);  // a foreign connection may take one more second
  EXPECT_THAT(console.lines, IsEmpty());
  EXPECT_THAT(Verbs(server.Commands()), ElementsAreArray(row.commands));
  EXPECT_THAT(server.Problems(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientTimeLimits, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A server whose 331 reply holds a one-time password challenge with the sequence
// number 4294967295 once made the client hash the password that many times before
// sending PASS, about ten minutes of work that no time limit ended. The login must
// be refused within the read limit, with the client's own failure and no PASS sent.
TEST(ClientTimeLimits, OtpChallengeWithAHugeSequenceEndsWithinTheReadLimit) {
  ScriptedFtpServer server;
  server.SetStepTimeout(5000);
  server.Send("220 ready\r\n").Expect("USER bob", "331 Response to otp-md5 4294967295 seed1 required");
  server.Start();
  int failurePipe[2];
  ASSERT_EQ(pipe(failurePipe), 0);
  const pid_t child = fork();
  if (child == 0) {  // writes "<class>: <message>" of the refusal to the pipe
    TIdFTP client;
    client.Settings.Host = "127.0.0.1";
    client.Settings.Port = server.Port();
    client.Settings.Username = "bob";
    client.Password = "pw";
    client.Settings.ReadTimeout = client.Settings.DataTimeout =
        client.Settings.ConnectTimeout = kLimitMs;
    Bytes failure = "no failure";
    try {
      client.Connect();
    } catch (const Exception& e) {
      failure = Bytes(e.ClassName()) + ": " + e.Message();
    }
    _exit(write(failurePipe[1], failure.data(), failure.size()) < 0 ? 2 : 0);
  }
  close(failurePipe[1]);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(3 * kLimitMs);
  bool ended = false;
  int status = 0;
  while (!ended && Clock::now() < deadline) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(20000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  Bytes failure;
  char chunk[256];
  for (ssize_t n; (n = read(failurePipe[0], chunk, sizeof chunk)) > 0;) failure.append(chunk, n);
  close(failurePipe[0]);
  server.Finish(1000);
  ASSERT_TRUE(ended) << "the login was still hashing after " << 3 * kLimitMs << " ms";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the client did not end normally: wait status " << status;
  EXPECT_EQ(failure, "EIdException: One-time password sequence number out of range: 4294967295");
  EXPECT_THAT(server.Commands(), ElementsAreArray(std::vector<Bytes>{"USER bob"}))
      << "no password may be sent";
}

}  // namespace
