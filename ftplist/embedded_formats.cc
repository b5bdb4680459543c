// Listings of two embedded systems that open with a column heading: Xecom's
// MicroRTOS ("Xercom Micro RTOS", files in flash at fixed addresses) and Wind River
// VxWorks on a DOS-style volume ("Wind River VxWorks").
#include <optional>
#include <vector>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

// The first line that is neither blank nor a rule line, if any.
std::optional<std::string_view> FirstHeadingLine(const ListingInput& listing) {
  for (const Bytes& line : listing.lines) {
    if (!IsFillerLine(line)) return std::string_view(line);
  }
  return std::nullopt;
}

// True iff the fields of the line begin with `words`, each exactly.
bool FieldsStartWith(std::string_view line, const std::vector<std::string_view>& words) {
  Tokens fields = Tokenize(line, words.size());
  if (fields.size() < words.size()) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (fields[i].text != words[i]) return false;
  }
  return true;
}

// ---- Xercom Micro RTOS ----
//    Start    End    length     File name
//   ------------------------------------------
//    40000   4FFFF    65536   boot0400
//    ** Total 3 files, 115200 bytes **

const std::vector<std::string_view> kXercomHeading = {"Start", "End", "length", "File", "name"};

bool IsHexNumber(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

bool IsXercomHeading(std::string_view line) {
  return Tokenize(line).size() == kXercomHeading.size() && FieldsStartWith(line, kXercomHeading);
}

bool AcceptsXercom(const ListingInput& listing) {
  std::optional<std::string_view> first = FirstHeadingLine(listing);
  return first && IsXercomHeading(*first);
}

// The name follows the length after any number of blanks; a freed slot is listed as
// "<deleted file>" and read like any other.
std::optional<TIdFTPListItem> ReadXercomLine(std::string_view line) {
  Tokens f = Tokenize(line, 4);
  if (f.size() < 4 || !IsHexNumber(f[0].text) || !IsHexNumber(f[1].text) || !IsDigits(f[2].text)) {
    return std::nullopt;
  }
  TIdFTPListItem item = MakeItem(line, RestAfterBlanks(line, f[2]), TIdDirItemType::ditFile);
  item.Size = NumberValue(f[2].text).value_or(-1);
  return item;
}

// " ** Total 3 files, 115200 bytes **"
bool IsXercomFooter(std::string_view line) {
  Tokens f = Tokenize(line);
  return f.size() == 7 && f[0].text == "**" && f[1].text == "Total" && IsDigits(f[2].text) &&
         f[3].text == "files," && IsDigits(f[4].text) && f[5].text == "bytes" && f[6].text == "**";
}

bool IsXercomKnownLine(std::string_view line) {
  return IsFillerLine(line) || IsXercomHeading(line) || IsXercomFooter(line);
}

// ---- Wind River VxWorks ----
//     size          date       time       name
//   --------       ------     ------    --------
//      512    MAR-02-2004  08:15:44   CONFIG            <DIR>
//   value = 0 = 0x0

bool IsVxWorksHeading(std::string_view line) {
  return FieldsStartWith(line, {"size", "date", "time", "name"});
}

bool AcceptsVxWorks(const ListingInput& listing) {
  std::optional<std::string_view> first = FirstHeadingLine(listing);
  return first && IsVxWorksHeading(*first);
}

std::optional<TIdFTPListItem> ReadVxWorksLine(std::string_view line) {
  Tokens f = Tokenize(line, 4);
  if (f.size() < 4 || !IsDigits(f[0].text) || !MatchesShape(f[1].text, "AAA-99-9999") ||
      MonthNumber(f[1].text.substr(0, 3)) == 0 || !IsTime(f[2].text)) {
    return std::nullopt;
  }
  std::string_view name = RestAfter(line, f[2]);
  bool directory = name.ends_with("<DIR>");
  if (directory) name.remove_suffix(5);
  name = TrimBlanks(name);
  if (name.empty()) return std::nullopt;
  TIdFTPListItem item =
      MakeItem(line, name, directory ? TIdDirItemType::ditDirectory : TIdDirItemType::ditFile);
  item.Size = NumberValue(f[0].text).value_or(-1);
  item.ModifiedDate = line.substr(f[1].begin, f[2].end - f[1].begin);
  return item;
}

// The heading, its rule, and the shell's "value = 0 = 0x0" after the listing.
bool IsVxWorksKnownLine(std::string_view line) {
  return IsFillerLine(line) || IsVxWorksHeading(line) || FieldsStartWith(line, {"value"});
}

}  // namespace

const ListingFormat kXercomFormat = {"Xercom Micro RTOS", AcceptsXercom,
                                     ReadEveryLine<ReadXercomLine, IsXercomKnownLine>};
const ListingFormat kVxWorksFormat = {"Wind River VxWorks", AcceptsVxWorks,
                                      ReadEveryLine<ReadVxWorksLine, IsVxWorksKnownLine>};
