/*
 * Fixes the contracts of the helpers that take a listing line apart: blank and rule lines, tokens
 * with offsets, fixed columns, trimming, comparison without case, and the shapes of numbers, dates
 * and times. Tokens carry offsets into the line they came from, and the rest-of-line helpers use
 * these to hand back the remaining bytes unchanged. Reads outside a line are expected to give an
 * empty result or a NUL character.
 */
#include "ftplist/line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LineTest, BlankAndRuleLines) {
  EXPECT_TRUE(IsBlankLine(""));
  EXPECT_TRUE(IsBlankLine(" \t "));
  EXPECT_FALSE(IsBlankLine(" x "));
  EXPECT_TRUE(IsRuleLine("---- -+--"));
  // Blanks may stand between the dashes, but blanks alone make no rule: at least one dash is
  // needed.
  EXPECT_FALSE(IsRuleLine("   "));
  EXPECT_FALSE(IsRuleLine("--x--"));
  EXPECT_EQ(FirstNonBlankLine(std::vector<Bytes>{"", " ", "a", ""}), 2u);
  // With no line to find, the result is the number of lines, here 2.
  EXPECT_EQ(FirstNonBlankLine(std::vector<Bytes>{"", "\t"}), 2u);
  // The search starts at index 1 and so passes over "a"; the result still counts from the start of
  // the list.
  EXPECT_EQ(FirstNonBlankLine(std::vector<Bytes>{"a", "", "b"}, 1), 2u);
  // A start beyond the end gives the size, 1, and not the start, 5, so one comparison with the
  // size detects a miss.
  EXPECT_EQ(FirstNonBlankLine(std::vector<Bytes>{"a"}, 5), 1u);
}

TEST(LineTest, TokensKeepTheirOffsetsSoTheRestOfTheLineIsExact) {
  const std::string line = " ab\t cd  two  blanks ";
  Tokens tokens = Tokenize(line);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].text, "ab");
  EXPECT_EQ(tokens[0].begin, 1u);
  EXPECT_EQ(tokens[0].end, 3u);
  EXPECT_EQ(tokens[1].text, "cd");
  // Two blanks follow "cd" and one is left: RestAfter drops a single separator, so a name's own
  // leading blanks survive. RestAfterBlanks drops the whole run, and both keep the blank at the
  // line's end.
  EXPECT_EQ(RestAfter(line, tokens[1]), " two  blanks ");
  EXPECT_EQ(RestAfterBlanks(line, tokens[1]), "two  blanks ");
  EXPECT_EQ(RestAfter(line, tokens[3]), "");
  // The second argument caps the number of tokens; without it this line gives four.
  EXPECT_EQ(Tokenize(line, 2).size(), 2u);
  EXPECT_TRUE(Tokenize(" \t ").empty());
}

TEST(LineTest, RestAndColumnsNeverReadPastTheLine) {
  const std::string line = "abc";
  EXPECT_EQ(RestFrom(line, 3), "");
  EXPECT_EQ(RestFrom(line, 99), "");
  EXPECT_EQ(RestAfter(line, Token{"abc", 0, 3}), "");
  // Columns count from 1 and both ends are included, so 2 to 3 of "abc" is "bc". An end beyond the
  // line is cut back to it.
  EXPECT_EQ(Columns(line, 2, 3), "bc");
  EXPECT_EQ(Columns(line, 2, 40), "bc");
  EXPECT_EQ(Columns(line, 4, 40), "");
  // Column 0 does not exist, so the range gives nothing rather than being moved up to column 1.
  EXPECT_EQ(Columns(line, 0, 2), "");
  EXPECT_EQ(Columns(line, 3, 2), "");
  EXPECT_EQ(ColumnAt(line, 1), 'a');
  EXPECT_EQ(ColumnAt(line, 4), '\0');
  EXPECT_EQ(ColumnAt(line, 0), '\0');
}

