/*
 * Checks the claim on EPLF listings, which rests on the first line that is not blank, and the
 * reading of lines into names and kinds from the facts before the first tab.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kEplf = "EPLF";

// The "/" fact makes a directory wherever it stands, even before "r"; without it the entry is a
// file. Blanks and later tabs belong to the name, so nothing is trimmed. A line with no name, no
// plus or no tab is skipped.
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
  EXPECT_EQ(ReadAs(kEplf, listing), (Entries{{"pub", kDir},
                                             {"annual report.pdf", kFile},
                                             {"empty.log", kFile},
                                             {" lead", kDir},
                                             {"slash wins", kDir},
                                             {"no facts", kFile},
                                             {"tab\tinside ", kFile}}));
}

// The line must be longer than two characters: "+\tx" has three and passes, "+\t" has no room for
// a name.
TEST(EplfFormat, NeedsAPlusAndATabOnTheFirstLine) {
  EXPECT_TRUE(Accepts(kEplf, {"", "+\tx"}));
  EXPECT_FALSE(Accepts(kEplf, {"+\t"}));
  EXPECT_FALSE(Accepts(kEplf, {"+r,s1 name"}));
  EXPECT_FALSE(Accepts(kEplf, {"+-+-+-+-"}));
  EXPECT_FALSE(Accepts(kEplf, {"r,s1,\tname"}));
}

}  // namespace
