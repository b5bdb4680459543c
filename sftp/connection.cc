/*
 * Runs ssh as a child process and speaks SFTP over its standard input and output. Send only queues
 * a packet and the handler for its reply; bytes move in RunUntil, which takes the replies at hand,
 * tests its condition and otherwise waits in Pump. Replies find their handlers by request id. The
 * constructor settles the version before any request, and a child that goes away surfaces as an
 * ESftpConnectionError from ChildEnded.
 */
#include "sftp/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/fd_io.h"

extern char** environ;

namespace {

// Only the last bytes of the child's standard error are kept, enough to look for a known cause
// without growing through a long session.
constexpr std::size_t kErrorTailSize = 4096;

// With blocking descriptors a large write could wait for a child that is itself waiting for its
// output to be read, and neither would move on.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

Pipe MakePipe() {
  int fds[2];
  // Close-on-exec keeps the parent's ends out of the child. If the child held the writing end of
  // its own input, closing ours would not end that input.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw ESftpConnectionError(Bytes("cannot make a pipe: ") + std::strerror(errno));
  }
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// The child's input: a socket pair rather than a pipe, so that writing to a child that
// has ended fails with EPIPE (send with MSG_NOSIGNAL) instead of raising SIGPIPE,
// whatever the program does with that signal. read is the child's end.
Pipe MakeInputChannel() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    throw ESftpConnectionError(Bytes("cannot make a socket pair: ") + std::strerror(errno));
  }
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// The child's words that tell what went wrong, first match wins.
struct KnownEnd {
  const char* words;
  const char* meaning;
};
// Order matters: ssh prints the warning of a changed host key together with "Host key verification
// failed", so the more telling words come first.
constexpr KnownEnd kKnownEnds[] = {
    {"REMOTE HOST IDENTIFICATION HAS CHANGED", "the server's host key has changed"},
    {"Host key verification failed", "the server's host key is not known or not trusted "
                                     "(known_hosts)"},
    {"Permission denied", "the login was refused"},
    {"Too many authentication failures", "the login was refused"},
    {"Could not resolve hostname", "the host name cannot be resolved"},
    {"Connection refused", "the connection was refused"},
    {"Connection timed out", "the connection timed out"},
    {"No route to host", "there is no route to the host"},
    {"subsystem request failed", "the server offers no SFTP"},
};

}  // namespace

// For example, a tail holding "Permission denied" and an exit status of 255 before the session
// give "ssh ended before the SFTP session started: the login was refused (exit status 255)".
Bytes DescribeSshEnd(const Bytes& errorTail, int waitStatus, bool sessionStarted) {
  Bytes what = sessionStarted ? "ssh ended during the SFTP session"
                              : "ssh ended before the SFTP session started";
  for (const KnownEnd& end : kKnownEnds) {
    if (errorTail.find(end.words) != Bytes::npos) {
      what += Bytes(": ") + end.meaning;
      break;
    }
  }
  if (WIFEXITED(waitStatus)) {
    what += " (exit status " + std::to_string(WEXITSTATUS(waitStatus)) + ")";
  } else if (WIFSIGNALED(waitStatus)) {
    what += " (killed by signal " + std::to_string(WTERMSIG(waitStatus)) + ")";
  }
  return what;
}

SftpConnection::SftpConnection(const std::vector<std::string>& command, int errorFd)
    : errorFd_(errorFd) {
  if (command.empty()) throw ESftpConnectionError("no ssh command");
  Pipe input = MakeInputChannel();
  Pipe output = MakePipe();
  Pipe errors = MakePipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not inherit close-on-exec, so the child keeps just these three.
  posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors.write.get(), STDERR_FILENO);
  std::vector<char*> argv;
  // The pointers reach into command's strings, which must outlive the spawn. posix_spawnp does not
  // write to them, despite the type.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // Returns the error number itself and does not set errno, hence strerror(error) below.
  const int error = posix_spawnp(&child_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    child_ = -1;
    throw ESftpConnectionError("cannot run " + command[0] + ": " + std::strerror(error));
  }
  // The child's ends are the child's alone: its end of output is seen only once
  // every copy is closed.
  input.read.Close();
  output.write.Close();
  errors.write.Close();
  toChild_ = std::move(input.write);
  fromChild_ = std::move(output.read);
  childErrors_ = std::move(errors.read);
  SetNonBlocking(toChild_.get());
  SetNonBlocking(fromChild_.get());
  SetNonBlocking(childErrors_.get());

  try {
    // INIT carries no request id, so it cannot go through Send; its answer lands in version_
    // instead of a handler.
    output_ = SftpInitPacket();
    RunUntil([this] { return version_.has_value(); });
    const std::uint32_t version = ReadSftpVersion(*version_);
    if (version < kSftpVersion) {
      throw ESftpProtocolError("SFTP server speaks version " + std::to_string(version) +
                               ", version 3 is needed");
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the child must be ended here.
    Stop();
    throw;
  }
  // From here on TakeReplies hands packets to handlers, and a failure is told as one during the
  // session.
  started_ = true;
}

SftpConnection::~SftpConnection() { Stop(); }

// Closing the child's input asks it to end, so this comes before the wait. After ChildEnded the
// child is already reaped and WaitForChild returns at once.
void SftpConnection::Stop() {
  toChild_.Close();
  fromChild_.Close();
  childErrors_.Close();
  WaitForChild();
}

