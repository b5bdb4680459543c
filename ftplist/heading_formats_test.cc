/*
 * Checks the MUSIC/SP and OS-9 formats, which claim a listing by the heading block at its top.
 * Accepts tests that claim and ReadAs the entries below it; blank and rule lines before the
 * heading do not hinder recognition.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kMusic = "MUSIC/SP";
constexpr std::string_view kOs9 = "MicroWare OS-9";

// Both MUSIC/SP tests use this heading, so a change here alters the listing that is read as well
// as the first recognition case.
const Bytes kMusicHeading =
    "  File name             RlenRf  Size  Read       Write     By      Attrbs #Recs";

// "<DIR>" in the second field or a backslash at the end of the name marks a directory, and that
// backslash is removed. In "OLD\STUFF" it stands inside the name, so it stays and the entry is a
// file. A lone backslash leaves an empty name and is dropped; "garbage" has fewer than three
// fields.
TEST(MusicSpFormat, ReadsTheLinesBelowTheHeading) {
  const Listing listing = {
      "",
      kMusicHeading,
      "REPORTS\\               <DIR>      4K 0000000 12MAR99 10:02 $USR001            0",
      "PAYROLL.DATA              80FC   12K 03APR99 02MAR99 16:45 $USR001  CR       40",
      "NOTES                     133V    2K 15JAN00 14JAN00 09:30 $ABC000           12",
      "OLD\\STUFF                 0U      1K 0000000 01JAN99 00:00 $ABC000            0",
      "SUBDIR                  <DIR>      1K 0000000 01JAN99 00:00 $ABC000            0",
      "\\                       <DIR>      1K 0000000 01JAN99 00:00 $ABC000            0",
      "",
      "garbage",
  };
  EXPECT_TRUE(Accepts(kMusic, listing));
  EXPECT_EQ(ReadAs(kMusic, listing), (Entries{{"REPORTS", kDir},
                                              {"PAYROLL.DATA", kFile},
                                              {"NOTES", kFile},
                                              {"OLD\\STUFF", kFile},
                                              {"SUBDIR", kDir}}));
  EXPECT_TRUE(ReadAs(kMusic, {kMusicHeading}).empty());
}

// The last two titles may stand apart or run together as "Attrbs#Recs", but "Attrbs" alone,
// another case or a missing "RlenRf" is refused.
TEST(MusicSpFormat, RecognisesTheHeadingWordForWord) {
  struct Case { Bytes heading; bool accepted; };
  const Case cases[] = {
      {kMusicHeading, true},
      {"File name RlenRf Size Read Write By Attrbs#Recs", true},
      {"File name RlenRf Size Read Write By Attrbs", false},
      {"file name RlenRf Size Read Write By Attrbs #Recs", false},
      {"File name Size Read Write By Attrbs #Recs", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kMusic, {"-----", c.heading}), c.accepted) << c.heading;
  }
}

// An entry needs seven fields and eight attribute characters drawn from "dsewr-"; a leading 'd'
// makes a directory. The line without a name has six fields, and the 'q' in "-----ewq" is not in
// the set, so both are dropped. Blanks after "my.prog" are padding.
TEST(Os9Format, SkipsTheHeadingBlockAndReadsTheRest) {
  const Listing listing = {
      "                            Directory of . 14:22:05",
      " Owner    Last modified  Attributes Sector Bytecount Name",
      "-------   -------------  ---------- ------ --------- ----",
      "  0.12    98/06/30 1145   d-ewrewr      2A       160 CMDS",
      "  0.12    98/07/02 0910   ----r-wr     3B4     10240 startup",
      "  3.45    99/01/15 1732   -----ewr     7C1      2213 my.prog   ",
      "  3.45    99/01/15 1732   -----ewr     7C1      2213",
      "  3.45    99/01/15 1732   -----ewq     7C1      2213 bad.attrs",
  };
  EXPECT_TRUE(Accepts(kOs9, listing));
  EXPECT_EQ(ReadAs(kOs9, listing),
            (Entries{{"CMDS", kDir}, {"startup", kFile}, {"my.prog", kFile}}));
}

// The banner's last field must hold two colons: "09:01:59" passes and "09:01" does not. The line
// of 0x96 bytes is passed over like a rule, so the heading below it still counts. A valid entry
// without banner or heading is not enough.
TEST(Os9Format, RecognisesTheBannerOrTheHeading) {
  struct Case { Listing lines; bool accepted; };
  const Case cases[] = {
      {{"", "   Directory of /h0/USR 09:01:59"}, true},
      {{"\x96\x96\x96 \x96\x96", "Owner Last modified Attributes Sector Bytecount Name"}, true},
      {{"Directory of /h0 09:01"}, false},  // one colon
      {{"Owner Last modified Attributes Sector Bytecount"}, false},
      {{"  0.12    98/06/30 1145   d-ewrewr      2A       160 CMDS"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kOs9, c.lines), c.accepted) << ::testing::PrintToString(c.lines);
  }
}

}  // namespace
