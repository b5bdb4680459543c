#include "namefold/prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "common/exception.h"
#include "common/fd_io.h"
#include "common/file_descriptor.h"
#include "common/locale_text.h"
#include "common/system_error.h"

namespace {

// The room an answer starts with: larger than any string keeps inside itself.
constexpr std::size_t kLineRoom = 256;

// Owns the open terminal.
class Terminal {
 public:
  Terminal();

  void Write(std::string_view bytes);
  // One line without its LF; nothing when the input ends first.
  Bytes ReadLine();
  int fd() const { return fd_.get(); }

 private:
  FileDescriptor fd_;
};

// The controlling terminal by its own name when a standard stream is it, so that it
// shows as that terminal; otherwise through /dev/tty.
int OpenControllingTerminal() {
  const pid_t session = getsid(0);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd) != 1 || tcgetsid(fd) != session) continue;
    if (const char* name = ttyname(fd)) {
      int tty = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (tty >= 0) return tty;
    }
  }
  return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

Terminal::Terminal() : fd_(OpenControllingTerminal()) {
  if (fd_.get() < 0) throw EInOutError(SystemErrorFromErrno(errno));
}

void Terminal::Write(std::string_view bytes) {
  if (const int error = WriteAll(fd_.get(), bytes)) throw EInOutError(SystemErrorFromErrno(error));
}

// An answer (the password) is never left behind in freed memory: the line grows by
// AppendWiping, and what is thrown away is wiped too.
Bytes Terminal::ReadLine() {
  Bytes line;
  line.reserve(kLineRoom);
  LineEnd end;
  const int error = ::ReadLine(
      fd_.get(), [&line](char byte) { return AppendWiping(line, byte), true; }, end);
  if (error != 0 || end == LineEnd::kEndOfInput) {  // failed, or cancelled
    WipeBytes(line);
    if (error != 0) throw EInOutError(SystemErrorFromErrno(error));
    return {};
  }
  return line;
}

// The terminal settings to put back if a signal ends the program while echo is off.
// Set only while a masked answer is being read.
volatile sig_atomic_t restoreFd = -1;
termios restoreSettings;

void RestoreAndRaise(int signal) {
  if (restoreFd >= 0) tcsetattr(restoreFd, TCSANOW, &restoreSettings);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Turns echo off for its lifetime (a typed line end is still shown).
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) throw EInOutError(SystemErrorFromErrno(errno));
    restoreSettings = saved_;
    restoreFd = fd_;
    for (int s : kEndingSignals) previous_.push_back(std::signal(s, RestoreAndRaise));
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    if (tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) {
      int err = errno;
      Restore();
      throw EInOutError(SystemErrorFromErrno(err));
    }
  }
  ~EchoOff() { Restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  void Restore() {
    RetryOnInterrupt([this] { return tcsetattr(fd_, TCSANOW, &saved_); });
    restoreFd = -1;
    for (std::size_t i = 0; i < previous_.size(); ++i) std::signal(kEndingSignals[i], previous_[i]);
    previous_.clear();
  }

  int fd_;
  termios saved_;
  std::vector<void (*)(int)> previous_;
};

}  // namespace

Bytes TerminalPrompter::Ask(const std::string& textUtf8, bool masked) {
  Terminal terminal;
  terminal.Write(LocaleText(textUtf8) + ": ");
  if (!masked) return terminal.ReadLine();
  EchoOff echoOff(terminal.fd());
  return terminal.ReadLine();
}

