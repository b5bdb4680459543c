// From listing text to entries: the recogniser chain. The recognisers are asked in
// a fixed order whether they accept a listing; the first that accepts decides the
// format for the whole listing and its reader turns the lines into entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "ftplist/list_item.h"

struct ParsedListing {
  std::string format;  // the accepting recogniser's identifier; empty when none accepted
  TIdFTPListItems items;
  // 0 when the listing was read whole: every line gave an entry or is a known header,
  // footer, summary or blank line. Otherwise the 1-based number, among the lines given,
  // of the first line that was not (a renaming walk must then rename nothing there).
  std::size_t unreadLine = 0;
};

// The identifiers of the chain, in the order in which they are asked.
const std::vector<std::string>& ListingFormatIds();

// lines: the listing's lines without their line ends. systemDescription: the first
// text line of the SYST reply, or "Unknown". detailed: the listing was taken with
// details (LIST) rather than names only (NLST). No recogniser accepting, or no
// lines, gives no entries.
ParsedListing ParseListing(const std::vector<Bytes>& lines,
                           std::string_view systemDescription, bool detailed = true);

// The same, the lines given up: a line that becomes an entry's raw line is moved
// there rather than copied, so a huge listing is not held twice. What the lines
// hold afterwards is unspecified.
ParsedListing ParseListing(std::vector<Bytes>&& lines, std::string_view systemDescription,
                           bool detailed = true);
