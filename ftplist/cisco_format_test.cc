/*
 * Checks that the Cisco format is chosen by the server's system description alone, then that it
 * reads bare names whole.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

constexpr std::string_view kCisco = "Cisco IOS";

TEST(CiscoIosFormat, JudgesOnlyTheSystemDescription) {
  const Listing listing = {"running-config", "", "startup-config",
                           "c2600-ik9o3s-mz.122-15.T5.bin", " padded name "};
  struct Case { std::string_view system; bool accepted; };
  // The match is a prefix with its closing blank, in exact letter case, so "Cisco IOS" without the
  // blank fails, as does the same text further along.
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
  EXPECT_EQ(ReadAs(kCisco, listing, "Cisco IOS Type: L8"),
            (Entries{{"running-config", kFile},
                     {"startup-config", kFile},
                     {"c2600-ik9o3s-mz.122-15.T5.bin", kFile},
                     {" padded name ", kFile}}));
}

}  // namespace