TEST(LineTest, TrimAndCaseFreeComparison) {
  EXPECT_EQ(TrimBlanks(" \ta b\t "), "a b");
  EXPECT_EQ(TrimLeftBlanks("  a "), "a ");
  EXPECT_EQ(TrimRightBlanks("  a "), "  a");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_TRUE(EqualsNoCase("<dir>", "<DIR>"));
  EXPECT_FALSE(EqualsNoCase("<dir>", "<DIR"));
  EXPECT_FALSE(EqualsNoCase("\xe4", "\xc4"));  // only ASCII letters fold
  EXPECT_TRUE(StartsWithNoCase("Total 5", "TOTAL"));
  // The text is shorter than the prefix, which must give false without reading beyond it.
  EXPECT_FALSE(StartsWithNoCase("Tot", "total"));
  EXPECT_TRUE(EndsWithNoCase("X.dir;1", ".DIR;1"));
  EXPECT_EQ(FindNoCase("name.Dir;1", ".DIR;"), 4u);
  EXPECT_EQ(FindNoCase("ab", "abc"), std::string_view::npos);
}

TEST(LineTest, NumberShapes) {
  struct Case {
    const char* text;
    bool digits;
    bool grouped;
    long long value;  // -1: none
  };
  // A comma or a dot between digits groups them, so "1.024" is 1024 and not a fraction. A
  // separator at either end or two in a row spoil the number. The twenty-digit case has the right
  // shape but exceeds 64 bits, so it has no value.
  const Case cases[] = {
      {"0", true, true, 0},           {"12345", true, true, 12345},
      {"12,345", false, true, 12345}, {"1.024", false, true, 1024},
      {",12", false, false, -1},      {"12,", false, false, -1},
      {"1,,2", false, false, -1},     {"", false, false, -1},
      {"12a", false, false, -1},      {"99999999999999999999", true, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsDigits(c.text), c.digits);
    EXPECT_EQ(IsGroupedNumber(c.text), c.grouped);
    auto value = NumberValue(c.text);
    EXPECT_EQ(value ? *value : -1, c.value);
  }
}

TEST(LineTest, DateAndTimeShapes) {
  // In a shape, '9' takes a digit and 'A' a letter, while '-' and ':' stand for themselves. The
  // lengths must agree, so a one-digit year part fails below.
  EXPECT_TRUE(MatchesShape("03-14-19", "99-99-99"));
  EXPECT_TRUE(MatchesShape("MAR-02-2004", "AAA-99-9999"));
  EXPECT_TRUE(MatchesShape("a:b", "?:?"));
  EXPECT_FALSE(MatchesShape("03-14-1", "99-99-99"));
  EXPECT_FALSE(MatchesShape("03/14/19", "99-99-99"));

  // The hour may have one digit and may be 24, but the minutes need two digits and end at 59.
  for (const char* ok : {"9:05", "09:05", "23:59:59", "0:00", "24:00"})
    EXPECT_TRUE(IsTime(ok)) << ok;
  for (const char* bad :
       {"", ":", "9:5", "123:00", "09:60", "09:05:", "09:05:6", "ab:cd", "25:00"}) {
    EXPECT_FALSE(IsTime(bad)) << bad;
  }
  // The separator is a colon unless the caller names another, so the same text fails without the
  // second argument.
  EXPECT_TRUE(IsTime("09.17", '.'));
  EXPECT_FALSE(IsTime("09.17"));

  EXPECT_EQ(MonthNumber("jan"), 1);
  EXPECT_EQ(MonthNumber("DEC"), 12);
  // 0 means no month. The four-letter form has no number here, although IsMonthName accepts it.
  EXPECT_EQ(MonthNumber("Sept"), 0);
  EXPECT_TRUE(IsDayOfMonth("5"));
  EXPECT_TRUE(IsDayOfMonth("05"));
  EXPECT_TRUE(IsDayOfMonth("31"));
  EXPECT_FALSE(IsDayOfMonth("0"));
  EXPECT_FALSE(IsDayOfMonth("32"));
  // At most two digits are taken, even where the value would be in range.
  EXPECT_FALSE(IsDayOfMonth("005"));
  EXPECT_TRUE(IsYear("2004"));
  EXPECT_FALSE(IsYear("204"));
}

