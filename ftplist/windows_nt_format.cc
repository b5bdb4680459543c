// MS-DOS style listings as IIS, Serv-U, Windows CE and a few embedded servers write
// them ("Windows NT"):
//
//   11-05-21  09:14AM       <DIR>          Old Photos
//   2021-11-05  17:30                12,345 report 2021.pdf
#include <optional>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

struct DosLine {
  TIdDirItemType kind;
  std::string_view name;
  std::int64_t size;
  std::string_view date;
};

bool InRange(std::string_view digits, int low, int high) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return IsDigits(digits) && value >= low && value <= high;
}

// "MM-DD-YY", "MM-DD-YYYY", "MM/DD/YY", "MM/DD/YYYY" or "YYYY-MM-DD".
bool IsDosDate(std::string_view s) {
  if (MatchesShape(s, "9999-99-99"))
    return InRange(s.substr(5, 2), 1, 12) && InRange(s.substr(8, 2), 1, 31);
  bool shaped = MatchesShape(s, "99-99-99") || MatchesShape(s, "99-99-9999") ||
                MatchesShape(s, "99/99/99") || MatchesShape(s, "99/99/9999");
  return shaped && s[2] == s[5] && InRange(s.substr(0, 2), 1, 12) && InRange(s.substr(3, 2), 1, 31);
}

bool IsMeridiem(std::string_view s) { return EqualsNoCase(s, "AM") || EqualsNoCase(s, "PM"); }

// "<DIR>", "<JUNCTION>", "<SYMLINKD>": a marker in place of the size.
bool IsMarker(std::string_view s) {
  if (s.size() < 3 || s.front() != '<' || s.back() != '>') return false;
  for (char c : s.substr(1, s.size() - 2)) {
    if (!IsAsciiLetter(c)) return false;
  }
  return true;
}

// After a marker the name stands in a fixed column, 15 bytes after the marker's
// start ("<DIR>" and 10 blanks on IIS and Serv-U, "<JUNCTION>" and 5), or 18 blanks
// after "<DIR>" on Windows CE; one blank where the marker stands in the size column.
// Blanks beyond those belong to the name.
std::string_view MarkedName(std::string_view line, const Token& marker) {
  std::size_t blanks = 0;
  while (marker.end + blanks < line.size() && IsBlankChar(line[marker.end + blanks])) ++blanks;
  std::size_t toColumn = marker.text.size() < 15 ? 15 - marker.text.size() : 1;
  std::size_t skip = (blanks >= 18 && EqualsNoCase(marker.text, "<DIR>")) ? 18
                     : blanks >= toColumn                                  ? toColumn
                                                                           : 1;
  return RestFrom(line, marker.end + skip);
}

std::optional<DosLine> ReadDosLine(std::string_view line) {
  Tokens f = Tokenize(line, 5);
  if (f.size() < 4 || !IsDosDate(f[0].text)) return std::nullopt;
  std::string_view time = f[1].text;
  std::size_t third = 2;
  if (time.size() > 2 && IsMeridiem(time.substr(time.size() - 2))) {
    time.remove_suffix(2);
  } else if (IsMeridiem(f[2].text)) {
    third = 3;
  }
  if (!IsTime(time) || third + 1 >= f.size()) return std::nullopt;
  const Token& field = f[third];
  // "<DIR>" marks a directory; any other marker (a junction, a link) stands for a file.
  bool marked = IsMarker(field.text);
  if (!marked && !IsGroupedNumber(field.text)) return std::nullopt;
  // A file's name starts one blank after its size, so leading blanks survive.
  std::string_view name = marked ? MarkedName(line, field) : RestAfter(line, field);
  if (IsBlankLine(name)) return std::nullopt;
  TIdDirItemType kind = EqualsNoCase(field.text, "<DIR>") ? TIdDirItemType::ditDirectory
                                                          : TIdDirItemType::ditFile;
  return DosLine{kind, name, marked ? -1 : NumberValue(field.text).value_or(-1),
                 line.substr(0, f[third - 1].end)};
}

// The first line that is neither blank nor a banner of a recursive listing decides.
bool AcceptsWindowsNt(const ListingInput& listing) {
  for (const Bytes& line : listing.lines) {
    if (ReadDosLine(line)) return true;
    if (!IsBlankLine(line) && !line.ends_with(':')) return false;
  }
  return false;
}

// Blank lines and the banners before the first entry are known; a banner further on
// opens a subdirectory of a recursive listing, whose lines are not this folder's.
ListingReading ReadWindowsNt(const ListingInput& listing) {
  ListingReading reading;
  reading.items.reserve(listing.lines.size());
  for (std::size_t i = 0; i < listing.lines.size(); ++i) {
    std::string_view line = listing.lines[i];
    std::optional<DosLine> entry = ReadDosLine(line);
    if (!entry) {
      bool leadingBanner = reading.items.empty() && line.ends_with(':');
      if (!IsBlankLine(line) && !leadingBanner) reading.MarkUnread(i);
      continue;
    }
    TIdFTPListItem item;
    item.FileName = Bytes(entry->name);
    item.ItemType = entry->kind;
    item.Size = entry->size;
    item.ModifiedDate = Bytes(TrimLeftBlanks(entry->date));
    item.Data = TakeRawLine(listing, i);  // last: the name and the date are read from it
    reading.items.push_back(std::move(item));
  }
  return reading;
}

}  // namespace

const ListingFormat kWindowsNtFormat = {"Windows NT", AcceptsWindowsNt, ReadWindowsNt};
