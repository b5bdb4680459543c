// EPLF, Cisco IOS, the two Bull forms and AS400.
#include <gtest/gtest.h>

#include "ftplist/late_testing.h"

namespace {

constexpr std::string_view kEplf = "EPLF";
constexpr std::string_view kCisco = "Cisco IOS";
constexpr std::string_view kGcos8 = "Bull GCOS8";
constexpr std::string_view kGcos7 = "Bull GCOS7";
constexpr std::string_view kAs400 = "AS400";

// Three rows give no entry: one has nothing after its tab, one lacks the leading plus and one has
// no tab.
TEST(EplfFormat, NameIsEverythingAfterTheFirstTab) {
  const Listing listing = {
      "+i3072.11842,m1041379200,/,\tpub",
      "+i3072.11901,m1062115922,r,s24576,\tannual report.pdf",
      "+r,s0,m1070000000,up644,\tempty.log",
      "+m1070000001,/,\t lead",
      "+/,r,\tslash wins",
      "+\tno facts",
      "+r,\ttab\tinside ",
      "+r,\t",
      "no plus\tname",
      "+r, no tab",
  };
  EXPECT_TRUE(Accepts(kEplf, listing));
  // Later tabs belong to the name, so the last entry keeps its inner tab and its trailing blank. A
  // "/" fact makes a directory even with "r" beside it, and a row without facts is a file.
  EXPECT_EQ(ReadAs(kEplf, listing), (Entries{{"pub", kDir},
                                             {"annual report.pdf", kFile},
                                             {"empty.log", kFile},
                                             {" lead", kDir},
                                             {"slash wins", kDir},
                                             {"no facts", kFile},
                                             {"tab\tinside ", kFile}}));
}

// An empty line ahead of the first entry is passed over. After that the line needs the plus, a tab
// and at least one byte of name: "+" and a tab alone are refused.
TEST(EplfFormat, NeedsAPlusAndATabOnTheFirstLine) {
  EXPECT_TRUE(Accepts(kEplf, {"", "+\tx"}));
  EXPECT_FALSE(Accepts(kEplf, {"+\t"}));
  EXPECT_FALSE(Accepts(kEplf, {"+r,s1 name"}));
  EXPECT_FALSE(Accepts(kEplf, {"+-+-+-+-"}));
  EXPECT_FALSE(Accepts(kEplf, {"r,s1,\tname"}));
}

// The same lines are offered under each system description, so a change in the answer can come
// from that text alone. The match is case-sensitive, sits at the start and includes the blank
// after "Cisco IOS".
TEST(CiscoIosFormat, JudgesOnlyTheSystemDescription) {
  const Listing listing = {"running-config", "", "startup-config",
                           "c2600-ik9o3s-mz.122-15.T5.bin", " padded name "};
  struct Case { std::string_view system; bool accepted; };
  const Case cases[] = {
      {"Cisco IOS Type: L8", true},
      {"Cisco IOS ", true},
      {"Cisco IOS", false},
      {"cisco ios Type: L8", false},
      {"Unknown", false},
      {"UNIX Type: L8 Cisco IOS ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kCisco, listing, c.system), c.accepted) << c.system;
  }
  // A line is taken as a file name just as it stands: the blanks around "padded name" survive, and
  // the empty line gives no entry.
  EXPECT_EQ(ReadAs(kCisco, listing, "Cisco IOS Type: L8"),
            (Entries{{"running-config", kFile},
                     {"startup-config", kFile},
                     {"c2600-ik9o3s-mz.122-15.T5.bin", kFile},
                     {" padded name ", kFile}}));
}

// The name is cut by column, not by field. In the first row "webmgr" fills columns 46 to 51 and
// blanks run on to column 59. The last three rows are 59, 53 and 25 bytes long, so none of them
// reaches a name.
TEST(BullGcos8Format, NameFromColumn60) {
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
  // Both blanks inside "Two  Blanks" must survive, which splitting the row into fields would not
  // ensure.
  EXPECT_EQ(ReadAs(kGcos8, listing), (Entries{{"htmlcat", kDir},
                                              {"index", kFile},
                                              {"nightly-log", kFile},
                                              {"Two  Blanks", kFile}}));
}

TEST(BullGcos8Format, RecognitionChecksEveryFixedColumn) {
  const Bytes good = "- rwx r-- ---       24576 03/04/99 14:02:37  webmgr        index";
  EXPECT_TRUE(Accepts(kGcos8, {good}));
  struct Change { std::size_t column; char byte; };
  // Columns count from 1. Columns 2, 6, 10, 14 and 26 must be blank, 3 and 13 lie in the
  // permission groups, and 25 is the last digit of the size, as 24576 fills columns 21 to 25.
  const Change breaks[] = {{1, 'x'}, {2, 'r'}, {3, 'q'}, {6, 'x'},
                           {10, 'x'}, {13, 'Q'}, {14, 'x'}, {25, ' '}, {26, '7'}};
  for (const Change& change : breaks) {
    // Starting again from the accepted line leaves one wrong byte per try, so a failure points at
    // its column.
    Bytes line = good;
    line[change.column - 1] = change.byte;
    EXPECT_FALSE(Accepts(kGcos8, {line})) << line;
  }
  // 59 bytes end just before the name column.
  EXPECT_FALSE(Accepts(kGcos8, {good.substr(0, 59)}));
  // A Unix line has a permission letter in column 2, where this form needs a blank.
  EXPECT_FALSE(Accepts(kGcos8, {"drwxr-xr-x   2 user     group        4096 Mar  4 14:02 index.html"}));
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
  // Both Bull forms open with a kind letter and a blank, so the columns after these have to keep
  // the listing out of the other form.
  EXPECT_FALSE(Accepts(kGcos8, listing));
  // "d s" and "d d" are both directories, "- -" and "- m" both files, so column 1 settles the kind
  // and column 3 does not. UFASDIR has blanks in place of a date and is still read. The last row
  // ends at column 54 and has no name.
  EXPECT_EQ(ReadAs(kGcos7, listing), (Entries{{"HTMLLIB", kDir},
                                              {"INDEX-SEQ", kFile},
                                              {"PAGE01", kFile},
                                              {"UFASDIR", kDir}}));
}

TEST(BullGcos7Format, RecognitionChecksEveryFixedColumn) {
  const Bytes good = "- - -----0 PROJA        WEBADMIN         FEB 11, 1999 INDEX-SEQ";
  EXPECT_TRUE(Accepts(kGcos7, {good}));
  struct Change { std::size_t column; char byte; };
  // Columns 2, 4, 24, 49 and 54 must be blank, while 25 and 55 must not be. In "FEB 11, 1999"
  // column 46 is the first digit of the day, 48 the comma and 52 a digit of the year.
  const Change breaks[] = {{1, 'x'}, {2, 'x'}, {3, 'x'}, {4, 'x'}, {24, 'x'}, {25, ' '},
                           {46, 'x'}, {48, ';'}, {49, 'x'}, {52, 'x'}, {54, 'x'}, {55, ' '}};
  for (const Change& change : breaks) {
    Bytes line = good;
    line[change.column - 1] = change.byte;
    EXPECT_FALSE(Accepts(kGcos7, {line})) << line;
  }
  EXPECT_FALSE(Accepts(kGcos7, {good.substr(0, 54)}));
}

// The rows vary in what stands before the object type: a missing first field, a missing size and
// date, dotted or dashed dates, a size too wide for its column. The name is found from the type,
// so none of these may shift it.
TEST(As400Format, NameIsTheRestAfterTheObjectType) {
  const Listing listing = {
      "QSYS            24576 05/11/03 10:14:22 *FILE      CUSTMAST",
      "QSYS                                    *MEM       CUSTMAST.CUSTMAST",
      "WEBADM           8192 05/12/03 16:40:09 *DIR       htdocs/",
      "WEBADM          10235 05/12/03 16:41:55 *STMF      index.html",
      "PRODLIB         77824 05/10/03 08:00:00 *LIB       PRODLIB.LIB",
      "WEBADM           3301 05/12/03 16:42:10 *STMF      My Notes.txt  ",
      "/QDLS/REPORTS      0 11/09/99 07:19:30 DIR",
      "                 4096 14.05.2003 16.40.09 *DIR       a/b/",
      "WEBADM           4096 2003-05-12 16:40:09 *SYMLNK    Latest",
      "WEBADM         1234567890 05/12/03 16:40:09 *STMF  QTEMP/X",
      "WEBADM           8192 05/12/03 16:40:09 *DIR",
      "WEBADM 8192 05/12/03 *STMF odd",
      "plain text line",
  };
  EXPECT_TRUE(Accepts(kAs400, listing));
  // *DIR, *LIB and the bare DIR give directories, *SYMLNK a link, and *FILE, *MEM and *STMF files.
  // A trailing slash and trailing blanks are cut, inner ones kept. Nothing follows the bare DIR,
  // so that row is named by its first field. The last three rows give no entry: one has no name
  // after *DIR, one a date without a time, one no object type.
  EXPECT_EQ(ReadAs(kAs400, listing), (Entries{{"CUSTMAST", kFile},
                                              {"CUSTMAST.CUSTMAST", kFile},
                                              {"htdocs", kDir},
                                              {"index.html", kFile},
                                              {"PRODLIB.LIB", kDir},
                                              {"My Notes.txt", kFile},
                                              {"/QDLS/REPORTS", kDir},
                                              {"a/b", kDir},
                                              {"Latest", kLink},
                                              {"QTEMP/X", kFile}}));
}

TEST(As400Format, RecognitionLooksForTheObjectTypeAmongTheFirstFiveFields) {
  struct Case { Bytes line; bool accepted; };
  // The type may be the first field, as in "*MEM X.Y", or the fifth, as in the /QDLS row, but
  // after "A B C D E" it is the sixth and comes too late. Without the star DIR counts and FILE
  // does not. In the Unix line "*notes" is the ninth field.
  const Case cases[] = {
      {"QSYS                                    *MEM       CUSTMAST.CUSTMAST", true},
      {"           24576 05/11/03 10:14:22 *FILE      CUSTMAST", true},
      {"*MEM X.Y", true},
      {"/QDLS/REPORTS      0 11/09/99 07:19:30 DIR", true},
      {"A B C D E *FILE X", false},
      {"QSYS 24576 05/11/03 10:14:22 *file X", false},
      {"QSYS 24576 05/11/03 10:14:22 FILE X", false},
      {"-rw-r--r--   1 user group 10 May 11 10:14 *notes", false},
      {"05-11-03  10:14AM       <DIR>          docs", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kAs400, {c.line}), c.accepted) << c.line;
  }
}

}  // namespace
