// What a listing format offers the recogniser chain. Each family of formats lives in
// its own source file; the chain asks them in its fixed order.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "ftplist/list_item.h"

struct ListingInput {
  std::span<const Bytes> lines;  // without line ends (the chain skips leading blank ones)
  std::string_view system;       // the server's system description
  bool detailed;                 // taken with details (LIST), not names only
  // The same lines when the caller gives them up, else empty: a reader may then move
  // a line that becomes an entry's raw line out of here (see TakeRawLine).
  std::span<Bytes> givenUpLines = {};
};

// What a format's reader made of a listing.
struct ListingReading {
  static constexpr std::size_t kReadWhole = static_cast<std::size_t>(-1);

  TIdFTPListItems items;  // the entries, in line order
  // The index among the listing's lines of the first line that was not read: it gave
  // no entry and is none of the blank, heading, footer or summary lines the format
  // knows, or the reader stopped before it. kReadWhole when there is none.
  std::size_t unread = kReadWhole;

  void MarkUnread(std::size_t index) {
    if (index < unread) unread = index;
  }
};

struct ListingFormat {
  std::string_view id;                                  // the chain's identifier
  bool (*accepts)(const ListingInput& listing);         // does this format claim the listing?
  ListingReading (*read)(const ListingInput& listing);  // its entries, and where reading failed
};

// Every format, in the order in which the chain asks them.
const std::vector<ListingFormat>& ListingFormats();
