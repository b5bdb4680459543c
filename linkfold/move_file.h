// Moving a file to a new name without ever replacing what is there.
#pragma once

#include "common/bytes.h"

// Renames from to to; fails (returns false, errno set) when to exists already, as
// well as for every reason rename(2) fails. Where the file system cannot rename
// without replacing, the file is linked under the new name and then unlinked.
bool MoveFileNoReplace(const Bytes& from, const Bytes& to);
