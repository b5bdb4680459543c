/*
 * Finds the lines of a listing that carry text and recognises the words, dates and marks on them,
 * resting on the primitives of line.h. IsFillerLine joins the blank test with IsDashLine, and
 * FirstTextLine skips by it, while FirstListingLine and LastNonBlankLine pass over blank lines
 * alone. The field and word functions return views into the caller's line, so that line must
 * outlive them.
 */
#include "ftplist/line_more.h"

#include <algorithm>

namespace {

constexpr char kManualDash = '\x96';

bool InRange(std::string_view digits, int low, int high) {
  if (!IsDigits(digits) || digits.size() > 4) return false;
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value >= low && value <= high;
}

}  // namespace

bool IsDashLine(std::string_view line) {
  // A view cannot be changed, so a copy has its 0x96 bytes turned into '-', and IsRuleLine then
  // judges both kinds of dash, even mixed in one line.
  Bytes plain(line);
  std::replace(plain.begin(), plain.end(), kManualDash, '-');
  return IsRuleLine(plain);
}

bool IsFillerLine(std::string_view line) { return IsBlankLine(line) || IsDashLine(line); }

std::size_t FirstTextLine(std::span<const Bytes> lines, std::size_t from) {
  while (from < lines.size() && IsFillerLine(lines[from])) ++from;
  return std::min(from, lines.size());
}

std::optional<std::string_view> FirstListingLine(std::span<const Bytes> lines) {
  std::size_t first = FirstNonBlankLine(lines);
  if (first == lines.size()) return std::nullopt;
  return lines[first];
}

std::size_t LastNonBlankLine(std::span<const Bytes> lines) {
  // i runs one ahead of the index it tests, so the loop can stop at 0 without an unsigned counter
  // wrapping.
  for (std::size_t i = lines.size(); i > 0; --i) {
    if (!IsBlankLine(lines[i - 1])) return i - 1;
  }
  return lines.size();
}

Tokens TokenizeFrom(std::string_view line, std::size_t from) {
  Tokens tokens = Tokenize(RestFrom(line, from));
  for (Token& token : tokens) {
    token.begin += from;
    token.end += from;
  }
  return tokens;
}

std::vector<std::string_view> WordsIgnoringDashes(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  auto isGap = [](char c) { return IsBlankChar(c) || c == '-'; };
  while (i < line.size()) {
    while (i < line.size() && isGap(line[i])) ++i;
    std::size_t begin = i;
    while (i < line.size() && !isGap(line[i])) ++i;
    // begin equals i only when the line ends in a gap, which must not add an empty word.
    if (i > begin) words.push_back(line.substr(begin, i - begin));
  }
  return words;
}

bool StartsWithWords(const std::vector<std::string_view>& words,
                     const std::vector<std::string_view>& expected) {
  // The size test keeps std::equal from reading past a shorter words. Letter case counts here,
  // unlike in the NoCase helpers.
  return words.size() >= expected.size() &&
         std::equal(expected.begin(), expected.end(), words.begin());
}

bool IsMonthDayYear(std::string_view s, char separator) {
  std::size_t first = s.find(separator);
  if (first == std::string_view::npos) return false;
  std::size_t second = s.find(separator, first + 1);
  if (second == std::string_view::npos) return false;
  return InRange(s.substr(0, first), 1, 12) &&
         InRange(s.substr(first + 1, second - first - 1), 1, 31) && IsDigits(s.substr(second + 1));
}

bool IsOneOf(std::string_view s, std::string_view bytes) {
  return s.size() == 1 && bytes.find(s[0]) != std::string_view::npos;
}

bool IsAmPm(std::string_view s) { return EqualsNoCase(s, "am") || EqualsNoCase(s, "pm"); }

// "Sept" passes only through the second test, so text accepted here can still have a MonthNumber
// of 0.
bool IsMonthName(std::string_view s) { return MonthNumber(s) != 0 || EqualsNoCase(s, "sept"); }

TIdDirItemType DirectoryOrFile(bool directory) {
  return directory ? TIdDirItemType::ditDirectory : TIdDirItemType::ditFile;
}

TIdFTPListItem MakeSizedItem(std::string_view line, std::string_view name, TIdDirItemType kind,
                             std::string_view size) {
  TIdFTPListItem item = MakeItem(line, name, kind);
  // Text that is no number, or one too large for 64 bits, leaves Size as MakeItem left it.
  if (std::optional<std::int64_t> value = NumberValue(size)) item.Size = *value;
  return item;
}
