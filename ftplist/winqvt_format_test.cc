/*
 * Runs sample listings through the reader and checks which format claims them and which entries
 * come out: lines on the WinQVT grid give a name and kind, lines off it give nothing.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

TEST(WinQvtFormatTest, FixedColumns) {
  // Only padding after a name is cut; blanks before or inside it belong to the name.
  ExpectChainReads(
      "WinQVT/NET",
      {
          {"INDEX.HTM                    2048  03-15-2004 09:41", "INDEX.HTM"},
          {"logs/                           0  01-02-2004 17:05", "logs", Kind::ditDirectory},
          {"my file.txt                    77  02-29-2004 23:59", "my file.txt"},
          {"NOTES                         512  12-31-2003 00:00", "NOTES"},
          {" LEAD.TXT                     512  12-31-2003 00:00", " LEAD.TXT"},
          {"README   .TXT                 512  12-31-2003 00:00", "README   .TXT"},
      });
}

TEST(WinQvtFormatTest, LinesOffTheGridGiveNone) {
  // The valid line must stay first, as AcceptsQvt tests only the first non-blank line.
  // SHIFTED.HTM's size ends at column 34, so its date starts at 37.
  const std::vector<Bytes> lines = {
      "INDEX.HTM                    2048  03-15-2004 09:41",
      "SHIFTED.HTM                   2048  03-15-2004 09:41",
      "BADDATE.HTM                  2048  13-15-2004 09:41",
      "BADTIME.HTM                  2048  03-15-2004 9:41",
      "             2048  03-15-2004 09:41",
      "                             2048  03-15-2004 09:41",
      "SHORT.HTM                    2048  03-15-2004",
  };
  ParsedListing parsed = ParseListing(lines, "Unknown");
  EXPECT_EQ(parsed.format, "WinQVT/NET");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"INDEX.HTM", Kind::ditFile}}));
}

TEST(WinQvtFormatTest, LongListingLinesWithADateInItsColumnsStayUnix) {
  // Columns 36-51 of this ls line happen to hold a date and a time.
  const Bytes line = "-rw-r--r-- 1 w w 1 Mar  4 10:19 ab 03-15-2004 09:41";
  // Offset 35 is column 36. Columns 14-33 hold letters here, so the size's digits test refuses the
  // line too.
  ASSERT_EQ(line.substr(35, 16), "03-15-2004 09:41");
  EXPECT_EQ(ParseListing({line}, "UNIX").format, "Unix");
}

}  // namespace
