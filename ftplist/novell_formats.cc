// NetWare listings: the rights-in-brackets form of NetWare's own server and of
// HellSoft's, and the two name spaces of NetWare Print Services for UNIX.
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

// ---- The head shared by the bracket forms: "d [RWCEAFMS]", "-[R----F-]" ----

constexpr std::size_t kHeadWidth = 12;  // '[' and ']' stand within the first 12 bytes

struct RightsHead {
  char type;                  // 'd', 'D', '-' or, on some NetWare servers, a blank
  std::size_t rightsLetters;  // 8 on NetWare, 7 on HellSoft and NetWare 3.11
  std::size_t end;            // offset just past ']'
};

std::optional<RightsHead> ReadRightsHead(std::string_view line) {
  if (line.empty() || std::string_view("dD- ").find(line[0]) == std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t open = 1;
  while (open < line.size() && line[open] == ' ') ++open;
  std::size_t close = line.find(']', open);
  if (open >= kHeadWidth || line[open] != '[' || close == std::string_view::npos ||
      close >= kHeadWidth) {
    return std::nullopt;
  }
  std::string_view rights = TrimBlanks(line.substr(open + 1, close - open - 1));
  if (rights.empty() || rights.find_first_not_of("-RWCEAFMS") != std::string_view::npos) {
    return std::nullopt;
  }
  return RightsHead{line[0], rights.size(), close + 1};
}

bool IsDirectoryType(char type) { return type == 'd' || type == 'D'; }

// ---- Print Services, DOS name space ----
// "-[RWCEAFMS] jdoe  20480  Sept 28, 00 11:42 pm budget.xls"

std::optional<TIdFTPListItem> ReadPsuDosLine(std::string_view line) {
  std::optional<RightsHead> head = ReadRightsHead(line);
  if (!head || head->type == ' ' || head->rightsLetters != 8) return std::nullopt;
  // owner, size, month, day, year, time, am/pm, name
  Tokens t = TokenizeFrom(line, head->end);
  if (t.size() < 8 || !IsDigits(t[4].text) || !IsTime(t[5].text) || !IsAmPm(t[6].text)) {
    return std::nullopt;
  }
  // DOS names never end in a blank: what follows the name is padding.
  std::string_view name = TrimRightBlanks(RestAfter(line, t[6]));
  if (IsBlankLine(name)) return std::nullopt;
  return MakeSizedItem(line, name, DirectoryOrFile(IsDirectoryType(head->type)), t[1].text);
}

// ---- Print Services, NFS name space ----
// "-rw-r--r-- 1 jdoe staff 20480 Sep 28, 00 11:42 pm budget.xls", where some
// releases split the mode as "-rw-r--r- -".

constexpr std::string_view kArrow = " -> ";

std::optional<TIdFTPListItem> ReadPsuNfsLine(std::string_view line) {
  Tokens t = Tokenize(line);
  Bytes mode(t.empty() ? std::string_view() : t[0].text);
  bool splitMode = line.size() > 10 && line[9] == ' ' && !IsBlankChar(line[8]) &&
                   !IsBlankChar(line[10]) && t.size() > 1 && t[0].end == 9;
  if (splitMode) {
    mode += t[1].text;
    t.erase(t.begin() + 1);
  }
  // mode, links, owner, group, size, month, "day,", year, time, am/pm, name
  if (t.size() < 11 || mode.size() != 10 || (mode[0] != 'd' && mode[0] != '-') ||
      mode.find_first_not_of("tsrwx-", 1) != Bytes::npos) {
    return std::nullopt;
  }
  std::string_view day = t[6].text;
  if (day.ends_with(',')) day.remove_suffix(1);
  if (!IsMonthName(t[5].text) || !IsDigits(day) || !IsDigits(t[7].text) || !IsTime(t[8].text) ||
      !IsAmPm(t[9].text)) {
    return std::nullopt;
  }
  std::string_view name = RestAfter(line, t[9]);
  bool link = false;
  if (std::size_t arrow = name.find(kArrow); arrow != std::string_view::npos) {
    name = name.substr(0, arrow);
    link = true;
  }
  if (IsBlankLine(name)) return std::nullopt;
  bool directory = mode[0] == 'd';
  TIdDirItemType kind = !link       ? DirectoryOrFile(directory)
                        : directory ? TIdDirItemType::ditSymbolicLinkDir
                                    : TIdDirItemType::ditSymbolicLink;
  return MakeSizedItem(line, name, kind, t[4].text);
}

// ---- NetWare and HellSoft ----
// "d [RWCEAFMS] jsmith  512 Jul 14 08:31 Shared Docs"; old servers put a number
// after ']' ("-[R----F-]  1 webadm ..."), and NetWare 3.11 writes a two-digit year
// and a time ("Jun 17 98 12:22").

std::optional<TIdFTPListItem> ReadNetwareLine(std::string_view line) {
  std::optional<RightsHead> head = ReadRightsHead(line);
  if (!head || head->rightsLetters < 7 || head->rightsLetters > 8) return std::nullopt;
  Tokens t = TokenizeFrom(line, head->end);
  // [number] owner size month day time-or-year [time] name
  std::size_t month = (t.size() > 3 && MonthNumber(t[3].text) != 0 && IsDigits(t[0].text)) ? 3 : 2;
  if (t.size() < month + 4 || MonthNumber(t[month].text) == 0 || !IsDigits(t[month - 1].text) ||
      !IsDayOfMonth(t[month + 1].text)) {
    return std::nullopt;
  }
  std::size_t last = month + 2;
  std::string_view timeOrYear = t[last].text;
  bool year = IsDigits(timeOrYear) && (timeOrYear.size() == 2 || timeOrYear.size() == 4);
  if (!year && !IsTime(timeOrYear)) return std::nullopt;
  if (year && last + 2 < t.size() && IsTime(t[last + 1].text)) ++last;
  std::string_view name = TrimBlanks(RestFrom(line, t[last].end));
  if (name.empty()) return std::nullopt;
  TIdFTPListItem item =
      MakeSizedItem(line, name, DirectoryOrFile(IsDirectoryType(head->type)), t[month - 1].text);
  item.ModifiedDate = Bytes(line.substr(t[month].begin, t[last].end - t[month].begin));
  return item;
}

bool IsTotalLine(std::string_view line) {
  return StartsWithNoCase(TrimLeftBlanks(line), "total") && !TrimRightBlanks(line).ends_with(':');
}

// The line that a NetWare-style listing is judged by: the first, or the next after
// a "total" line.
std::optional<std::string_view> JudgedNetwareLine(std::span<const Bytes> lines) {
  std::size_t first = FirstNonBlankLine(lines);
  if (first < lines.size() && IsTotalLine(lines[first]))
    first = FirstNonBlankLine(lines, first + 1);
  if (first == lines.size()) return std::nullopt;
  return lines[first];
}

bool AcceptsNetwareWith(const ListingInput& listing, std::size_t rightsLetters) {
  std::optional<std::string_view> line = JudgedNetwareLine(listing.lines);
  if (!line || ReadPsuDosLine(*line)) return false;
  std::optional<RightsHead> head = ReadRightsHead(*line);
  return head && head->rightsLetters == rightsLetters && ReadNetwareLine(*line).has_value();
}

bool AcceptsNetware(const ListingInput& listing) { return AcceptsNetwareWith(listing, 8); }

bool AcceptsHellsoft(const ListingInput& listing) {
  std::optional<std::string_view> line = JudgedNetwareLine(listing.lines);
  return line && (*line)[0] != ' ' && AcceptsNetwareWith(listing, 7);
}

bool IsNetwareKnownLine(std::string_view line) { return IsBlankLine(line) || IsTotalLine(line); }

}  // namespace

const ListingFormat kNovellPsuDosFormat = {"Novell Netware Print Services for Unix:  DOS Namespace",
                                           AcceptsWhenFirstLineReads<ReadPsuDosLine>,
                                           ReadEveryLine<ReadPsuDosLine, IsBlankLine>};
const ListingFormat kNovellPsuNfsFormat = {"Novell Netware Print Services for Unix:  NFS Namespace",
                                           AcceptsWhenFirstLineReads<ReadPsuNfsLine>,
                                           ReadEveryLine<ReadPsuNfsLine, IsBlankLine>};
const ListingFormat kNovellNetwareFormat = {"Novell Netware", AcceptsNetware,
                                            ReadEveryLine<ReadNetwareLine, IsNetwareKnownLine>};
const ListingFormat kHellsoftFormat = {"Hellsoft", AcceptsHellsoft,
                                       ReadEveryLine<ReadNetwareLine, IsNetwareKnownLine>};
