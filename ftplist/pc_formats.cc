// Listings of servers from the DOS and OS/2 world: IBM's OS/2 ftpd, NCSA Telnet and
// CUTCP for DOS, KA9Q NOS, and Distinct TCP/IP's native form.
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

// The name after a time field that the layout follows by exactly two blanks; a third
// blank is the name's own. nullopt when the two blanks or the name are missing.
std::optional<std::string_view> NameTwoBlanksAfter(std::string_view line, const Token& time) {
  std::string_view rest = RestFrom(line, time.end);
  if (rest.size() < 3 || !IsBlankChar(rest[0]) || !IsBlankChar(rest[1])) return std::nullopt;
  std::string_view name = rest.substr(2);
  if (IsBlankLine(name)) return std::nullopt;
  return name;
}

// ---- OS/2 ----
// "                 0           DIR   03-14-98   09:05  PROJECTS": size, attribute
// letters and DIR, date, exactly three blanks, time, two blanks, the name.

std::optional<TIdFTPListItem> ReadOs2Line(std::string_view line) {
  Tokens tokens = Tokenize(line);
  if (tokens.empty() || !IsDigits(tokens[0].text)) return std::nullopt;
  bool directory = false;
  std::size_t i = 1;
  for (; i < tokens.size() && !IsMonthDayYear(tokens[i].text, '-'); ++i) {
    std::string_view attribute = tokens[i].text;
    if (attribute == "DIR") {
      directory = true;
    } else if (attribute.find_first_not_of("RASH") != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (i + 1 >= tokens.size()) return std::nullopt;
  const Token& date = tokens[i];
  const Token& time = tokens[i + 1];
  if (time.begin - date.end != 3 || !IsTime(time.text)) return std::nullopt;
  std::optional<std::string_view> name = NameTwoBlanksAfter(line, time);
  if (!name) return std::nullopt;
  TIdFTPListItem item = MakeSizedItem(line, *name, DirectoryOrFile(directory), tokens[0].text);
  item.ModifiedDate = Bytes(line.substr(date.begin, time.end - date.begin));
  return item;
}

// ---- NCSA for MS-DOS (CU/TCP) ----
// "home.htm             4312 04-03-1997  08:20" lines and a last line
// "524288 Bytes Available".

bool IsBytesAvailableFooter(std::string_view line) {
  std::vector<std::string_view> words = WordsIgnoringDashes(line);
  return words.size() >= 2 && words[words.size() - 2] == "Bytes" && words.back() == "Available";
}

std::optional<TIdFTPListItem> ReadNcsaLine(std::string_view line) {
  Tokens tokens = Tokenize(line);
  if (tokens.size() != 4) return std::nullopt;
  bool directory = tokens[1].text == "<DIR>";
  if (!directory && !IsDigits(tokens[1].text)) return std::nullopt;
  if (!IsMonthDayYear(tokens[2].text, '-') || !IsTime(tokens[3].text)) return std::nullopt;
  TIdFTPListItem item =
      MakeSizedItem(line, tokens[0].text, DirectoryOrFile(directory), tokens[1].text);
  item.ModifiedDate = Bytes(line.substr(tokens[2].begin, tokens[3].end - tokens[2].begin));
  return item;
}

bool AcceptsNcsa(const ListingInput& listing) {
  std::size_t last = LastNonBlankLine(listing.lines);
  if (last == listing.lines.size() || !IsBytesAvailableFooter(listing.lines[last])) return false;
  std::size_t first = FirstNonBlankLine(listing.lines);
  return first == last || ReadNcsaLine(listing.lines[first]).has_value();
}

bool IsNcsaKnownLine(std::string_view line) {
  return IsBlankLine(line) || IsBytesAvailableFooter(line);
}

// ---- KA9Q ----
// Several entries side by side: "bin/ 10:05 3/12/94" for a directory and
// "hosts 388 9:03 2/11/94" for a file; a footer "5 files. 1,234 bytes free. ...".

bool IsKa9qTime(std::string_view s) { return IsTime(s) && s.find(':') == s.rfind(':'); }

bool IsKa9qDate(std::string_view s) { return IsMonthDayYear(s, '/'); }

bool IsSizeWithCommas(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789,") == std::string_view::npos &&
         s.find_first_of("0123456789") != std::string_view::npos;
}

bool IsKa9qFooter(std::string_view line) {
  std::vector<std::string_view> words = WordsIgnoringDashes(line);
  if (words.size() < 2) return false;
  std::string_view second = words[1];
  return second == "files." || second == "file." || second == "files" || second == "file";
}

// The entries of one line, left to right; reading stops at the first group of
// fields that is not an entry. True iff every field of the line was read.
bool ReadKa9qLine(std::string_view line, TIdFTPListItems& items) {
  Tokens tokens = Tokenize(line);
  std::size_t i = 0;
  while (i < tokens.size()) {
    std::string_view name = tokens[i].text;
    bool directory = name.ends_with('/');
    std::size_t timeAt = directory ? i + 1 : i + 2;
    if (timeAt + 1 >= tokens.size()) return false;
    if (!directory && !IsSizeWithCommas(tokens[i + 1].text)) return false;
    if (!IsKa9qTime(tokens[timeAt].text) || !IsKa9qDate(tokens[timeAt + 1].text)) return false;
    if (directory) name.remove_suffix(1);
    if (!name.empty()) {
      items.push_back(MakeSizedItem(line, name, DirectoryOrFile(directory),
                                    directory ? "" : tokens[i + 1].text));
    }
    i = timeAt + 2;
  }
  return true;
}

bool AcceptsKa9q(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  if (!line) return false;
  Tokens t = Tokenize(*line);
  if (t.size() >= 3 && t[0].text.ends_with('/') && IsKa9qTime(t[1].text) && IsKa9qDate(t[2].text))
    return true;
  return t.size() >= 4 && IsSizeWithCommas(t[1].text) && IsKa9qTime(t[2].text) &&
         IsKa9qDate(t[3].text);
}

ListingReading ReadKa9q(const ListingInput& listing) {
  ListingReading reading;
  for (std::size_t i = 0; i < listing.lines.size(); ++i) {
    std::string_view line = listing.lines[i];
    if (IsBlankLine(line) || TrimBlanks(line) == "#" || IsKa9qFooter(line)) continue;
    if (!ReadKa9qLine(line, reading.items)) reading.MarkUnread(i);
  }
  return reading;
}

// ---- Distinct TCP/IP ----
// "-wa--       40960  Feb 17,2003   9:03  budget.xls": attributes, size, month,
// "day,year", time, two blanks, the name.

bool IsDistinctAttributes(std::string_view s) {
  return s.size() == 5 && (s[0] == '-' || s[0] == 'd') &&
         s.find_first_not_of("washd-") == std::string_view::npos;
}

bool IsDayCommaYear(std::string_view s) {
  std::size_t comma = s.find(',');
  return comma != std::string_view::npos && IsDayOfMonth(s.substr(0, comma)) &&
         IsYear(s.substr(comma + 1));
}

std::optional<TIdFTPListItem> ReadDistinctLine(std::string_view line) {
  Tokens t = Tokenize(line, 5);
  if (t.size() < 5 || !IsDistinctAttributes(t[0].text) || !IsDigits(t[1].text) ||
      MonthNumber(t[2].text) == 0 || !IsDayCommaYear(t[3].text) || !IsTime(t[4].text)) {
    return std::nullopt;
  }
  std::optional<std::string_view> name = NameTwoBlanksAfter(line, t[4]);
  if (!name) return std::nullopt;
  TIdFTPListItem item = MakeSizedItem(line, *name, DirectoryOrFile(t[0].text[0] == 'd'), t[1].text);
  item.ModifiedDate = Bytes(line.substr(t[2].begin, t[4].end - t[2].begin));
  return item;
}

bool AcceptsDistinct(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  if (!line) return false;
  Tokens t = Tokenize(*line, 3);
  return t.size() == 3 && IsDistinctAttributes(t[0].text) && IsDigits(t[1].text) &&
         MonthNumber(t[2].text) != 0;
}

}  // namespace

const ListingFormat kOs2Format = {"OS/2", AcceptsWhenFirstLineReads<ReadOs2Line>,
                                  ReadEveryLine<ReadOs2Line, IsBlankLine>};
const ListingFormat kNcsaFormat = {"NCSA for MS-DOS (CU/TCP)", AcceptsNcsa,
                                   ReadEveryLine<ReadNcsaLine, IsNcsaKnownLine>};
const ListingFormat kKa9qFormat = {"KA9Q", AcceptsKa9q, ReadKa9q};
const ListingFormat kDistinctFormat = {"Distinct TCP/IP", AcceptsDistinct,
                                       ReadEveryLine<ReadDistinctLine, IsBlankLine>};
