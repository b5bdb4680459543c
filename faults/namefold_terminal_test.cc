// The real namefold program on a pseudo-terminal, against a scripted server on
// 127.0.0.1 port 21 of a private network namespace: what reaches the terminal from the
// server, what stays of the password in the running program, and a display that is
// set but cannot be opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "ftp/testing/listing_lines.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "linkfold/testing/test_folder.h"
#include "namefold/testing/namefold_run.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ftptest::FileLine;
using ftptest::ScriptedFtpServer;

const Bytes kUser = "bob";
const Bytes kPassword = "Pw-7f3a-SECRET-x9-terminal";

class NamefoldOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here (needs root)";
  }

  // Starts the program and answers its three questions on the terminal.
  std::unique_ptr<NamefoldRun> Start(const NamefoldRunOptions& options = {}) {
    auto run = std::make_unique<NamefoldRun>(NAMEFOLD_BINARY, home.Path(), options);
    EXPECT_TRUE(run->Answer("请输入服务器地址", "127.0.0.1", false)) << run->terminal;
    EXPECT_TRUE(run->Answer("请输入用户名", kUser, false)) << run->terminal;
    EXPECT_TRUE(run->Answer("请输入密码", kPassword, true)) << run->terminal;
    return run;
  }

  TestFolder home;
};

// A name and a reply text holding terminal escapes. Output:
// "Changing file name:" + the name, then the report of the refused RNTO.
const Bytes kEvilName = "Evil\x1b]0;owned\x07\x1b[2J\x7f.HTM";
void ServeEvilNames(ScriptedFtpServer& server) {
  server.AcceptLogin(kUser, kPassword)
      .Expect("CWD /", "250 ok")
      .ServeListing(FileLine(kEvilName))
      .Expect("RNFR " + kEvilName, "350 ok")
      .Expect("RNTO " + LowerAscii(kEvilName), "553 \x1b[31mNo\x1b[0m \x1b]0;x\x07 way");
}

TEST_F(NamefoldOnATerminal, ControlBytesFromTheServerAreShownVisiblyOnlyOnATerminal) {
  {
    ScriptedFtpServer server("127.0.0.1", 21);
    ServeEvilNames(server);
    server.Start();
    auto run = Start({.outputOnTerminal = true, .display = "", .user = 0});
    EXPECT_EQ(run->WaitForExit(std::chrono::seconds(10)), 1);
    server.Finish(5000);
    EXPECT_THAT(run->terminal, HasSubstr("Changing file name:Evil^[]0;owned^G^[[2J^?.HTM"));
    EXPECT_THAT(run->terminal, HasSubstr("^[[31mNo^[[0m ^[]0;x^G way"));
    EXPECT_EQ(run->terminal.find_first_of("\x1b\x07\x7f"), Bytes::npos) << run->terminal;
  }
  {
    // Redirected, the bytes go out exactly as they came.
    ScriptedFtpServer server("127.0.0.1", 21);
    ServeEvilNames(server);
    server.Start();
    auto run = Start();
    EXPECT_EQ(run->WaitForExit(std::chrono::seconds(10)), 1);
    server.Finish(5000);
    EXPECT_EQ(run->out, "Changing file name:" + kEvilName + "\r\n");
    EXPECT_THAT(run->err, HasSubstr("\r\n\x1b[31mNo\x1b[0m \x1b]0;x\x07 way\r\n.\r\n\r\n"));
  }
}

// Every readable part of the memory of process pid, as one string.
Bytes MemoryOf(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  Bytes all;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions[0] != 'r' || line.find("[vvar") != std::string::npos ||
        line.find("[vsyscall]") != std::string::npos) {
      continue;
    }
    const std::size_t dash = range.find('-');
    const off_t begin = static_cast<off_t>(std::stoull(range.substr(0, dash), nullptr, 16));
    const off_t end = static_cast<off_t>(std::stoull(range.substr(dash + 1), nullptr, 16));
    if (end - begin > (off_t{1} << 28)) continue;  // address space reserved by a sanitizer
    Bytes part(static_cast<std::size_t>(end - begin), '\0');
    const ssize_t n = pread(mem, part.data(), part.size(), begin);
    if (n > 0) all.append(part, 0, static_cast<std::size_t>(n));
  }
  close(mem);
  return all;
}

// Once logged in, the program holds no copy of the password anywhere in its memory
// (the PASS line, the terminal's read buffer, the client's field), and it cannot be
// dumped: its /proc entries belong to root although it runs as another user.
TEST_F(NamefoldOnATerminal, NoPasswordInMemoryAfterTheLoginAndNoCoreDump) {
  const uid_t kNobody = 65534;
  ASSERT_EQ(chown(home.Path().c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  ScriptedFtpServer server("127.0.0.1", 21);
  server.SetStepTimeout(20000);
  server.AcceptLogin(kUser, kPassword).Expect("CWD /").Pause(15000);  // the walk waits
  server.Start();
  auto run = Start({.outputOnTerminal = false, .display = "", .user = kNobody});
  // Wait until the walk has begun: the server has seen CWD.
  for (int i = 0; i < 200 && server.Commands().size() < 6; ++i) usleep(20000);
  ASSERT_EQ(server.Commands().size(), 6u);
  ASSERT_TRUE(run->Running());

  const Bytes memory = MemoryOf(run->Pid());
  ASSERT_GT(memory.size(), 100000u) << "the program's memory could not be read";
  EXPECT_EQ(memory.find(kPassword), Bytes::npos) << "the password is still in memory";
  EXPECT_NE(memory.find("Scripted server ready."), Bytes::npos) << "the scan sees the greeting";

  struct stat entry{};
  ASSERT_EQ(stat(("/proc/" + std::to_string(run->Pid()) + "/environ").c_str(), &entry), 0);
  EXPECT_EQ(entry.st_uid, 0u) << "the program may be dumped (its /proc entry is its user's)";
}

// A display that is set but cannot be reached: the questions are asked on the
// terminal, as without a display, and the run goes on as usual.
TEST_F(NamefoldOnATerminal, UnreachableDisplayAsksOnTheTerminal) {
  ScriptedFtpServer server("127.0.0.1", 21);
  server.AcceptLogin(kUser, kPassword).Expect("CWD /", "250 ok").ServeListing(FileLine("a.htm"));
  server.Start();
  auto run = Start({.outputOnTerminal = false, .display = ":99", .user = 0});
  server.Finish(10000);
  EXPECT_THAT(server.Problems(), IsEmpty());
  run->Type("\r");
  EXPECT_EQ(run->WaitForExit(std::chrono::seconds(5)), 0) << run->err;
  EXPECT_EQ(run->err, "");
}

}  // namespace
