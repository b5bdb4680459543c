/*
 * Loops over read and write until the whole job is done and passes a failure back as its errno.
 * Each system call goes through RetryOnInterrupt, so a signal does not end a loop. ReadLine also
 * waits for a non-blocking descriptor, by way of ReadWaiting; WriteAll and ReadAll return EAGAIN
 * there.
 */
#include "common/fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.h"

namespace {

// read(2) that waits rather than fail where fd is non-blocking and has nothing yet.
ssize_t ReadWaiting(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = RetryOnInterrupt([&] { return read(fd, buffer, size); });
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
    pollfd ready{fd, POLLIN, 0};
    // The wait has no time limit; a hang-up ends it too, and the next read then reports the end of
    // input.
    if (RetryOnInterrupt([&] { return poll(&ready, 1, -1); }) < 0) return -1;
  }
}

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = RetryOnInterrupt([&] { return write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return errno;
    // Going on here could loop for ever.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int ReadAll(int fd, Bytes& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = RetryOnInterrupt([&] { return read(fd, buffer, sizeof buffer); });
    if (n < 0) return errno;
    if (n == 0) return 0;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

int ReadLine(int fd, const std::function<bool(char)>& take, LineEnd& end) {
  for (;;) {
    char byte;
    const ssize_t n = ReadWaiting(fd, &byte, 1);
    if (n < 0) return errno;
    if (n == 0) {
      end = LineEnd::kEndOfInput;
      return 0;
    }
    if (byte == '\n') {
      end = LineEnd::kLineFeed;
      return 0;
    }
    if (!take(byte)) {
      end = LineEnd::kStopped;
      return 0;
    }
  }
}