// The child's wait status; a child that does not end within two seconds of being
// asked to (its input closed) is terminated.
int SftpConnection::WaitForChild() {
  int status = 0;
  if (child_ < 0) return status;
  using namespace std::chrono_literals;
  // 200 tries 10 ms apart make the two seconds.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child_, &status, WNOHANG) == child_) {
      child_ = -1;
      return status;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(child_, SIGTERM);
  // The child must be waited for even after the signal, or it would stay behind as a zombie.
  RetryOnInterrupt([&] { return waitpid(child_, &status, 0); });
  child_ = -1;
  return status;
}

// Nothing is written yet: make builds the packet around the new id, and the handler runs later,
// inside RunUntil.
void SftpConnection::Send(const std::function<Bytes(std::uint32_t)>& make, ReplyHandler handler) {
  const std::uint32_t id = nextId_++;
  output_ += make(id);
  handlers_.emplace(id, std::move(handler));
}

void SftpConnection::RunUntil(const std::function<bool()>& done) {
  for (;;) {
    // Must come before Pump: input_ may already hold whole replies from an earlier read, and poll
    // would then wait for bytes that need not come.
    TakeReplies();
    if (done()) return;
    Pump();
  }
}

// One wait: writes what the child takes, reads what it sends.
void SftpConnection::Pump() {
  // poll ignores a descriptor of -1. With nothing to send, toChild_ is left out, since it is
  // nearly always writable and would make poll return at once, again and again.
  pollfd fds[3] = {{fromChild_.get(), POLLIN, 0},
                   {childErrors_.get(), POLLIN, 0},
                   {output_.empty() ? -1 : toChild_.get(), POLLOUT, 0}};
  if (RetryOnInterrupt([&] { return poll(fds, 3, -1); }) < 0) {
    throw ESftpConnectionError(Bytes("poll failed: ") + std::strerror(errno));
  }
  // Standard error is read first, so that errorTail_ holds the child's last words if a step below
  // finds it gone.
  if (fds[1].revents != 0) ReadFrom(childErrors_.get());
  if (fds[2].revents & POLLOUT) {
    const ssize_t written =
        RetryOnInterrupt([&] {
          return send(toChild_.get(), output_.data(), output_.size(), MSG_NOSIGNAL);
        });
    // A write may be partial: of 100000 bytes with 60000 taken, 40000 stay queued for the next
    // round.
    if (written > 0) output_.erase(0, static_cast<std::size_t>(written));
    if (written < 0 && errno != EAGAIN) ChildEnded();
  } else if (fds[2].revents != 0) {
    ChildEnded();
  }
  // Any event counts, a hangup too: the read then returns 0 and leads to ChildEnded.
  if (fds[0].revents != 0) ReadFrom(fromChild_.get());
}

void SftpConnection::ReadFrom(int fd) {
  char buffer[65536];
  const ssize_t size = RetryOnInterrupt([&] { return read(fd, buffer, sizeof buffer); });
  if (size < 0 && errno == EAGAIN) return;
  if (fd == childErrors_.get()) {
    if (size <= 0) {
      childErrors_ = FileDescriptor();  // poll passes over -1 from now on
      return;
    }
    const std::string_view words(buffer, static_cast<std::size_t>(size));
    (void)WriteAll(errorFd_, words);
    errorTail_.append(words);
    // With 4000 bytes kept and 1000 new ones, the oldest 904 are dropped.
    if (errorTail_.size() > kErrorTailSize) errorTail_.erase(0, errorTail_.size() - kErrorTailSize);
    return;
  }
  // ChildEnded always throws, so the append below sees a positive size only.
  if (size <= 0) ChildEnded();
  input_.append(buffer, static_cast<std::size_t>(size));
}

void SftpConnection::TakeReplies() {
  // Before the session starts only VERSION is taken; what follows waits for its
  // requests.
  while (started_ || !version_) {
    // An incomplete packet gives nothing, and its bytes wait in input_ for the next read.
    std::optional<SftpPacket> packet = TakeSftpPacket(input_);
    if (!packet) return;
    if (!started_) {
      if (packet->type != kSftpVersionPacket) {
        throw ESftpProtocolError("SFTP server answered INIT with a packet of type " +
                                 std::to_string(packet->type) + ", not VERSION");
      }
      version_ = std::move(packet);
      continue;
    }
    const std::uint32_t id = SftpReplyId(*packet);
    auto handler = handlers_.find(id);
    if (handler == handlers_.end()) {
      throw ESftpProtocolError("SFTP server answered request " + std::to_string(id) +
                               ", which waits for no answer");
    }
    // Taken out and erased before it runs, because a handler may call Send, which changes
    // handlers_. A second answer to the same id is then refused.
    const ReplyHandler handle = std::move(handler->second);
    handlers_.erase(handler);
    handle(*packet);
  }
}

// The child closed its output: what it still says on standard error is passed on,
// then it is waited for and the failure tells what happened.
void SftpConnection::ChildEnded() {
  while (childErrors_.get() >= 0) {
    pollfd fd = {childErrors_.get(), POLLIN, 0};
    // Stops after two seconds of silence, as another process may still hold the child's standard
    // error open. Otherwise the loop ends when ReadFrom meets the end and sets the descriptor to
    // -1.
    if (RetryOnInterrupt([&] { return poll(&fd, 1, 2000); }) <= 0) break;
    ReadFrom(childErrors_.get());
  }
  toChild_.Close();
  fromChild_.Close();
  throw ESftpConnectionError(DescribeSshEnd(errorTail_, WaitForChild(), started_));
}
