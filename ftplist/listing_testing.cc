/*
 * Reduces parsed listings to plain name-and-kind entries and checks them, either through the whole
 * format chain or through one format picked by its identifier. The chain check parses each line as
 * a listing of its own. The single-format helpers look the format up first, then call its accept
 * test or its reader directly, so a reader can be tried on lines its own format would refuse.
 */
#include "ftplist/listing_testing.h"

#include <stdexcept>

namespace {

// PrintTo indexes this by the numeric value of the kind, so the names must stand in the order of
// the enumerators.
const std::string_view kKindNames[] = {"directory", "file", "link", "link-to-dir",
                                       "block",     "char", "fifo", "socket"};

}  // namespace

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << '{' << ::testing::PrintToString(entry.name) << ", "
       << kKindNames[static_cast<int>(entry.kind)] << '}';
}

Entries EntriesOf(const TIdFTPListItems& items) {
  Entries entries;
  for (const TIdFTPListItem& item : items) entries.push_back({item.FileName, item.ItemType});
  return entries;
}

void ExpectChainReads(std::string_view format, const std::vector<ChainLineCase>& cases,
                      std::string_view system) {
  for (const ChainLineCase& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedListing parsed = ParseListing({c.line}, system);
    EXPECT_EQ(parsed.format, format);
    Entries expected;
    if (c.name != nullptr) expected.push_back({c.name, c.kind});
    EXPECT_EQ(EntriesOf(parsed.items), expected);
    // A case without a name expects no entry and leaves unreadLine unchecked.
    if (c.name != nullptr) {
      EXPECT_EQ(parsed.unreadLine, 0u);
    }
  }
}

std::string FirstAcceptingFrom(std::string_view firstId, const Listing& lines,
                               std::string_view system) {
  bool asked = false;
  for (const ListingFormat& format : ListingFormats()) {
    // Stays true once firstId has been met; an identifier that is not in the chain therefore ends
    // in "".
    asked = asked || format.id == firstId;
    if (asked && format.accepts(ListingInput{lines, system, true})) return std::string(format.id);
  }
  return "";
}

const ListingFormat& FormatNamed(std::string_view id) {
  for (const ListingFormat& format : ListingFormats()) {
    if (format.id == id) return format;
  }
  ADD_FAILURE() << "no format " << id;
  // ADD_FAILURE records the failure but does not leave the function, and there is no format to
  // return a reference to.
  throw std::logic_error("no such format");
}

bool Accepts(std::string_view id, const Listing& lines, std::string_view system) {
  return FormatNamed(id).accepts(ListingInput{lines, system, true});
}

Entries ReadAs(std::string_view id, const Listing& lines, std::string_view system) {
  return EntriesOf(FormatNamed(id).read(ListingInput{lines, system, true}).items);
}

void ExpectReaderReads(std::string_view id, const std::vector<ReaderLineCase>& cases) {
  for (const ReaderLineCase& c : cases) {
    const Listing lines = {c.line};
    EXPECT_EQ(ReadAs(id, lines), c.entries) << id << ": \"" << c.line << '"';
    if (!c.entries.empty()) {
      EXPECT_EQ(FormatNamed(id).read(ListingInput{lines, kAnySystem, true}).unread,
                ListingReading::kReadWhole)
          << id << ": \"" << c.line << '"';
    }
  }
}
