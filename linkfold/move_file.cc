/*
 * Renames in one step that refuses an existing target, and falls back to link and unlink where
 * that is not supported.
 */
#include "linkfold/move_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.h"

bool MoveFileNoReplace(const Bytes& from, const Bytes& to) {
  int result = RetryOnInterrupt(
      [&] { return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); });
  if (result == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // No-replace rename unsupported here: link(2) never replaces either.
  if (RetryOnInterrupt([&] { return link(from.c_str(), to.c_str()); }) != 0) return false;
  if (RetryOnInterrupt([&] { return unlink(from.c_str()); }) != 0) {
    // Undoing the link may change errno, and the caller needs the reason the first unlink failed.
    const int err = errno;
    unlink(to.c_str());
    errno = err;
    return false;
  }
  return true;
}
