// Paths taken apart and put together by name, without asking the file system.
#pragma once

#include <string_view>

#include "common/bytes.h"

// path made absolute against the current directory, with ".", ".." and repeated "/"
// resolved by name (links are not looked at); a final "/" stays; "" stays "".
Bytes FullPath(const Bytes& path);

// path with repeated "/" read as one and without a final "/" ("/" stays): the way a
// server path is shown, "/Img" for "//Img/".
Bytes OneSlash(std::string_view path);

// The part of path after its last "/"; all of it when it holds none.
std::string_view BaseName(std::string_view path);

// True for the names "." and "..", which a folder's listing may hold for itself and
// its parent.
inline bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }
