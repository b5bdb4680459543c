// Symbolic links below a site's folder, for the runs that write: whether a name is
// a link, whether what a link leads to lies inside the folder, and the lines a run
// reports: a find, and a page or folder passed over.
#pragma once

#include <string_view>

#include "common/bytes.h"

// True iff the last name of path is a symbolic link (not followed).
bool IsSymbolicLink(const Bytes& path);

// True, having moved backup back to page, when what was moved aside to backup is a
// symbolic link: the page became a link after it was found, and what was read
// through it must not be written anew as a page.
bool MovedBackALink(const Bytes& page, const Bytes& backup);

// path absolute, every link resolved; "" when it cannot be resolved.
Bytes RealPath(const Bytes& path);

// True iff realPath is realFolder or lies below it (both as RealPath gives them).
bool LiesInside(std::string_view realPath, std::string_view realFolder);

// A find is reported as this + the tag or link as found.
inline constexpr std::string_view kFindPrefix = "Find: ";

// "Passed over: PATH (why)", each CR and LF written as \r and \n so that the line
// stays one line.
Bytes PassedOverLine(const Bytes& path, std::string_view why);

// The reason of PassedOverLine for a page that is a link: "a symbolic link".
extern const std::string_view kSymbolicLinkReason;

// The reason for a link to a folder outside: "a link to TARGET, outside the folder".
Bytes OutsideLinkReason(const Bytes& target);
