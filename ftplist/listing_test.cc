/*
 * Tests the recogniser chain from listing lines to entries, mostly through ParseListing and at
 * times by calling a format's accepts and read directly. One table of typical listings drives most
 * of it: each row must land on its own format, be refused by the other formats, report an inserted
 * unknown line, and parse alike whether the lines are kept or given up. The same rows, cut at
 * every length, then serve as damaged input. A format added to the chain therefore needs a row in
 * the table.
 */
#include "ftplist/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "ftplist/formats.h"
#include "ftplist/line.h"
#include "ftplist/listing_testing.h"

namespace {

TEST(ListingTest, TheChainsIdentifiersInOrder) {
  const std::vector<std::string>& ids = ListingFormatIds();
  // The count and the positions below move when a format is added, removed or reordered. The texts
  // are compared exactly, down to the two blanks in "VSE:  Library".
  ASSERT_EQ(ids.size(), 45u);
  EXPECT_EQ(ids.front(), "NLIST");
  EXPECT_EQ(ids[3], "Windows NT");
  EXPECT_EQ(ids[6], "VSE:  Library");
  EXPECT_EQ(ids[16], "Unix");
  EXPECT_EQ(ids[21], "CONNECT:Enterprise for UNIX$$");
  EXPECT_EQ(ids[25], "Novell Netware Print Services for Unix:  DOS Namespace");
  EXPECT_EQ(ids[32], "MVS:  Partitioned Data Set");
  EXPECT_EQ(ids[35], "MPE/iX:  LISTF");
  EXPECT_EQ(ids.back(), "AS400");
  // The identifiers are those of the formats, in the chain's order, each once.
  ASSERT_EQ(ListingFormats().size(), ids.size());
  // Identifiers must be unique because the tests below look formats up by them; a duplicate would
  // give a count of 2.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ListingFormats()[i].id, ids[i]);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ids[i]), 1) << ids[i];
  }
}

TEST(ListingTest, NoLinesOrOnlyBlankLinesGiveNoEntries) {
  for (bool detailed : {true, false}) {
    // The two inputs take the same way out: the first non-blank index equals the size, 0 for the
    // empty list and 3 for the three blank lines.
    for (const std::vector<Bytes>& lines :
         {std::vector<Bytes>{}, std::vector<Bytes>{"", " \t", ""}}) {
      ParsedListing parsed = ParseListing(lines, "UNIX Type: L8", detailed);
      EXPECT_EQ(parsed.format, "");
      EXPECT_TRUE(parsed.items.empty());
      // Nothing was left unread, so this is 0 and not the number of some blank line. Together with
      // an empty format it tells this case from a listing that no format accepts.
      EXPECT_EQ(parsed.unreadLine, 0u);
    }
  }
}

TEST(ListingTest, NothingAcceptsGivesNoEntriesAndItsFirstLineUnread) {
  ParsedListing parsed = ParseListing({"hello world", "this is no listing"}, "UNIX Type: L8");
  EXPECT_EQ(parsed.format, "");
  EXPECT_TRUE(parsed.items.empty());
  // The whole listing is refused, so the number points at its first line and not at the one that
  // put the recognisers off.
  EXPECT_EQ(parsed.unreadLine, 1u);
  // Counted among the lines given, leading blank lines included.
  EXPECT_EQ(ParseListing({"", " \t", "hello world"}, "UNIX Type: L8").unreadLine, 3u);
}

TEST(ListingTest, LeadingBlankLinesAreSkippedBeforeJudging) {
  ParsedListing parsed =
      ParseListing({"", "   ", "-rw-r--r-- 1 web web 3 Mar  4 10:19 A.htm"}, "UNIX Type: L8");
  // The entry is third in the input but first in what the recogniser sees.
  EXPECT_EQ(parsed.format, "Unix");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"A.htm", Kind::ditFile}}));
  EXPECT_EQ(parsed.unreadLine, 0u);
  // A line number counts the skipped lines too.
  parsed = ParseListing({"", "-rw-r--r-- 1 web web 3 Mar  4 10:19 A.htm", "junk"}, "UNIX");
  // One blank line is skipped and "junk" has index 1 in what remains, so its number among the
  // lines given is 1 + 1 + 1 = 3.
  EXPECT_EQ(parsed.unreadLine, 3u);
}

