// The real namefold program given a wrong command line (the usage on standard error,
// exit code 2) or a file it cannot use (one line naming it, exit code 1): no question,
// and no connection to the server the command line names.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/fd_io.h"

namespace {

using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// A listening socket on a free loopback port that tells whether anyone connected.
class Listener {
 public:
  // The zeroed sin_port asks the kernel for a free port, so tests running side by side do not
  // fight over one, and getsockname after bind reads back the number that namefold gets with -p.
  // Nothing accepts in the background: the kernel completes connections and keeps them queued
  // until TakeConnection looks.
  Listener() {
    // CLOEXEC keeps the socket out of the namefold process, and NONBLOCK lets accept4 fail instead
    // of hanging if the peer has gone between poll and accept.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = std::to_string(ntohs(address.sin_port));
  }
  ~Listener() { close(fd_); }
  const std::string& Port() const { return port_; }

  // Takes a connection that came within waitMs and closes it; false when none did.
  bool TakeConnection(int waitMs) {
    pollfd ready{fd_, POLLIN, 0};
    // With waitMs 0 this only looks at the queue; a timeout (0) and a failed poll (-1) both count
    // as no connection.
    if (poll(&ready, 1, waitMs) <= 0) return false;
    int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return false;
    close(connection);
    return true;
  }

