/*
 * Checks which MVS listings are recognised and which name and kind each row yields, for data sets,
 * members of a partitioned data set and the two JES job queues. The tests pass sample lines to
 * Accepts, which tells whether the named format claims them, and to ReadAs, whose entries are
 * compared as one list, so a missing, extra or reordered entry fails. Headings, separators and
 * blank lines have to leave no entry behind.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kMvs = "MVS";
constexpr std::string_view kPds = "MVS:  Partitioned Data Set";
constexpr std::string_view kJes1 = "MVS:  JES Queue Interface 1";
constexpr std::string_view kJes2 = "MVS:  JES Queue Interface 2";

// Eleven of the fifteen lines yield an entry; the heading, the dashes, the empty line and the lone
// quote do not. Where a row has a Dsorg, PO and PO-E make a directory and PS a file. Rows without
// one still count: migrated, tape, VSAM and undetermined data sets are files, and a Pseudo
// Directory is a directory.
TEST(MvsFormat, NamesAndKindsOfDataSetRows) {
  // In the GLUED.PDS row the date runs into the next number, 2011/07/14104, which leaves nine
  // blank-separated fields instead of ten. A reader that finds Dsorg by counting fields from the
  // left would miss it there.
  const Listing listing = {
      "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
      "PRD012 3390   2003/11/04  1   15  FB      80 27920  PO  JCL.CNTL",
      "PRD007 3390   2003/11/05  2   44  VB     255 27998  PS  SALES.REPORT   ",
      "Migrated                                                OLD.ARCHIVE.DATA",
      "Pseudo Directory                                        PROD",
      "PRD003 3390   **NONE**    1    3  U        0  6144  PO-E LOAD.LIB",
      "PRD019 3390   2003/10/30  1    1  FB      80  3120  PS  'SYS2.SHARED.PARMS'",
      "PRD019 3390   2003/10/30  1    1  FB      80  3120  PO  'SYS2.PROCLIB'",
      "PRD004 3390   2011/07/14104 22150 FB      80  3120  PO  GLUED.PDS",
      "ARCIVE Not Direct Access Device                         ON.TAPE",
      "Error determining attributes                            GDG.BASE",
      "PRD005 3390   VSAM DATA.VSAM",
      "-----------",
      "",
      "'",
  };
  EXPECT_TRUE(Accepts(kMvs, listing));
  // The expected names have lost the quotes around SYS2.PROCLIB and the padding after
  // SALES.REPORT.
  EXPECT_EQ(ReadAs(kMvs, listing), (Entries{{"JCL.CNTL", kDir},
                                            {"SALES.REPORT", kFile},
                                            {"OLD.ARCHIVE.DATA", kFile},
                                            {"PROD", kDir},
                                            {"LOAD.LIB", kDir},
                                            {"SYS2.SHARED.PARMS", kFile},
                                            {"SYS2.PROCLIB", kDir},
                                            {"GLUED.PDS", kDir},
                                            {"ON.TAPE", kFile},
                                            {"GDG.BASE", kFile},
                                            {"DATA.VSAM", kFile}}));
}

TEST(MvsFormat, HeadingVariants) {
  struct Case { Bytes heading; bool accepted; };
  // Column words count in their order and letter case, but Used and Recfm may run together and the
  // date column may be headed Referred or Date. The last row is the heading of a member listing,
  // which must be left to the partitioned data set format.
  const Case cases[] = {
      {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname", true},
      {"Volume Unit    Date Ext UsedRecfm Lrecl BlkSz Dsorg Dsname", true},
      {"Volume Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname", true},  // no Unit
      {"Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsname Dsorg", false},
      {"volume unit referred ext used recfm lrecl blksz dsorg dsname", false},
      {" Name     VV.MM   Created       Changed      Size  Init   Mod   Id", false},
  };
  for (const Case& c : cases) {
    // The empty line in front shows that the heading need not be the very first line.
    EXPECT_EQ(Accepts(kMvs, {"", c.heading}), c.accepted) << c.heading;
  }
  // A heading with no rows is an empty listing, not an unrecognised one.
  EXPECT_TRUE(ReadAs(kMvs, {"Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"})
                  .empty());
}

TEST(MvsPdsFormat, MembersAreFilesNamedByTheirFirstField) {
  // Members without statistics, such as README and #SETUP, have only the name field and still
  // count.
  const Listing text = {
      " Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
      "PAYJOB1   01.04 2001/02/11 2003/06/19 13:22    42    40     3 OPS01",
      "PAYJOB2   01.00 2003/06/19 2003/06/19 13:25    17    17     0 OPS01",
      "README   ",
      "#SETUP",
  };
  EXPECT_TRUE(Accepts(kPds, text));
  EXPECT_EQ(ReadAs(kPds, text), (Entries{{"PAYJOB1", kFile},
                                         {"PAYJOB2", kFile},
                                         {"README", kFile},
                                         {"#SETUP", kFile}}));
  // Load libraries have another heading and other columns. DRV is an alias of DRIVER, and it is
  // listed as a file of its own.
  const Listing load = {
      " Name      Size   TTR   Alias-of AC --------- Attributes --------- Amode Rmode",
      "DRIVER    001A40 00000F          00 FO             RN RU            31    ANY",
      "DRV       001A40 00000F DRIVER   00 FO             RN RU            31    ANY",
  };
  EXPECT_TRUE(Accepts(kPds, load));
  EXPECT_EQ(ReadAs(kPds, load), (Entries{{"DRIVER", kFile}, {"DRV", kFile}}));
  // A first column called Name is not enough, and in the next check neither is having the right
  // words in the wrong order.
  EXPECT_FALSE(Accepts(kPds, {"Name Size Date"}));
  EXPECT_FALSE(Accepts(kPds, {"Size Name VV.MM"}));
}

TEST(MvsJes1Format, JobsAreNamedByTheirJobId) {
  // The second field is the entry's name, since one user owns several jobs. OUTPUT, INPUT, ACTIVE
  // and HELD are states that give an entry; DONE is not, so JOB10253 is absent below. J0010252
  // shows that an id need not begin with JOB.
  const Listing listing = {
      "OPSUSRA   JOB10211  OUTPUT    4 Spool Files   ",
      "OPSUSRA   JOB10230  INPUT",
      "",
      "OPSUSRB   JOB10244  ACTIVE",
      "OPSUSRB   JOB10251  INPUT     -HELD-",
      "OPSUSRB   J0010252  HELD",
      "OPSUSRB   JOB10253  DONE",
  };
  EXPECT_TRUE(Accepts(kJes1, listing));
  EXPECT_EQ(ReadAs(kJes1, listing), (Entries{{"JOB10211", kFile},
                                             {"JOB10230", kFile},
                                             {"JOB10244", kFile},
                                             {"JOB10251", kFile},
                                             {"J0010252", kFile}}));
}

TEST(MvsJes1Format, Recognition) {
  struct Case { Bytes line; bool accepted; };
  // A bare OUTPUT with a lone Spool after it is refused, while the full "4 Spool Files" passes.
  // The heading row belongs to the second JES interface and must not be claimed here.
  const Case cases[] = {
      {"No jobs found on JES queue", true},
      {"No jobs found on JES queue   ", true},
      {"A JOB1 OUTPUT 4 Spool Files", true},
      {"A JOB1 OUTPUT Spool", false},
      {"A JOB1 output", false},
      {"JOBNAME  JOBID    OWNER    STATUS CLASS", false},
      {"A JOB1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kJes1, {c.line}), c.accepted) << c.line;
  }
  // The message stands for an empty queue: it is recognised, yet must not turn into an entry.
  EXPECT_TRUE(ReadAs(kJes1, {"No jobs found on JES queue"}).empty());
}

TEST(MvsJes2Format, JobIdsFromColumnsTenToSeventeenUpToTheDetail) {
  // The id is cut out by position, not by field: the fourth job has no job name, so its id is the
  // first word of the line but still starts in column 10. SHORT ends before that column. After the
  // dashes, columns 10 to 17 hold step data such as "002 STEP", which would pass for an id if
  // reading went on.
  const Listing listing = {
      "JOBNAME  JOBID    OWNER    STATUS CLASS",
      "NIGHTLY1 JOB04410 OPSUSRA  OUTPUT A        RC=0000 5 spool files",
      "NIGHTLY2 JOB04411 OPSUSRA  ACTIVE A",
      "DEVCOMP  TSU04390 DEVUSR   OUTPUT TSU      ABEND=806 3 spool files",
      "         JOB04412 ++++++++ INPUT  A",
      "SHORT",
      "--------",
      "         ID  STEPNAME PROCSTEP C DDNAME   BYTE-COUNT",
      "         002 STEP1    -        A SYSPRINT       4096",
      "3 spool files",
  };
  EXPECT_TRUE(Accepts(kJes2, listing));
  // The same lines must not satisfy the other JES format, or the two could not be told apart.
  EXPECT_FALSE(Accepts(kJes1, listing));
  EXPECT_EQ(ReadAs(kJes2, listing), (Entries{{"JOB04410", kFile},
                                             {"JOB04411", kFile},
                                             {"TSU04390", kFile},
                                             {"JOB04412", kFile}}));
  EXPECT_TRUE(Accepts(kJes2, {"JOBNAME  JOBID    OWNER    STATUS CLASS   "}));
  EXPECT_FALSE(Accepts(kJes2, {"JOBNAME  JOBID    OWNER    STATUS"}));
}

}  // namespace
