/*
 * Checks the OS/2, NCSA, KA9Q and Distinct formats: which listings each one claims, and which
 * names and kinds it reads from them. Recognition is tested apart from reading, because a format
 * may judge a listing by less than a full entry, or, as NCSA does, by its last line too. Many
 * samples differ from a valid line in one blank or one field, since these layouts rest on exact
 * spacing and field order.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kOs2 = "OS/2";
constexpr std::string_view kNcsa = "NCSA for MS-DOS (CU/TCP)";
constexpr std::string_view kKa9q = "KA9Q";
constexpr std::string_view kDistinct = "Distinct TCP/IP";

TEST(Os2Format, NameIsTheRestTwoBlanksAfterTheTime) {
  // Exactly three blanks must part date and time, and at least two must part time and name; the
  // name is kept untrimmed, so " lead " retains both its blanks. DIR may stand before or after the
  // attribute letters, which are limited to R, A, S and H. A year may have three digits, as in
  // 12-31-102. "13-14-98" is no date, so it is tried as an attribute and refused.
  ExpectReaderReads(kOs2, {
      {"                 0           DIR   03-14-98   09:05  PROJECTS", {{"PROJECTS", kDir}}},
      {"              2048      A          11-02-97   17:40  CONFIG.SYS", {{"CONFIG.SYS", kFile}}},
      {"            131072      RSA        01-20-99   08:12  OS2LDR", {{"OS2LDR", kFile}}},
      {"                 0           DIR   07-01-96   23:59  Program Files",
       {{"Program Files", kDir}}},
      {" 4096 DIR  A    12-31-102   13:07  My Folder", {{"My Folder", kDir}}},
      {"0 A DIR 01-01-00   00:00   lead ", {{" lead ", kDir}}},  // third blank is the name's
      {"12 03-14-98   09:05:30  with seconds", {{"with seconds", kFile}}},
      {"12 03-14-98    09:05  four blanks", {}},
      {"12 03-14-98  09:05  two blanks", {}},
      {"12 03-14-98   09:05 one blank", {}},
      {"12 03-14-98   09:05  ", {}},
      {"12 X 03-14-98   09:05  bad attribute", {}},
      {"12 13-14-98   09:05  bad month", {}},
      {"12 03-14-98   25:05  bad hour", {}},
      {"12 03-14-98", {}},
      {"12", {}},
  });
}

TEST(Os2Format, RecognisesOnlyItsOwnFirstLine) {
  struct Case { Listing lines; bool accepted; };
  // The refused lines come from other servers' layouts, and each fails at once because its first
  // field is not a plain number.
  const Case cases[] = {
      {{"", "     0  DIR   03-14-98   09:05  A"}, true},
      {{"cgi-bin             <DIR> 04-02-1997  10:15"}, false},
      {{"03-14-98  09:05AM       <DIR>          Docs"}, false},
      {{"-wa--       40960  Feb 17,2003   9:03  budget.xls"}, false},
      {{"drwxr-xr-x   2 user group 4096 Mar 14 09:05 docs"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kOs2, c.lines), c.accepted) << ::testing::PrintToString(c.lines);
  }
}

TEST(NcsaFormat, ReadsNameSizeDateTimeLinesAndSkipsTheFooter) {
  // An entry has exactly four fields. The footer has three and is skipped as a known line, even
  // with a blank line after it.
  const Listing listing = {
      "cgi-bin             <DIR> 04-02-1997  10:15",
      "home.htm             4312 04-03-1997  08:20",
      "Logo.GIF            10240 01-15-97  14:02",
      "                  524288 Bytes Available",
      "",
  };
  EXPECT_TRUE(Accepts(kNcsa, listing));
  EXPECT_EQ(ReadAs(kNcsa, listing),
            (Entries{{"cgi-bin", kDir}, {"home.htm", kFile}, {"Logo.GIF", kFile}}));
}

TEST(NcsaFormat, NeedsTheFooterLastAndAnEntryShapedFirstLine) {
  struct Case { Listing lines; bool accepted; };
  // Just the last two words of the footer count, so the leading "." does no harm, but their letter
  // case does. In the last row "10:00AM" sits where a size or <DIR> belongs, so the first line is
  // no entry although it has four fields.
  const Case cases[] = {
      {{"a.txt 1 01-01-1997 10:00", ".     317440 Bytes Available"}, true},
      {{"524288 Bytes Available"}, true},  // an empty directory
      {{"", "a.txt 1 01-01-1997 10:00", "1 Bytes Available", "", " "}, true},
      {{"a.txt 1 01-01-1997 10:00"}, false},                       // no footer
      {{"1 Bytes Available", "a.txt 1 01-01-1997 10:00"}, false},  // footer not last
      {{"a.txt 1 01-01-1997", "1 Bytes Available"}, false},
      {{"1 bytes available"}, false},
      {{"01-01-97  10:00AM  <DIR>  a", "1 Bytes Available"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kNcsa, c.lines), c.accepted) << ::testing::PrintToString(c.lines);
  }
}

TEST(Ka9qFormat, ReadsSeveralEntriesPerLineLeftToRight) {
  // A name ending in '/' is a directory and has no size, so it takes three fields where a file
  // takes four. In the "Odd" line, "broken" has a time where its size should be; reading of that
  // line stops there, which keeps Odd but loses the well-formed "lost" entry behind it.
  const Listing listing = {
      "bin/                    10:05  3/12/94   spool/                   8:40  1/02/94",
      "autoexec.net      1,204 22:17  6/30/94   hosts               388  9:03  2/11/94",
      "#",
      "",
      "readme.txt       15,002 14:20  5/05/94",
      "Odd 1 9:00 1/01/94  broken 12:00 1/1/94  lost 1 1:00 1/1/94",
      "5 files. 1,234,567 bytes free. Disk size 20,480,000 bytes.",
  };
  EXPECT_TRUE(Accepts(kKa9q, listing));
  EXPECT_EQ(ReadAs(kKa9q, listing),
            (Entries{{"bin", kDir},
                     {"spool", kDir},
                     {"autoexec.net", kFile},
                     {"hosts", kFile},
                     {"readme.txt", kFile},
                     {"Odd", kFile}}));
}

TEST(Ka9qFormat, RecognisesADirectoryOrAFileFirst) {
  struct Case { Bytes line; bool accepted; };
  // Without a trailing '/', the second field has to be a size, so "bin 10:05 3/12/94" is refused.
  // The last row is an NCSA entry, whose date stands where this layout has the time.
  const Case cases[] = {
      {"bin/ 10:05 3/12/94", true},
      {"hosts 1,388 9:03 2/11/94", true},
      {"hosts 388 9:03:00 2/11/94", false},  // one colon only
      {"bin/ 10:05 13/12/94", false},
      {"bin 10:05 3/12/94", false},
      {"5 files", false},
      {"home.htm 4312 04-03-1997 08:20", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kKa9q, {c.line}), c.accepted) << c.line;
  }
  // A footer alone yields no entries, even though its first word could pass for a name.
  EXPECT_TRUE(ReadAs(kKa9q, {"2 files"}).empty());
}

TEST(DistinctFormat, NameIsTheRestTwoBlanksAfterTheTime) {
  // Day and year form one field, "17,2003", and the day must exist, so 32 is refused. As in the
  // OS/2 layout, a third blank after the time belongs to the name. A line cut off after the month
  // has too few fields to be read.
  ExpectReaderReads(kDistinct, {
      {"d----           0  Jan  5,2003  10:12  archive", {{"archive", kDir}}},
      {"-wa--       40960  Feb 17,2003   9:03  budget.xls", {{"budget.xls", kFile}}},
      {"--a-h         812  Mar  1,2003  23:45   old notes.txt", {{" old notes.txt", kFile}}},
      {"--a--   2048   Jun 07   10-45   other.dat", {}},  // the manual's shape
      {"-wa--  1  Feb 17,2003   9:03 one blank", {}},
      {"-wa--  1  Feb 17,2003   9:03", {}},
      {"-wa--  1  Feb 32,2003   9:03  day", {}},
      {"-wa--  1  Feb", {}},
  });
}

TEST(DistinctFormat, RecognisesTheAttributeSizeMonthStart) {
  struct Case { Bytes line; bool accepted; };
  // Just the first three fields are judged: five attribute characters beginning with '-' or 'd', a
  // number, and a month name. The refused rows break these one at a time, with a wrong first
  // letter, four characters, the day before the month, and a ten-character Unix mode.
  const Case cases[] = {
      {"-wa--       40960  Feb 17,2003   9:03  budget.xls", true},
      {"d----  0  Jan  5,2003  10:12  archive", true},
      {"xwa--  0  Jan  5,2003  10:12  archive", false},
      {"-wa-  0  Jan  5,2003  10:12  archive", false},
      {"-wa--  0  5 Jan,2003  10:12  archive", false},
      {"-rw-r--r--  1 user group 0 Jan  5 2003 x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kDistinct, {c.line}), c.accepted) << c.line;
  }
}

}  // namespace