 private:
  int fd_ = -1;
  std::string port_;
};

struct Outcome {
  int exitCode = -1;
  Bytes out, err;
};

Bytes ReadAll(int fd) {
  Bytes all;
  // The leading :: is needed: inside this namespace the one-argument ReadAll hides the one from
  // common/fd_io.h.
  EXPECT_EQ(::ReadAll(fd, all), 0);
  return all;
}

// Runs namefold with args, standard input from /dev/null, no display, the netrc file
// netrc; while it runs, server (if any) takes what connects and closes it.
Outcome RunNamefold(const std::vector<std::string>& args, const std::string& netrc,
                    Listener* server = nullptr) {
  // Both ends are close-on-exec, but the copies dup2 makes on 1 and 2 are not, so after execv
  // namefold holds only those copies, and their closing at its exit ends the parent's reads.
  int out[2], err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: a question would fail, not wait
    int input = open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SITECASE_SURELY_UNSET_VARIABLE");
    // The netrc file is chosen through NETRC, and the fixed locale keeps system texts such as "No
    // such file or directory" in the English that the tests compare.
    setenv("NETRC", netrc.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv{const_cast<char*>(NAMEFOLD_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(NAMEFOLD_BINARY, argv.data());
    // Reached only when execv failed. _exit leaves the test framework's copied buffers and
    // destructors alone, and 127 is neither 1 nor 2, the codes the tests expect.
    _exit(127);
  }
  // The parent must drop its write ends, or ReadAll would wait forever for the end of the pipe.
  close(out[1]);
  close(err[1]);
  // This comes before the reads because they last until namefold exits, and namefold may be
  // waiting for the server. After 10 seconds without a connection the reads start all the same.
  if (server) server->TakeConnection(10000);
  Outcome outcome;
  outcome.out = ReadAll(out[0]);
  outcome.err = ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal shows as in a shell: killed by SIGABRT (6) gives 134, which cannot pass for exit code
  // 1 or 2.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

class NamefoldWrongCommandLine : public ::testing::Test {
 protected:
  // missing_ is only unlinked, so that it names no file; good_ can be read by its owner alone and
  // open_ by everyone, the mode the second test wants refused.
  void SetUp() override {
    WriteNetrc(good_, 0600);
    WriteNetrc(open_, 0644);
    unlink(missing_.c_str());
  }
  void TearDown() override {
    unlink(good_.c_str());
    unlink(open_.c_str());
  }
  static void WriteNetrc(const std::string& path, mode_t mode) {
    // A file left from an earlier run goes first, and chmod sets the exact mode, since the mode a
    // stream creates a file with depends on the umask.
    unlink(path.c_str());
    std::ofstream(path) << "machine 127.0.0.1 login bob password pw\n";
    chmod(path.c_str(), mode);
  }

  // Names of this process alone: the tests may run at the same time.
  const std::string dir_ = ::testing::TempDir();
  const std::string pid_ = std::to_string(getpid());
  // Members are initialized in the order of their declaration, so dir_ and pid_ have to stay above
  // the names built from them.
  const std::string good_ = dir_ + "namefold_cl_good_netrc" + pid_;
  const std::string open_ = dir_ + "namefold_cl_open_netrc" + pid_;
  const std::string missing_ = dir_ + "namefold_cl_missing_netrc" + pid_;
};

TEST_F(NamefoldWrongCommandLine, UsageOnStandardErrorExit2AndNoConnection) {
  Listener server;
  const std::string port = server.Port();
  struct Case {
    std::vector<std::string> args;
    std::string netrc;
    std::string problem;
  };
  const Case cases[] = {
      {{"-p", port, "127.0.0.1", "-u"}, good_, "option '-u' needs a value"},
      {{"-p", port, "127.0.0.1", "--user"}, good_, "option '--user' needs a value"},
      {{"127.0.0.1", "-p"}, good_, "option '-p' needs a value"},
      {{"-p", port, "--tls", "127.0.0.1", "--ca-file"}, good_, "option '--ca-file' needs a value"},
      {{"-p", port, "127.0.0.1", "--password-env"}, good_,
       "option '--password-env' needs a value"},
      {{"-p", port, "--bogus", "127.0.0.1"}, good_, "invalid option '--bogus'"},
      {{"-p", port, "--tls=yes", "127.0.0.1"}, good_, "invalid option '--tls=yes'"},
      {{"-p", "70000", "127.0.0.1"}, good_, "--port needs a number from 1 to 65535"},
      {{"--port", port + "x", "127.0.0.1"}, good_, "--port needs a number from 1 to 65535"},
      {{"-p", port, "127.0.0.1", "other.example"}, good_, "unexpected argument 'other.example'"},
      {{"-p", port, "--netrc"}, good_, "--netrc needs a HOST"},
      {{"-p", port, "-u", "bob", "--password-env", "SITECASE_SURELY_UNSET_VARIABLE", "127.0.0.1"},
       good_, "environment variable 'SITECASE_SURELY_UNSET_VARIABLE' is not set"},
      {{"-p", port, "--no-tls", "--ca-file", "ca.pem", "127.0.0.1"}, good_,
       "--ca-file cannot go with --no-tls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    Outcome outcome = RunNamefold(c.args, c.netrc);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, StartsWith("namefold: " + c.problem + "\nusage: namefold "));
    // namefold has ended by now, so a connection it made would already be queued and no waiting is
    // needed.
    EXPECT_FALSE(server.TakeConnection(0));
  }

  // The same command line made right does reach the server (which closes at once).
  Outcome right = RunNamefold({"-p", port, "--netrc", "127.0.0.1"}, good_, &server);
  // This run shows that the listener can be reached, so the checks above do not pass merely
  // because nothing could connect.
  EXPECT_EQ(right.exitCode, 1) << right.err;
  EXPECT_THAT(right.err, StartsWith("Exception EIdConnClosedGracefully"));
}

// Every file the user names: refused with one line naming it and the cause, exit 1,
// before anything is asked (a question would fail: no terminal) or sent.
TEST_F(NamefoldWrongCommandLine, AFileThatCannotBeUsedIsNamedWithItsCauseExit1AndNoConnection) {
  Listener server;
  const std::string port = server.Port();
  const std::string link = dir_ + "namefold_cl_link.log" + pid_;
  const std::string otherHost = dir_ + "namefold_cl_other_host.log" + pid_;
  const std::string notCa = dir_ + "namefold_cl_not_a_ca.pem" + pid_;
  // symlink fails when the name exists, so a leftover link goes first.
  unlink(link.c_str());
  ASSERT_EQ(symlink(good_.c_str(), link.c_str()), 0);
  // The third tab-separated field is the host the log belongs to. The cases give localhost and
  // LOCALHOST against it and want a refusal, so hosts are compared as names, not by the address
  // they resolve to.
  std::ofstream(otherHost) << "#namefold-log\t2\t127.0.0.1\tbob\t2026-01-01T00:00:00Z\n";
  std::ofstream(notCa) << "not a certificate\n";
  struct Case {
    std::vector<std::string> args;
    std::string netrc;
    std::string problem;
  };
  const Case cases[] = {
      {{"--log", "/no/such/dir/log", "-p", port, "127.0.0.1"}, good_,
       "cannot open log /no/such/dir/log: No such file or directory"},
      {{"--log", link, "-p", port, "127.0.0.1"}, good_,
       "cannot open log " + link + ": it is a symbolic link, which namefold does not follow"},
      {{"--log", otherHost, "-p", port, "localhost"}, good_,
       "log " + otherHost + " was written for host 127.0.0.1, not for host localhost"},
      {{"--undo", missing_, "-p", port, "127.0.0.1"}, good_,
       "cannot open undo log " + missing_ + ": No such file or directory"},
      {{"--undo", otherHost, "-p", port, "LOCALHOST"}, good_,
       "undo log " + otherHost + " was written for host 127.0.0.1, not for host LOCALHOST"},
      {{"-p", port, "--netrc", "127.0.0.1"}, missing_,
       "cannot open netrc file " + missing_ + ": No such file or directory"},
      {{"-p", port, "--netrc", "127.0.0.1"}, open_,
       "cannot use netrc file " + open_ +
           ": others may read or write it, and it may hold passwords (chmod 600 it)"},
      {{"-p", port, "--tls", "--ca-file", missing_, "127.0.0.1"}, good_,
       "cannot read CA file " + missing_ + ": No such file or directory"},
      {{"-p", port, "--tls", "--ca-file", dir_, "127.0.0.1"}, good_,
       "cannot read CA file " + dir_ + ": Is a directory"},
      {{"-p", port, "--tls", "--ca-file", notCa, "127.0.0.1"}, good_,
       "cannot read CA file " + notCa + ": it holds no CA certificate (PEM)"},

      {{"-p", port}, good_, "no terminal to ask on; give the server as HOST"},
      {{"-p", port, "127.0.0.1"}, good_,
       "no terminal to ask on; give the user name with -u NAME or --netrc"},
      {{"-p", port, "-u", "bob", "127.0.0.1"}, good_,
       "no terminal to ask on; give the password with --password-env VAR or --netrc"},

      {{"--redirects", "nginx", "--log", missing_}, good_,
       "cannot open log " + missing_ + ": No such file or directory"},
      {{"--redirects", "apache", "--log", notCa}, good_,
       "log " + notCa + ": line 1: not a namefold rename log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    Outcome outcome = RunNamefold(c.args, c.netrc);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    // Equality, not a prefix: no usage may follow here, unlike after a wrong command line.
    EXPECT_EQ(outcome.err, "namefold: " + c.problem + "\n");
    EXPECT_FALSE(server.TakeConnection(0));
  }
  // The log refused above, both for --log and for --undo, must still hold just its first line.
  EXPECT_EQ(ReadAll(open(otherHost.c_str(), O_RDONLY | O_CLOEXEC)),
            "#namefold-log\t2\t127.0.0.1\tbob\t2026-01-01T00:00:00Z\n");
  // Unlinking link takes away the link alone; its target good_ is left to TearDown.
  for (const std::string& path : {link, otherHost, notCa}) unlink(path.c_str());
}

}  // namespace
