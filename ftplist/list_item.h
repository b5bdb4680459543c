// One entry of a parsed directory listing, and the collection of them.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"

// An entry's kind, in this fixed order. An entry whose format says nothing of its
// kind is a file.
enum class TIdDirItemType : unsigned char {
  ditDirectory = 0,
  ditFile = 1,
  ditSymbolicLink = 2,
  ditSymbolicLinkDir = 3,
  ditBlockDev = 4,
  ditCharDev = 5,
  ditFIFO = 6,
  ditSocket = 7,
};

struct TIdFTPListItem {
  Bytes FileName;  // exactly the bytes the server knows the entry by
  TIdDirItemType ItemType = TIdDirItemType::ditFile;
  Bytes Data;          // the raw listing line
  std::int64_t Size = -1;  // -1 when the listing gives none
  Bytes ModifiedDate;  // the date and time as the listing wrote them, if any
};

using TIdFTPListItems = std::vector<TIdFTPListItem>;
