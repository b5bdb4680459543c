// The fixed-column listing of QPC Software's WinQVT/Net 3.9x ("WinQVT/NET"):
//
//   INDEX.HTM                    2048  03-15-2004 09:41
//   logs/                           0  01-02-2004 17:05
//
// columns 1-13 the 8.3 name (a directory's with "/" appended), the size ending at
// column 33, the date MM-DD-YYYY in columns 36-45 and the time HH:MM in 47-51.
#include <optional>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

bool IsQvtLine(std::string_view line) {
  std::string_view date = Columns(line, 36, 45);
  std::string_view time = Columns(line, 47, 51);
  return MatchesShape(date, "99-99-9999") && IsDayOfMonth(date.substr(3, 2)) &&
         date.substr(0, 2) >= "01" && date.substr(0, 2) <= "12" && ColumnAt(line, 46) == ' ' &&
         MatchesShape(time, "99:99") && IsTime(time) &&
         IsDigits(TrimBlanks(Columns(line, 14, 33))) && !IsLongListingLine(line);
}

std::optional<TIdFTPListItem> ReadQvtLine(std::string_view line) {
  if (!IsQvtLine(line)) return std::nullopt;
  std::string_view field = Columns(line, 1, 13);
  std::size_t slash = field.find('/');
  bool directory = slash != std::string_view::npos;
  // Names are padded to the column's width; blanks before a name are kept.
  std::string_view name = directory ? field.substr(0, slash) : TrimRightBlanks(field);
  if (IsBlankLine(name)) return std::nullopt;
  TIdFTPListItem item =
      MakeItem(line, name, directory ? TIdDirItemType::ditDirectory : TIdDirItemType::ditFile);
  item.Size = NumberValue(TrimBlanks(Columns(line, 14, 33))).value_or(-1);
  item.ModifiedDate = Columns(line, 36, 51);
  return item;
}

bool AcceptsQvt(const ListingInput& listing) {
  std::size_t first = FirstNonBlankLine(listing.lines);
  return first < listing.lines.size() && IsQvtLine(listing.lines[first]);
}

}  // namespace

const ListingFormat kWinQvtFormat = {"WinQVT/NET", AcceptsQvt,
                                     ReadEveryLine<ReadQvtLine, IsBlankLine>};
