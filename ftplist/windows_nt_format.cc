// MS-DOS style listings as IIS, Serv-U, Windows CE and a few embedded servers write
// them ("Windows NT"):
//
//   11-05-21  09:14AM       <DIR>          Old Photos
//   2021-11-05  17:30                12,345 report 2021.pdf
#include <optional>

#include "ftplist/early_formats.h"
#include "ftplist/line.h"

namespace {

struct DosLine {
  bool directory;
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

// A directory's name stands in a fixed column after "<DIR>": 18 blanks on Windows CE,
// 10 on IIS and Serv-U, one where "<DIR>" stands in the size column. Blanks beyond
// those belong to the name.
std::string_view DirectoryName(std::string_view line, const Token& dirField) {
  std::size_t blanks = 0;
  while (dirField.end + blanks < line.size() && IsBlankChar(line[dirField.end + blanks])) ++blanks;
  std::size_t skip = blanks >= 18 ? 18 : blanks >= 10 ? 10 : 1;
  return RestFrom(line, dirField.end + skip);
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
  bool directory = EqualsNoCase(field.text, "<DIR>");
  if (!directory && !IsGroupedNumber(field.text)) return std::nullopt;
  // A file's name starts one blank after its size, so leading blanks survive.
  std::string_view name = directory ? DirectoryName(line, field) : RestAfter(line, field);
  if (IsBlankLine(name)) return std::nullopt;
  return DosLine{directory, name, directory ? -1 : NumberValue(field.text).value_or(-1),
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

TIdFTPListItems ReadWindowsNt(const ListingInput& listing) {
  TIdFTPListItems items;
  for (const Bytes& line : listing.lines) {
    std::optional<DosLine> entry = ReadDosLine(line);
    if (!entry) continue;
    TIdFTPListItem item =
        MakeItem(line, entry->name,
                 entry->directory ? TIdDirItemType::ditDirectory : TIdDirItemType::ditFile);
    item.Size = entry->size;
    item.ModifiedDate = Bytes(TrimLeftBlanks(entry->date));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::vector<ListingFormat> WindowsNtFormats() {
  return {{"Windows NT", AcceptsWindowsNt, ReadWindowsNt}};
}
