/*
 * Cuts raw listing lines into pieces, tests the shapes of those pieces and builds entries from
 * them. The field, column and trim helpers return views into the caller's line, which must outlive
 * them; MakeItem copies the bytes it is given into the entry. ReadLines drives a whole listing: it
 * hands each line to the format's reader, collects the entries and marks the lines that neither
 * the reader nor isKnown accounts for.
 */
#include "ftplist/line.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr char kManualDash = '\x96';

bool InRange(std::string_view digits, int low, int high) {
  // The four-digit cap keeps value from overflowing. Leading zeros still pass, "0007" as 7, so a
  // caller that cares about width must check it itself.
  if (!IsDigits(digits) || digits.size() > 4) return false;
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value >= low && value <= high;
}

}  // namespace

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), IsBlankChar);
}

bool IsRuleLine(std::string_view line) {
  bool sawDash = false;
  for (char c : line) {
    if (c == '-') {
      sawDash = true;
    } else if (c != '+' && !IsBlankChar(c)) {
      return false;
    }
  }
  return sawDash;
}

std::size_t FirstNonBlankLine(std::span<const Bytes> lines, std::size_t from) {
  while (from < lines.size() && IsBlankLine(lines[from])) ++from;
  // Without the clamp, a from beyond the end would come back unchanged, and callers compare the
  // result with lines.size().
  return std::min(from, lines.size());
}

Tokens Tokenize(std::string_view line) {
  return Tokenize(line, std::numeric_limits<std::size_t>::max());
}

Tokens Tokenize(std::string_view line, std::size_t maxCount) {
  Tokens tokens;
  std::size_t i = 0;
  while (tokens.size() < maxCount) {
    while (i < line.size() && IsBlankChar(line[i])) ++i;
    // Trailing blanks end the loop here, so no empty field is added.
    if (i == line.size()) break;
    std::size_t begin = i;
    while (i < line.size() && !IsBlankChar(line[i])) ++i;
    tokens.push_back({line.substr(begin, i - begin), begin, i});
  }
  return tokens;
}

std::string_view RestFrom(std::string_view line, std::size_t from) {
  return from < line.size() ? line.substr(from) : std::string_view();
}

std::string_view RestAfter(std::string_view line, const Token& token) {
  // Skips one byte, not the whole gap, so a name that itself starts with blanks keeps them: in "12
  // a" the rest after "12" is " a".
  return RestFrom(line, token.end + 1);
}

std::string_view RestAfterBlanks(std::string_view line, const Token& token) {
  return TrimLeftBlanks(RestFrom(line, token.end));
}

std::string_view Columns(std::string_view line, std::size_t first, std::size_t last) {
  // Ruling out a first of 0 or past the end keeps first - 1 and the length below from wrapping.
  // Columns 3 to 5 of "abcd" become substr(2, 4 - 2), which is "cd".
  if (first == 0 || first > last || first > line.size()) return {};
  return line.substr(first - 1, std::min(last, line.size()) - (first - 1));
}

char ColumnAt(std::string_view line, std::size_t column) {
  return (column >= 1 && column <= line.size()) ? line[column - 1] : '\0';
}

std::string_view TrimLeftBlanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlankChar(s[i])) ++i;
  return s.substr(i);
}