TEST(ListingTest, NameOnlyListingsAreNlistWhateverTheyHold) {
  // Taken without details, even lines that look like a long listing are names.
  const std::vector<Bytes> lines = {"index.html", "", "My Documents",
                                    "-rw-r--r-- 1 web web 3 Mar  4 10:19 A.htm", " lead "};
  // The detailed flag alone makes the difference: the same lines with details would put the
  // Unix-looking one before the recognisers of long listings.
  ParsedListing parsed = ParseListing(lines, "UNIX Type: L8", /*detailed=*/false);
  EXPECT_EQ(parsed.format, "NLIST");
  // Five lines give four entries: the empty line is dropped, while " lead " keeps its blanks
  // because they are part of the name.
  EXPECT_EQ(EntriesOf(parsed.items),
            (std::vector<Entry>{
                {"index.html", Kind::ditFile},
                {"My Documents", Kind::ditFile},
                {"-rw-r--r-- 1 web web 3 Mar  4 10:19 A.htm", Kind::ditFile},
                {" lead ", Kind::ditFile},
            }));
  // Taken with details, bare names are nobody's listing.
  EXPECT_EQ(ParseListing({"index.html", "My Documents"}, "UNIX Type: L8").format, "");
}

TEST(ListingTest, MachineListingsAreNeverChosenButCanBeRead) {
  const std::vector<Bytes> lines = {
      "type=dir;modify=20230105101500;perm=flcdmpe; public_html",
      "type=file;size=2048;modify=20221231235959;perm=adfrw; Read Me.TXT",
      "type=OS.unix=slink:/srv/data;modify=20230101000000; data",
      "Type=OS.unix=chr-4/1;Modify=20230101000000; tty1",
      "type=cdir;modify=20230105101500; /home/web",
      "type=file;size=1;  Leading",
      "type=OS.unix=fifo; pipe",
      "type=OS.unix=blk-8/1; sda",
      "type=OS.unix=socket; sock",
      "size=3; untyped",
      "no-name-here;",
  };
  // Both settings matter, as the name-only case is claimed by NLIST and the detailed one has to be
  // refused by the MLST recogniser itself.
  for (bool detailed : {true, false}) {
    EXPECT_NE(ParseListing(lines, "UNIX", detailed).format, "MLST");
  }
  // The chain will not pick this format, so the test finds it by its identifier and calls its
  // reader without asking accepts.
  auto mlst = std::find_if(ListingFormats().begin(), ListingFormats().end(),
                           [](const ListingFormat& f) { return f.id == "MLST"; });
  // The assertion has to stop the test here, because the iterator is dereferenced below.
  ASSERT_NE(mlst, ListingFormats().end());
  const ListingInput input{lines, "UNIX", true};
  TIdFTPListItems items = mlst->read(input).items;
  // One blank separates the facts from the name, so the second blank in "size=1;  Leading" stays
  // in the name. Fact names match in either case, a cdir is a directory, and an entry without a
  // type is a file. Eleven lines give ten entries because "no-name-here;" has no name.
  EXPECT_EQ(EntriesOf(items), (std::vector<Entry>{
                                  {"public_html", Kind::ditDirectory},
                                  {"Read Me.TXT", Kind::ditFile},
                                  {"data", Kind::ditSymbolicLink},
                                  {"tty1", Kind::ditCharDev},
                                  {"/home/web", Kind::ditDirectory},
                                  {" Leading", Kind::ditFile},
                                  {"pipe", Kind::ditFIFO},
                                  {"sda", Kind::ditBlockDev},
                                  {"sock", Kind::ditSocket},
                                  {"untyped", Kind::ditFile},
                              }));
  EXPECT_EQ(items[1].Size, 2048);
}

// A typical listing of every format of the chain, with the entries it must give.
struct Typical {
  // Must equal a format's identifier exactly, since the tests use it both to look the format up
  // and as the expected result.
  std::string_view id;
  std::vector<Bytes> lines;
  std::vector<Entry> entries;
  // The system description passed with the lines. The TOPS20 and Cisco IOS rows give their own;
  // the other rows use this default.
  std::string_view system = "UNIX Type: L8";
};

