// Listings that open with a column heading: MUSIC/SP's file list and MicroWare
// OS-9's "dir -e".
#include <algorithm>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

using Words = std::vector<std::string_view>;

// ---- MUSIC/SP ----
// "  File name   RlenRf  Size  Read  Write  By  Attrbs #Recs" over lines
// "REPORTS\   <DIR>  4K 0000000 12MAR99 10:02 $USR001  0"; a trailing '\' marks a
// subdirectory.

bool IsMusicHeading(std::string_view line) {
  Words words;
  for (const Token& token : Tokenize(line)) words.push_back(token.text);
  static const Words kStart = {"File", "name", "RlenRf", "Size", "Read", "Write", "By"};
  if (!StartsWithWords(words, kStart)) return false;
  Words rest(words.begin() + kStart.size(), words.end());
  return StartsWithWords(rest, {"Attrbs", "#Recs"}) || StartsWithWords(rest, {"Attrbs#Recs"});
}

std::optional<TIdFTPListItem> ReadMusicLine(std::string_view line) {
  Tokens t = Tokenize(line, 3);
  if (t.size() < 3 || IsMusicHeading(line)) return std::nullopt;
  bool dirField = t[1].text == "<DIR>";
  if (!dirField && !IsDigits(t[1].text.substr(0, 1))) return std::nullopt;
  std::string_view name = t[0].text;
  bool dirMark = name.ends_with('\\');
  if (dirMark) name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  return MakeItem(line, name, DirectoryOrFile(dirField || dirMark));
}

bool AcceptsMusic(const ListingInput& listing) {
  std::size_t first = FirstTextLine(listing.lines);
  return first < listing.lines.size() && IsMusicHeading(listing.lines[first]);
}

bool IsMusicKnownLine(std::string_view line) {
  return IsFillerLine(line) || IsMusicHeading(line);
}

ListingReading ReadMusic(const ListingInput& listing) {
  std::size_t first = FirstTextLine(listing.lines);
  return ReadLines(listing, first + 1, ReadMusicLine, IsMusicKnownLine);
}

// ---- MicroWare OS-9 ----
// "Directory of . 14:22:05", "Owner Last modified Attributes Sector Bytecount Name",
// a rule, then "  0.12  98/06/30 1145  d-ewrewr  2A  160 CMDS".

bool IsOs9Banner(std::string_view line) {
  Tokens t = Tokenize(line);
  return t.size() >= 3 && t[0].text == "Directory" && t[1].text == "of" &&
         std::count(t.back().text.begin(), t.back().text.end(), ':') == 2;
}

bool IsOs9Heading(std::string_view line) {
  Tokens t = Tokenize(line);
  static const Words kHeading = {"Owner",  "Last",      "modified", "Attributes",
                                 "Sector", "Bytecount", "Name"};
  if (t.size() != kHeading.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].text != kHeading[i]) return false;
  }
  return true;
}

bool IsHex(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

std::optional<TIdFTPListItem> ReadOs9Line(std::string_view line) {
  // owner, date, time, attributes, sector, byte count, name
  Tokens t = Tokenize(line, 7);
  if (t.size() < 7 || !MatchesShape(t[1].text, "99/99/99") || !MatchesShape(t[2].text, "9999") ||
      t[3].text.size() != 8 || t[3].text.find_first_not_of("dsewr-") != std::string_view::npos ||
      !IsHex(t[4].text) || !IsDigits(t[5].text)) {
    return std::nullopt;
  }
  // Names hold no blanks: anything after the name is padding.
  std::string_view name = TrimRightBlanks(RestAfter(line, t[5]));
  if (name.empty() || IsBlankChar(name[0])) return std::nullopt;
  TIdFTPListItem item = MakeSizedItem(line, name, DirectoryOrFile(t[3].text[0] == 'd'), t[5].text);
  item.ModifiedDate = Bytes(line.substr(t[1].begin, t[2].end - t[1].begin));
  return item;
}

bool AcceptsOs9(const ListingInput& listing) {
  std::size_t first = FirstTextLine(listing.lines);
  return first < listing.lines.size() &&
         (IsOs9Banner(listing.lines[first]) || IsOs9Heading(listing.lines[first]));
}

// The heading block: banner, column heading and rule.
bool IsOs9KnownLine(std::string_view line) {
  return IsFillerLine(line) || IsOs9Banner(line) || IsOs9Heading(line);
}

}  // namespace

const ListingFormat kMusicSpFormat = {"MUSIC/SP", AcceptsMusic, ReadMusic};
const ListingFormat kOs9Format = {"MicroWare OS-9", AcceptsOs9,
                                  ReadEveryLine<ReadOs9Line, IsOs9KnownLine>};