TEST(LineTest, MakeItemKeepsTheNameBytes) {
  // Blanks at the ends and the non-ASCII byte belong to the name, so nothing may be trimmed or
  // converted.
  TIdFTPListItem item = MakeItem("line", " A\xe9 ", TIdDirItemType::ditDirectory);
  EXPECT_EQ(item.FileName, " A\xe9 ");
  EXPECT_EQ(item.ItemType, TIdDirItemType::ditDirectory);
  EXPECT_EQ(item.Data, "line");
  EXPECT_EQ(item.Size, -1);
}

TEST(LineMoreTest, RuleAndFillerLinesAlsoWithManualDashes) {
  EXPECT_TRUE(IsDashLine("---- +--"));
  // Byte 0x96, the en dash of Windows-1252, counts as a dash just like '-'.
  EXPECT_TRUE(IsDashLine("\x96\x96 \x96"));
  EXPECT_FALSE(IsDashLine("--x"));
  EXPECT_FALSE(IsDashLine("  "));
  EXPECT_TRUE(IsFillerLine(""));
  EXPECT_TRUE(IsFillerLine(" \t"));
  EXPECT_FALSE(IsFillerLine("a"));
  EXPECT_EQ(FirstTextLine(std::vector<Bytes>{"", "---", " ", "Name", ""}), 3u);
  EXPECT_EQ(FirstTextLine(std::vector<Bytes>{"", "---"}), 2u);
  EXPECT_EQ(LastNonBlankLine(std::vector<Bytes>{"a", "b", " ", ""}), 1u);
  EXPECT_EQ(LastNonBlankLine(std::vector<Bytes>{"", " "}), 2u);
  EXPECT_EQ(FirstListingLine(std::vector<Bytes>{"", " x"}), " x");
  EXPECT_EQ(FirstListingLine(std::vector<Bytes>{"", "\t"}), std::nullopt);
}

TEST(LineMoreTest, TokensFromAnOffsetKeepWholeLineOffsets) {
  const std::string line = "-[RW] owner  12";
  Tokens t = TokenizeFrom(line, 5);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "owner");
  EXPECT_EQ(t[0].begin, 6u);
  EXPECT_EQ(line.substr(t[1].begin, t[1].end - t[1].begin), "12");
  EXPECT_TRUE(TokenizeFrom(line, 99).empty());
}

TEST(LineMoreTest, WordsIgnoringDashes) {
  using Words = std::vector<std::string_view>;
  // Dashes around a word are dropped as if they were blanks: "----LOGICAL RECORD----" gives
  // LOGICAL and RECORD.
  EXPECT_EQ(WordsIgnoringDashes("FILENAME  CODE  ----LOGICAL RECORD----  --SPACE--"),
            (Words{"FILENAME", "CODE", "LOGICAL", "RECORD", "SPACE"}));
  EXPECT_TRUE(WordsIgnoringDashes(" - -- ").empty());
  EXPECT_TRUE(StartsWithWords({"a", "b", "c"}, {"a", "b"}));
  EXPECT_FALSE(StartsWithWords({"a"}, {"a", "b"}));
}

TEST(LineMoreTest, Shapes) {
  struct Case { std::string_view text; bool dashDate; };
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
  EXPECT_FALSE(IsOneOf("TR", "TR*"));
  EXPECT_FALSE(IsOneOf("", "TR*"));
}

TEST(LineMoreTest, MakeSizedItemKeepsTheSizeOnlyWhenItIsANumber) {
  // The grouping comma is read away to give 1204; a text that is no number leaves -1, the mark for
  // no size.
  EXPECT_EQ(MakeSizedItem("l", "n", TIdDirItemType::ditFile, "1,204").Size, 1204);
  EXPECT_EQ(MakeSizedItem("l", "n", TIdDirItemType::ditFile, "").Size, -1);
  EXPECT_EQ(MakeSizedItem("l", "n", TIdDirItemType::ditFile, "12K").Size, -1);
}

}  // namespace
