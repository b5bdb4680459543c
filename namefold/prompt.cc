#include "namefold/prompt.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "common/exception.h"
#include "common/system_error.h"

namespace {

// The room an answer starts with: larger than any string keeps inside itself.
constexpr std::size_t kLineRoom = 256;

// Owns the open terminal.
class Terminal {
 public:
  Terminal();
  ~Terminal() { close(fd_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Write(std::string_view bytes);
  // One line without its LF; nothing when the input ends first.
  Bytes ReadLine();
  int fd() const { return fd_; }

 private:
  int fd_;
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
  if (fd_ < 0) throw EInOutError(SystemErrorFromErrno(errno));
}

void Terminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(SystemErrorFromErrno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The line grows in place and, should it outgrow its room, into a larger buffer
// while the old one is wiped: an answer (the password) is never left behind in
// freed memory. What is thrown away is wiped too.
Bytes Terminal::ReadLine() {
  Bytes line;
  line.reserve(kLineRoom);
  for (;;) {
    char byte;
    ssize_t n = read(fd_, &byte, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      WipeBytes(line);
      throw EInOutError(SystemErrorFromErrno(err));
    }
    if (n == 0) {  // end of input: cancelled
      WipeBytes(line);
      return {};
    }
    if (byte == '\n') return line;
    if (line.size() == line.capacity()) {
      Bytes larger;
      larger.reserve(2 * line.capacity());
      larger.append(line);
      WipeBytes(line);
      line.swap(larger);
    }
    line += byte;
  }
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
    while (tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
    }
    restoreFd = -1;
    for (std::size_t i = 0; i < previous_.size(); ++i) std::signal(kEndingSignals[i], previous_[i]);
    previous_.clear();
  }

  int fd_;
  termios saved_;
  std::vector<void (*)(int)> previous_;
};

}  // namespace

Bytes ToLocaleEncoding(const std::string& utf8) {
  iconv_t converter = iconv_open(nl_langinfo(CODESET), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string in = utf8;
  Bytes out(in.size() * 4 + 16, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  std::size_t rc = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(converter);
  if (rc == static_cast<std::size_t>(-1)) return utf8;
  out.resize(out.size() - outLeft);
  return out;
}

Bytes TerminalPrompter::Ask(const std::string& textUtf8, bool masked) {
  Terminal terminal;
  terminal.Write(ToLocaleEncoding(textUtf8) + ": ");
  if (!masked) return terminal.ReadLine();
  EchoOff echoOff(terminal.fd());
  return terminal.ReadLine();
}

