/*
 * Holds LowerTagsThroughSegmentIndex to the result of lowering the tags one after the other. A
 * table of small pages pins the hard cases by hand, a second table covers the inputs the index
 * must decline, and random pages compare the two ways on mixtures nobody wrote out. In the first
 * and last tests LowerTagOccurrences, called once per tag, is the measure.
 */
#include "linkfold/tags/segment_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "linkfold/tags/tag_rewrite.h"

namespace {

// The rule the index must give: each tag's occurrences lowered in turn.
Bytes OneTagAtATime(Bytes text, const std::vector<Bytes>& tags, const CodePage& cp) {
  // Each call lowers text in place, so a later tag searches what the earlier ones left; the order
  // of tags is part of the result.
  for (const Bytes& tag : tags) LowerTagOccurrences(text, tag, cp);
  return text;
}

// Plain text after a small page: the index declines where searching the page once per
// tag costs less, and these bytes make that bound no matter in the cases below.
const Bytes kPlainTail(400, '.');

TagList ListOf(const std::vector<Bytes>& tags) {
  TagList list;
  for (const Bytes& tag : tags) list.Add(tag);
  return list;
}

TEST(SegmentIndex, GivesTheResultOfOneTagAtATime) {
  struct Case {
    const char* name;
    Bytes page;
    std::vector<Bytes> tags;
    bool cp936;
    Bytes expected;
  };
  const Case cases[] = {
      {"each case variant lowers only its own places",
       "<A HREF=x><a HREF=x><A href=X><A HREF=x>", {"<A HREF=x>", "<A href=X>"}, false,
       "<a href=x><a HREF=x><a href=x><a href=x>"},
      {"a place whose first segment matches but not the rest",
       "<A HREF=x>R</A><A HREF=x>Q</A>", {"<A HREF=x>Q</A>"}, false,
       "<A HREF=x>R</A><a href=x>q</a>"},
      {"a tag spanning several segments", "<p><!-- it's --><A HREF=x>T</A>'><p>",
       {"<!-- it's --><A HREF=x>T</A>'>"}, false, "<p><!-- it's --><a href=x>t</a>'><p>"},
      {"overlapping places: the shorter tag first leaves the longer unfound",
       "<A HREF=x>Q'>", {"<A HREF=x>", "<A HREF=x>Q'>"}, false, "<a href=x>Q'>"},
      {"overlapping places: the longer tag first lowers both", "<A HREF=x>Q'>",
       {"<A HREF=x>Q'>", "<A HREF=x>"}, false, "<a href=x>q'>"},
      {"a tag overlapping itself: the overlapped occurrence is passed over",
       "<a href='x>'Q'<a href='x>'Q'<a href='x>", {"<a href='x>'Q'<a href='x>"}, false,
       "<a href='x>'q'<a href='x>'Q'<a href='x>"},
      {"an earlier tag's lowering makes a later tag match", "<a href='<A HREF=x>' X>",
       {"<A HREF=x>", "<a href='<a href=x>' X>"}, false, "<a href='<a href=x>' x>"},
      {"the same tag twice", "<A HREF=x>", {"<A HREF=x>", "<A HREF=x>"}, false, "<a href=x>"},
      {"double-byte: not after an odd run of lead bytes",
       "\xB0<A HREF=x>\xB0\xB0<A HREF=x>\xB0\xB0\xB0<A HREF=x>", {"<A HREF=x>"}, true,
       "\xB0<A HREF=x>\xB0\xB0<a href=x>\xB0\xB0\xB0<A HREF=x>"},
      {"single-byte: lead values are bytes", "\xB0<A HREF=x>", {"<A HREF=x>"}, false,
       "\xB0<a href=x>"},
      {"no place at all", "<p>plain</p>", {"<A HREF=x>"}, false, "<p>plain</p>"},
  };
  for (const Case& c : cases) {
    const CodePage cp = c.cp936 ? CodePage::Cp936() : CodePage::SingleByte();
    // The expected page is held against the rule first, so a wrong table entry ends the test here
    // and is not taken for a fault of the index.
    ASSERT_EQ(OneTagAtATime(c.page, c.tags, cp), c.expected) << c.name << " (the rule)";
    // The tail has no "<" and no capital, so no tag can change it and it comes back as it was
    // after the expected page.
    Bytes text = c.page + kPlainTail;
    EXPECT_TRUE(LowerTagsThroughSegmentIndex(ListOf(c.tags), text, cp)) << c.name;
    EXPECT_EQ(text, c.expected + kPlainTail) << c.name;
  }
}

TEST(SegmentIndex, DeclinesWhatItDoesNotServeAndLeavesTheTextAlone) {
  Bytes repeated;
  // The page is 600 bytes, an eighth of which is 75, against 200 places where "<A>" stands.
  for (int i = 0; i < 200; ++i) repeated += "<A>";  // more places than the text has bytes / 8
  const Bytes longSegment = Bytes(40, '<') + ">";
  Bytes nearMisses;  // each segment a candidate for the tag, none an occurrence
  // After each 41-byte stretch comes "<" or the end of the text, never "Q", so the 42-byte tag
  // agrees with the page up to its last byte and then fails.
  for (int i = 0; i < 100; ++i) nearMisses += longSegment;
  struct Case {
    const char* name;
    Bytes page;
    std::vector<Bytes> tags;
  };
  const Case cases[] = {
      {"a tag not beginning with \"<\"", "x<A>A>" + kPlainTail, {"<A>", "A>"}},
      {"a tag without \">\"", "<A HREF=x>" + kPlainTail, {"<A HREF=x>", "<A HREF"}},
      {"places beyond the memory bound", repeated, {"<A>", "<A>", "<A>", "<A>"}},
      {"comparisons beyond one search per tag", nearMisses, {longSegment + "Q"}},
  };
  for (const Case& c : cases) {
    Bytes text = c.page;
    EXPECT_FALSE(LowerTagsThroughSegmentIndex(ListOf(c.tags), text, CodePage::SingleByte()))
        << c.name;
    // TagRewrite::ApplyTo goes on with the same text one tag at a time after a decline, so a
    // half-lowered page would spoil its result.
    EXPECT_EQ(text, c.page) << c.name;
  }
}

// Pages of tags in several cases, spans with quotes, overlaps and lead bytes; the
// tags are stretches of the page from a "<" to a ">", some raised to capitals.
TEST(SegmentIndex, AgreesWithOneTagAtATimeOnRandomPages) {
  static const char* const kPieces[] = {
      "<A HREF=x>", "<a href=x>", "<a HREF=X>", "<IMG SRC=y>", "<a href='x>", "'Q'", "'",
      "<!-- it's -->", "<", ">", "x", "Q", "\xB0", "\xB0\xA1", "\r\n"};
  std::mt19937 random(20261215);
  // Gives 0 to n - 1; n must be at least 1, since n - 1 would wrap around at 0.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  int served = 0;
  for (int i = 0; i < 3000; ++i) {
    Bytes page;
    for (std::size_t n = pick(40); n > 0; --n) page += kPieces[pick(std::size(kPieces))];
    std::vector<Bytes> tags;
    for (int k = 0; k < 8; ++k) {
      const std::size_t open = page.find('<', pick(page.size() + 1));
      // Starting up to 11 bytes after the "<" can pass over its first ">": in "<A HREF=x>" that
      // stands at offset 9, so a pick of 10 or 11 makes the tag run on into a later segment. An
      // open of npos carries over to close, and one check covers both.
      const std::size_t close = open == Bytes::npos ? open : page.find('>', open + pick(12));
      if (close == Bytes::npos) continue;
      Bytes tag = page.substr(open, close + 1 - open);
      // A raised tag need not occur in the page, so tags that match nothing are tried too.
      if (k % 2 == 1) {
        for (char& c : tag) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
      }
      // The index requires a capital in each tag.
      if (ContainsUpper(tag)) tags.push_back(tag);
    }
    if (tags.empty()) continue;
    for (const CodePage& cp : {CodePage::SingleByte(), CodePage::Cp936()}) {
      Bytes text = page;
      // A decline is no error here; served counts the runs that were compared, at most 6000 for
      // 3000 pages under two code pages.
      if (!LowerTagsThroughSegmentIndex(ListOf(tags), text, cp)) continue;
      ++served;
      ASSERT_EQ(text, OneTagAtATime(page, tags, cp)) << "page #" << i << ": " << page;
    }
  }
  EXPECT_GT(served, 4000);  // the index, not the fallback, is what was checked
}

}  // namespace
