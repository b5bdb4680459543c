/*
 * Feeds sample z/VM listings to the parser and compares the chosen format and the resulting
 * entries with expected ones. The samples cover the spool files of the virtual reader, the quoted
 * names of VM/BFS and the columns of VM/CMS. Broken lines follow good ones in the same listing and
 * are simply absent from the expected entries, so adding a sample line means deciding whether it
 * belongs in that list too.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

// A spool file's name and type are joined with a dot, and NOTYPE, which has no type, gets no
// trailing dot. The last two lines must yield nothing: 0109 has a seven-digit count, 0000031,
// where the others have eight digits, and 0110 stops after its count.
TEST(VmReaderFormatTest, SpoolFilesAreNamedByFileNameAndType) {
  const std::vector<Bytes> lines = {
      "0042 RSCS     00000120 2004-02-10 08:30:12 MONTHLY   REPORT",
      "0107 SMTP     00000031 2004-02-11 17:45:00 NOTE      MAIL",
      "0108 SMTP     00000031 2004-02-11 17:45:00 NOTYPE",
      "0109 SMTP     0000031 2004-02-11 17:45:00 SHORT     COUNT",
      "0110 SMTP     00000031",
  };
  ParsedListing parsed = ParseListing(lines, "z/VM");
  EXPECT_EQ(parsed.format, "VM Virtual Reader");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"MONTHLY.REPORT", Kind::ditFile},
                                                         {"NOTE.MAIL", Kind::ditFile},
                                                         {"NOTYPE", Kind::ditFile}}));
}

// The name runs to the last quote of the line, so 'it's' gives it's, and a blank inside the quotes
// is kept, as in ' lead'. That row also shows a two-digit year being taken.
TEST(VmBfsFormatTest, QuotedNames) {
  ExpectChainReads("VM/BFS",
              {
                  {"02/10/2004 08:30:12   F        1           2048 'index.html'", "index.html"},
                  // A directory first in the listing is recognised too.
                  {"02/10/2004 08:31:00   D        -              - 'images'", "images",
                   Kind::ditDirectory},
                  {"02/11/2004 09:00:00   F        1            100 'read me.txt'", "read me.txt"},
                  {"02/11/2004 09:00:00   F        1            100 'it's'", "it's"},
                  {"02/11/04 09:00:00   F        1            100 ' lead'", " lead"},
              },
              "z/VM");
  // An L line is listed as a file just as an F line is. The last three lines give no entry: empty
  // quotes, a lone quote, and a name without quotes.
  const std::vector<Bytes> lines = {
      "02/10/2004 08:30:12   F        1           2048 'index.html'",
      "02/10/2004 08:30:12   L        1           2048 'other'",
      "02/10/2004 08:30:12   F        1           2048 ''",
      "02/10/2004 08:30:12   F        1           2048 '",
      "02/10/2004 08:30:12   F        1           2048 unquoted",
  };
  EXPECT_EQ(EntriesOf(ParseListing(lines, "z/VM").items),
            (std::vector<Entry>{{"index.html", Kind::ditFile}, {"other", Kind::ditFile}}));
}

// DIR as the second word does not by itself make a directory: WEBPAGES has dashes after it, while
// LOGO has the format V and a record length, so it is the file LOGO.DIR. The three-digit year in
// 1/03/102 is accepted, but BROKEN lacks a time and NODATE a date, and both are left out.
TEST(VmCmsFormatTest, FilesAndDirectoriesOfEveryLayout) {
  const std::vector<Bytes> lines = {
      "PROFILE  EXEC     V         72         18          1  3/04/04 10:15:22 -",
      "WEBPAGES          DIR        -          -          -  2/28/04  9:00:01 -",
      "ACCOUNTING        DIR        -          -          - 2004-02-28 09:00:01 -",
      "INDEX    HTML     F         80        120          3 2004-03-04 10:15:22 WEB191",
      "LOGO     DIR      V       4096          2          3 2004-03-04 10:15:23 WEB191",
      "$INFO$   README   V         70         12          1 2004-03-05  8:01:00 WEB191",
      "OLD      FILE     F         80          1          1  1/03/102 10:15:22 -",
      "BROKEN   FILE     F         80          1          1  1/03/102",
      "NODATE   FILE     F         80          1          1  10:15:22 -",
  };
  ParsedListing parsed = ParseListing(lines, "z/VM");
  EXPECT_EQ(parsed.format, "VM/CMS");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{
                                         {"PROFILE.EXEC", Kind::ditFile},
                                         {"WEBPAGES", Kind::ditDirectory},
                                         {"ACCOUNTING", Kind::ditDirectory},
                                         {"INDEX.HTML", Kind::ditFile},
                                         {"LOGO.DIR", Kind::ditFile},
                                         {"$INFO$.README", Kind::ditFile},
                                         {"OLD.FILE", Kind::ditFile},
                                     }));
}

// This layout has a further column, Fm, between type and format. ARCHIVE has no type, so A1
// directly follows its name and must not be taken for one, whereas the line with A1 three times
// has to come out as A1.A1.
TEST(VmCmsFormatTest, FilelistVariantWithItsHeading) {
  const std::vector<Bytes> lines = {
      "Filename FileType  Fm Format Lrecl  Records Blocks Date      Time",
      "NOTES    TEXT      A1 V      65     40     1       3/04/04   10:15:22",
      "ARCHIVE            A1 DIR    -      -      -       2/01/04   08:00:00",
      "A1       A1        A1 V      65     40     1       3/04/04   10:15:22",
  };
  ParsedListing parsed = ParseListing(lines, "z/VM");
  EXPECT_EQ(parsed.format, "VM/CMS");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"NOTES.TEXT", Kind::ditFile},
                                                         {"ARCHIVE", Kind::ditDirectory},
                                                         {"A1.A1", Kind::ditFile}}));
  // The heading alone must be enough to recognise the format, even with no entry below it.
  EXPECT_EQ(ParseListing({lines[0]}, "z/VM").format, "VM/CMS");
}

}  // namespace
