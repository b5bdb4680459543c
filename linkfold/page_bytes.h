// A page's bytes read for the runs without a window: raw, as they stand on disk, and
// without marking the file as read.
#pragma once

#include <cstddef>

#include "common/bytes.h"
#include "linkfold/codepage.h"

// All bytes of the regular file at path (an absolute path), read with O_NOATIME where
// this process may (the file's owner, or root), so that even its access time stays.
// Throws EFOpenError ("Cannot open file "<path>". <reason>") when it cannot be opened
// or read or is no regular file, EOutOfResources ("Text exceeds memo capacity") when
// it holds more than limit bytes: the failures of TMemo::LoadFromFile.
Bytes ReadPageBytes(const Bytes& path, std::size_t limit);

// True iff something of that name is there (a link to nothing included).
bool NameTaken(const Bytes& path);
