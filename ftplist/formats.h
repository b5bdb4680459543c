// What a listing format offers the recogniser chain. Each family of formats lives in
// its own source file; the chain asks them in its fixed order by identifier.
#pragma once

#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "ftplist/list_item.h"

struct ListingInput {
  const std::vector<Bytes>& lines;  // without line ends
  std::string_view system;          // the server's system description
  bool detailed;                    // taken with details (LIST), not names only
};

struct ListingFormat {
  std::string_view id;                            // the chain's identifier
  bool (*accepts)(const ListingInput& listing);   // does this format claim the listing?
  TIdFTPListItems (*read)(const ListingInput& listing);  // its entries, in line order
};

// The formats of the first 22 identifiers of the chain, and of the last 23.
const std::vector<ListingFormat>& EarlyFormats();
const std::vector<ListingFormat>& LateFormats();
