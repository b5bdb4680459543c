#include "ftplist/listing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ftplist/formats.h"
#include "ftplist/listing_testing.h"

namespace {

TEST(ListingTest, TheChainsIdentifiersInOrder) {
  const std::vector<std::string>& ids = ListingFormatIds();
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
  // Every format offered by a family has its place in the chain, under one family only.
  for (const auto* formats : {&EarlyFormats(), &LateFormats()}) {
    for (const ListingFormat& format : *formats) {
      EXPECT_EQ(std::count(ids.begin(), ids.end(), format.id), 1) << format.id;
    }
  }
}

TEST(ListingTest, NoLinesOrOnlyBlankLinesGiveNoEntries) {
  for (bool detailed : {true, false}) {
    for (const std::vector<Bytes>& lines : {std::vector<Bytes>{}, std::vector<Bytes>{"", " \t", ""}}) {
      ParsedListing parsed = ParseListing(lines, "UNIX Type: L8", detailed);
      EXPECT_EQ(parsed.format, "");
      EXPECT_TRUE(parsed.items.empty());
    }
  }
}

TEST(ListingTest, NothingAcceptsGivesNoEntries) {
  ParsedListing parsed = ParseListing({"hello world", "this is no listing"}, "UNIX Type: L8");
  EXPECT_EQ(parsed.format, "");
  EXPECT_TRUE(parsed.items.empty());
}

TEST(ListingTest, LeadingBlankLinesAreSkippedBeforeJudging) {
  ParsedListing parsed =
      ParseListing({"", "   ", "-rw-r--r-- 1 web web 3 Mar  4 10:19 A.htm"}, "UNIX Type: L8");
  EXPECT_EQ(parsed.format, "Unix");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"A.htm", Kind::ditFile}}));
}

TEST(ListingTest, NameOnlyListingsAreNlistWhateverTheyHold) {
  // Taken without details, even lines that look like a long listing are names.
  const std::vector<Bytes> lines = {"index.html", "", "My Documents",
                                    "-rw-r--r-- 1 web web 3 Mar  4 10:19 A.htm", " lead "};
  ParsedListing parsed = ParseListing(lines, "UNIX Type: L8", /*detailed=*/false);
  EXPECT_EQ(parsed.format, "NLIST");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{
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
  for (bool detailed : {true, false}) {
    EXPECT_NE(ParseListing(lines, "UNIX", detailed).format, "MLST");
  }
  auto mlst = std::find_if(EarlyFormats().begin(), EarlyFormats().end(),
                           [](const ListingFormat& f) { return f.id == "MLST"; });
  ASSERT_NE(mlst, EarlyFormats().end());
  const ListingInput input{lines, "UNIX", true};
  TIdFTPListItems items = mlst->read(input);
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

}  // namespace
