// Test helpers for listing formats: an entry reduced to the two fields the walk reads,
// and a one-call parse of literal lines.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

#include "ftplist/list_item.h"
#include "ftplist/listing.h"

using Kind = TIdDirItemType;

struct Entry {
  Bytes name;
  Kind kind;
  bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << '"' << entry.name << "\" kind " << static_cast<int>(entry.kind);
}

inline std::vector<Entry> EntriesOf(const TIdFTPListItems& items) {
  std::vector<Entry> entries;
  for (const TIdFTPListItem& item : items) entries.push_back({item.FileName, item.ItemType});
  return entries;
}

// One line of a format's table: the line alone is a listing of that format with one
// entry, or (name nullptr) with none.
struct LineCase {
  const char* line;
  const char* name;
  Kind kind = Kind::ditFile;
};

// Checks each line of `cases` as a listing of its own that the chain must give to
// `format`; a line that gives its entry is read whole.
inline void ExpectLines(std::string_view format, const std::vector<LineCase>& cases,
                        std::string_view system = "UNIX Type: L8") {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedListing parsed = ParseListing({c.line}, system);
    EXPECT_EQ(parsed.format, format);
    std::vector<Entry> expected;
    if (c.name != nullptr) expected.push_back({c.name, c.kind});
    EXPECT_EQ(EntriesOf(parsed.items), expected);
    if (c.name != nullptr) {
      EXPECT_EQ(parsed.unreadLine, 0u);
    }
  }
}
