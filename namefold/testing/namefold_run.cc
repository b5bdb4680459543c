/*
 * Runs a program in a child process, with its output on pipes and, if asked, a pseudo-terminal as
 * its controlling terminal, so that a test can answer its questions. The constructor forks; the
 * child sets up its descriptors, user and environment and then execs. The parent gathers output
 * only inside Pump, which the waiting methods call through PumpUntil, so out, err and terminal
 * grow only during those calls. Exited reaps the child once and keeps its exit code for the later
 * calls and the destructor.
 */
#include "namefold/testing/namefold_run.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <grp.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void StartChild(const std::string& program, const std::string& folder,
                             const std::string& terminalName, int out, int err,
                             const NamefoldRunOptions& options,
                             const std::vector<std::string>& args) {
  // A new session has no controlling terminal, and only a session leader can take one with
  // TIOCSCTTY below.
  setsid();
  const int input = terminalName.empty() ? open("/dev/null", O_RDONLY)
                                         : open(terminalName.c_str(), O_RDWR);
  if (!terminalName.empty()) ioctl(input, TIOCSCTTY, 0);
  // The copies made by dup2 lose the close-on-exec flag, so they survive execv while the pipe ends
  // they came from are closed.
  dup2(input, STDIN_FILENO);
  dup2(options.outputOnTerminal ? input : out, STDOUT_FILENO);
  dup2(options.outputOnTerminal ? input : err, STDERR_FILENO);
  if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
  if (options.user != 0) {
    if (fchown(input, options.user, static_cast<gid_t>(-1)) != 0) _exit(126);
    // The groups go first: after setuid the process no longer has the right to change them.
    if (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 || setuid(options.user) != 0) {
      _exit(126);
    }
  }
  // The desktop variables of the test's own session are removed, so the program sees a display
  // only when the options name one.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  if (!options.display.empty()) setenv("DISPLAY", options.display.c_str(), 1);
  if (!folder.empty()) {
    setenv("HOME", folder.c_str(), 1);
    setenv("TMPDIR", folder.c_str(), 1);
  }
  setenv("LC_ALL", "C.UTF-8", 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
  // the test process by fork.
  _exit(127);
}

}  // namespace

bool EnterPrivateNetwork(std::string* problem) {
  // The static makes this run once per process: later calls give the first result again instead of
  // moving to yet another namespace.
  static const std::string why = []() -> std::string {
    if (unshare(CLONE_NEWNET) != 0) {
      return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    }
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // A new network namespace starts with its loopback down. The flags are read first so that
    // IFF_UP is added to those already set.
    bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    const std::string failure = up ? "" : "lo not up: " + std::string(std::strerror(errno));
    close(s);
    return failure;
  }();
  if (problem != nullptr) *problem = why;
  return why.empty();
}

NamefoldRun::NamefoldRun(const std::string& program, const std::string& folder,
                         const NamefoldRunOptions& options,
                         const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  std::string terminalName;
  if (options.terminal) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    terminalName = ptsname(master_);
  }
  pid_ = fork();
  if (pid_ == 0) StartChild(program, folder, terminalName, out[1], err[1], options, args);
  // The parent must drop its write ends, or the pipes would never reach end of file when the child
  // exits.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

NamefoldRun::~NamefoldRun() {
  // Only a child not reaped yet is killed: once waited for, its number may belong to another
  // process.
  if (pid_ > 0 && exitCode_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {master_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

bool NamefoldRun::WaitForQuestion(const std::string& question, bool masked) {
  const auto limit = std::chrono::seconds(10);
  // The search covers all terminal output since the start, not just what is new.
  if (!PumpUntil([&] { return terminal.find(question) != Bytes::npos; }, limit)) return false;
  // The question can show before the program turns echo off, so a masked answer waits for both;
  // typed earlier, it would be echoed into terminal.
  return !masked || PumpUntil([&] { return !EchoOn(); }, limit);
}

bool NamefoldRun::Answer(const std::string& question, const Bytes& answer, bool masked) {
  if (!WaitForQuestion(question, masked)) return false;
  // A carriage return is what the Enter key sends.
  Type(answer + "\r");
  return true;
}

void NamefoldRun::Type(const Bytes& bytes) {
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
}

bool NamefoldRun::EchoOn() const {
  termios settings{};
  tcgetattr(master_, &settings);
  return (settings.c_lflag & ECHO) != 0;
}

std::string NamefoldRun::Describe() const {
  return "terminal: " + terminal + "\nstdout: " + out + "\nstderr: " + err;
}

bool NamefoldRun::Running() {
  // The condition is never true, so this gathers output for the full 200 ms before looking at the
  // child.
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  return !Exited();
}

int NamefoldRun::WaitForExit(std::chrono::milliseconds timeout) {
  if (!PumpUntil([&] { return Exited(); }, timeout)) return -1;
  // Output written just before the exit may still be buffered, so it is read until a pass brings
  // nothing.
  while (Pump(0)) {
  }
  return exitCode_;
}

bool NamefoldRun::Exited() {
  // A negative exitCode_ means not reaped yet; a second waitpid for a reaped child would fail.
  if (exitCode_ >= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  // Death by a signal is given as 128 plus its number, as shells do: SIGKILL, 9, gives 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool NamefoldRun::Pump(int waitMs) {
  // poll ignores negative descriptors, so without a terminal master_ needs no special case.
  pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {master_, POLLIN, 0}};
  Bytes* into[3] = {&out, &err, &terminal};
  if (poll(fds, 3, waitMs) <= 0) return false;
  bool got = false;
  for (int i = 0; i < 3; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
    char chunk[4096];
    const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
    // A closed end gives 0 or an error here and counts as nothing read, which lets the loop in
    // WaitForExit end.
    if (n <= 0) continue;
    into[i]->append(chunk, static_cast<std::size_t>(n));
    got = true;
  }
  return got;
}

bool NamefoldRun::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    // Short waits let done be checked again about every 20 ms even when no output comes.
    Pump(20);
  }
  return true;
}
