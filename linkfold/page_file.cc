#include "linkfold/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/fd_io.h"
#include "common/file_descriptor.h"
#include "common/path.h"
#include "common/system_error.h"

namespace {

// Who reads: the window marks a page as read and names it by its full path in a
// failure; the runs without a window keep its access time and name it as given.
enum class Reader { kWindow, kQuiet };

[[noreturn]] void ThrowCannotOpen(const Bytes& path, Reader reader, std::string_view reason) {
  const Bytes shown = reader == Reader::kWindow ? FullPath(path) : path;
  throw EFOpenError("Cannot open file \"" + shown + "\". " + Bytes(reason));
}

[[noreturn]] void ThrowCannotCreate(const Bytes& path, int err) {
  throw EFCreateError("Cannot create file \"" + FullPath(path) + "\". " + SystemErrorText(err));
}

[[noreturn]] void ThrowWriteError() { throw EWriteError("Stream write error"); }

// Opens a page for reading. Non-blocking only for the open itself, so that a FIFO
// without a writer cannot hang the run.
int OpenForReading(const Bytes& path, Reader reader) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (reader == Reader::kQuiet) {
    const int fd = RetryOnInterrupt([&] { return open(path.c_str(), flags | O_NOATIME); });
    if (fd >= 0 || errno != EPERM) return fd;
    // Not ours to keep the access time of: opened as usual.
  }
  return RetryOnInterrupt([&] { return open(path.c_str(), flags); });
}

Bytes ReadRegularFile(const Bytes& path, std::size_t limit, Reader reader) {
  FileDescriptor file(OpenForReading(path, reader));
  if (file.get() < 0) ThrowCannotOpen(path, reader, SystemErrorText(errno));
  struct stat info {};
  if (fstat(file.get(), &info) != 0) ThrowCannotOpen(path, reader, SystemErrorText(errno));
  if (S_ISDIR(info.st_mode)) ThrowCannotOpen(path, reader, SystemErrorText(EISDIR));
  if (!S_ISREG(info.st_mode)) ThrowCannotOpen(path, reader, "Not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > limit) ThrowTextTooLarge();
  fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);

  // One byte more than the size tells a file that grew meanwhile.
  Bytes bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > limit) ThrowTextTooLarge();
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    const ssize_t n = RetryOnInterrupt(
        [&] { return read(file.get(), bytes.data() + used, bytes.size() - used); });
    if (n < 0) ThrowCannotOpen(path, reader, SystemErrorText(errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

// Gives the open file model's owner and group where this process may (both, else
// the group alone, else neither), then model's permission bits (set-user-ID,
// set-group-ID and sticky are never copied).
void TakeOwnerAndMode(int fd, const struct stat& model) {
  if (fchown(fd, model.st_uid, model.st_gid) != 0) {
    const int ignored = fchown(fd, static_cast<uid_t>(-1), model.st_gid);
    (void)ignored;
  }
  const int ignored = fchmod(fd, model.st_mode & 0777);
  (void)ignored;
}

// Writes bytes to the open file and closes it; throws EWriteError when it falls short.
void WriteAndClose(FileDescriptor& file, std::string_view bytes) {
  if (WriteAll(file.get(), bytes) != 0) ThrowWriteError();
  if (file.Close() != 0) ThrowWriteError();
}

}  // namespace

void ThrowTextTooLarge() { throw EOutOfResources("Text exceeds memo capacity"); }

Bytes LoadPageFile(const Bytes& path, std::size_t limit) {
  return ReadRegularFile(path, limit, Reader::kWindow);
}

Bytes ReadPageBytes(const Bytes& path, std::size_t limit) {
  return ReadRegularFile(path, limit, Reader::kQuiet);
}

void SavePageFile(const Bytes& path, std::string_view bytes) {
  FileDescriptor file(RetryOnInterrupt([&] {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  }));
  if (file.get() < 0) ThrowCannotCreate(path, errno);
  WriteAndClose(file, bytes);
}

void SaveNewPageFile(const Bytes& path, const Bytes& like, std::string_view bytes) {
  struct stat model {};
  const bool modelled = lstat(like.c_str(), &model) == 0 && S_ISREG(model.st_mode);
  FileDescriptor file(RetryOnInterrupt([&] {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                modelled ? 0600 : 0666);
  }));
  if (file.get() < 0) ThrowCannotCreate(path, errno);
  try {
    if (modelled) TakeOwnerAndMode(file.get(), model);
    WriteAndClose(file, bytes);
  } catch (...) {
    unlink(path.c_str());
    throw;
  }
}

bool NameTaken(const Bytes& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}