std::string_view TrimRightBlanks(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlankChar(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string_view TrimBlanks(std::string_view s) { return TrimRightBlanks(TrimLeftBlanks(s)); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal takes its length from a alone and
  // would run past a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAsciiByte(x) == LowerAsciiByte(y);
         });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::size_t FindNoCase(std::string_view s, std::string_view needle) {
  if (needle.size() > s.size()) return std::string_view::npos;
  // An empty needle matches at offset 0, even in empty text.
  for (std::size_t i = 0; i + needle.size() <= s.size(); ++i) {
    if (EqualsNoCase(s.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

bool IsDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsAsciiDigit); }

bool IsGroupedNumber(std::string_view s) {
  if (s.empty() || !IsAsciiDigit(s.front()) || !IsAsciiDigit(s.back())) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool separator = s[i] == ',' || s[i] == '.';
    // s[i - 1] exists because the first byte is known to be a digit. Two separators in a row fail,
    // but group lengths are not checked, so "1,2" passes.
    if (!IsAsciiDigit(s[i]) && !(separator && IsAsciiDigit(s[i - 1]))) return false;
  }
  return true;
}

std::optional<std::int64_t> NumberValue(std::string_view s) {
  if (!IsGroupedNumber(s)) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : s) {
    // Separators are dropped whatever they stand for, so "1.024" reads as 1024.
    if (!IsAsciiDigit(c)) continue;
    // Tested before the multiplication because signed overflow is undefined: the new value fits
    // exactly when value is at most (kMax - digit) / 10. After 922337203685477580, a 7 still fits
    // and an 8 gives nullopt.
    if (value > (kMax - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool MatchesShape(std::string_view s, std::string_view shape) {
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The three pattern bytes are taken first, so a shape cannot ask for a literal '9', 'A' or
    // '?'.
    bool ok = shape[i] == '9'   ? IsAsciiDigit(s[i])
              : shape[i] == 'A' ? IsAsciiLetter(s[i])
              : shape[i] == '?' ? true
                                : s[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

bool IsTime(std::string_view s, char separator) {
  std::size_t first = s.find(separator);
  if (first == std::string_view::npos || first == 0 || first > 2) return false;
  if (!InRange(s.substr(0, first), 0, 24)) return false;
  std::string_view rest = s.substr(first + 1);
  if (rest.size() == 2) return InRange(rest, 0, 59);
  // What follows the first separator is either minutes or minutes and seconds, told apart by
  // length: "9:05:30" leaves "05:30", whose separator at offset 2 splits it into 05 and 30.
  return rest.size() == 5 && rest[2] == separator && InRange(rest.substr(0, 2), 0, 59) &&
         InRange(rest.substr(3), 0, 59);
}

int MonthNumber(std::string_view s) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    // The index is shifted by one so that 0 stays free to mean no month.
    if (EqualsNoCase(s, kMonths[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The length limit rejects padded text such as "007", which InRange alone would accept.
bool IsDayOfMonth(std::string_view s) { return s.size() <= 2 && InRange(s, 1, 31); }

bool IsYear(std::string_view s) { return s.size() == 4 && IsDigits(s); }

TIdFTPListItem MakeItem(std::string_view line, std::string_view name, TIdDirItemType kind) {
  TIdFTPListItem item;
  item.FileName = Bytes(name);
  item.ItemType = kind;
  item.Data = Bytes(line);
  return item;
}

Bytes TakeRawLine(const ListingInput& listing, std::size_t i) {
  if (listing.givenUpLines.empty()) return listing.lines[i];
  return std::move(listing.givenUpLines[i]);
}

ListingReading ReadLines(const ListingInput& listing, std::size_t from, LineReader read,
                         KnownLineTest isKnown) {
  const std::span<const Bytes> lines = listing.lines;
  ListingReading reading;
  // The guard keeps the unsigned subtraction from wrapping when from lies past the end. The
  // reservation is an upper bound, since some lines may give no entry.
  if (from < lines.size()) reading.items.reserve(lines.size() - from);
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (std::optional<TIdFTPListItem> item = read(lines[i])) {
      // An entry whose raw line is the whole line need not hold it a second time.
      if (!listing.givenUpLines.empty() && item->Data == lines[i]) {
        // The comparison has to come before this call, which may move the line's bytes away.
        item->Data = TakeRawLine(listing, i);
      }
      reading.items.push_back(std::move(*item));
    } else if (!isKnown(lines[i])) {
      // The index counts from the start of the listing, not from `from`.
      reading.MarkUnread(i);
    }
  }
  return reading;
}


bool IsDashLine(std::string_view line) {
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
  for (std::size_t i = lines.size(); i > 0; --i) {
    if (!IsBlankLine(lines[i - 1])) return i - 1;
  }
  return lines.size();
}

Tokens TokenizeFrom(std::string_view line, std::size_t from) {
  Tokens tokens = Tokenize(RestFrom(line, from));
  for (Token& token : tokens) {
    // Tokenize counted from the cut, so adding from restores offsets in the whole line, as Token
    // requires. A cut inside a field yields its tail: "abcd ef" from 2 starts with "cd" at 2 to 4.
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
    if (i > begin) words.push_back(line.substr(begin, i - begin));
  }
  return words;
}

bool StartsWithWords(const std::vector<std::string_view>& words,
                     const std::vector<std::string_view>& expected) {
  return words.size() >= expected.size() &&
         std::equal(expected.begin(), expected.end(), words.begin());
}

bool IsMonthDayYear(std::string_view s, char separator) {
  std::size_t first = s.find(separator);
  if (first == std::string_view::npos) return false;
  std::size_t second = s.find(separator, first + 1);
  if (second == std::string_view::npos) return false;
  // The year is everything after the second separator, so a third separator fails IsDigits. In
  // "3-14-98" the separators stand at 1 and 4, which gives 3, 14 and 98.
  return InRange(s.substr(0, first), 1, 12) &&
         InRange(s.substr(first + 1, second - first - 1), 1, 31) && IsDigits(s.substr(second + 1));
}

bool IsOneOf(std::string_view s, std::string_view bytes) {
  return s.size() == 1 && bytes.find(s[0]) != std::string_view::npos;
}

bool IsAmPm(std::string_view s) { return EqualsNoCase(s, "am") || EqualsNoCase(s, "pm"); }

bool IsMonthName(std::string_view s) { return MonthNumber(s) != 0 || EqualsNoCase(s, "sept"); }

TIdDirItemType DirectoryOrFile(bool directory) {
  return directory ? TIdDirItemType::ditDirectory : TIdDirItemType::ditFile;
}

TIdFTPListItem MakeSizedItem(std::string_view line, std::string_view name, TIdDirItemType kind,
                             std::string_view size) {
  TIdFTPListItem item = MakeItem(line, name, kind);
  if (std::optional<std::int64_t> value = NumberValue(size)) item.Size = *value;
  return item;
}
