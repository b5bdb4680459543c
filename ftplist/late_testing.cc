#include "ftplist/late_testing.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const std::string_view kKindNames[] = {"directory", "file", "link", "link-to-dir",
                                       "block",     "char", "fifo", "socket"};

}  // namespace

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << '{' << ::testing::PrintToString(entry.name) << ", "
       << kKindNames[static_cast<int>(entry.kind)] << '}';
}

const ListingFormat& LateFormat(std::string_view id) {
  for (const ListingFormat& format : LateFormats()) {
    if (format.id == id) return format;
  }
  ADD_FAILURE() << "no late format " << id;
  throw std::logic_error("no such format");
}

bool Accepts(std::string_view id, const Listing& lines, std::string_view system) {
  return LateFormat(id).accepts(ListingInput{lines, system, true});
}

Entries ReadAs(std::string_view id, const Listing& lines, std::string_view system) {
  Entries entries;
  for (const TIdFTPListItem& item : LateFormat(id).read(ListingInput{lines, system, true}).items) {
    entries.push_back({item.FileName, item.ItemType});
  }
  return entries;
}

void ExpectLines(std::string_view id, const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    const Listing lines = {c.line};
    EXPECT_EQ(ReadAs(id, lines), c.entries) << id << ": \"" << c.line << '"';
    if (!c.entries.empty()) {
      EXPECT_EQ(LateFormat(id).read(ListingInput{lines, kAnySystem, true}).unread,
                ListingReading::kReadWhole)
          << id << ": \"" << c.line << '"';
    }
  }
}

std::string FirstLateAccepting(const Listing& lines, std::string_view system) {
  for (const ListingFormat& format : LateFormats()) {
    if (format.accepts(ListingInput{lines, system, true})) return std::string(format.id);
  }
  return "";
}
