/*
 * Runs whole listings through ParseListing and checks which format is chosen, what names and kinds
 * come out, and where reading first failed. A listing is first judged by its first telling line,
 * which decides between "Unix", "Unitree" and no format; the accepted format then reads it line by
 * line. Both formats share one reader, so the Unix cases also cover most of what Unitree does. The
 * tests share only constant data and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftplist/listing_testing.h"

namespace {

// The name is found by walking to a size field that a date group follows. For the tty line the
// fields "5," and "0" stand apart, so "0" is the size field before "Mar". "Sep 14 16:05:33 2021
// incoming" has a time longer than five characters, so the year after it joins the date; "10:19
// 2003" has no seconds, so there 2003 is the name. "E:" ends in a colon but is read as an entry
// before any heading check.
TEST(UnixFormatTest, ListingOfEveryKindAndLayout) {
  const std::vector<Bytes> lines = {
      "total 44",
      "drwxr-xr-x   5 web      web          4096 Mar  4 10:15 public_html",
      "-rw-r--r--   1 web      web         10240 Jan  5  2023 Annual Report.pdf",
      "-rw-r--r--   1 web      web           512 Mar  4 10:15  leading.txt",
      "lrwxrwxrwx   1 web      web            11 Mar  4 10:16 docs -> public/doc/",
      "lrwxrwxrwx   1 web      web             9 Mar  4 10:16 latest.tgz -> v2.1.tgz",
      "-rwxr-xr-x   1 web      web          8192 Mar  4 10:17 run.sh*",
      "crw-rw-rw-   1 root     tty       5,   0 Mar  4 09:00 tty",
      "brw-rw----   1 0        6         8,  1 Feb 29  2020 sda1",
      "prw-------   1 web      web             0 Mar  4 10:18 queue",
      "srwxrwxrwx   1 web      web             0 Mar  4 10:18 app.sock",
      "-rw-r--r--+  1 web      web           300 Mar  4 10:19 acl.txt",
      "-rw-r--r--.  1 1001     1001          300 Mar  4 10:19 selinux.txt",
      "-rw-r--r--   1 web                    300 Mar  4 10:19 nogroup.txt",
      "-rw-r--r--   1 web      web           300 2021-07-01 08:00 iso.txt",
      "drwxr-xr-x   1 ftp      ftp             0 Sep 14 16:05:33 2021 incoming",
      "-rw-r--r--   1 web      web           300 Mar  4 10:19 2003",
      "dr-xr-xr-x   1 admin    admin           4 Mar  1 00:00 E:",
      "  33412    8 -rw-r--r--   1 web   web   300 Mar  4 10:20 inode.txt",
      "drwx------   1 SYSTEM   NT AUTHORITY    0 Aug 19  2019 Recovery Data",
  };
  // "total 44" is passed over as a summary, so the public_html line decides: its fifth field is
  // 4096, neither AR nor DK, which makes the listing Unix.
  ParsedListing parsed = ParseListing(lines, "UNIX Type: L8");
  EXPECT_EQ(parsed.format, "Unix");
  // Twenty lines give nineteen entries, in listing order, since the summary gives none. "
  // leading.txt" keeps its blank because its date ends in a time, and only names after a year can
  // count as padded.
  const std::vector<Entry> expected = {
      {"public_html", Kind::ditDirectory},
      {"Annual Report.pdf", Kind::ditFile},
      {" leading.txt", Kind::ditFile},
      {"docs", Kind::ditSymbolicLinkDir},
      {"latest.tgz", Kind::ditSymbolicLink},
      {"run.sh", Kind::ditFile},
      {"tty", Kind::ditCharDev},
      {"sda1", Kind::ditBlockDev},
      {"queue", Kind::ditFIFO},
      {"app.sock", Kind::ditSocket},
      {"acl.txt", Kind::ditFile},
      {"selinux.txt", Kind::ditFile},
      {"nogroup.txt", Kind::ditFile},
      {"iso.txt", Kind::ditFile},
      {"incoming", Kind::ditDirectory},
      {"2003", Kind::ditFile},
      {"E:", Kind::ditDirectory},
      {"inode.txt", Kind::ditFile},
      {"Recovery Data", Kind::ditDirectory},
  };
  EXPECT_EQ(EntriesOf(parsed.items), expected);
}

// Several cases pin down an order of steps. "Jan.," loses its comma first and its dot second,
// leaving "Jan". "9:5" is checked as "9:05". In "Mark* -> t" the target is cut before the mark, as
// the "*" ends the name only then. "2004.10.25 undated" ends its date at the first field because
// no clock follows. " Leading Blank.TXT" keeps its blank, as padding is dropped only when two or
// more entries are read and every one of them is padded.
TEST(UnixFormatTest, NamesAreTheServersBytes) {
  ExpectChainReads(
      "Unix",
      {
          // vsftpd: numeric ids, zero-padded day, two blanks before the year.
          {"-rw-r--r--    1 1000     1000           12 Jan 02  2024 Index.HTM", "Index.HTM"},
          {"drwxr-xr-x    2 0        0            4096 Jan 02 09:30 Img", "Img",
           Kind::ditDirectory},
          // Blanks inside and at both ends of a name, and non-ASCII bytes.
          {"-rw-r--r--   1 web web 1 Mar  4 10:15 two  blanks.txt", "two  blanks.txt"},
          {"-rw-r--r--   1 web web 1 Mar  4 10:15 trailing ", "trailing "},
          {"-rw-r--r--   1 web web 1 Mar  4 10:15   Two Leading", "  Two Leading"},
          {"-rw-r--r--   1 web web 1 Mar  4 10:15 Caf\xc3\xa9 Men\xfc.TXT",
           "Caf\xc3\xa9 Men\xfc.TXT"},
          // Owner and group both missing; a tab before the name.
          {"-rw-r--r--   1      300 Mar  4 10:19 noowner.txt", "noowner.txt"},
          {"-rw-r--r-- 1 web web 300 Mar  4 10:19\tTabbed", "Tabbed"},
          // Capital kind letters, and the tolerated odd ones.
          {"D--------- 1 web web 0 Mar  4 10:19 door", "door", Kind::ditDirectory},
          {"Lrwxrwxrwx 1 web web 3 Mar  4 10:19 Up -> ../", "Up", Kind::ditSymbolicLinkDir},
          {"-rwxA-xr-x 1 web web 3 Mar  4 10:19 vx.bin", "vx.bin"},
          {"-rw-r--r--@ 1 web staff 3 Mar  4 10:19 mac.txt", "mac.txt"},
          {"drwxr-xr-x439 web web 3 Mar  4 10:19 glued", "glued", Kind::ditDirectory},
          // Glued device numbers; a Mac "folder" in place of the link count.
          {"crw-rw-rw- 1 root tty 5,0 Mar  4 09:00 ttyS0", "ttyS0", Kind::ditCharDev},
          {"drwxrwxr-x               folder        2 May 10  1996 Network", "Network",
           Kind::ditDirectory},
          // An owner named like a month does not pass for the date.
          {"-rw-r--r--   1 jan      may          300 Mar  4 10:19 owners.txt", "owners.txt"},
          // Other date shapes.
          {"-rw-r--r-- 1 web web 300 5 Jan 2004 dayfirst.txt", "dayfirst.txt"},
          {"-rw-r--r-- 1 web web 300 04-27 2004 mmdd.txt", "mmdd.txt"},
          {"-rw-r--r-- 1 web web 300 M\xc3\xa4r  4 10:19 german.txt", "german.txt"},
          {"-rw-r--r-- 1 web web 300 Okt 14  2003 okt.txt", "okt.txt"},
          {"-rw-r--r-- 1 web web 300 6\xe6\x9c\x88 3\xe6\x97\xa5 2003\xe5\xb9\xb4 cjk.txt",
           "cjk.txt"},
          {"-rw-r--r-- 1 web web 300 Mar  4 09.17 dots.txt", "dots.txt"},
          // " -> " in a name that is not a link is part of the name; only one mark goes.
          {"-rw-r--r-- 1 web web 1 Mar  4 10:19 a -> b", "a -> b"},
          {"-rw-r--r-- 1 web web 1 Mar  4 10:19 two**", "two*"},
          {"drwxr-xr-x 1 web web 1 Mar  4 10:19 Dir/", "Dir", Kind::ditDirectory},
          // The mark goes last, after the link's target is cut off.
          {"lrwxrwxrwx 1 web web 1 Mar  4 10:19 Mark* -> t", "Mark", Kind::ditSymbolicLink},
          {"drwxr-xr-x 2 web web 4096 Mar  4 10:19 .", ".", Kind::ditDirectory},
          {"drwxr-xr-x 2 web web 4096 Mar  4 10:19 ..", "..", Kind::ditDirectory},
          // Names are any bytes but "/" and NUL: blanks alone, or a 12-hour date in
          // the name (the guard against NetWare's shape looks at the date only).
          {"-rw-r--r-- 1 root root    0 Dec 15 11:27    ", "   "},
          {"-rw-r--r-- 1 root root    0 Dec 15 11:27 Call 5, 22 3:00 pm notes.txt",
           "Call 5, 22 3:00 pm notes.txt"},
          {"-rw-r--r-- 1 0 0    0 2026-12-15 11:27 Call 5, 22 3:00 pm notes.txt",
           "Call 5, 22 3:00 pm notes.txt"},
          {"-rw-r--r-- 1 root root    0 Mar  1  2003  Leading Blank.TXT", " Leading Blank.TXT"},
          {"-rw-r--r-- 1 root root    0 Dec 15 11:27 Note:", "Note:"},
          // Korean and HP-UX German dates.
          {"-rw-r--r-- 1 web web 300 2004.10.25 11:20 korean.txt", "korean.txt"},
          {"-rw-r--r-- 1 web web 300 2004.10.25 undated", "undated"},
          {"-rw-r--r-- 1 web web 300 28. Jan., 16:48 hpux.txt", "hpux.txt"},
          {"drwxr-xr-x 2 web web 96 3. Feb. 2003 hpux dir", "hpux dir", Kind::ditDirectory},
          // Permission fields cut to 7, 8 or 9 characters.
          {"drwxr-x 2 web web 4096 Mar  4 10:19 seven", "seven", Kind::ditDirectory},
          {"-rw-r--r 1 web web 30 Mar  4 10:19 eight.txt", "eight.txt"},
          {"lrwxrwxrw 1 web web 3 Mar  4 10:19 nine -> t", "nine", Kind::ditSymbolicLink},
          // One-digit minutes and hours.
          {"-rw-r--r-- 1 web web 300 Mar  4 00:0 minute.txt", "minute.txt"},
          {"-rw-r--r-- 1 web web 300 Mar  4 9:5 hour.txt", "hour.txt"},
      });
}

// A whole listing, the entries it gives and the line where reading failed.
struct ListingCase {
  const char* what;
  std::vector<Bytes> lines;
  std::vector<Entry> entries;
  // Counts from one, while the reader's own index counts from zero; 0 means that no line was left
  // unread.
  std::size_t unreadLine;
  // Empty when no format accepts the listing.
  std::string format = "Unix";
};

const std::vector<ListingCase>& ListingCases() {
  // The first half of a file name that holds a line feed; the "Note:" line in the first case is
  // its second half.
  static const Bytes kZz = "-rw-r--r-- 1 web web 3 Mar  4 10:19 Zz";
  static const Bytes kA = "-rw-r--r-- 1 web web 3 Mar  4 10:19 a.txt";
  static const Bytes kB = "-rw-r--r-- 1 web web 3 Mar  4 10:19 b.txt";
  // "Note:" follows an entry, not a blank line, so index 2 is marked, reported as 3, and reading
  // goes on to b.txt. "/pub/site:" counts as a heading because the first line is treated as if a
  // blank came before it. "./Sub:" does follow a blank line and something was already seen, so
  // index 4 is marked and reading stops before b.txt. In the padding case three of three names
  // begin with a blank, so each loses one: three blanks before "Leading" become one separator, one
  // padding and one kept.
  static const std::vector<ListingCase> cases = {
      {"a name holding a line feed: its second part is a line not read",
       {"total 8", kZz, "Note:", kB},
       {{"Zz", Kind::ditFile}, {"b.txt", Kind::ditFile}},
       3},
      {"a line ending in ':' after an entry ends nothing",
       {kA, "sub:", kB},
       {{"a.txt", Kind::ditFile}, {"b.txt", Kind::ditFile}},
       2},
      {"a heading first is known", {"/pub/site:", "total 8", kA}, {{"a.txt", Kind::ditFile}}, 0},
      {"a real heading after a blank line ends the listing",
       {".:", "total 8", kA, "", "./Sub:", "total 4", kB},
       {{"a.txt", Kind::ditFile}},
       5},
      {"an unreadable line first: nobody's listing", {"", "Listing of /pub", kA}, {}, 2, ""},
      {"an error line of ls", {kA, "/bin/ls: cannot access 'x': Permission denied"},
       {{"a.txt", Kind::ditFile}}, 2},
      {"a server that pads after a year: the padding goes",
       {"total 3", "-rw-r--r--   1 ftp  ftp   3 Mar  1 2003  Index.HTM",
        "drwxr-xr-x   2 ftp  ftp  96 Jan 12 1999  Pics",
        "-rw-r--r--   1 ftp  ftp   3 Mar  1 2003   Leading Blank.TXT"},
       {{"Index.HTM", Kind::ditFile}, {"Pics", Kind::ditDirectory},
        {" Leading Blank.TXT", Kind::ditFile}},
       0},
      {"one name with a leading blank among others keeps it",
       {"-rw-r--r-- 1 root root 0 Mar  1  2003  Leading Blank.TXT",
        "-rw-r--r-- 1 root root 0 Mar  1  2003 old.txt"},
       {{" Leading Blank.TXT", Kind::ditFile}, {"old.txt", Kind::ditFile}},
       0},
      {"a name after a time keeps its leading blank",
       {"-rw-r--r-- 1 ftp ftp 3 Mar  1 10:15  x.txt", "-rw-r--r-- 1 ftp ftp 3 Mar  1 2003  y.txt"},
       {{" x.txt", Kind::ditFile}, {" y.txt", Kind::ditFile}},
       0},
      {"a single entry is too little to call it padding",
       {"-rw-r--r-- 1 ftp ftp 3 Mar  1 2003  Alone.txt"}, {{" Alone.txt", Kind::ditFile}}, 0},
  };
  return cases;
}

TEST(UnixFormatTest, WholeListingsAndWhereReadingFailed) {
  for (const ListingCase& c : ListingCases()) {
    // Names the failing case, since the expectations below are shared by the whole table.
    SCOPED_TRACE(c.what);
    ParsedListing parsed = ParseListing(c.lines, "UNIX Type: L8");
    EXPECT_EQ(parsed.format, c.format);
    EXPECT_EQ(EntriesOf(parsed.items), c.entries);
    EXPECT_EQ(parsed.unreadLine, c.unreadLine);
  }
}

// Each refused line fails at a different step. A lone "*" is removed as a mark and leaves an empty
// name; "Mar  4" without a time or year is no date group; "-rw-r--r-" passes as a shortened
// permissions field, but no size or date follows it.
TEST(UnixFormatTest, LinesThatAreNotEntriesGiveNone) {
  const std::vector<Bytes> lines = {
      "",
      "total 12",
      "-rw-r--r-- 1 web web 300 Mar  4 10:19 kept.txt",
      "/bin/ls: cannot access 'x': Permission denied",
      "-rw-r--r-- 1 web web 300 Mar  4 10:19 ",   // the name is missing
      "-rw-r--r-- 1 web web 300 Mar  4 10:19 *",  // nothing left of the name
      "-rw-r--r-- 1 web web 300 Mar  4",          // cut short
      "-rw-r--r-",
      "   ",
  };
  ParsedListing parsed = ParseListing(lines, "UNIX");
  EXPECT_EQ(parsed.format, "Unix");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"kept.txt", Kind::ditFile}}));
  // Several lines go unread, but the first of them, the ls error, is the one reported. The blank
  // line near the end is not counted as unread.
  EXPECT_EQ(parsed.unreadLine, 4u);
}

// Reading must stop at "./Sub:" and not just skip it, or Inner.txt would appear to lie beside
// Top.txt. Sub itself stays, as it is an entry of the listed directory.
TEST(UnixFormatTest, ARecursiveListingGivesOnlyTheListedDirectory) {
  const std::vector<Bytes> lines = {
      ".:",
      "total 8",
      "drwxr-xr-x 2 web web 4096 Mar  4 10:19 Sub",
      "-rw-r--r-- 1 web web 3 Mar  4 10:19 Top.txt",
      "",
      "./Sub:",
      "total 4",
      "-rw-r--r-- 1 web web 3 Mar  4 10:19 Inner.txt",
  };
  ParsedListing parsed = ParseListing(lines, "UNIX");
  EXPECT_EQ(parsed.format, "Unix");
  EXPECT_EQ(EntriesOf(parsed.items),
            (std::vector<Entry>{{"Sub", Kind::ditDirectory}, {"Top.txt", Kind::ditFile}}));
  EXPECT_EQ(parsed.unreadLine, 6u);  // the next heading: what follows is not this folder
}

// With every line skipped as blank or summary, no line is left to judge, so the format is refused
// rather than accepted with no entries.
TEST(UnixFormatTest, OnlyASummaryOrBlankLinesIsNoListing) {
  for (const std::vector<Bytes>& lines :
       {std::vector<Bytes>{"total 0"}, std::vector<Bytes>{"", "  ", "\t"},
        std::vector<Bytes>{"", "total 0", ""}, std::vector<Bytes>{}}) {
    ParsedListing parsed = ParseListing(lines, "UNIX Type: L8");
    EXPECT_EQ(parsed.format, "");
    EXPECT_TRUE(parsed.items.empty());
  }
}

// The first, second, third and last lines fail the permissions check: "R" is no permission letter
// there, "d" is shorter than seven characters, "[" is refused, and "+" may stand as a type letter
// but the "i" after it may not. The other two have valid permissions and are stopped by the
// twelve-hour date: after the size 512 come "Mar", "3,", "01", "9:15" and "am".
TEST(UnixFormatTest, RefusesItsLookAlikes) {
  // Each of these belongs to a format further down the chain.
  for (const char* line : {
           "-ART------TCP A acme01     10234    48213 Mar 14 09:12 INVOICES.DAT",
           "d [RWCEAFMS] jsmith                          512 Jul 14 08:31 Shared Docs",
           "-[RWCEAFMS] jdoe            20480    Sept 28, 00 11:42 pm budget.xls",
           "drwxr-xr-x 2 admin staff   512  Mar 3,  01 9:15 am reports",
           "-rw-r--r- - 1 guest nobody 77   Jan 15, 02 12:01 pm readme.txt",
           "+i8388621.48594,m825718503,r,s280,\tdjb.html",
       }) {
    SCOPED_TRACE(line);
    std::string format = ParseListing({line}, "UNIX").format;
    // Which other format takes the line is left open; only these two must refuse it.
    EXPECT_NE(format, "Unix");
    EXPECT_NE(format, "Unitree");
  }
}

// Counting from the permissions, the type is the fifth field: permissions, links, owner, group,
// AR. The family "tape7" needs no handling of its own, because the date is looked for after a size
// field, here 1048576, and not at a fixed position.
TEST(UnitreeFormatTest, StorageTypeAfterTheGroupMakesItUnitree) {
  const std::vector<Bytes> lines = {
      "/home/jdoe/ddir (0 bytes).",
      "-rw-r-----  1 jdoe     staff  AR  tape7    1048576 Jun  3  1996 archive01.tar",
      "drwxr-xr-x  2 jdoe     staff  DK  common      8192 Jun  3 14:07 work dir",
      "-rw-r-----  1 jdoe     staff  DK  common        10 Jun  3 14:07 x (Empty)",
  };
  ParsedListing parsed = ParseListing(lines, "UNIX");
  EXPECT_EQ(parsed.format, "Unitree");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"archive01.tar", Kind::ditFile},
                                                         {"work dir", Kind::ditDirectory},
                                                         {"x (Empty)", Kind::ditFile}}));
  // The path heading is known only because it comes before any entry; after one, the same line
  // would be marked as unread.
  EXPECT_EQ(parsed.unreadLine, 0u);
  // Storage types are written in capitals; a group called "ar" is plain Unix.
  EXPECT_EQ(ParseListing({"-rw-r----- 1 jdoe staff ar tape7 1 Jun  3  1996 a"}, "UNIX").format,
            "Unix");
}

}  // namespace
