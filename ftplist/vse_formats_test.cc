/*
 * Runs a table of sample listings, one row for each VSE layout, through the parser and compares
 * format and entries. Each row is parsed twice, the second time behind a blank line, and both
 * passes must agree.
 */
#include <gtest/gtest.h>

#include "ftplist/listing_testing.h"

namespace {

// The first line has to be a valid entry, since it decides the format; lines that break the layout
// go after it and are left out of the expected entries.
struct VseCase {
  const char* format;
  std::vector<Bytes> lines;
  std::vector<Entry> entries;
};

TEST(VseFormatsTest, EachFileSystemListing) {
  const VseCase cases[] = {
      {"VSE:  Library",
       {"PRDLIB     <Sub Library>          41          77   03/02/11   09:20",
        "WORK       <Sub Library>           0           1   03/02/11   09:21",
        "BIG        <Sub Library>        1041       1,077   03/02/11   09:21"},
       {{"PRDLIB", Kind::ditDirectory}, {"WORK", Kind::ditDirectory}, {"BIG", Kind::ditDirectory}}},
      {"VSE:  PowerQueue",
       {"PAYROLL.01234.00    150           3            0   3 K",
        "NIGHTLY.00877.00     12           0            0   5 H OPER1",
        "BROKEN.00877         12           0            0   5 H"},
       {{"PAYROLL.01234.00", Kind::ditFile}, {"NIGHTLY.00877.00", Kind::ditFile}}},
      {"VSE:  Root Directory",
       {"DATA       <Directory>", "PRODLIB    <Library>", "POWERQ     <Power Queues>",
        "CUSTFILE   Entry Seq VSAM", "CATALOG    <VSAM Catalog>", "VTOC       <VSE VTOC>",
        "ODD        <Something>"},
       {{"DATA", Kind::ditDirectory},
        {"PRODLIB", Kind::ditDirectory},
        {"POWERQ", Kind::ditDirectory},
        {"CUSTFILE", Kind::ditFile},
        {"CATALOG", Kind::ditDirectory},
        {"VTOC", Kind::ditDirectory}}},
      {"VSE:  Sublibrary",
       {"INVOICE.PROC    240       2  03/05/14  11:20   03/05/20   08:05  F",
        "PAYCALC.PHASE  4096       5  03/04/01  16:40                     S   "},
       {{"INVOICE.PROC", Kind::ditFile}, {"PAYCALC.PHASE", Kind::ditFile}}},
      {"VSE:  VSAM Catalog",
       {"PAY.MASTER.KSDS                 03/06/30  14:10        20480 K",
        "AUDIT.LOG.ESDS                  03/06/30  14:12            0 E",
        "REL.RRDS                        03/06/30  14:12            0 R"},
       {{"PAY.MASTER.KSDS", Kind::ditFile},
        {"AUDIT.LOG.ESDS", Kind::ditFile},
        {"REL.RRDS", Kind::ditFile}}},
      {"VSE:  VTOC",
       {"SYS.WORK.FILE1                   03/01/15  12:00         2048 S",
        "Z9999996.VSAMDSPC.T0001         03/01/15  12:00         1024 V",
        "BAD.LETTER                      03/01/15  12:00         1024 SD"},
       {{"SYS.WORK.FILE1", Kind::ditFile}, {"Z9999996.VSAMDSPC.T0001", Kind::ditFile}}},
  };
  for (const VseCase& c : cases) {
    SCOPED_TRACE(c.format);
    // The notes' own layouts, and the same after a leading blank line.
    for (bool blankFirst : {false, true}) {
      // A copy, because the row is const and the blank line must not carry over.
      std::vector<Bytes> lines = c.lines;
      if (blankFirst) lines.insert(lines.begin(), "");
      ParsedListing parsed = ParseListing(lines, "VSE");
      EXPECT_EQ(parsed.format, c.format);
      EXPECT_EQ(EntriesOf(parsed.items), c.entries);
    }
  }
}

}  // namespace
