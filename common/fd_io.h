// Whole reads and writes on a file descriptor, interrupted calls retried. Each gives
// 0 when done, else the errno of the failure, for the caller to report in its terms.
#pragma once

#include <functional>
#include <string_view>

#include "common/bytes.h"

// Writes all of bytes, however many calls it takes. A write that takes no byte
// fails with EIO.
[[nodiscard]] int WriteAll(int fd, std::string_view bytes);

// Appends every byte up to the end of the input to bytes.
[[nodiscard]] int ReadAll(int fd, Bytes& bytes);

// How ReadLine stopped.
enum class LineEnd { kLineFeed, kEndOfInput, kStopped };

// Reads one line, a byte a call so that nothing after it is taken from fd, handing
// each byte before the LF to take, which returns false to stop there (that byte is
// used up). A descriptor left non-blocking is waited for. end tells how it stopped.
[[nodiscard]] int ReadLine(int fd, const std::function<bool(char)>& take, LineEnd& end);
