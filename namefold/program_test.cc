// The real namefold program, answered on a pseudo-terminal as a user would, against
// the scripted server on 127.0.0.1 port 21 of a private network namespace.
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "ftp/testing/scripted_ftp_server.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ftptest::ScriptedFtpServer;
using Clock = std::chrono::steady_clock;

// Moves this process into a network namespace of its own with loopback up, so that
// port 21 is ours. False when the system does not allow it.
bool PrivateNetwork() {
  static const bool ready = [] {
    if (unshare(CLONE_NEWNET) != 0) return false;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    close(s);
    return up;
  }();
  return ready;
}

// namefold started with standard output and error on pipes and, when asked for, a
// pseudo-terminal as its controlling terminal and standard input.
class Namefold {
 public:
  // display: the DISPLAY the program gets; none when empty.
  explicit Namefold(bool withTerminal, const std::string& display = "") {
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    std::string slaveName;
    if (withTerminal) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      grantpt(master_);
      unlockpt(master_);
      slaveName = ptsname(master_);
    }
    pid_ = fork();
    if (pid_ == 0) StartChild(slaveName, out[1], err[1], display);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~Namefold() {
    if (pid_ > 0 && exitCode_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }

  // Waits until the terminal shows text and, for a masked question, echo is off.
  void WaitForQuestion(const std::string& text, bool masked) {
    ASSERT_TRUE(PumpUntil([&] { return terminal.find(text) != Bytes::npos; })) << Describe();
    terminal.clear();
    if (masked) {
      ASSERT_TRUE(PumpUntil([&] { return !EchoOn(); })) << Describe();
    }
  }

  // Answers the question with answer and Enter.
  void Answer(const std::string& text, const Bytes& answer, bool masked) {
    WaitForQuestion(text, masked);
    Type(answer + "\r");
  }

  void Type(const Bytes& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void Signal(int signal) { kill(pid_, signal); }

  bool EchoOn() const {
    termios settings;
    tcgetattr(master_, &settings);
    return (settings.c_lflag & ECHO) != 0;
  }

  bool Running() {
    PumpUntil([] { return false; }, 200);
    return exitCode_ < 0 && waitpid(pid_, &status_, WNOHANG) == 0;
  }

  // Waits for the exit and returns its code; reads all output.
  int Finish() {
    EXPECT_TRUE(PumpUntil([&] { return Exited(); }, 20000)) << Describe();
    while (Pump(0)) {
    }
    return exitCode_;
  }

  std::string Describe() const {
    return "terminal: " + terminal + "\nstdout: " + out + "\nstderr: " + err;
  }

  Bytes out, err, terminal, transcript;

 private:
  [[noreturn]] static void StartChild(const std::string& slaveName, int out, int err,
                                      const std::string& display) {
    setsid();
    int input = slaveName.empty() ? open("/dev/null", O_RDONLY) : open(slaveName.c_str(), O_RDWR);
    if (!slaveName.empty()) ioctl(input, TIOCSCTTY, 0);
    dup2(input, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(NAMEFOLD_BINARY, NAMEFOLD_BINARY, nullptr);
    _exit(127);
  }

  bool Exited() {
    if (exitCode_ >= 0) return true;
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
    exitCode_ = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    return true;
  }

  // Reads what is there within waitMs; false when nothing came.
  bool Pump(int waitMs) {
    pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {master_, POLLIN, 0}};
    Bytes* into[3] = {&out, &err, &terminal};
    if (poll(fds, master_ >= 0 ? 3 : 2, waitMs) <= 0) return false;
    bool got = false;
    for (int i = 0; i < 3; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char chunk[4096];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n <= 0) continue;
      into[i]->append(chunk, static_cast<std::size_t>(n));
      if (i == 2) transcript.append(chunk, static_cast<std::size_t>(n));
      got = true;
    }
    return got;
  }

  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      Pump(20);
    }
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1, out_ = -1, err_ = -1;
  int status_ = 0;
  int exitCode_ = -1;
};

const char kReportHead[] = "Exception [A-Za-z]+ in module namefold at [0-9A-F]{8}\\.\r\n";

TEST(NamefoldProgram, WithoutTerminalOrDisplayReportsAndExits1) {
  // A display that is set but cannot be opened (no X server on :99) counts as none:
  // no abort by the window system, the usual report.
  for (const std::string display : {"", ":99"}) {
    Namefold run(false, display);
    EXPECT_EQ(run.Finish(), 1) << display;
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, MatchesRegex("Exception EInOutError in module namefold at [0-9A-F]{8}\\.\r\n"
                                      "I/O error 6\\.\r\n\r\n"));
  }
}

