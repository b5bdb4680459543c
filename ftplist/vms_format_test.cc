/*
 * Checks how VMS listings are recognised, which of their lines become entries, and how those
 * entries are named. A listing is accepted on its first line that is not blank, either a heading
 * or a versioned name, so the samples vary that line. Later lines are then read one by one, with
 * footers and wrapped details skipped.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

// The long name becomes an entry as soon as its own line is read; the indented line below it has
// no ';' and is skipped as its details. An error message after a name does not cost the entry,
// even when a tab separates them, as with LOGIN.COM;10.
TEST(VmsFormatTest, HeadingEntriesWrappedNamesErrorsAndFooter) {
  const std::vector<Bytes> lines = {
      "",
      "USER$DISK:[WEB.SITE]",
      "",
      "INDEX.HTML;3              4  12-MAR-2003 10:21:08  [WEB,WEBMASTER]  (RWED,RWED,RE,RE)",
      "IMAGES.DIR;1              1   2-FEB-2003 09:00:00  [WEB,WEBMASTER]  (RWE,RWE,RE,RE)",
      "A-VERY-LONG-FILE-NAME-FOR-TESTING.TXT;12",
      "                         25  28-FEB-2003 23:59:59  [WEB,WEBMASTER]  (RWED,RWED,R,)",
      "LOGIN.COM;2    %RMS-E-PRV, insufficient privilege or file protection violation",
      "NOTES.;1                  1  3-MAR-2003 08:00",
      "INDEX.HTML;2              4  11-MAR-2003 10:21:08",
      "Docs.dir;1                1   2-FEB-2003 09:00:00",
      "LOGIN.COM;10\tNo privilege for attempted operation",
      "A^_B.TXT;1                1  3-MAR-2003 08:00",
      "[WEB.SITE]CMU.TXT;1       1  3-MAR-2003 08:00",
      "[A.B]SUB.DIR;1            1  3-MAR-2003 08:00",
      ".DIR;1                    1  3-MAR-2003 08:00",
      "",
      "Total of 31 blocks in 5 files.",
  };
  ParsedListing parsed = ParseListing(lines, "VMS");
  EXPECT_EQ(parsed.format, "VMS");
  // Both versions of INDEX.HTML stay, told apart by their number, while directories lose .DIR and
  // the version, in either letter case. A bracketed prefix is kept as part of the name. The base
  // .DIR is just four characters long, and the suffix is cut from longer bases alone, so .DIR;1
  // remains a file.
  EXPECT_EQ(EntriesOf(parsed.items),
            (std::vector<Entry>{
                {"INDEX.HTML;3", Kind::ditFile},
                {"IMAGES", Kind::ditDirectory},
                {"A-VERY-LONG-FILE-NAME-FOR-TESTING.TXT;12", Kind::ditFile},
                {"LOGIN.COM;2", Kind::ditFile},
                {"NOTES.;1", Kind::ditFile},
                {"INDEX.HTML;2", Kind::ditFile},
                {"Docs", Kind::ditDirectory},
                {"LOGIN.COM;10", Kind::ditFile},
                {"A^_B.TXT;1", Kind::ditFile},
                {"[WEB.SITE]CMU.TXT;1", Kind::ditFile},
                {"[A.B]SUB", Kind::ditDirectory},
                {".DIR;1", Kind::ditFile},
            }));
}

// Either kind of first line is enough, and leading blank lines are passed over. A heading with
// just a footer must still be VMS with zero entries, rather than an unknown format.
TEST(VmsFormatTest, RecognisedByHeadingOrByAVersionedName) {
  struct Case {
    std::vector<Bytes> lines;
    size_t entries;
  };
  const Case cases[] = {
      {{"Directory DUA0:[WEB]", "", "A.TXT;1   1  3-MAR-2003 08:00"}, 1},
      {{"A.TXT;1   1  3-MAR-2003 08:00"}, 1},
      {{"A.TXT;1\t1  3-MAR-2003 08:00"}, 1},
      // Only a heading and an empty footer: a VMS listing without entries.
      {{"", "", "USER$DISK:[WEB.EMPTY]", "", "Total of 0 files, 0 blocks."}, 0},
      {{"DISK$USER:[WEB]", "Grand total of 1 directory, 0 files, 0 blocks."}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    ParsedListing parsed = ParseListing(c.lines, "VMS");
    EXPECT_EQ(parsed.format, "VMS");
    EXPECT_EQ(parsed.items.size(), c.entries);
  }
}

// The TOPS-20 line fails because its first ';' is followed by P777752 and more, not by digits
// alone. The second line still has more than one word once Directory is removed, so it is no
// heading.
TEST(VmsFormatTest, RefusesLookAlikes) {
  for (const char* line : {
           "<WEBSITE>README.TXT.12;P777752;A,1,12-Mar-2003 10:21:08",  // TOPS-20 long form
           "Directory of DUA0:[WEB] and more",                         // heading of many words
           "A.TXT;1a   1  3-MAR-2003 08:00",                           // no version digits
       }) {
    EXPECT_NE(ParseListing({line}, "Unknown").format, "VMS") << line;
  }
  // A Unix line whose name looks like a VMS heading stays Unix.
  EXPECT_EQ(ParseListing({"-rw-r--r-- 1 w w 1 Mar  4 10:19 X:[Y]"}, "UNIX").format, "Unix");
  // The versioned name must be the first field; here that is -rw-r--r--, and a;1 comes last.
  EXPECT_EQ(ParseListing({"-rw-r--r-- 1 w w 1 Mar  4 10:19 a;1"}, "UNIX").format, "Unix");
}

// The second heading ends the reading, so INNER.TXT is never reached. Without that stop it would
// appear beside TOP.TXT as if it lay in the same directory.
TEST(VmsFormatTest, ARecursiveListingGivesOnlyTheListedDirectory) {
  const std::vector<Bytes> lines = {
      "DISK$USER:[WEB]",
      "TOP.TXT;1   1  3-MAR-2003 08:00",
      "SUB.DIR;1   1  3-MAR-2003 08:00",
      "",
      "Total of 2 files, 2 blocks.",
      "",
      "DISK$USER:[WEB.SUB]",
      "INNER.TXT;1   1  3-MAR-2003 08:00",
  };
  ParsedListing parsed = ParseListing(lines, "VMS");
  EXPECT_EQ(EntriesOf(parsed.items),
            (std::vector<Entry>{{"TOP.TXT;1", Kind::ditFile}, {"SUB", Kind::ditDirectory}}));
}

}  // namespace
