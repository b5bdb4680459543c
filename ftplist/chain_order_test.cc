// The formats from CONNECT:Enterprise's mailbox root on, inside the whole chain: a
// typical listing of each lands on its own identifier, the recognisers before it
// leave it alone, and none of these recognisers claims the common listings of other
// servers.
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"
#include "ftplist/line.h"
#include "ftplist/listing.h"

namespace {

// Does not start with "Cisco IOS ", so the Cisco recogniser, which looks at nothing else, refuses
// the rows that use it.
constexpr std::string_view kUnixSystem = "UNIX Type: L8";

// One row of the table: a listing, the identifier it must land on, and the entries it must give in
// listing order. Headings, totals and blank lines belong in lines but have no entry.
struct TypicalListing {
  std::string_view id;
  Listing lines;
  Entries entries;
  // The Cisco row alone overrides this, since bare file names say nothing about their server.
  std::string_view system = kUnixSystem;
};

// The table is built on the first call and then shared by the tests, so they take it by const
// reference and copy what they want to change. The identifiers and system descriptions are views
// of string literals, which live as long as the program.
const std::vector<TypicalListing>& TypicalListings() {
  static const std::vector<TypicalListing> listings = {
      {"CONNECT:Enterprise for UNIX ROOT",
       {"d   -   -   -  -  -  -  - acmeftp", "d   -   -   -  -  -  -  - EDIOUT2",
        "Total number of Mailboxes = 2"},
       {{"acmeftp", kDir}, {"EDIOUT2", kDir}}},
      {"Connect:Express for OS/390",
       {"-D 2 T VB  00256 27998 PAYROLL!PRD$PAY.OUT.WEEKLY",
        "-F 1 R FB  00080 03120 INVIN!PRD$INV.IN.DAILY(+01)"},
       {{"PAYROLL!PRD$PAY.OUT.WEEKLY", kFile}, {"INVIN!PRD$INV.IN.DAILY(+01)", kFile}}},
      {"OS/2",
       {"                 0           DIR   03-14-98   09:05  PROJECTS",
        "              2048      A          11-02-97   17:40  Config.SYS"},
       {{"PROJECTS", kDir}, {"Config.SYS", kFile}}},
      {"Novell Netware Print Services for Unix:  DOS Namespace",
       {"d[RWCEAFMS] admin            512     Mar 3, 01 9:15 am reports",
        "-[RWCEAFMS] jdoe            20480    Sept 28, 00 11:42 pm Budget.xls"},
       {{"reports", kDir}, {"Budget.xls", kFile}}},
      {"Novell Netware Print Services for Unix:  NFS Namespace",
       {"drwxr-xr-x 2 admin staff   512  Mar 3,  01 9:15 am reports",
        "-rw-r--r-- 1 jdoe  staff   20480 Sep 28, 00 11:42 pm Budget.xls"},
       {{"reports", kDir}, {"Budget.xls", kFile}}},
      {"Novell Netware",
       {"total 0", "d [RWCEAFMS] jsmith                          512 Jul 14 08:31 Shared Docs",
        "- [RWCEAFMS] jsmith                        48213 Jul 14 08:35 Notes.txt"},
       {{"Shared Docs", kDir}, {"Notes.txt", kFile}}},
      {"NCSA for MS-DOS (CU/TCP)",
       {"cgi-bin             <DIR> 04-02-1997  10:15",
        "home.htm             4312 04-03-1997  08:20", "                  524288 Bytes Available"},
       {{"cgi-bin", kDir}, {"home.htm", kFile}}},
      {"MUSIC/SP",
       {"  File name             RlenRf  Size  Read       Write     By      Attrbs #Recs",
        "REPORTS\\               <DIR>      4K 0000000 12MAR99 10:02 $USR001            0",
        "PAYROLL.DATA              80FC   12K 03APR99 02MAR99 16:45 $USR001  CR       40"},
       {{"REPORTS", kDir}, {"PAYROLL.DATA", kFile}}},
      {"MicroWare OS-9",
       {"                            Directory of . 14:22:05",
        " Owner    Last modified  Attributes Sector Bytecount Name",
        "-------   -------------  ---------- ------ --------- ----",
        "  0.12    98/06/30 1145   d-ewrewr      2A       160 CMDS",
        "  0.12    98/07/02 0910   ----r-wr     3B4     10240 Startup"},
       {{"CMDS", kDir}, {"Startup", kFile}}},
      {"MVS",
       {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
        "PRD012 3390   2003/11/04  1   15  FB      80 27920  PO  JCL.CNTL",
        "PRD007 3390   2003/11/05  2   44  VB     255 27998  PS  SALES.REPORT"},
       {{"JCL.CNTL", kDir}, {"SALES.REPORT", kFile}}},
      {"MVS:  Partitioned Data Set",
       {" Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
        "PAYJOB1   01.04 2001/02/11 2003/06/19 13:22    42    40     3 OPS01", "README"},
       {{"PAYJOB1", kFile}, {"README", kFile}}},
      {"MVS:  JES Queue Interface 1",
       {"OPSUSRA   JOB10211  OUTPUT    4 Spool Files", "OPSUSRA   JOB10230  INPUT"},
       {{"JOB10211", kFile}, {"JOB10230", kFile}}},
      {"MVS:  JES Queue Interface 2",
       {"JOBNAME  JOBID    OWNER    STATUS CLASS",
        "NIGHTLY1 JOB04410 OPSUSRA  OUTPUT A        RC=0000 5 spool files",
        "NIGHTLY2 JOB04411 OPSUSRA  ACTIVE A"},
       {{"JOB04410", kFile}, {"JOB04411", kFile}}},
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
        "           1B  BA        4096 2147483647   1       16  1  *  Summary.txt",
        "          16W  HBD          0   67107839   1       32  1  *  archive/"},
       {{"Summary.txt", kFile}, {"archive", kDir}}},
      {"KA9Q",
       {"bin/                    10:05  3/12/94   Readme.txt       15,002 14:20  5/05/94",
        "1 file. 1,234 bytes free."},
       {{"bin", kDir}, {"Readme.txt", kFile}}},
      {"Hellsoft",
       {"d[R----F-]  1 supervis      512 Mar 11  1998 public",
        "-[R----F-]  1 webadm      18230 Oct 02 14:55 Index.html"},
       {{"public", kDir}, {"Index.html", kFile}}},
      {"EPLF",
       {"+i3072.11842,m1041379200,/,\tpub",
        "+i3072.11901,m1062115922,r,s24576,\tAnnual report.pdf"},
       {{"pub", kDir}, {"Annual report.pdf", kFile}}},
      {"Distinct TCP/IP",
       {"d----           0  Jan  5,2003  10:12  archive",
        "-wa--       40960  Feb 17,2003   9:03  Budget.xls"},
       {{"archive", kDir}, {"Budget.xls", kFile}}},
      {"Cisco IOS",
       {"running-config", "c2600-ik9o3s-mz.122-15.T5.bin"},
       {{"running-config", kFile}, {"c2600-ik9o3s-mz.122-15.T5.bin", kFile}},
       "Cisco IOS Type: L8"},
      {"Bull GCOS8",
       {"d rwx rwx ---           0 03/02/99           webmgr        htmlcat",
        "- rwx r-- ---       24576 03/04/99 14:02:37  webmgr        Index"},
       {{"htmlcat", kDir}, {"Index", kFile}}},
      {"Bull GCOS7",
       {"d s -----0 PROJA        WEBADMIN         MAR 04, 1999 HTMLLIB",
        "- - -----0 PROJA        WEBADMIN         FEB 11, 1999 INDEX-SEQ"},
       {{"HTMLLIB", kDir}, {"INDEX-SEQ", kFile}}},
      {"AS400",
       {"WEBADM           8192 05/12/03 16:40:09 *DIR       htdocs/",
        "WEBADM          10235 05/12/03 16:41:55 *STMF      Index.html"},
       {{"htdocs", kDir}, {"Index.html", kFile}}},
  };
  return listings;
}

