/*
 * Feeds ParseListing listings that open with a column heading and checks both the chosen format
 * and the entries. The Xercom and VxWorks formats look at the first line that is neither blank nor
 * a rule, so the heading makes the claim and the lines below it only decide the entries.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

// Fields are split at blanks, not at columns, so the collapsed line reads as well. The name is the
// rest of the line after the length, with its inner and trailing blanks: "collapsed columns "
// keeps its last one. "ZZZZZ" is no hex number and the lone "5C200" lacks fields, so neither gives
// an entry.
TEST(XercomFormatTest, HeadingRuleEntriesAndFooter) {
  const std::vector<Bytes> lines = {
      "",
      " Start    End    length     File name",
      "------------------------------------------",
      " 40000   4FFFF    65536   boot0400",
      " 50000   50A3F     2624   INDEX.HTM",
      " 50A40   5C1FF    47040   <deleted file>",
      "50A40 5C1FF 1 collapsed columns ",
      " 5C200   ZZZZZ        1   not-hex",
      " 5C200",
      "",
      " ** Total 3 files, 115200 bytes **",
  };
  ParsedListing parsed = ParseListing(lines, "Unknown");
  EXPECT_EQ(parsed.format, "Xercom Micro RTOS");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"boot0400", Kind::ditFile},
                                                         {"INDEX.HTM", Kind::ditFile},
                                                         {"<deleted file>", Kind::ditFile},
                                                         {"collapsed columns ", Kind::ditFile}}));
}

// The heading needs exactly five words in the right case; four or six fail.
TEST(XercomFormatTest, OnlyTheExactHeadingDecides) {
  EXPECT_EQ(ParseListing({" Start    End    length     File name"}, "Unknown").format,
            "Xercom Micro RTOS");
  for (const char* heading : {" start end length file name", " Start End length File name extra",
                              " Start End length File"}) {
    // A well-formed entry follows the wrong heading, which shows that entries alone cannot claim
    // the listing.
    EXPECT_NE(ParseListing({heading, " 40000   4FFFF    65536   boot0400"}, "Unknown").format,
              "Xercom Micro RTOS")
        << heading;
  }
}

// A closing "<DIR>" is cut off and the blanks before it trimmed, which leaves "My Dir" with its
// inner blank. "XYZ" is no month, and a line with only blanks after the time has three fields
// instead of four, so both are dropped. The shell's "value" line is known and gives no entry.
TEST(VxWorksFormatTest, HeadingRuleEntriesAndShellValue) {
  const std::vector<Bytes> lines = {
      "  size          date       time       name",
      "--------       ------     ------    --------",
      "   20480    MAR-02-2004  08:15:30   BOOTROM.SYS",
      "     512    MAR-02-2004  08:15:44   CONFIG            <DIR>",
      "    3071    JAN-11-2004  17:02:09   NOTES.TXT",
      "       0    JAN-11-2004  17:02:09   My Dir <DIR>",
      "       0    XYZ-11-2004  17:02:09   badmonth.txt",
      "       0    JAN-11-2004  17:02:09      ",
      "       0    JAN-11-2004",
      "value = 0 = 0x0",
  };
  ParsedListing parsed = ParseListing(lines, "VxWorks");
  EXPECT_EQ(parsed.format, "Wind River VxWorks");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"BOOTROM.SYS", Kind::ditFile},
                                                         {"CONFIG", Kind::ditDirectory},
                                                         {"NOTES.TXT", Kind::ditFile},
                                                         {"My Dir", Kind::ditDirectory}}));
}

// An empty directory must still be recognised, so the claim may not depend on finding an entry.
TEST(VxWorksFormatTest, HeadingAloneIsAnEmptyListing) {
  ParsedListing parsed = ParseListing({"  size          date       time       name",
                                       "--------       ------     ------    --------"},
                                      "VxWorks");
  EXPECT_EQ(parsed.format, "Wind River VxWorks");
  EXPECT_TRUE(parsed.items.empty());
}

}  // namespace
