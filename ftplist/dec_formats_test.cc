/*
 * Runs TSX+ and TOPS20 listings through ParseListing, which gets the lines and the server's system
 * description and reports the format that took them together with the entries. TSX+ is claimed by
 * a footer found among the lines, TOPS20 by the first word of the system description, so the TSX+
 * tests pass "Unknown" and vary the lines, while the TOPS20 tests depend on the description.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

// ReadTsxLine stops at the first field that does not fit but keeps what it has already read. On
// the fourth line readme.txt stays, "many" is no block count, and after.txt is therefore lost. The
// column heading fails the same way at "blocks" and yields nothing. A "dsk" type in either case
// makes a directory named without its type.
TEST(TsxFormatTest, SeveralEntriesALineAndTheFooter) {
  const std::vector<Bytes> lines = {
      "",
      "      name  .typ   blocks        name  .typ   blocks        name  .typ   blocks",
      "      backup.dsk   1200        notes .txt      4        prog  .sav     37",
      "      readme.txt      2        BAD   .txt   many        after.txt      1",
      "      Disk  .DSK      9",
      "",
      "Directory [dl0:*.*] / 4 Files / 1243 Blocks",
  };
  ParsedListing parsed = ParseListing(lines, "Unknown");
  EXPECT_EQ(parsed.format, "TSX+");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"backup", Kind::ditDirectory},
                                                         {"notes.txt", Kind::ditFile},
                                                         {"prog.sav", Kind::ditFile},
                                                         {"readme.txt", Kind::ditFile},
                                                         {"Disk", Kind::ditDirectory}}));
}

// After the brackets the footer must split into six fields, as in "/ 4 Files / 1243 Blocks", with
// digits for both counts; singular "File" and "Block" also pass.
TEST(TsxFormatTest, TheFooterDecides) {
  struct Case {
    const char* footer;
    bool tsx;
  };
  const Case cases[] = {
      {"Directory [dl0:*.*] / 4 Files / 1243 Blocks", true},
      {"Directory [du3:/name/*.*] / 1 File / 1 Block", true},
      {"Directory [dl0:*.*] / 4 Files", false},
      {"Directory dl0 / 4 Files / 1243 Blocks", false},
      {"Directory [dl0:*.*] / four Files / 1243 Blocks", false},
  };
  // The entry line is the same in these cases, so a changed result can come only from the footer.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseListing({"      readme.txt      2", c.footer}, "Unknown").format == "TSX+",
              c.tsx)
        << c.footer;
  }
  // A footer alone: the format, without entries.
  ParsedListing empty = ParseListing({"Directory [dl0:*.*] / 0 Files / 0 Blocks"}, "Unknown");
  EXPECT_EQ(empty.format, "TSX+");
  EXPECT_TRUE(empty.items.empty());
}

// The lines stay the same and only the description changes. Its first word must equal "TOPS20"
// exactly: more words may follow, but lower case, a longer word or another word in front loses the
// claim.
TEST(Tops20FormatTest, TheSystemDescriptionDecides) {
  const std::vector<Bytes> lines = {"PS:<WEBSITE>", "INDEX.HTML.3"};
  EXPECT_EQ(ParseListing(lines, "TOPS20").format, "TOPS20");
  EXPECT_EQ(ParseListing(lines, "TOPS20 KL10 monitor").format, "TOPS20");
  EXPECT_NE(ParseListing(lines, "tops20").format, "TOPS20");
  EXPECT_NE(ParseListing(lines, "TOPS20X").format, "TOPS20");
  EXPECT_NE(ParseListing(lines, "UNIX TOPS20").format, "TOPS20");
  EXPECT_NE(ParseListing(lines, "Unknown").format, "TOPS20");
}

// The generation number stays in the name. Only ".DIRECTORY." inside the name marks a directory,
// so FILES.DIR.2 is a file. A long line is cut at its first ';' and loses "<WEBSITE>"; the
// indented date has no dot and counts as the rest of a wrapped line, not as an entry.
TEST(Tops20FormatTest, ShortAndLongForms) {
  const std::vector<Bytes> lines = {
      "PS:<WEBSITE>",
      "INDEX.HTML.3",
      "IMAGES.DIRECTORY.1",
      "README.TXT.12",
      "FILES.DIR.2",
      "<WEBSITE>NEWS.HTML.4;P777752;A,1,12-Mar-2003 10:21:08,12-Mar-2003 10:21:08",
      "   12-Mar-2003 10:21:08",
      "<WEBSITE>SUB.DIRECTORY.1;P777752;A,1,12-Mar-2003 10:21:08",
      "",
  };
  ParsedListing parsed = ParseListing(lines, "TOPS20");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{
                                         {"INDEX.HTML.3", Kind::ditFile},
                                         {"IMAGES.DIRECTORY.1", Kind::ditDirectory},
                                         {"README.TXT.12", Kind::ditFile},
                                         {"FILES.DIR.2", Kind::ditFile},
                                         {"NEWS.HTML.4", Kind::ditFile},
                                         {"SUB.DIRECTORY.1", Kind::ditDirectory},
                                     }));
}

}  // namespace
