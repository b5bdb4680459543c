// Test helpers for the later listing formats: run one format by its identifier and
// compare what it reads as (name, kind) pairs.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "ftplist/formats.h"

struct Entry {
  Bytes name;
  TIdDirItemType kind;
  bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& entry, std::ostream* out);

using Listing = std::vector<Bytes>;
using Entries = std::vector<Entry>;

constexpr TIdDirItemType kDir = TIdDirItemType::ditDirectory;
constexpr TIdDirItemType kFile = TIdDirItemType::ditFile;
constexpr TIdDirItemType kLink = TIdDirItemType::ditSymbolicLink;
constexpr TIdDirItemType kLinkDir = TIdDirItemType::ditSymbolicLinkDir;

inline constexpr std::string_view kAnySystem = "UNIX Type: L8";

// The format after CONNECT:Enterprise's batch lists in the chain, from which on the
// formats of these tests are asked.
inline constexpr std::string_view kMailboxRootId = "CONNECT:Enterprise for UNIX ROOT";

// The format with this identifier; fails the test when there is none.
const ListingFormat& FormatNamed(std::string_view id);

bool Accepts(std::string_view id, const Listing& lines, std::string_view system = kAnySystem);

// What the format's reader makes of the lines, whether or not it would accept them.
Entries ReadAs(std::string_view id, const Listing& lines, std::string_view system = kAnySystem);

// One line read alone as a listing of some format, and the entries it gives (none
// when the line is no entry).
struct LineCase {
  Bytes line;
  Entries entries;
};

// Reads each case's line alone with format `id`, whether or not it would accept it;
// a line that gives entries must be read whole.
void ExpectLines(std::string_view id, const std::vector<LineCase>& cases);

// The identifier of the first format that accepts, in chain order from the format
// `firstId` on; "" if none.
std::string FirstAcceptingFrom(std::string_view firstId, const Listing& lines,
                               std::string_view system = kAnySystem);
