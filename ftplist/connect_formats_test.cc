/*
 * Checks how the two Connect formats claim a listing and which entries they draw from it. Accepts
 * takes a format's id and some lines and tells whether that format claims them, while ReadAs
 * returns the names and kinds it reads from the same lines. The tests hold only literal listings
 * and share no changing state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kRoot = "CONNECT:Enterprise for UNIX ROOT";
constexpr std::string_view kExpress = "Connect:Express for OS/390";

// The name starts at column 27, counted from 1. Columns 5, 9, 13, 16, 19, 22 and 25 may hold 'x'
// as well as '-', trailing blanks are dropped, and neither the empty line nor the footer may
// become an entry.
TEST(ConnectRootFormat, ReadsMailboxesFromColumn27AndSkipsTheFooter) {
  const Listing listing = {
      "d   -   -   -  -  -  -  - acmeftp",
      "d   -   -   -  -  -  -  - payroll_in   ",
      "d   x   x   x  x  x  x  x EDIOUT2",
      "",
      "Total number of Mailboxes = 3",
  };
  EXPECT_TRUE(Accepts(kRoot, listing));
  EXPECT_EQ(ReadAs(kRoot, listing),
            (Entries{{"acmeftp", kDir}, {"payroll_in", kDir}, {"EDIOUT2", kDir}}));
}

// In the shifted case the id still starts at column 27, so only the placeholder columns can refuse
// it. The footer is matched by case and is enough alone.
TEST(ConnectRootFormat, RecognisesTheSkeletonOrTheFooterOnly) {
  struct Case { Listing lines; bool accepted; };
  const Case cases[] = {
      {{"d   -   -   -  -  -  -  - a"}, true},
      {{"", "d   -   -   -  -  -  -  - a"}, true},
      {{"Total number of Mailboxes = 0"}, true},
      {{"d   -   -   -  -  -  -  - "}, false},       // no mailbox id
      {{"d   -   -   -  -  -  -  -"}, false},        // short line
      {{"d   -   -   -  -  -  -   a"}, false},       // placeholder missing at col 25
      {{"d  -   -   -  -  -  -  -  a"}, false},       // shifted by one
      {{"drwxr-xr-x 2 ftp ftp 512 Jan  1 10:00 acme"}, false},
      {{"-AR-T-----FTP A user 1 2048 Jan 1 10:00 x"}, false},
      {{"total number of mailboxes = 3"}, false},
      {{"d"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kRoot, c.lines), c.accepted) << ::testing::PrintToString(c.lines);
  }
}

TEST(ConnectRootFormat, FooterAloneGivesNoEntries) {
  EXPECT_TRUE(ReadAs(kRoot, {"Total number of Mailboxes = 0"}).empty());
}

// The name keeps '!', '$', '&' and a suffix such as "(+01)", but loses trailing blanks. The last
// line has three fields and is dropped without spoiling the claim on the listing.
TEST(ConnectExpressFormat, ReadsTheSymbolicFileNameExactly) {
  const Listing listing = {
      "-D 2 T VB  00256 27998 PAYROLL!PRD$PAY.OUT.WEEKLY",
      "-F 1 R FB  00080 03120 INVIN!PRD$INV.IN.DAILY(+01)",
      "-D 0 * -   -     -     DEFPROF!PRD$DEF.&SEQNUM   ",
      "-D 0 *",  // too few fields: no entry
  };
  EXPECT_TRUE(Accepts(kExpress, listing));
  EXPECT_EQ(ReadAs(kExpress, listing),
            (Entries{{"PAYROLL!PRD$PAY.OUT.WEEKLY", kFile},
                     {"INVIN!PRD$INV.IN.DAILY(+01)", kFile},
                     {"DEFPROF!PRD$DEF.&SEQNUM", kFile}}));
}

// "-D 2 T VB 00256 27998 A!B" has exactly seven fields; one fewer or one more is refused. Two
// blanks after "-D" still give seven fields but move the rule to column 5, so counting fields
// alone would not do.
TEST(ConnectExpressFormat, NeedsBothFlagsAndSevenFields) {
  struct Case { Bytes line; bool accepted; };
  const Case cases[] = {
      {"-D 2 T VB 00256 27998 A!B", true},
      {"-F 0 * - - - A!B", true},
      {"-D 3 T VB 00256 27998 A!B", false},   // rule must be 0, 1 or 2
      {"-D 2 X VB 00256 27998 A!B", false},   // direction must be T, R or *
      {"-X 2 T VB 00256 27998 A!B", false},
      {"-D 2 T VB 00256 A!B", false},         // six fields
      {"-D 2 T VB 00256 27998 A!B extra", false},
      {"-D  2 T VB 00256 27998 A!B", false},  // rule not at column 4
      {"-rw-r--r-- 1 user group 0 Jan 1 10:00 x", false},
      {"-D", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accepts(kExpress, {c.line}), c.accepted) << c.line;
  }
}

}  // namespace