// The table is built once and shared by the tests as const, so a test that changes lines must work
// on a copy.
const std::vector<Typical>& TypicalListings() {
  // The expected names show what each reader does to the raw text. VMS turns "IMAGES.DIR;1" into
  // the directory IMAGES but keeps the version in "INDEX.HTML;3". VM/CMS joins its two columns to
  // PROFILE.EXEC, and "logs/" loses its slash. TSX+ and KA9Q put two entries on one line. Several
  // rows carry headers, footers or blank lines on purpose, as these must be read without giving an
  // entry.
  static const std::vector<Typical> listings = {
      {"Xercom Micro RTOS",
       {"", " Start    End    length     File name", "------------------------------------------",
        " 40000   4FFFF    65536   boot0400", " 50000   50A3F     2624   INDEX.HTM", "",
        " ** Total 2 files, 68160 bytes **"},
       {{"boot0400", kFile}, {"INDEX.HTM", kFile}}},
      {"Windows NT",
       {"11-05-21  09:14AM       <DIR>          Old Photos",
        "11-05-21  09:14AM                 1024 Notes.txt"},
       {{"Old Photos", kDir}, {"Notes.txt", kFile}}},
      {"WinQVT/NET",
       {"INDEX.HTM                    2048  03-15-2004 09:41",
        "logs/                           0  01-02-2004 17:05"},
       {{"INDEX.HTM", kFile}, {"logs", kDir}}},
      {"Wind River VxWorks",
       {"  size          date       time       name",
        "--------       ------     ------    --------",
        "   20480    MAR-02-2004  08:15:30   BOOTROM.SYS",
        "     512    MAR-02-2004  08:15:44   CONFIG            <DIR>", "value = 0 = 0x0"},
       {{"BOOTROM.SYS", kFile}, {"CONFIG", kDir}}},
      {"VSE:  Library",
       {"PRDLIB     <Sub Library>          41          77   03/02/11   09:20"},
       {{"PRDLIB", kDir}}},
      {"VSE:  PowerQueue",
       {"PAYROLL.01234.00    150           3            0   3 K"},
       {{"PAYROLL.01234.00", kFile}}},
      {"VSE:  Root Directory",
       {"DATA       <Directory>", "CUSTFILE   Entry Seq VSAM"},
       {{"DATA", kDir}, {"CUSTFILE", kFile}}},
      {"VSE:  Sublibrary",
       {"INVOICE.PROC    240       2  03/05/14  11:20   03/05/20   08:05  F"},
       {{"INVOICE.PROC", kFile}}},
      {"VSE:  VSAM Catalog",
       {"PAY.MASTER.KSDS                 03/06/30  14:10        20480 K"},
       {{"PAY.MASTER.KSDS", kFile}}},
      {"VSE:  VTOC",
       {"SYS.WORK.FILE1                   03/01/15  12:00         2048 S"},
       {{"SYS.WORK.FILE1", kFile}}},
      {"VMS",
       {"", "USER$DISK:[WEB.SITE]", "",
        "INDEX.HTML;3              4  12-MAR-2003 10:21:08  [WEB,WEBMASTER]  (RWED,RWED,RE,RE)",
        "IMAGES.DIR;1              1   2-FEB-2003 09:00:00  [WEB,WEBMASTER]  (RWE,RWE,RE,RE)", "",
        "Total of 5 blocks in 2 files."},
       {{"INDEX.HTML;3", kFile}, {"IMAGES", kDir}}},
      {"VM Virtual Reader",
       {"0042 RSCS     00000120 2004-02-10 08:30:12 MONTHLY   REPORT"},
       {{"MONTHLY.REPORT", kFile}}},
      {"VM/BFS",
       {"02/10/2004 08:30:12   F        1           2048 'index.html'",
        "02/10/2004 08:31:00   D        -              - 'images'"},
       {{"index.html", kFile}, {"images", kDir}}},
      {"VM/CMS",
       {"PROFILE  EXEC     V         72         18          1  3/04/04 10:15:22 -",
        "WEBPAGES          DIR        -          -          -  2/28/04  9:00:01 -"},
       {{"PROFILE.EXEC", kFile}, {"WEBPAGES", kDir}}},
      {"Unix",
       {"total 8", "drwxr-xr-x   5 web      web          4096 Mar  4 10:15 public_html",
        "-rw-r--r--   1 web      web         10240 Jan  5  2023 Annual Report.pdf"},
       {{"public_html", kDir}, {"Annual Report.pdf", kFile}}},
      {"Unitree",
       {"-rw-r-----  1 jdoe     staff  AR  tape7    1048576 Jun  3  1996 archive01.tar",
        "drwxr-xr-x  2 jdoe     staff  DK  common      8192 Jun  3 14:07 work dir"},
       {{"archive01.tar", kFile}, {"work dir", kDir}}},
      {"TSX+",
       {"      backup.dsk   1200        notes .txt      4", "",
        "Directory [dl0:*.*] / 2 Files / 1204 Blocks"},
       {{"backup", kDir}, {"notes.txt", kFile}}},
      {"TOPS20",
       {"PS:<WEBSITE>", "INDEX.HTML.3", "IMAGES.DIRECTORY.1"},
       {{"INDEX.HTML.3", kFile}, {"IMAGES.DIRECTORY.1", kDir}},
       "TOPS20"},
      {"CONNECT:Enterprise for UNIX",
       {"-ART------TCP A acme01     10234    48213 Mar 14 09:12 INVOICES.DAT",
        "Total number of batches listed: 1"},
       {{"INVOICES.DAT", kFile}}},
      {"CONNECT:Enterprise for UNIX$$",
       {"acme01   00010234 00048213 <INVOICES.DAT>          040314-0912  A RT      TCP BIN",
        "Total Number of batches listed: 1"},
       {{"INVOICES.DAT", kFile}}},
      // From CONNECT:Enterprise's mailbox root on, one small listing each.
      {"CONNECT:Enterprise for UNIX ROOT",
       {"d   -   -   -  -  -  -  - acmeftp", "Total number of Mailboxes = 1"},
       {{"acmeftp", kDir}}},
      {"Connect:Express for OS/390",
       {"-D 2 T VB  00256 27998 PAYROLL!PRD$PAY.OUT.WEEKLY"},
       {{"PAYROLL!PRD$PAY.OUT.WEEKLY", kFile}}},
      {"OS/2",
       {"                 0           DIR   03-14-98   09:05  PROJECTS"},
       {{"PROJECTS", kDir}}},
      {"Novell Netware Print Services for Unix:  DOS Namespace",
       {"d[RWCEAFMS] admin            512     Mar 3, 01 9:15 am reports"},
       {{"reports", kDir}}},
      {"Novell Netware Print Services for Unix:  NFS Namespace",
       {"drwxr-xr-x 2 admin staff   512  Mar 3,  01 9:15 am reports"},
       {{"reports", kDir}}},
      {"Novell Netware",
       {"total 0", "d [RWCEAFMS] jsmith                          512 Jul 14 08:31 Shared Docs"},
       {{"Shared Docs", kDir}}},
      {"NCSA for MS-DOS (CU/TCP)",
       {"cgi-bin             <DIR> 04-02-1997  10:15", "                  524288 Bytes Available"},
       {{"cgi-bin", kDir}}},
      {"MUSIC/SP",
       {"  File name             RlenRf  Size  Read       Write     By      Attrbs #Recs",
        "PAYROLL.DATA              80FC   12K 03APR99 02MAR99 16:45 $USR001  CR       40"},
       {{"PAYROLL.DATA", kFile}}},
      {"MicroWare OS-9",
       {" Owner    Last modified  Attributes Sector Bytecount Name",
        "-------   -------------  ---------- ------ --------- ----",
        "  0.12    98/06/30 1145   d-ewrewr      2A       160 CMDS"},
       {{"CMDS", kDir}}},
      {"MVS",
       {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
        "PRD007 3390   2003/11/05  2   44  VB     255 27998  PS  SALES.REPORT"},
       {{"SALES.REPORT", kFile}}},
      {"MVS:  Partitioned Data Set",
       {" Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
        "PAYJOB1   01.04 2001/02/11 2003/06/19 13:22    42    40     3 OPS01"},
       {{"PAYJOB1", kFile}}},
      {"MVS:  JES Queue Interface 1",
       {"OPSUSRA   JOB10211  OUTPUT    4 Spool Files"},
       {{"JOB10211", kFile}}},
      {"MVS:  JES Queue Interface 2",
       {"JOBNAME  JOBID    OWNER    STATUS CLASS", "NIGHTLY2 JOB04411 OPSUSRA  ACTIVE A"},
       {{"JOB04411", kFile}}},
      {"MPE/iX:  LISTF",
       {"ACCOUNT=  FINANCE     GROUP=  DATA", "",
        "FILENAME  CODE  ------------LOGICAL RECORD-----------  ----SPACE----",
        "                  SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX", "",
        "LEDGER01          128B  FA        2500       5000   1      320  2  8"},
       {{"LEDGER01", kFile}}},
      {"MPE/iX:  With POSIX",
       {" PATH= /FINANCE/DATA/", "",
        " CODE  ------------LOGICAL RECORD-----------  ----SPACE----  FILENAME",
        "         SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX", "",
        "          16W  HBD          0   67107839   1       32  1  *  archive/"},
       {{"archive", kDir}}},
      {"KA9Q",
       {"bin/                    10:05  3/12/94   Readme.txt       15,002 14:20  5/05/94"},
       {{"bin", kDir}, {"Readme.txt", kFile}}},
      {"Hellsoft",
       {"-[R----F-]  1 webadm      18230 Oct 02 14:55 Index.html"},
       {{"Index.html", kFile}}},
      {"EPLF", {"+i3072.11842,m1041379200,/,\tpub"}, {{"pub", kDir}}},
      {"Distinct TCP/IP", {"d----           0  Jan  5,2003  10:12  archive"}, {{"archive", kDir}}},
      {"Cisco IOS", {"running-config"}, {{"running-config", kFile}}, "Cisco IOS Type: L8"},
      {"Bull GCOS8",
       {"- rwx r-- ---       24576 03/04/99 14:02:37  webmgr        Index"},
       {{"Index", kFile}}},
      {"Bull GCOS7",
       {"d s -----0 PROJA        WEBADMIN         MAR 04, 1999 HTMLLIB"},
       {{"HTMLLIB", kDir}}},
      {"AS400", {"WEBADM           8192 05/12/03 16:40:09 *DIR       htdocs/"}, {{"htdocs", kDir}}},
  };
  return listings;
}

