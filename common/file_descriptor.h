// Ownership of an open file descriptor and of an open directory listing, and the
// system calls a signal can interrupt.
#pragma once

#include <dirent.h>

#include <cerrno>

// Owns an open file descriptor (or none, -1) and closes it when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;

  int get() const noexcept { return fd_; }
  // Gives the descriptor up without closing it.
  int release() noexcept;
  // Closes it now: 0, or the errno of a failed close (the descriptor is gone either
  // way). A write the system has held back can fail only here.
  int Close() noexcept;

 private:
  int fd_;
};

// Owns an open directory listing (opendir(3)), or none, and closes it when it goes.
class DirectoryListing {
 public:
  // Opens path's listing; when it cannot, holds none with errno set.
  explicit DirectoryListing(const char* path) noexcept : dir_(opendir(path)) {}
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  explicit operator bool() const noexcept { return dir_ != nullptr; }
  DIR* get() const noexcept { return dir_; }

 private:
  DIR* dir_;
};

// Calls call() again for as long as it fails with -1 and errno EINTR (a signal came
// first); returns what the last call returned, errno as it left it.
template <typename Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}
