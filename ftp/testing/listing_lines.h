// Lines of a Unix "ls -l" listing for the scripted server to serve, each ended by CR LF.
#pragma once

#include "common/bytes.h"

namespace ftptest {

// An entry called name whose type is kind, the first letter of its mode: '-' a file,
// 'd' a folder, 'l' a link, 'p', 's', 'c', 'b' the special files.
inline Bytes ListingLine(char kind, const Bytes& name) {
  return Bytes(1, kind) + "rw-r--r--    1 0        0            4096 Jan 02  2024 " + name + "\r\n";
}
inline Bytes FileLine(const Bytes& name) { return ListingLine('-', name); }
inline Bytes DirLine(const Bytes& name) { return ListingLine('d', name); }

}  // namespace ftptest