// Compares the exact text against the format table itself, not against the list of identifiers
// derived from it.
bool HasFormat(std::string_view id) {
  for (const ListingFormat& format : ListingFormats()) {
    if (format.id == id) return true;
  }
  return false;
}

TEST(ListingTest, EveryFormatsTypicalListingLandsOnItsOwnIdentifierReadWhole) {
  const std::vector<std::string>& ids = ListingFormatIds();
  for (const Typical& typical : TypicalListings()) {
    SCOPED_TRACE(typical.id);
    // A misspelt row ends the whole test here, before the parse could fail in a less telling way.
    ASSERT_NE(std::find(ids.begin(), ids.end(), typical.id), ids.end());
    ASSERT_TRUE(HasFormat(typical.id));
    ParsedListing parsed = ParseListing(typical.lines, typical.system);
    // This rests on the chain's order as well as on the format's own recogniser, since an earlier
    // format that accepted the lines would win.
    EXPECT_EQ(parsed.format, typical.id);
    EXPECT_EQ(EntriesOf(parsed.items), typical.entries);
    // Headers, summaries and blank lines in a row must be known to the reader, or their number
    // would appear here.
    EXPECT_EQ(parsed.unreadLine, 0u);
  }
  // Every identifier after NLIST and MLST has its row.
  EXPECT_EQ(TypicalListings().size(), ids.size() - 2);
}

