/*
 * Sends batch lists through ParseListing, so the chain itself has to choose between the plain and
 * the extended format. Good and spoiled lines are mixed, and the expected entries show which lines
 * the readers drop. The last two tests settle who takes a listing made of a footer alone, and that
 * mailbox root listings go to neither format.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

TEST(ConnectEnterpriseFormatTest, BatchList) {
  // The name is what follows one blank after the time, so " Lead " keeps its own blanks. The next
  // line has eight fields where nine are needed, and "XYZ" is no known protocol.
  const std::vector<Bytes> lines = {
      "-ART------TCP A acme01     10234    48213 Mar 14 09:12 INVOICES.DAT",
      "-C-TE-----FTP B acme01       771     1290 Nov 02  2003 daily report",
      "-SR---------- A acme01         1      512 Mar 14 09:15 <<ACTIVITY LOG>>",
      "-SR---------- A acme01         1      512 Mar 14 09:15  Lead ",
      "-SR---------- A acme01         1      512 Mar 14 09:15",
      "-SR-------XYZ A acme01         1      512 Mar 14 09:15 badproto",
      "Total number of batches listed: 3",
  };
  ParsedListing parsed = ParseListing(lines, "UNIX");
  EXPECT_EQ(parsed.format, "CONNECT:Enterprise for UNIX");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"INVOICES.DAT", Kind::ditFile},
                                                         {"daily report", Kind::ditFile},
                                                         {"<<ACTIVITY LOG>>", Kind::ditFile},
                                                         {" Lead ", Kind::ditFile}}));
}

TEST(ConnectEnterpriseFormatTest, ExtendedBatchList) {
  // A "+" after ">" is skipped before the stamp is read. In 031302-1631 the month is 13, so that
  // line is refused, as are the unknown data type and the empty "<>".
  const std::vector<Bytes> lines = {
      "acme01   00010234 00048213 <INVOICES.DAT>          040314-0912  A RT      TCP BIN",
      "acme01   00000771 00001290 <daily report>          031102-1630  A R       FTP ASC",
      "acme01   00000772 00123456 <VERYLONGBATCHNAM>+     031102-1631  A R       TCP EBC",
      "acme01   00000773 00123456 <BADSTAMP>              031302-1631  A R       TCP EBC",
      "acme01   00000774 00123456 <BADTYPE>               031102-1631  A R       TCP XYZ",
      "acme01   00000775 00123456 <>                      031102-1631  A R       TCP BIN",
      "Total Number of batches listed: 3",
  };
  ParsedListing parsed = ParseListing(lines, "UNIX");
  EXPECT_EQ(parsed.format, "CONNECT:Enterprise for UNIX$$");
  EXPECT_EQ(EntriesOf(parsed.items), (std::vector<Entry>{{"INVOICES.DAT", Kind::ditFile},
                                                         {"daily report", Kind::ditFile},
                                                         {"VERYLONGBATCHNAM", Kind::ditFile}}));
}

// The plain list needs a 13-byte first field, which "Total" is not, while the extended list
// accepts the footer as a first line.
TEST(ConnectEnterpriseFormatTest, AnEmptyMailboxIsTheExtendedListsFooterAlone) {
  ParsedListing parsed = ParseListing({"Total number of batches listed: 0"}, "UNIX");
  EXPECT_EQ(parsed.format, "CONNECT:Enterprise for UNIX$$");
  EXPECT_TRUE(parsed.items.empty());
}

TEST(ConnectEnterpriseFormatTest, RefusesTheMailboxRoot) {
  // The mailbox total lacks both " BATCH" and "LISTED:", so it is no batch footer.
  for (const std::vector<Bytes>& lines : {std::vector<Bytes>{"d   -   -   -  -  -  -  - mailbox"},
                                          std::vector<Bytes>{"Total number of Mailboxes = 0"}}) {
    std::string format = ParseListing(lines, "UNIX").format;
    EXPECT_NE(format, "CONNECT:Enterprise for UNIX");
    EXPECT_NE(format, "CONNECT:Enterprise for UNIX$$");
  }
}

}  // namespace
