/*
 * Checks the two MPE/iX formats on which headings they accept and which rows their readers turn
 * into entries. Acceptance looks at the first text line alone, while the readers go through each
 * line and drop headings and fillers themselves. Some headings suit both formats, so those cases
 * are asked in chain order.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kListf = "MPE/iX:  LISTF";
constexpr std::string_view kPosix = "MPE/iX:  With POSIX";

TEST(MpeListfFormat, ReadsFileNamesBelowTheHeadingBlock) {
  const Listing listing = {
      "ACCOUNT=  FINANCE     GROUP=  DATA",
      "",
      "FILENAME  CODE  ------------LOGICAL RECORD-----------  ----SPACE----",
      "                  SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX",
      "",
      "LEDGER01          128B  FA        2500       5000   1      320  2  8",
      "",
      "TAXPROG   PROG    256W  VB         812       1024   1      160  1  1",
      "SHORT     128B",
  };
  EXPECT_TRUE(Accepts(kListf, listing));
  EXPECT_FALSE(Accepts(kPosix, listing));
  // LEDGER01 has exactly the nine fields a row needs; TAXPROG has ten, as its file code moves the
  // record size to the third. SHORT has two and is dropped.
  EXPECT_EQ(ReadAs(kListf, listing), (Entries{{"LEDGER01", kFile}, {"TAXPROG", kFile}}));
}

TEST(MpeFormats, WhichHeadingLandsWhere) {
  struct Case { Listing lines; std::string first; };
  // The SIZE heading and "./@ not found" satisfy both formats, and LISTF gets them by coming first
  // in the chain. SPACES fails because a fifth word must be SPACE. The last case fails because
  // GROUP= is searched for from ACCOUNT= onwards.
  const Case cases[] = {
      {{"ACCOUNT = FINANCE  GROUP = DATA"}, std::string(kListf)},
      {{"ACCOUNT=  FINANCE] GROUP=  DATA"}, std::string(kListf)},
      {{"FILENAME  CODE  ----LOGICAL RECORD----  ----SPACE----"}, std::string(kListf)},
      {{"FILENAME CODE LOGICAL RECORD SPACES"}, ""},
      {{"  SIZE  TYP  EOF  LIMIT R/B  SECTORS #X MX"}, std::string(kListf)},
      {{"./@ not found"}, std::string(kListf)},
      {{"", " PATH= /FINANCE/DATA/"}, std::string(kPosix)},
      {{" CODE  ----LOGICAL RECORD----  ----SPACE----  FILENAME"}, std::string(kPosix)},
      {{"GROUP=  DATA ACCOUNT=  FINANCE"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstAcceptingFrom(kMailboxRootId, c.lines), c.first)
        << ::testing::PrintToString(c.lines);
  }
  // The line is enough for acceptance, yet the reader treats it as a heading.
  EXPECT_TRUE(ReadAs(kListf, {"./@ not found"}).empty());
}

TEST(MpePosixFormat, NameIsTheNinthFieldAfterAnyFileCode) {
  const Listing listing = {
      "",
      " PATH= /FINANCE/DATA/",
      "",
      " CODE  ------------LOGICAL RECORD-----------  ----SPACE----  FILENAME",
      "         SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX",
      "",
      "           1B  BA        4096 2147483647   1       16  1  *  summary.txt",
      "          16W  HBD          0   67107839   1       32  1  *  archive/",
      " PROG    256W  VB         812       1024   1      160  1  1  taxcalc",
      "           1B  BA        4096 2147483647   1       16  1  *  Mixed Case Name  ",
      "           1B  BA        4096 2147483647   1       16  1  *",
      "           1B  BA        4096 2147483647   1       16  1  *  /",
  };
  EXPECT_TRUE(Accepts(kPosix, listing));
  // The PROG row starts with no record size, so its fields count from the second and the name is
  // the tenth. "Mixed Case Name" runs from the ninth field to the end of the line, less trailing
  // blanks. The last two rows give nothing: one has eight fields, and "/" is empty once its slash
  // is cut.
  EXPECT_EQ(ReadAs(kPosix, listing), (Entries{{"summary.txt", kFile},
                                              {"archive", kDir},
                                              {"taxcalc", kFile},
                                              {"Mixed Case Name", kFile}}));
}

}  // namespace
