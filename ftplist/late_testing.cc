/*
 * Runs listing formats over sample lines and reports mismatches to GoogleTest. FormatNamed finds a
 * format in the chain, and ReadAs reduces its reader's items to pairs that ExpectLines can
 * compare. FirstAcceptingFrom walks the chain itself, so its answer depends on the chain's order.
 */
#include "ftplist/late_testing.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Indexed by the numeric value of TIdDirItemType, so the order must follow that enum.
const std::string_view kKindNames[] = {"directory", "file", "link", "link-to-dir",
                                       "block",     "char", "fifo", "socket"};

}  // namespace

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << '{' << ::testing::PrintToString(entry.name) << ", "
       << kKindNames[static_cast<int>(entry.kind)] << '}';
}

const ListingFormat& FormatNamed(std::string_view id) {
  for (const ListingFormat& format : ListingFormats()) {
    if (format.id == id) return format;
  }
  // ADD_FAILURE only records the failure; the throw is needed because there is no format to return
  // a reference to.
  ADD_FAILURE() << "no format " << id;
  throw std::logic_error("no such format");
}

bool Accepts(std::string_view id, const Listing& lines, std::string_view system) {
  return FormatNamed(id).accepts(ListingInput{lines, system, true});
}

Entries ReadAs(std::string_view id, const Listing& lines, std::string_view system) {
  Entries entries;
  for (const TIdFTPListItem& item : FormatNamed(id).read(ListingInput{lines, system, true}).items) {
    entries.push_back({item.FileName, item.ItemType});
  }
  return entries;
}

void ExpectLines(std::string_view id, const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    const Listing lines = {c.line};
    EXPECT_EQ(ReadAs(id, lines), c.entries) << id << ": \"" << c.line << '"';
    if (!c.entries.empty()) {
      EXPECT_EQ(FormatNamed(id).read(ListingInput{lines, kAnySystem, true}).unread,
                ListingReading::kReadWhole)
          << id << ": \"" << c.line << '"';
    }
  }
}

std::string FirstAcceptingFrom(std::string_view firstId, const Listing& lines,
                               std::string_view system) {
  bool asked = false;
  for (const ListingFormat& format : ListingFormats()) {
    // Stays true from firstId on; an identifier that is not in the chain therefore gives "", just
    // like lines that no format accepts.
    asked = asked || format.id == firstId;
    if (asked && format.accepts(ListingInput{lines, system, true})) return std::string(format.id);
  }
  return "";
}
