/*
 * Runs two fixed-column Bull listing formats through the Accepts and ReadAs helpers, picking each
 * format by its identifier. For each format, one test reads a small listing whose last rows have
 * no name, and another spoils a good line one byte at a time to see the recogniser refuse it.
 * Accepts covers the recogniser and ReadAs the names and types, so a row may be dropped in reading
 * although the listing is accepted. Columns count from one, as in the recognisers.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kGcos8 = "Bull GCOS8";
constexpr std::string_view kGcos7 = "Bull GCOS7";

TEST(BullGcos8Format, NameFromColumn60) {
  // The last three rows are shorter than 60 bytes, so they fail the length check and give no
  // entry; the first of them stops at column 59. The double blank in "Two  Blanks" survives
  // because the name is cut by column, not by token.
  const Listing listing = {
      "d rwx rwx ---           0 03/02/99           webmgr        htmlcat",
      "- rwx r-- ---       24576 03/04/99 14:02:37  webmgr        index",
      "- rw- rw- r--     1310720 11/21/98 08:15:00  batchusr      nightly-log",
      "- rw- rw- r--     1310720 11/21/98 08:15:00  batchusr      Two  Blanks",
      "- rw- rw- r--     1310720 11/21/98 08:15:00  batchusr      ",
      "- rw- rw- r--     1310720 11/21/98 08:15:00  batchusr",
      "- rw- rw- r--     1310720",
  };
  EXPECT_TRUE(Accepts(kGcos8, listing));
  EXPECT_EQ(ReadAs(kGcos8, listing), (Entries{{"htmlcat", kDir},
                                              {"index", kFile},
                                              {"nightly-log", kFile},
                                              {"Two  Blanks", kFile}}));
}

TEST(BullGcos8Format, RecognitionChecksEveryFixedColumn) {
  const Bytes good = "- rwx r-- ---       24576 03/04/99 14:02:37  webmgr        index";
  EXPECT_TRUE(Accepts(kGcos8, {good}));
  struct Change { std::size_t column; char byte; };
  // Columns 6, 10 and 14 are the blanks that close the three triplets, 13 is the last byte of the
  // third, and 25 and 26 are the size's last digit and the blank after it.
  const Change breaks[] = {{1, 'x'}, {2, 'r'}, {3, 'q'}, {6, 'x'},
                           {10, 'x'}, {13, 'Q'}, {14, 'x'}, {25, ' '}, {26, '7'}};
  for (const Change& change : breaks) {
    Bytes line = good;
    line[change.column - 1] = change.byte;
    EXPECT_FALSE(Accepts(kGcos8, {line})) << line;
  }
  // 59 bytes keep the checked columns whole, so the length test alone refuses this line.
  EXPECT_FALSE(Accepts(kGcos8, {good.substr(0, 59)}));
  // At 65 bytes this line is long enough and opens with 'd', but column 2 holds 'r' where a blank
  // must stand.
  EXPECT_FALSE(
      Accepts(kGcos8, {"drwxr-xr-x   2 user     group        4096 Mar  4 14:02 index.html"}));
}

TEST(BullGcos7Format, NameFromColumn55) {
  const Listing listing = {
      "d s -----0 PROJA        WEBADMIN         MAR 04, 1999 HTMLLIB",
      "- - -----0 PROJA        WEBADMIN         FEB 11, 1999 INDEX-SEQ",
      "- m        PROJA        DAT              MAR 01, 1999 PAGE01",
      "d d -----0 PROJA        WEBADMIN                      UFASDIR",
      "d d -----0 PROJA        WEBADMIN                      ",
  };
  EXPECT_TRUE(Accepts(kGcos7, listing));
  // The first line has 61 bytes and passes GCOS 8 up to column 3, where 's' is allowed; the blank
  // in column 4 breaks the triplet.
  EXPECT_FALSE(Accepts(kGcos8, listing));
  // Column 1 alone decides the type, so the subtypes 's', 'm' and 'd' change nothing. UFASDIR is
  // read without a date because the date columns may be blank.
  EXPECT_EQ(ReadAs(kGcos7, listing), (Entries{{"HTMLLIB", kDir},
                                              {"INDEX-SEQ", kFile},
                                              {"PAGE01", kFile},
                                              {"UFASDIR", kDir}}));
}

TEST(BullGcos7Format, RecognitionChecksEveryFixedColumn) {
  const Bytes good = "- - -----0 PROJA        WEBADMIN         FEB 11, 1999 INDEX-SEQ";
  EXPECT_TRUE(Accepts(kGcos7, {good}));
  struct Change { std::size_t column; char byte; };
  // Blanking column 55 keeps the length, so it tests the rule that a name must start there.
  const Change breaks[] = {{1, 'x'}, {2, 'x'}, {3, 'x'}, {4, 'x'}, {24, 'x'}, {25, ' '},
                           {46, 'x'}, {48, ';'}, {49, 'x'}, {52, 'x'}, {54, 'x'}, {55, ' '}};
  for (const Change& change : breaks) {
    Bytes line = good;
    line[change.column - 1] = change.byte;
    EXPECT_FALSE(Accepts(kGcos7, {line})) << line;
  }
  EXPECT_FALSE(Accepts(kGcos7, {good.substr(0, 54)}));
}

}  // namespace
