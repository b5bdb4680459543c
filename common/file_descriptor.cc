#include "common/file_descriptor.h"

#include <unistd.h>

FileDescriptor::~FileDescriptor() {
  const int saved = errno;  // a failure being reported may still need it
  Close();
  errno = saved;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int FileDescriptor::Close() noexcept {
  if (fd_ < 0) return 0;
  // Never retried: Linux frees the descriptor even when close reports EINTR.
  const int result = close(release());
  return result == 0 ? 0 : errno;
}

DirectoryListing::~DirectoryListing() {
  if (dir_ == nullptr) return;
  const int saved = errno;
  closedir(dir_);
  errno = saved;
}