TEST(FormatsFromTheMailboxRootOn, EachTypicalListingLandsOnItsOwnIdentifierReadWhole) {
  for (const TypicalListing& typical : TypicalListings()) {
    SCOPED_TRACE(typical.id);
    // This goes through the complete chain, so a format placed ahead of the mailbox root that
    // claimed one of these listings would show up here as a wrong identifier.
    ParsedListing parsed = ParseListing(typical.lines, typical.system);
    EXPECT_EQ(parsed.format, typical.id);
    // Headings and totals must count as known lines for this to hold. The mailbox root's "Total
    // number of Mailboxes = 2", for example, is no entry but matches the footer its known-line
    // check looks for.
    EXPECT_EQ(parsed.unreadLine, 0u);
    Entries entries;
    for (const TIdFTPListItem& item : parsed.items) {
      // Name and type are all that is compared; sizes and dates are left to other tests.
      entries.push_back({item.FileName, item.ItemType});
    }
    // Order and number count too. The KA9Q row expects two entries from a single line, and names
    // such as "archive/" and "REPORTS\" are expected without their closing mark.
    EXPECT_EQ(entries, typical.entries);
  }
}

TEST(FormatsFromTheMailboxRootOn, NoneTakesAnotherOnesListing) {
  for (const TypicalListing& typical : TypicalListings()) {
    // The search starts at the mailbox root itself, so formats ahead of it cannot hide a clash
    // within this group. The first format to accept is the one compared, which makes the result
    // depend on the chain's order: a recogniser moved forward must still refuse the rows of those
    // it now precedes.
    EXPECT_EQ(FirstAcceptingFrom(kMailboxRootId, typical.lines, typical.system), typical.id);
  }
}

