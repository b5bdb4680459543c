/*
 * Holds the line helpers to their results on small literal inputs: telling rule and filler lines
 * from text, finding the line where text begins or ends, cutting a line into tokens or words,
 * recognising date and month shapes, and building an item with a size. The tests share no state
 * and can run in any order.
 */
#include "ftplist/line_more.h"

#include <gtest/gtest.h>

namespace {

TEST(LineMoreTest, RuleAndFillerLinesAlsoWithManualDashes) {
  EXPECT_TRUE(IsDashLine("---- +--"));
  EXPECT_TRUE(IsDashLine("\x96\x96 \x96"));
  EXPECT_FALSE(IsDashLine("--x"));
  EXPECT_FALSE(IsDashLine("  "));
  EXPECT_TRUE(IsFillerLine(""));
  EXPECT_TRUE(IsFillerLine(" \t"));
  EXPECT_FALSE(IsFillerLine("a"));
  EXPECT_EQ(FirstTextLine(std::vector<Bytes>{"", "---", " ", "Name", ""}), 3u);
  // Neither line holds text, so the result is 2, the number of lines; a caller must compare it
  // with the size before indexing.
  EXPECT_EQ(FirstTextLine(std::vector<Bytes>{"", "---"}), 2u);
  EXPECT_EQ(LastNonBlankLine(std::vector<Bytes>{"a", "b", " ", ""}), 1u);
  EXPECT_EQ(LastNonBlankLine(std::vector<Bytes>{"", " "}), 2u);
  EXPECT_EQ(FirstListingLine(std::vector<Bytes>{"", " x"}), " x");
  EXPECT_EQ(FirstListingLine(std::vector<Bytes>{"", "\t"}), std::nullopt);
}

TEST(LineMoreTest, TokensFromAnOffsetKeepWholeLineOffsets) {
  const std::string line = "-[RW] owner  12";
  // Offset 5 is the blank after ']', yet the first token begins at 6, counted from the start of
  // the line, so its offsets fit substr on the whole line.
  Tokens t = TokenizeFrom(line, 5);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "owner");
  EXPECT_EQ(t[0].begin, 6u);
  EXPECT_EQ(line.substr(t[1].begin, t[1].end - t[1].begin), "12");
  EXPECT_TRUE(TokenizeFrom(line, 99).empty());
}

TEST(LineMoreTest, WordsIgnoringDashes) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(WordsIgnoringDashes("FILENAME  CODE  ----LOGICAL RECORD----  --SPACE--"),
            (Words{"FILENAME", "CODE", "LOGICAL", "RECORD", "SPACE"}));
  EXPECT_TRUE(WordsIgnoringDashes(" - -- ").empty());
  EXPECT_TRUE(StartsWithWords({"a", "b", "c"}, {"a", "b"}));
  EXPECT_FALSE(StartsWithWords({"a"}, {"a", "b"}));
}

TEST(LineMoreTest, Shapes) {
  struct Case { std::string_view text; bool dashDate; };
  // The month runs from 1 to 12 and the day from 1 to 31, while a year of three digits, as in
  // 12-31-102, still passes.
  const Case dates[] = {
      {"03-14-98", true},  {"3-1-1997", true},  {"12-31-102", true}, {"13-01-98", false},
      {"00-01-98", false}, {"01-32-98", false}, {"01-01-", false},   {"01-01", false},
      {"a1-01-98", false}, {"01-01-98-", false}, {"", false},
  };
  for (const Case& c : dates) EXPECT_EQ(IsMonthDayYear(c.text, '-'), c.dashDate) << c.text;
  EXPECT_TRUE(IsMonthDayYear("3/12/94", '/'));
  EXPECT_TRUE(IsAmPm("PM"));
  EXPECT_TRUE(IsAmPm("am"));
  EXPECT_FALSE(IsAmPm("a.m."));
  EXPECT_TRUE(IsMonthName("Sept"));
  EXPECT_TRUE(IsMonthName("jan"));
  EXPECT_FALSE(IsMonthName("Janu"));
  EXPECT_TRUE(IsOneOf("T", "TR*"));
  // The second argument is a set of single characters, so two of them together do not match.
  EXPECT_FALSE(IsOneOf("TR", "TR*"));
  EXPECT_FALSE(IsOneOf("", "TR*"));
}

TEST(LineMoreTest, MakeSizedItemKeepsTheSizeOnlyWhenItIsANumber) {
  EXPECT_EQ(MakeSizedItem("l", "n", TIdDirItemType::ditFile, "1,204").Size, 1204);
  EXPECT_EQ(MakeSizedItem("l", "n", TIdDirItemType::ditFile, "").Size, -1);
  EXPECT_EQ(MakeSizedItem("l", "n", TIdDirItemType::ditFile, "12K").Size, -1);
}

}  // namespace
