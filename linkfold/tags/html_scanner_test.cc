/*
 * Checks HtmlScanner by feeding it short literals and comparing the reports its handlers collect,
 * in order, with a list written out by hand. The table of cases covers where tags and text runs
 * begin and end; the tests after it cover null and NUL-cut text, handlers set, replaced or cleared
 * during a scan, a repeated scan and a handler that throws. One test joins the scanner with
 * LowerTagOccurrences, and the last checks CopyRun alone.
 */
#include "linkfold/tags/html_scanner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "linkfold/codepage.h"
#include "linkfold/tags/tag_rewrite.h"

namespace {

// Every report as "T:<run>" or "X:<run>", in order.
std::vector<Bytes> Reports(const char* text, bool tags = true, bool runs = true) {
  std::vector<Bytes> reports;
  HtmlScanner parser(text);
  // A slot left unset stays an empty std::function, which the scanner skips, so one helper serves
  // the tests of either slot alone.
  if (tags) parser.TagHandler = [&](const Bytes& run) { reports.push_back("T:" + run); };
  if (runs) parser.TextHandler = [&](const Bytes& run) { reports.push_back("X:" + run); };
  parser.Scan();
  return reports;
}

struct ScanCase {
  const char* name;
  const char* text;
  std::vector<Bytes> reports;
};

TEST(HtmlScanner, ReportsTagsAndTheRunsThatATagEnds) {
  const ScanCase cases[] = {
      {"empty", "", {}},
      {"no tag at all", "plain text, no angle", {}},
      {"tag then trailing text", "<p>after", {"T:<p>"}},
      {"run, tag, run, tag", "a<b>c<d>", {"X:a", "T:<b>", "X:c", "T:<d>"}},
      {"run before an unclosed tag", "text<a href", {"X:text"}},
      {"< as last byte", "abc<", {"X:abc"}},
      {"two-byte tag", "<>", {"T:<>"}},
      {"<< >> is one tag of three", "<<>>", {"T:<<>"}},
      {"adjacent tags give no empty run", "<a><b>", {"T:<a>", "T:<b>"}},
      {"> inside double quotes", "<a title=\"x>y\">z<", {"T:<a title=\"x>y\">", "X:z"}},
      {"> inside apostrophes", "<a title='x>y'>", {"T:<a title='x>y'>"}},
      {"\" inside apostrophes", "<a t='say \"hi>'>", {"T:<a t='say \"hi>'>"}},
      {"' inside double quotes", "<a t=\"it's>\">", {"T:<a t=\"it's>\">"}},
      {"quote between tags is text", "<b>\"<i>", {"T:<b>", "X:\"", "T:<i>"}},
      {"apostrophe in a comment spans tags", "<!-- it's --><a href=x>y</a>'><p>",
       {"T:<!-- it's --><a href=x>y</a>'>", "T:<p>"}},
      {"quote never closed", "x<a href=\"foo>bar", {"X:x"}},
      {"quoted stretch ends at the text's end", "<a '>", {}},
      {"line breaks inside a tag", "<a\r\nhref=x>", {"T:<a\r\nhref=x>"}},
  };
  for (const ScanCase& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
    // which row failed.
    EXPECT_EQ(Reports(c.text), c.reports) << c.name;
  }
}

// Scan has to return before strlen, which must not be given a null pointer.
TEST(HtmlScanner, NullTextGivesNoReport) { EXPECT_TRUE(Reports(nullptr).empty()); }

TEST(HtmlScanner, TextEndsAtTheFirstNul) {
  const char text[] = "<a>b\0<c>";
  // The run "b" is missing because the NUL ends it, not a "<".
  EXPECT_EQ(Reports(text), std::vector<Bytes>{"T:<a>"});
  // The scanner sees four bytes, the last an opening apostrophe. With no partner before the NUL,
  // the quoted stretch takes the rest and the tag stays open.
  const char quoted[] = "<a '\0'>";
  EXPECT_TRUE(Reports(quoted).empty());
}

TEST(HtmlScanner, AnEmptySlotIsSkipped) {
  // The closing "<" is there to end the run "e"; it starts a tag that never completes, so it adds
  // no report of its own.
  const char* text = "a<b>c<d>e<";
  EXPECT_EQ(Reports(text, true, false), (std::vector<Bytes>{"T:<b>", "T:<d>"}));
  EXPECT_EQ(Reports(text, false, true), (std::vector<Bytes>{"X:a", "X:c", "X:e"}));
}

TEST(HtmlScanner, SlotsAreReadWhenAReportIsDue) {
  std::vector<Bytes> reports;
  HtmlScanner parser("<a>x<b>y<c>");
  parser.TagHandler = [&](const Bytes& tag) {
    reports.push_back(tag);
    // Set while "<a>" is being reported, this slot is already in force for "x", the very next run.
    if (tag == "<a>") parser.TextHandler = [&](const Bytes& run) { reports.push_back("X:" + run); };
    // Clearing the slot drops "<c>" but leaves TextHandler working, so "y" is still reported.
    if (tag == "<b>") parser.TagHandler = nullptr;
  };
  parser.Scan();
  EXPECT_EQ(reports, (std::vector<Bytes>{"<a>", "X:x", "<b>", "X:y"}));
}

TEST(HtmlScanner, AHandlerThatReplacesItsOwnSlotRunsToItsEnd) {
  // The replaced closure is destroyed by the assignment; the running handler still
  // uses what it captured (ASan sees a use after free if it ran from the slot).
  std::vector<Bytes> reports;
  // Captured by value, so the label lives inside the closure that the assignment destroys.
  const Bytes label = "first:";
  HtmlScanner parser("<a><b>");
  parser.TagHandler = [&reports, &parser, label](const Bytes& tag) {
    parser.TagHandler = [&reports](const Bytes& next) { reports.push_back("second:" + next); };
    reports.push_back(label + tag);
  };
  parser.Scan();
  EXPECT_EQ(reports, (std::vector<Bytes>{"first:<a>", "second:<b>"}));
}

TEST(HtmlScanner, SecondScanRepeatsTheReports) {
  std::vector<Bytes> reports;
  HtmlScanner parser("a<b>");
  parser.TagHandler = [&](const Bytes& tag) { reports.push_back(tag); };
  parser.Scan();
  // The scan position is local to Scan, so a second call starts again at the first byte.
  parser.Scan();
  EXPECT_EQ(reports, (std::vector<Bytes>{"<b>", "<b>"}));
}

TEST(HtmlScanner, AFailureInAHandlerEndsTheScan) {
  std::vector<Bytes> reports;
  HtmlScanner parser("<a><b><c>");
  parser.TagHandler = [&](const Bytes& tag) {
    reports.push_back(tag);
    if (tag == "<b>") throw std::runtime_error("stop");
  };
  EXPECT_THROW(parser.Scan(), std::runtime_error);
  EXPECT_EQ(reports, (std::vector<Bytes>{"<a>", "<b>"}));
}

TEST(HtmlScanner, RewritingAnotherCopyDoesNotChangeTheReports) {
  // As the tag rewrite does: the scan goes over a snapshot of the page while each
  // find is lowered in the page the snapshot was taken from.
  Bytes page = "<A HREF=x>t<IMG SRC=y><A HREF=x>";
  // The scanner borrows its text, which must not change during the scan, hence a separate copy to
  // lower in.
  const Bytes snapshot = page;
  std::vector<Bytes> reports;
  HtmlScanner parser(snapshot.c_str());
  parser.TagHandler = [&](const Bytes& tag) {
    reports.push_back(tag);
    // The first find lowers both "<A HREF=x>" in page, so the third find replaces nothing, yet it
    // is still reported from the snapshot.
    LowerTagOccurrences(page, tag, CodePage::SingleByte());
  };
  parser.Scan();
  EXPECT_EQ(reports, (std::vector<Bytes>{"<A HREF=x>", "<IMG SRC=y>", "<A HREF=x>"}));
  EXPECT_EQ(page, "<a href=x>t<img src=y><a href=x>");
}

TEST(CopyRun, CopiesExactlyTheRun) {
  EXPECT_EQ(CopyRun("abcdef", 2, 3), "cde");
  // A count of zero gives an empty string.
  EXPECT_EQ(CopyRun("abcdef", 0, 0), "");
}

}  // namespace
