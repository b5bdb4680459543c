// The tools report system failures with the error numbers of the platform they were
// first written for; this maps a Linux errno onto that numbering in one place.
#pragma once

// Maps errno values to system error numbers: ENOENT 2 (file not found), ENOTDIR 3 (path not found),
// ENAMETOOLONG 206 (name too long), EMFILE/ENFILE 4, EACCES/EPERM/EROFS 5,
// ENOSPC/EDQUOT/EFBIG 112 (disk full), EEXIST 183; any other errno is passed through
// unchanged.
int SystemErrorFromErrno(int err);

// A short English description of errno err (strerror's text), without a final ".".
const char* SystemErrorText(int err);