// A line no format knows, put among a typical listing's lines, is where reading failed;
// only formats whose every line is an entry (or, in EPLF, no line without '+' is one)
// read it.
TEST(ListingTest, AnUnknownLineInATypicalListingIsTheLineNotRead) {
  // For these formats the inserted text passes as an entry or is passed over, so the listing still
  // counts as read whole.
  const std::vector<std::string_view> everyLineAnEntry = {
      "TOPS20", "MVS", "MVS:  Partitioned Data Set", "MVS:  JES Queue Interface 2", "Cisco IOS"};
  const std::vector<std::string_view> plusLinesOnly = {"EPLF"};
  for (const Typical& typical : TypicalListings()) {
    SCOPED_TRACE(typical.id);
    // The row itself must stay as it is for the other tests, so the line goes into a copy.
    std::vector<Bytes> lines = typical.lines;
    // At the end, but before NCSA's footer, which is recognised as the last line.
    std::size_t at = typical.id == "NCSA for MS-DOS (CU/TCP)" ? lines.size() - 1 : lines.size();
    // Inserting at the index equal to the size appends. The cast is there because iterator offsets
    // are signed.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "@@ this is no entry @@");
    ParsedListing parsed = ParseListing(lines, typical.system);
    // One strange line must not make the recogniser refuse the listing or hand it to another
    // format.
    EXPECT_EQ(parsed.format, typical.id);
    // The identifier is looked up in both lists; a sum above zero means it is in one of them.
    bool readAnyway = std::count(everyLineAnEntry.begin(), everyLineAnEntry.end(), typical.id) +
                          std::count(plusLinesOnly.begin(), plusLinesOnly.end(), typical.id) >
                      0;
    // The index counts from 0 and unreadLine from 1. The Unix row has three lines, so the unknown
    // one goes in at index 3 and is reported as 4; in the two-line NCSA row it goes in at 1 and is
    // reported as 2.
    EXPECT_EQ(parsed.unreadLine, readAnyway ? 0 : at + 1);
  }
}

