// The tools report system failures with the error numbers of the platform they were
// first written for; this maps a Linux errno onto that numbering in one place.
#pragma once

// Marks a system error number that stands for an errno without a counterpart in the
// tools' numbering: kUnmappedErrno | errno.
inline constexpr int kUnmappedErrno = 0x20000000;

// Maps errno values to system error numbers: ENOENT 2 (file not found), ENOTDIR 3 (path not found),
// ENAMETOOLONG 206 (name too long), EMFILE/ENFILE 4, EACCES/EPERM/EROFS 5,
// ENOSPC/EDQUOT/EFBIG 112 (disk full), EEXIST 183, EHOSTDOWN 10064 (host down). Any
// other errno gives kUnmappedErrno | errno, which never equals a mapped number, so it
// can never take a mapped number's text (EIO, 5, is not "File access denied").
int SystemErrorFromErrno(int err);

// A short English description of errno err (strerror's text), without a final ".".
const char* SystemErrorText(int err);
