/*
 * Translates errno values through one switch, where related failures share a number, and supplies
 * their text.
 */
#include "common/system_error.h"

#include <cerrno>
#include <cstring>

int SystemErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case ENAMETOOLONG: return 206;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 112;
    case EEXIST: return 183;
    case EHOSTDOWN: return 10064;
    default: return kUnmappedErrno | err;
  }
}

// Takes the errno itself, not the mapped number; a later strerror call may overwrite the text.
const char* SystemErrorText(int err) { return strerror(err); }
