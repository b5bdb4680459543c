#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

TEST(WindowsNtFormatTest, ExampleLinesAndVariants) {
  ExpectChainReads(
      "Windows NT",
      {
          {"11-05-21  09:14AM       <DIR>          Old Photos", "Old Photos", Kind::ditDirectory},
          {"11-05-21  09:14AM                 1024 notes.txt", "notes.txt"},
          {"11-05-21  09:14AM       <DIR>           lead", " lead", Kind::ditDirectory},
          {"06-30-22  11:59PM                  512  spaced.txt", " spaced.txt"},
          {"01-17-2023  04:02PM       <DIR>          site", "site", Kind::ditDirectory},
          {"2021-11-05  17:30                12,345 report 2021.pdf", "report 2021.pdf"},
          {"03/14/2019  10:01 PM    <DIR>          ..", "..", Kind::ditDirectory},
          {"07-04-19  01:02PM                <DIR> FIRMWARE", "FIRMWARE", Kind::ditDirectory},
          // Windows CE: 18 blanks after <DIR>.
          {"11-05-21  09:14AM  <DIR>                  CE Dir", "CE Dir", Kind::ditDirectory},
          // <DIR> in any case; names that hold <DIR>, several blanks or trailing blanks.
          {"11-05-21  09:14AM       <dir>          lower", "lower", Kind::ditDirectory},
          {"11-05-21  09:14AM       <Dir>          Mixed", "Mixed", Kind::ditDirectory},
          {"11-05-21  09:14AM                    7 a <DIR> b", "a <DIR> b"},
          {"11-05-21  09:14AM                    7 Two  Blanks ", "Two  Blanks "},
          // 24-hour times with and without seconds; sizes with '.' separators.
          {"11-05-21  23:59                      7 late.TXT", "late.TXT"},
          {"11-05-2021  23:59:01                 7 secs.txt", "secs.txt"},
          {"11-05-21  12:00am              1.024 dotted.bin", "dotted.bin"},
          {"11-05-21  09:14AM                    7 Caf\xe9.htm", "Caf\xe9.htm"},
          // Any marker but <DIR> stands for a file: junctions and directory links.
          {"11-05-21  09:14AM       <JUNCTION>     Link", "Link"},
          {"01/17/2023  04:02 PM    <SYMLINKD>     Shared Docs", "Shared Docs"},
          {"11-05-21  09:14AM       <SYMLINK>      one.txt", "one.txt"},
          {"11-05-21  09:14AM <JUNCTION> Tight", "Tight"},
          {"11-05-21  09:14AM       <JUNCTION>      Lead", " Lead"},
          // A name that ends in ':' is still an entry.
          {"11-05-21  09:14AM                    7 E:", "E:"},
      });
}

TEST(WindowsNtFormatTest, LinesThatAreNotEntriesGiveNone) {
  const std::vector<Bytes> lines = {
      "D:\\inetpub\\ftproot:",
      "11-05-21  09:14AM       <DIR>          Kept",
      "",
      "11-05-21  09:14AM                 1024",            // no name
      "11-05-21  09:14AM       <DIR>          ",           // blanks only
      "13-05-21  09:14AM                 1024 month.txt",  // no such month
      "11-05-21  9:1AM                  1024 time.txt",
      "11-05-21",
      "   12 files",
  };
  ParsedListing parsed = ParseListing(lines, "Windows_NT");
  EXPECT_EQ(parsed.format, "Windows NT");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"Kept", Kind::ditDirectory}}));
  // The banner before the first entry is known; the line without a name is not.
  EXPECT_EQ(parsed.unreadLine, 4u);
}

TEST(WindowsNtFormatTest, ABannerAfterTheFirstEntryIsNotRead) {
  ParsedListing parsed = ParseListing({"11-05-21  09:14AM       <DIR>          Kept", "",
                                       "D:\\inetpub\\ftproot\\Kept:",
                                       "11-05-21  09:14AM                 1024 Inner.txt"},
                                      "Windows_NT");
  EXPECT_EQ(parsed.format, "Windows NT");
  EXPECT_EQ(parsed.unreadLine, 3u);
}

TEST(WindowsNtFormatTest, RefusesVmBfsLines) {
  // Same leading date and time, but a type letter instead of <DIR> or a size.
  EXPECT_NE(
      ParseListing({"02/10/2004 08:30:12   F        1           2048 'index.html'"}, "z/VM").format,
      "Windows NT");
}

}  // namespace
