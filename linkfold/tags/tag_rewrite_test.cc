/*
 * Tests the lowering of capitalised link and image tags, from the check of a single tag up to a
 * whole page with its log of finds. Page runs are compared with a plain oracle that scans an
 * untouched copy of the page and rewrites the full text at each qualifying tag. The oracle is
 * itself checked on the handwritten cases, then judges generated pages. The queue of TagRewrite is
 * held to the same byte-by-byte lowering, for strings that are no tags as well.
 */
#include "linkfold/tags/tag_rewrite.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "linkfold/memo.h"
#include "linkfold/tags/html_scanner.h"
#include "linkfold/tags/page_batch.h"

namespace {

TEST(IsCapitalisedLinkTag, NeedsAPrefixOnTheLoweredTagAndACapitalAsFound) {
  struct Case { const char* tag; bool qualifies; };
  const Case cases[] = {
      {"<A HREF=\"x.htm\">", true},         // names in capitals, target lower case
      {"<a href=\"X.htm\">", true},
      {"<a href=\"x.htm\">", false},        // already lower case
      {"<IMG SRC=pic.gif>", true},
      {"<img src=\"pic.gif\">", false},
      {"</A>", false},                      // an end tag holds no prefix
      {"<a title=x href=\"X\">", false},    // another attribute first
      {"<a  href=\"X\">", false},           // two blanks
      {"<a\r\nhref=\"X\">", false},         // a line break
      {"<a href =\"X\">", false},           // a blank before "="
      {"<a href= \"X\">", true},            // blanks after "=" do not matter
      {"<a href=x alt=Q>", true},           // the capital may be anywhere
      {"<DIV title=\"<a href=\">", true},   // a prefix inside a value
      {"<div title=\"<img src=\">", false}, // ... but no capital
      {"<ahref=X>", false},
      {"<imgsrc=X>", false},
      {"<img  src=X>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCapitalisedLinkTag(c.tag), c.qualifies) << c.tag;
}

// The count is checked beside the text. In the case of 0x81 and "AAA", the match at 1 follows one
// lead byte and is refused; the search resumes at 2, where the byte before is "A", so the last two
// bytes are lowered and the count is 1. In plain "AAA" the match at 0 is taken and the search
// resumes at 2, where one "A" is too short to match.
TEST(LowerTagOccurrences, LeftmostNonOverlappingOnCharacterBoundaries) {
  struct Case {
    const char* name;
    Bytes text;
    Bytes tag;
    bool cp936;
    Bytes expected;
    std::size_t count;
  };
  const Case cases[] = {
      {"every occurrence", "x<A>y<A>", "<A>", false, "x<a>y<a>", 2},
      {"case-sensitive", "<A><a>", "<A>", false, "<a><a>", 1},
      {"other case left alone", "<a HREF=X>", "<A HREF=X>", false, "<a HREF=X>", 0},
      {"non-overlapping", "AAA", "AA", false, "aaA", 1},
      {"no occurrence", "abc", "<X>", false, "abc", 0},
      {"single-byte: a lead value is a byte", "\xB0<A>", "<A>", false, "\xB0<a>", 1},
      {"after one lead byte: not taken", "\xB0<A>", "<A>", true, "\xB0<A>", 0},
      {"after two lead bytes: taken", "\xB0\xB0<A>", "<A>", true, "\xB0\xB0<a>", 1},
      {"after three lead bytes: not taken", "\xB0\xB0\xB0<A>", "<A>", true, "\xB0\xB0\xB0<A>", 0},
      {"the count stops at a non-lead byte", "\xB0x\xB0<A>", "<A>", true, "\xB0x\xB0<A>", 0},
      {"search goes on one byte further", "\xB0<A><A>", "<A>", true, "\xB0<A><a>", 1},
      {"overlap found after a skipped one", "\x81" "AAA", "AA", true, "\x81" "Aaa", 1},
      {"at the start of the text", "<A>", "<A>", true, "<a>", 1},
  };
  for (const Case& c : cases) {
    Bytes text = c.text;
    const CodePage cp = c.cp936 ? CodePage::Cp936() : CodePage::SingleByte();
    EXPECT_EQ(LowerTagOccurrences(text, c.tag, cp), c.count) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

// What a run over a page leaves behind, compared as a whole: a run with the right text but a
// missing log line or a wrong flag fails as well.
struct PageResult {
  Bytes source;
  Bytes log;
  unsigned char changed;
  bool operator==(const PageResult&) const = default;
};

// Lets a failed comparison print both results in readable form. The flag is cast to int because a
// stream writes an unsigned char as a character, so 1 would come out as a control byte.
std::ostream& operator<<(std::ostream& out, const PageResult& r) {
  return out << "source=[" << r.source << "] log=[" << r.log << "] changed=" << int(r.changed);
}

// A page's text and the view its finds are reported to, as the window holds them.
struct PageViews {
  TMemo source, information;
  // The returned callback holds this pointer, so it must not be used after the PageViews object is
  // gone.
  ReportLine Report() {
    return [this](std::string_view head, std::string_view tail) { information.AppendLine(head, tail); };
  }
};

PageResult RunLowerPageTags(const Bytes& page, const CodePage& cp) {
  PageViews views;
  views.source.SetText(page);
  // The call needs its own statement before the return: initialisers in braces are evaluated left
  // to right, so as the third one it would run after both texts had been read.
  const bool changed = LowerPageTags(views.source, cp, views.Report());
  return {views.source.Text(), views.information.Text(), changed};
}

// The rule as written, one tag at a time over the whole text: the oracle.
void NaiveLower(Bytes& text, const Bytes& tag, const CodePage& cp) {
  std::size_t i = 0;
  // Adding on the left keeps the test right for a tag longer than the text, where text.size() -
  // tag.size() would wrap around. The tag must not be empty, since a match moves i on by its
  // length; the callers pass at least one byte.
  while (i + tag.size() <= text.size()) {
    if (text.compare(i, tag.size(), tag) == 0) {
      // Counts the lead bytes directly before i, stopping at the first other byte or at the start
      // of the text.
      std::size_t leads = 0;
      while (leads < i && cp.IsLeadByte(static_cast<unsigned char>(text[i - leads - 1]))) ++leads;
      // An even run pairs up into whole characters, so the match starts a character of its own: B0
      // B0 "<" gives 2 and is taken. With B0 "<" the count is 1, and "<" counts as the second byte
      // of a character.
      if (leads % 2 == 0) {
        for (std::size_t k = i; k < i + tag.size(); ++k) {
          if (text[k] >= 'A' && text[k] <= 'Z') text[k] += 0x20;
        }
        // Going on behind the match keeps occurrences from overlapping and leaves the lowered
        // bytes out of the search.
        i += tag.size();
        continue;
      }
    }
    // Reached after a mismatch and after a refused match alike, so an occurrence that overlaps a
    // refused one can still be taken.
    ++i;
  }
}

PageResult NaiveLowerPageTags(const Bytes& page, const CodePage& cp) {
  PageResult result{page, "", 0};
  // The scanner reads this copy while result.source changes, so tags are reported as they stood in
  // the page at the start, even where an earlier find has lowered them since.
  const Bytes snapshot = page;
  HtmlScanner parser(snapshot.c_str());
  parser.TagHandler = [&](const Bytes& tag) {
    const Bytes lowered = LowerAscii(tag);
    const bool prefix = lowered.find("<a href=") != Bytes::npos ||
                        lowered.find("<img src=") != Bytes::npos;
    // A tag equal to its lowered form has no capital and is neither logged nor counted as a
    // change.
    if (!prefix || lowered == tag) return;
    // Flag and log record the find, not a replacement: both are set even when NaiveLower then
    // takes no occurrence, as for a tag after a single lead byte under code page 936.
    result.changed = 1;
    result.log += "Find: " + tag + "\r\n";
    NaiveLower(result.source, tag, cp);
  };
  parser.Scan();
  return result;
}

TEST(LowerPageTags, LowersCapitalisedLinkAndImageTags) {
  struct Case {
    const char* name;
    Bytes page;
    bool cp936;
    PageResult expected;
  };
  // In the case of the earlier find, "<A HREF=x>" is lowered in both its places first. The longer
  // tag is still logged as it was found, but its bytes no longer stand in the text, so its "Q"
  // stays a capital.
  const Case cases[] = {
      {"link tag in capitals", "<A HREF=\"x.htm\">t</A>", false,
       {"<a href=\"x.htm\">t</A>", "Find: <A HREF=\"x.htm\">\r\n", 1}},
      {"image tag, the whole tag lowered", "<p><IMG SRC=\"Pic.GIF\" ALT=\"Home\">", false,
       {"<p><img src=\"pic.gif\" alt=\"home\">", "Find: <IMG SRC=\"Pic.GIF\" ALT=\"Home\">\r\n", 1}},
      {"lower-case tags left alone", "<a href=\"x.htm\">X</a><img src=y>", false, {"<a href=\"x.htm\">X</a><img src=y>", "", 0}},
      {"empty page", "", false, {"", "", 0}},
      {"same tag twice: two finds, both lowered at the first",
       "<A HREF=x>1<A HREF=x>", false,
       {"<a href=x>1<a href=x>", "Find: <A HREF=x>\r\nFind: <A HREF=x>\r\n", 1}},
      {"occurrence in a stretch never reported", "<A HREF=x><b '<A HREF=x>", false,
       {"<a href=x><b '<a href=x>", "Find: <A HREF=x>\r\n", 1}},
      {"a tag spanning several tags is lowered over its span",
       "<!-- it's --><A HREF=x>T</A>'><p>", false,
       {"<!-- it's --><a href=x>t</a>'><p>", "Find: <!-- it's --><A HREF=x>T</A>'>\r\n", 1}},
      {"an earlier find already lowered part of a later span",
       "<A HREF=x><!-- it's <A HREF=x> Q -->'>", false,
       {"<a href=x><!-- it's <a href=x> Q -->'>",
        "Find: <A HREF=x>\r\nFind: <!-- it's <A HREF=x> Q -->'>\r\n", 1}},
      {"a tag overlapping itself: the overlapped occurrence is passed over",
       "<a href='x>'Q'<a href='x>'Q'<a href='x>", false,
       {"<a href='x>'q'<a href='x>'Q'<a href='x>", "Find: <a href='x>'Q'<a href='x>\r\n", 1}},
      {"double-byte: after an odd lead run the find is logged, not replaced",
       "\xB0<A HREF=x>", true, {"\xB0<A HREF=x>", "Find: <A HREF=x>\r\n", 1}},
      {"double-byte: after a whole character it is replaced",
       "\xB0\xA1<A HREF=x>", true, {"\xB0\xA1<a href=x>", "Find: <A HREF=x>\r\n", 1}},
  };
  for (const Case& c : cases) {
    const CodePage cp = c.cp936 ? CodePage::Cp936() : CodePage::SingleByte();
    EXPECT_EQ(RunLowerPageTags(c.page, cp), c.expected) << c.name;
    // Running the oracle on the same expectations ties it to handwritten results before it judges
    // the generated pages.
    EXPECT_EQ(NaiveLowerPageTags(c.page, cp), c.expected) << c.name << " (oracle)";
  }
}

TEST(LowerPageTags, SetsSourceOncePerPage) {
  PageViews views;
  views.source.SetText("<A HREF=a><IMG SRC=b><A HREF=c><A HREF=a>");
  int changes = 0;
  // Set after SetText, so filling the source is not counted; the four finds below must then amount
  // to a single change.
  views.source.OnChange = [&] { ++changes; };
  LowerPageTags(views.source, CodePage::SingleByte(), views.Report());
  EXPECT_EQ(views.source.Text(), "<a href=a><img src=b><a href=c><a href=a>");
  EXPECT_EQ(changes, 1);
}

TEST(LowerPageTags, AFailureKeepsTheFindsAndRewritesMadeBeforeIt) {
  PageViews views;
  views.source.SetText("<A HREF=a><A HREF=b><A HREF=c>");
  const Bytes firstLine = "Find: <A HREF=a>\r\n";
  // The first line takes 18 bytes: 6 for "Find: ", 10 for the tag and 2 for the line break. That
  // fills the view exactly, so the append for the second tag throws.
  views.information.SetCapacity(firstLine.size());  // the second find does not fit
  EXPECT_THROW(LowerPageTags(views.source, CodePage::SingleByte(), views.Report()),
               EOutOfResources);
  // The first tag's rewrite must have reached the source although the run ended in an exception.
  // The second tag keeps its capitals because its report failed, and the third was never reached.
  EXPECT_EQ(views.source.Text(), "<a href=a><A HREF=b><A HREF=c>");
  EXPECT_EQ(views.information.Text(), firstLine);
}

TEST(LowerPageTag, OnItsOwnLowersSourceAtOnce) {
  PageViews views;
  views.source.SetText("<A HREF=a>x<A HREF=a>");
  EXPECT_TRUE(LowerPageTag(views.source, "<A HREF=a>", CodePage::SingleByte(), views.Report()));
  EXPECT_EQ(views.source.Text(), "<a href=a>x<a href=a>");
  // One line for the one call, though the tag was lowered in two places.
  EXPECT_EQ(views.information.Text(), "Find: <A HREF=a>\r\n");
}

Bytes UpperAscii(Bytes s) {
  for (char& c : s) {
    // Bytes from 0x80 up fail this test whether char is signed or not, so lead bytes are kept.
    if (c >= 'a' && c <= 'z') c -= 0x20;
  }
  return s;
}

// Pages built from pieces that make the hard cases likely: repeated tags, the same
// tag in other cases, stray quotes that make one tag span several, self-overlapping
// tags, lead bytes before tags, and copies of earlier stretches, raw and lowered.
Bytes AdversarialPage(std::mt19937& random) {
  static const char* const kPieces[] = {
      "<a href=", "<A HREF=", "<a HREF=", "<img src=", "<IMG SRC=", "<a  href=",
      "<p>", "</A>", "<", ">", ">", "'", "\"", "x", "X", "Y", "y.htm", "Z.HTM", " ",
      "\r\n", "\xB0", "\x81", "\xB0<", "<!-- it's -->", "alt=Q", "\xA1\xA1", "<a href='x>",
      "<a href='X>", "<A HREF=\"Q.htm\">", "<img src=x>", "\xB0\xA1", "'Q'", "''",
      "<a href='x>'Q'"};
  constexpr int kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
  Bytes page;
  const int pieces = std::uniform_int_distribution<int>(0, 80)(random);
  for (int i = 0; i < pieces; ++i) {
    // Four values lie beyond the table and stand for a copy of an earlier stretch: one lowers it,
    // one raises it and two add it as it is.
    const int choice = std::uniform_int_distribution<int>(0, kPieceCount + 3)(random);
    if (choice < kPieceCount || page.empty()) {
      // The remainder matters only while the page is empty: there is nothing to copy yet, and
      // page.size() - 1 below would wrap around, so a copy choice falls back to a piece of the
      // table.
      page += kPieces[choice % kPieceCount];
      continue;
    }
    const std::size_t start = std::uniform_int_distribution<std::size_t>(0, page.size() - 1)(random);
    const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 30)(random);
    // A count reaching past the end is cut short by substr, so a copy has 1 to 30 bytes.
    const Bytes copy = page.substr(start, count);
    if (choice == kPieceCount) {
      page += LowerAscii(copy);
    } else if (choice == kPieceCount + 1) {
      page += UpperAscii(copy);
    } else {
      page += copy;
    }
  }
  return page;
}

TEST(LowerPageTags, MatchesTheOneTagAtATimeRuleWhereALaterRewriteMakesATagMatch) {
  // "<A HREF=x>" lowered inside the last stretch makes it equal to the first tag,
  // whose next report must then lower it; under code page 936 the first tag's own
  // occurrences stand after a lead byte, so its first pass finds nothing.
  const Bytes tag = "<a href='<a href=x>' X>";
  const Bytes variant = "<a href='<A HREF=x>' X>";
  // The first page shows why a tag seen before cannot be skipped as done. Its first report lowers
  // both copies of tag, then "<A HREF=x>" turns the last stretch into a third copy, and only the
  // second report of tag lowers that one.
  const Bytes pages[] = {
      tag + "<A HREF=x>" + tag + variant,
      "\xB0" + tag + "<A HREF=x>\xB0" + tag + variant,
  };
  for (const Bytes& page : pages) {
    for (const CodePage& cp : {CodePage::SingleByte(), CodePage::Cp936()}) {
      EXPECT_EQ(RunLowerPageTags(page, cp), NaiveLowerPageTags(page, cp)) << page;
    }
  }
}

TEST(LowerPageTags, MatchesTheOneTagAtATimeRuleOnAdversarialPages) {
  std::mt19937 random(20261215);
  const CodePage codePages[] = {CodePage::SingleByte(), CodePage::Cp936()};
  int pagesWithFinds = 0;
  for (int i = 0; i < 4000; ++i) {
    const Bytes page = AdversarialPage(random);
    for (const CodePage& cp : codePages) {
      const PageResult expected = NaiveLowerPageTags(page, cp);
      ASSERT_EQ(RunLowerPageTags(page, cp), expected) << "page #" << i << ": " << page;
      // Adds 1 for each run with a find, and a page counts once per code page, so the total can
      // reach 8000.
      pagesWithFinds += expected.changed;
    }
  }
  EXPECT_GT(pagesWithFinds, 2000);  // the generator does reach the rewrite
}

TEST(TagRewrite, MatchesTheRuleForAnyQueueOfStrings) {
  // Pieces of the page that are no whole tag ("<" missing, ">" missing) mixed with
  // tags, each queued in a random case.
  std::mt19937 random(5);
  for (int i = 0; i < 2000; ++i) {
    const Bytes page = AdversarialPage(random);
    // An empty page has no piece to cut, and page.size() - 1 would wrap around.
    if (page.empty()) continue;
    for (const CodePage& cp : {CodePage::SingleByte(), CodePage::Cp936()}) {
      TagRewrite rewrite(cp);
      Bytes expected = page;
      // Add drops pieces without a capital, so the queue ends up with 0 to 6 entries. Below four,
      // ApplyTo lowers one by one; from four on it tries the index first, which declines when a
      // piece does not begin with "<" or has no ">".
      for (int k = 0; k < 6; ++k) {
        const std::size_t start = std::uniform_int_distribution<std::size_t>(0, page.size() - 1)(random);
        const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 14)(random);
        Bytes piece = page.substr(start, count);
        if (k % 2 == 1) piece = UpperAscii(piece);
        rewrite.Add(piece);
        // The oracle lowers at once while rewrite only queues, so equal results also show that
        // ApplyTo keeps the order of the Add calls.
        NaiveLower(expected, piece, cp);
      }
      ASSERT_EQ(rewrite.ApplyTo(page), expected) << "page #" << i << ": " << page;
    }
  }
}

TEST(TagRewrite, AppliesQueuedTagsInOrder) {
  // Lowering "<A HREF=x>" first makes the longer tag unfindable; the other order
  // lowers both.
  const Bytes page = "<A HREF=x>Q'>";
  // Two tags are too few for the index, so this covers the one-by-one path; the index has its own
  // cases for the same order.
  TagRewrite shortFirst(CodePage::SingleByte());
  shortFirst.Add("<A HREF=x>");
  shortFirst.Add("<A HREF=x>Q'>");
  EXPECT_EQ(shortFirst.ApplyTo(page), "<a href=x>Q'>");
  TagRewrite longFirst(CodePage::SingleByte());
  longFirst.Add("<A HREF=x>Q'>");
  longFirst.Add("<A HREF=x>");
  EXPECT_EQ(longFirst.ApplyTo(page), "<a href=x>q'>");
}

}  // namespace