// Compares two parses field by field. A field added to TIdFTPListItem has to be added here too, or
// a difference in it would go unnoticed.
void ExpectSameParse(const ParsedListing& given, const ParsedListing& kept) {
  EXPECT_EQ(given.format, kept.format);
  EXPECT_EQ(given.unreadLine, kept.unreadLine);
  // The loop indexes both lists by the length of one, so unequal lengths must end the function
  // first. That leaves only this helper; the calling test goes on with its next listing.
  ASSERT_EQ(given.items.size(), kept.items.size());
  for (std::size_t i = 0; i < kept.items.size(); ++i) {
    // Names the entry by the raw line from the parse that kept its lines, which is there even if
    // moving went wrong in the other.
    SCOPED_TRACE(kept.items[i].Data);
    EXPECT_EQ(given.items[i].FileName, kept.items[i].FileName);
    EXPECT_EQ(given.items[i].ItemType, kept.items[i].ItemType);
    EXPECT_EQ(given.items[i].Data, kept.items[i].Data);
    EXPECT_EQ(given.items[i].Size, kept.items[i].Size);
    EXPECT_EQ(given.items[i].ModifiedDate, kept.items[i].ModifiedDate);
  }
}

// Giving the lines up moves raw lines into the entries; every field, and where
// reading failed, stay what they are when the caller keeps its lines.
TEST(ListingTest, GivingTheLinesUpChangesNothingParsed) {
  const Bytes kEntry = "-rw-r--r-- 1 web web 3 Mar  4 10:19 a.txt";
  // Pairs of lines and system description. Besides the Unix cases there are Windows lines in two
  // date styles with headings between them, and bare names with a duplicate and with padding, so
  // that an entry matched to the wrong line would show.
  std::vector<std::pair<std::vector<Bytes>, std::string_view>> listings = {
      // Unix lines that read their neighbours: a heading right after an entry, a
      // recursive listing's next heading after a blank line, padding after a year.
      {{"", "/pub:", "total 8", kEntry, "sub:", kEntry, "", "./Sub:", kEntry}, "UNIX"},
      {{"-rw-r--r-- 1 ftp ftp 3 Mar  1 2003  A", "-rw-r--r-- 1 ftp ftp 3 Mar  1 2003  B"}, "UNIX"},
      {{"-rw-r--r-- 1 ftp ftp 3 Mar  1 2003  A", ""}, "UNIX"},
      {{"d:", "11-05-21  09:14AM       <DIR>          Old Photos", "x:",
        "2021-11-05  17:30                12,345 report 2021.pdf"},
       "Windows_NT"},
      {{"", "index.htm", " padded ", "index.htm"}, "UNIX"},
  };
  for (const Typical& typical : TypicalListings()) {
    listings.emplace_back(typical.lines, typical.system);
    std::vector<Bytes> withUnknownLine = typical.lines;
    // The second place exists in each row, as none is empty. In a longer row the unknown line
    // stands between lines the reader knows, so what follows a failed line is compared as well; in
    // a one-line row it comes last.
    withUnknownLine.insert(withUnknownLine.begin() + 1, "@@ this is no entry @@");
    listings.emplace_back(withUnknownLine, typical.system);
  }
  for (const auto& [lines, system] : listings) {
    // Without details the same lines go to the name reader, so its handling of given-up lines is
    // covered too.
    for (bool detailed : {true, false}) {
      SCOPED_TRACE(::testing::PrintToString(lines));
      // Each pass needs a fresh copy, because the lines hold unspecified contents once they were
      // given up.
      std::vector<Bytes> givenUp = lines;
      // The move picks the overload that takes the lines over. The two arguments may be evaluated
      // in either order, which does no harm because they work on separate vectors.
      ExpectSameParse(ParseListing(std::move(givenUp), system, detailed),
                      ParseListing(lines, system, detailed));
    }
  }
}

