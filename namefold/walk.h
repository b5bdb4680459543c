// The remote tree walk: every entry that is not a directory and whose name holds a
// capital A-Z is renamed to its lower-case name, directory by directory.
#pragma once

#include "common/bytes.h"
#include "ftp/idftp.h"
#include "namefold/console.h"

// Walks the directory path on the server, then every subdirectory below it as
// path + "/" + name, and writes "Entering...", "Exiting....", "Changing file name:",
// "Skipping file name:" and "Current Dir" lines. Directories keep their names and
// symbolic links are not followed. A rename that would land on a name already in the
// directory (listed there, or taken by an earlier rename) is skipped. Below the root
// the walk ends with CDUP, leaving the parent current. Any failure passes through.
void WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path);