TEST(FormatsFromTheMailboxRootOn, LeadingBlankLinesChangeNothing) {
  for (const TypicalListing& typical : TypicalListings()) {
    // One empty line and one of blanks alone, since both must count as blank. The typical lines
    // are appended to this new listing, so the shared table stays as it was.
    Listing lines = {"", "   "};
    lines.insert(lines.end(), typical.lines.begin(), typical.lines.end());
    EXPECT_EQ(FirstAcceptingFrom(kMailboxRootId, lines, typical.system), typical.id);
    // Recognising past the blank lines is not enough, because the reader gets them as well. The
    // Cisco reader, which takes a whole line as a name, would turn "   " into a file if it did not
    // skip blank lines.
    EXPECT_EQ(ReadAs(typical.id, lines, typical.system), typical.entries) << typical.id;
  }
}

// Listings of other servers, which recognisers before the mailbox root take.
const Listing kForeignListings[] = {
    {"total 12", "drwxr-xr-x   2 user  group   4096 Mar 14 09:05 docs",
     "-rw-r--r--   1 user  group  10240 Jan  2  2024 Index.HTM",
     "lrwxrwxrwx   1 user  group      7 Jan  2 10:00 Data -> target/"},
    {"-rw-r--r-- 1 1000 1000 5 Mar 14 09:05 two  blanks"},
    {"drwxr-xr-x+  3 user group 4096 Mar 14 09:05 acl"},
    {"11-05-21  09:14AM       <DIR>          Old Photos",
     "11-05-21  09:14AM                 1024 notes.txt"},
    {"2021-11-05  17:30                12,345 report 2021.pdf"},
    {"USER1:[WEB]", "", "INDEX.HTML;1          4/6  14-MAR-2019 09:05:30  [USER1] (RWED,RWED,RE,)"},
    {"", " Start    End    length     File name", "------------------------------------------",
     " 40000   4FFFF    65536   boot0400"},
    {"PROFILE  EXEC     V         80         12          1 1999-03-14 09:05:30 USR191"},
    {"index.htm"},
    {"total 0"},
};

// An empty identifier means that no format from the mailbox root on accepted the listing. Some of
// these come close: "total 0" also opens the NetWare row, where a rights line follows it, and the
// first listing has the same permission strings as the NFS Namespace row. The bare "index.htm"
// stays unclaimed by Cisco because of the UNIX system description.
TEST(FormatsFromTheMailboxRootOn, NoneClaimsCommonListings) {
  for (const Listing& lines : kForeignListings) {
    EXPECT_EQ(FirstAcceptingFrom(kMailboxRootId, lines, kUnixSystem), "")
        << ::testing::PrintToString(lines);
  }
}

TEST(FormatsFromTheMailboxRootOn, ShortAndOddLinesNeverBreakAReader) {
  // Fragments of real listings, stray marks and raw bytes. "d   -   -" is a mailbox line cut off
  // long before column 27. The explicit length of 3 keeps the zero bytes, as a plain C string
  // would end at the first one and be empty. The bytes 0x96 lie outside ASCII and are negative
  // where char is signed.
  const Listing odd = {"", " ", "\t", "d", "-", "+", "'", "*", "/", "\\", "d [", "-[R]", "+\t",
                       "Volume", "Name", "JOBNAME", "  0", "a b", "0 DIR 1-1-1   1:00",
                       "1 Bytes Available", Bytes("\0x\0", 3), "\x96\x96", "d   -   -"};
  // This loop covers the whole chain, not just the formats from the mailbox root on.
  for (const ListingFormat& format : ListingFormats()) {
    for (const Bytes& line : odd) {
      // The line is given twice so that code which looks past the first line, as after a heading,
      // has one more to work on.
      const Listing lines = {line, line};
      // With this system description the Cisco recogniser accepts whatever the lines hold.
      const ListingInput input{lines, "Cisco IOS x", true};
      // The answer is dropped on purpose, since either one will do; the call just has to return.
      format.accepts(input);
      // The reader runs even when its recogniser said no, so it must check each line for itself.
      // The GCOS 8 reader does so by repeating the full column test before it takes a name at
      // column 60.
      for (const TIdFTPListItem& item : format.read(input).items) {
        // Reading nothing is a fine outcome and skips this check, but an entry that is returned
        // must have a name that is not blank.
        EXPECT_FALSE(IsBlankLine(item.FileName)) << format.id << ": " << line;
      }
    }
  }
}

}  // namespace