// Asks each format directly, so a recogniser that accepts too much shows up even where the chain's
// order would hide it behind an earlier format.
TEST(ListingTest, NoRecogniserClaimsAnotherFormatsListing) {
  for (const Typical& typical : TypicalListings()) {
    for (const ListingFormat& format : ListingFormats()) {
      if (format.id == typical.id) continue;
      // The lines go in as they stand: rows that open with a blank line keep it here, whereas
      // ParseListing would have skipped it. NLIST and MLST have no row but are asked as well, and
      // must refuse these detailed listings.
      EXPECT_FALSE(format.accepts(ListingInput{typical.lines, typical.system, true}))
          << format.id << " takes the listing of " << typical.id;
    }
  }
}

// Every reader and recogniser on every cut of every typical line, and on odd lines:
// no read outside a line (the sanitizer build checks), no blank names.
TEST(ListingTest, ShortAndOddLinesNeverBreakARecogniserOrReader) {
  // Mostly single marks that a reader may search for, with nothing before or after them. The entry
  // with NUL bytes needs its length given, since a plain literal would end at the first NUL and
  // become empty.
  std::vector<Bytes> odd = {"",          " ",           "\t",      "-",    "'",
                            "''",        "<",           ">",       "<>",   "+",
                            ";",         ";1",          ":[",      "]",    "/",
                            "*",         "d",           ".",       "..",   "[",
                            "Directory", "Directory [", "total",   " -> ", Bytes("\0a\0", 3),
                            "\xff\xfe",  "0",           "00000000"};
  for (const Typical& typical : TypicalListings()) {
    for (const Bytes& line : typical.lines) {
      // The bound is inclusive, so a line of 40 bytes gives 41 pieces, from the empty one to the
      // whole line.
      for (std::size_t n = 0; n <= line.size(); ++n) odd.push_back(line.substr(0, n));
    }
  }
  for (const ListingFormat& format : ListingFormats()) {
    for (const Bytes& line : odd) {
      // The description is varied because a format may take it into account, and an empty one has
      // to be bearable too.
      for (std::string_view system : {"TOPS20", "", "UNIX"}) {
        // Each piece is a listing of its own, so a reader that looks at a neighbouring line finds
        // none.
        const std::vector<Bytes> lines = {line};
        // The answer does not matter here; the call only has to stay inside the line.
        format.accepts(ListingInput{lines, system, true});
        // The reader is called even when the recogniser has just refused the line, so it must cope
        // with text that is not in its format. The loop reads from a temporary result, which lives
        // until the loop ends because the range refers to its member.
        for (const TIdFTPListItem& item : format.read(ListingInput{lines, system, true}).items) {
          // A blank name fails for each format except NLIST, which is exempt.
          EXPECT_FALSE(IsBlankLine(item.FileName) && format.id != "NLIST")
              << format.id << ": \"" << line << '"';
        }
      }
    }
  }
}

}  // namespace
