// Line helpers shared by the listing formats: blank and rule lines, fields that
// remember where they stand in the raw line (so a name taken as "the rest of the
// line" keeps its exact bytes), fixed columns with bounds checks, the shapes of
// numbers, dates and times, and entries made of lines. Nothing here reads outside
// the text it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "ftplist/formats.h"
#include "ftplist/list_item.h"

// One field of a line: a run of bytes other than blank and tab.
// REQUIRES of the producer: line.substr(begin, end - begin) == text.
struct Token {
  std::string_view text;
  std::size_t begin = 0;  // offset of the field's first byte in the line
  std::size_t end = 0;    // offset just past its last byte
};

using Tokens = std::vector<Token>;

// ---- Lines ----

// True iff c is a blank or a tab, the bytes that separate fields.
bool IsBlankChar(char c);

// True iff the line is empty or holds only blanks and tabs.
bool IsBlankLine(std::string_view line);

// True iff the line holds at least one '-' and otherwise only '-', '+', blanks and
// tabs: the rule under a heading.
bool IsRuleLine(std::string_view line);

// True iff the line is a rule line (see IsRuleLine), also when its dashes are the
// byte 0x96, as in listings copied from manuals.
bool IsDashLine(std::string_view line);

// True iff the line is blank or a rule line: no heading and no entry.
bool IsFillerLine(std::string_view line);

// The index of the first line at or after `from` that is not blank; lines.size()
// when there is none.
std::size_t FirstNonBlankLine(std::span<const Bytes> lines, std::size_t from = 0);

// The index of the first line at or after `from` that is neither blank nor a rule
// line; lines.size() when there is none.
std::size_t FirstTextLine(std::span<const Bytes> lines, std::size_t from = 0);

// The first line that is not blank; nullopt when there is none.
std::optional<std::string_view> FirstListingLine(std::span<const Bytes> lines);

// The index of the last line that is not blank; lines.size() when there is none.
std::size_t LastNonBlankLine(std::span<const Bytes> lines);

// ---- Fields ----

// The fields of a line, in order, each with its offsets.
Tokens Tokenize(std::string_view line);

// At most the first maxCount fields of a line.
Tokens Tokenize(std::string_view line, std::size_t maxCount);

// The fields of the line that begin at or after offset `from`, with their offsets
// in the whole line.
Tokens TokenizeFrom(std::string_view line, std::size_t from);

// The words of a line when '-' counts as a blank too ("----SPACE----" is "SPACE").
std::vector<std::string_view> WordsIgnoringDashes(std::string_view line);

// True iff `words` starts with the words of `expected`.
bool StartsWithWords(const std::vector<std::string_view>& words,
                     const std::vector<std::string_view>& expected);

// The raw rest of the line from offset `from`; empty when from is at or past the end.
std::string_view RestFrom(std::string_view line, std::size_t from);

// The raw rest of the line starting exactly one byte after `token` (the one byte
// being the blank that ends it); empty when the line ends there.
std::string_view RestAfter(std::string_view line, const Token& token);

// The raw rest of the line after `token` with the blanks and tabs after it skipped.
std::string_view RestAfterBlanks(std::string_view line, const Token& token);

// ---- Fixed columns (1-based, as listings are documented) ----

// The bytes of columns first..last inclusive, cut at the line's end: shorter than
// asked (possibly empty) when the line is shorter.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t last);

// The byte at a 1-based column, or '\0' when the line is shorter.
char ColumnAt(std::string_view line, std::size_t column);

// ---- Text ----

std::string_view TrimBlanks(std::string_view s);       // no blanks or tabs at either end
std::string_view TrimLeftBlanks(std::string_view s);   // none at the start
std::string_view TrimRightBlanks(std::string_view s);  // none at the end

// ASCII letter case is ignored; every other byte compares exactly.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);
// The offset of the first occurrence of `needle` in s, or npos.
std::size_t FindNoCase(std::string_view s, std::string_view needle);

// ---- Shapes ----

// True iff s is not empty and holds only ASCII digits.
bool IsDigits(std::string_view s);

// True iff s is a digit run that may carry ',' or '.' group separators between
// digits ("12,345", "1.024"); it starts and ends with a digit.
bool IsGroupedNumber(std::string_view s);

// The value of a digit run, separators ',' and '.' skipped; nullopt when s is not a
// grouped number or does not fit.
std::optional<std::int64_t> NumberValue(std::string_view s);

// True iff s has the shape's length and, position by position: '9' in the shape
// matches a digit, 'A' an ASCII letter, '?' any byte, every other byte itself.
// Example: MatchesShape("03-14-19", "99-99-99").
bool MatchesShape(std::string_view s, std::string_view shape);

// True iff s is a clock time H:MM, HH:MM, H:MM:SS or HH:MM:SS with hours up to 24,
// minutes and seconds up to 59, written with `separator` between the parts.
bool IsTime(std::string_view s, char separator = ':');

// 1..12 for an English three-letter month abbreviation in any letter case
// ("jan", "Feb", "MAR"), else 0.
int MonthNumber(std::string_view s);

// True iff s is a day of the month, 1 to 31, with or without a leading zero.
bool IsDayOfMonth(std::string_view s);

// True iff s is a four-digit year.
bool IsYear(std::string_view s);

// True iff s is a numeric date month, day, year joined by `separator`: month 1-12,
// day 1-31, the year any run of digits ("3-14-98", "12-31-102", "04-02-1997").
bool IsMonthDayYear(std::string_view s, char separator);

// True iff s is exactly one byte and that byte is one of `bytes`.
bool IsOneOf(std::string_view s, std::string_view bytes);

// True iff s is "am" or "pm" in any letter case.
bool IsAmPm(std::string_view s);

// True iff s is an English month name of three letters, or "Sept", in any case.
bool IsMonthName(std::string_view s);

// ---- Entries ----

// An entry of kind `kind` named `name` (kept byte for byte), with `line` as its raw
// listing line and no size or date.
TIdFTPListItem MakeItem(std::string_view line, std::string_view name, TIdDirItemType kind);

// An entry as MakeItem makes it, with the size when `size` is a number.
TIdFTPListItem MakeSizedItem(std::string_view line, std::string_view name, TIdDirItemType kind,
                             std::string_view size);

// Line i of the listing as an entry's raw line: moved out when the caller gave its
// lines up, else copied. Line i is not to be read after this.
Bytes TakeRawLine(const ListingInput& listing, std::size_t i);

// ditDirectory when `directory`, else ditFile.
TIdDirItemType DirectoryOrFile(bool directory);

// Reads one listing line into an entry, or nullopt when the line is no entry.
using LineReader = std::optional<TIdFTPListItem> (*)(std::string_view line);

// True iff a line that gives no entry is one a format knows: blank, a heading, a
// footer or a summary.
using KnownLineTest = bool (*)(std::string_view line);

// The entries of the listing's lines[from..], one line at a time, in order. A line
// that gives no entry is unread unless `isKnown` holds for it; lines before `from`
// are the caller's headings.
ListingReading ReadLines(const ListingInput& listing, std::size_t from, LineReader read,
                         KnownLineTest isKnown);

// ---- Formats made of line readers ----

// A format's reader that reads every line with `read`; `isKnown` names the format's
// other lines (see ReadLines).
template <LineReader read, KnownLineTest isKnown>
ListingReading ReadEveryLine(const ListingInput& listing) {
  return ReadLines(listing, 0, read, isKnown);
}

// A format's recogniser that accepts when the listing's first line that is not blank
// reads as an entry.
template <LineReader read>
bool AcceptsWhenFirstLineReads(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  return line && read(*line).has_value();
}
