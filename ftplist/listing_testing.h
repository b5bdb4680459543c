// Test helpers for listing formats: entries reduced to the two fields the walk reads,
// and two checks of literal lines, one through the whole chain and one with a single
// format's reader alone.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "ftplist/formats.h"
#include "ftplist/list_item.h"
#include "ftplist/listing.h"

using Kind = TIdDirItemType;

struct Entry {
  Bytes name;
  Kind kind;
  bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& entry, std::ostream* out);

using Listing = std::vector<Bytes>;
using Entries = std::vector<Entry>;

constexpr Kind kDir = Kind::ditDirectory;
constexpr Kind kFile = Kind::ditFile;
constexpr Kind kLink = Kind::ditSymbolicLink;
constexpr Kind kLinkDir = Kind::ditSymbolicLinkDir;

inline constexpr std::string_view kAnySystem = "UNIX Type: L8";

// The format after CONNECT:Enterprise's batch lists in the chain; the tests of the
// families from there on ask the formats from it on.
inline constexpr std::string_view kMailboxRootId = "CONNECT:Enterprise for UNIX ROOT";

Entries EntriesOf(const TIdFTPListItems& items);

// ---- Through the whole chain ----

// One line alone as a listing: the chain gives it to a format, with one entry, or
// (name nullptr) with none.
struct ChainLineCase {
  const char* line;
  const char* name;
  Kind kind = kFile;
};

// Checks each line of `cases` as a listing of its own that the chain must give to
// `format`; a line that gives its entry is read whole.
void ExpectChainReads(std::string_view format, const std::vector<ChainLineCase>& cases,
                      std::string_view system = kAnySystem);

// The identifier of the first format that accepts, in chain order from the format
// `firstId` on; "" if none.
std::string FirstAcceptingFrom(std::string_view firstId, const Listing& lines,
                               std::string_view system = kAnySystem);

// ---- One format's reader alone ----

// The format with this identifier; fails the test when there is none.
const ListingFormat& FormatNamed(std::string_view id);

bool Accepts(std::string_view id, const Listing& lines, std::string_view system = kAnySystem);

// What the format's reader makes of the lines, whether or not it would accept them.
Entries ReadAs(std::string_view id, const Listing& lines, std::string_view system = kAnySystem);

// One line read alone by one format's reader, and the entries it gives (none when
// the line is no entry).
struct ReaderLineCase {
  Bytes line;
  Entries entries;
};

// Reads each case's line alone with format `id`, whether or not it would accept it;
// a line that gives entries must be read whole.
void ExpectReaderReads(std::string_view id, const std::vector<ReaderLineCase>& cases);
