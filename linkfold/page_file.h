// A page's file read and written as bytes, exactly as they stand on disk, with the
// failures the window's file operations report.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/bytes.h"
#include "common/exception.h"

// "Cannot open file "<path>". <system text>"
DECLARE_EXCEPTION_CLASS(EFOpenError, Exception);
// "Cannot create file "<full path>". <system text>"
DECLARE_EXCEPTION_CLASS(EFCreateError, Exception);
// "Stream write error"
DECLARE_EXCEPTION_CLASS(EWriteError, Exception);
// "Text exceeds memo capacity"
DECLARE_EXCEPTION_CLASS(EOutOfResources, Exception);

// Throws EOutOfResources: more text than a page or a text view may hold.
[[noreturn]] void ThrowTextTooLarge();

// The most bytes a page may hold: 0x7FFFFFFE, the largest limit a 32-bit text view
// can be given.
inline constexpr std::size_t kPageLimit = 0x7FFFFFFE;

// All bytes of the regular file at path, as the window loads a page. Throws
// EFOpenError naming the file by its FullPath when it cannot be opened or read or is
// no regular file (a device or FIFO could give bytes without end or none ever), and
// EOutOfResources ("Text exceeds memo capacity") when it holds more than limit bytes
// (known from its size before it is read, or found while reading a file that grew).
Bytes LoadPageFile(const Bytes& path, std::size_t limit);

// The same read for the runs without a window, which leave no trace: with O_NOATIME
// where this process may (the file's owner, or root), so that even the access time
// stays, and a failure names the file by path as given.
Bytes ReadPageBytes(const Bytes& path, std::size_t limit);

// Creates (or empties) the file and writes bytes exactly, nothing added. Throws
// EFCreateError when it cannot be created, EWriteError when the write falls short.
void SavePageFile(const Bytes& path, std::string_view bytes);

// Writes bytes to path created as a new regular file: never through a link, never over
// an existing file (EFCreateError then). When like is a regular file (not followed if
// a link), the new file gets its permission bits, and its owner and group where this
// process may set them. Throws EWriteError when the write falls short, having removed
// the new file.
void SaveNewPageFile(const Bytes& path, const Bytes& like, std::string_view bytes);

// True iff something of that name is there (a link to nothing included).
bool NameTaken(const Bytes& path);
