/*
 * Reads a regular file whole into memory under a size limit. ReadPageBytes opens the path, lets a
 * Descriptor close it on every way out, checks type and size on the open file, and then reads it
 * in chunks. Failures leave as exceptions, those of opening and reading worded by ThrowOpenError.
 */
#include "linkfold/page_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/system_error.h"
#include "linkfold/memo.h"

namespace {

[[noreturn]] void ThrowOpenError(const Bytes& path, Bytes reason) {
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
  throw EFOpenError("Cannot open file \"" + path + "\". " + reason);
}

int OpenWithoutAccessTime(const Bytes& path) {
  // Non-blocking only for the open itself: a FIFO without a writer cannot hang.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd;
  do fd = open(path.c_str(), flags | O_NOATIME);
  while (fd < 0 && errno == EINTR);
  // EPERM is the answer to O_NOATIME on another owner's file; other errors would come back without
  // the flag too.
  if (fd >= 0 || errno != EPERM) return fd;
  do fd = open(path.c_str(), flags);  // not ours to keep the access time of
  while (fd < 0 && errno == EINTR);
  return fd;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { if (fd_ >= 0) close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Bytes ReadPageBytes(const Bytes& path, std::size_t limit) {
  Descriptor file(OpenWithoutAccessTime(path));
  if (file.get() < 0) ThrowOpenError(path, SystemErrorText(errno));
  struct stat info {};
  // Asked of the descriptor, not the path, so the file checked is the file read.
  if (fstat(file.get(), &info) != 0) ThrowOpenError(path, SystemErrorText(errno));
  if (S_ISDIR(info.st_mode)) ThrowOpenError(path, SystemErrorText(EISDIR));
  if (!S_ISREG(info.st_mode)) ThrowOpenError(path, "Not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    throw EOutOfResources("Text exceeds memo capacity");
  }
  fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowOpenError(path, SystemErrorText(errno));
    if (n == 0) break;
    // Checked before the append, so bytes never grows past limit.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      throw EOutOfResources("Text exceeds memo capacity");  // it grew meanwhile
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool NameTaken(const Bytes& path) {
  struct stat info {};
  // Any error but ENOENT counts as taken: a name that cannot be looked up is not reported free.
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}