TEST(NamefoldProgram, InterruptAtThePasswordPutsEchoBack) {
  Namefold run(true);
  run.Answer("请输入服务器地址", "localhost", false);
  run.Answer("请输入用户名", "bob", false);
  run.WaitForQuestion("请输入密码", true);
  ASSERT_FALSE(run.EchoOn());
  run.Signal(SIGINT);
  EXPECT_EQ(run.Finish(), 128 + SIGINT);
  EXPECT_TRUE(run.EchoOn());
}

class NamefoldOnPort21 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetwork()) GTEST_SKIP() << "no private network namespace here (needs root)";
  }
  void AnswerAll(Namefold& run, const Bytes& host) {
    run.Answer("请输入服务器地址", host, false);
    run.Answer("请输入用户名", "bob", false);
    run.Answer("请输入密码", "s3cret-Pw", true);
  }
};

TEST_F(NamefoldOnPort21, WholeRunWaitsForEnterAndExits0) {
  ScriptedFtpServer server("127.0.0.1", 21);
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
  server.Start();
  Namefold run(true);
  AnswerAll(run, "localhost");
  server.Finish(10000);
  EXPECT_THAT(server.Problems(), IsEmpty());  // the connection was closed without QUIT
  EXPECT_TRUE(run.EchoOn());
  EXPECT_TRUE(run.Running());  // waiting for Enter
  run.Type("\r");
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.out, "Entering...Img\r\nChanging file name:Logo.GIF\r\nCurrent Dir/\r\n"
                     "Exiting....Img\r\nChanging file name:Index.HTM\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.transcript + run.out + run.err, Not(HasSubstr("s3cret")));
}

TEST_F(NamefoldOnPort21, EndOfInputAtTheFinalWaitExits0) {
  ScriptedFtpServer server("127.0.0.1", 21);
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
  EXPECT_EQ(run.out, "Changing file name:A.htm\r\n");
  EXPECT_THAT(run.err, MatchesRegex(std::string(kReportHead) +
                                    "Rename failed:\r\npermission denied\r\n\\.\r\n\r\n"));
  EXPECT_TRUE(run.EchoOn());
}

TEST_F(NamefoldOnPort21, NothingListeningIsConnectionRefused) {
  Namefold run(true);
  AnswerAll(run, "127.0.0.1");
  EXPECT_EQ(run.Finish(), 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, MatchesRegex("Exception EIdSocketError in module namefold at [0-9A-F]{8}\\.\r\n"
                                    "Socket Error # 10061\r\nConnection refused\\.\r\n\r\n"));
}

TEST_F(NamefoldOnPort21, CancelledAnswersAreEmptyAndStillUsed) {
  ScriptedFtpServer server("127.0.0.1", 21);
  server.Send("220 hi\r\n").Expect("USER ", "530 Empty user.");
  server.Start();
  Namefold run(true);
  run.Answer("请输入服务器地址", "localhost", false);
  run.Answer("请输入用户名", "", false);
  run.WaitForQuestion("请输入密码", true);
  run.Type("\x04");  // end of input at the password question: cancelled
  EXPECT_EQ(run.Finish(), 1);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(run.err, MatchesRegex(std::string(kReportHead) + "Empty user\\.\r\n\\.\r\n\r\n"));
}

TEST_F(NamefoldOnPort21, AnswersAreUsedAsTypedWithoutTrimming) {
  ScriptedFtpServer server("127.0.0.1", 21);
  server.Send("220 hi\r\n").Expect("USER  b\xB2\xE2 ", "530 No such user.");
  server.Start();
  Namefold run(true);
  run.Answer("请输入服务器地址", "LocalHost", false);
  run.Answer("请输入用户名", " b\xB2\xE2 ", false);
  run.Answer("请输入密码", "x", true);
  EXPECT_EQ(run.Finish(), 1);
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());

  Namefold blank(true);
  blank.Answer("请输入服务器地址", "localhost ", false);  // goes to the resolver as typed
  blank.Answer("请输入用户名", "bob", false);
  blank.Answer("请输入密码", "x", true);
  EXPECT_EQ(blank.Finish(), 1);
  EXPECT_THAT(blank.err, MatchesRegex(std::string(kReportHead) +
                                      "Socket Error # 11001\r\nHost not found\\.\r\n\r\n"));
}

}  // namespace
