// The run from the first question to the final wait, with a scripted prompter and server.
#include "namefold/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/exception.h"
#include "ftp/testing/scripted_ftp_server.h"

namespace {

using ::testing::ElementsAre;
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

class Lines : public LineWriter {
 public:
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<Bytes> lines;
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
    char chunk[256];
    while (ssize_t n = read(fds_[0], chunk, sizeof chunk)) {
      if (n < 0) break;
      rest.append(chunk, static_cast<std::size_t>(n));
    }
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
  Lines console;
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
  Lines console;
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

}  // namespace
