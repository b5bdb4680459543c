// Listings of the z/VM FTP server: a user's virtual reader ("VM Virtual Reader"), a
// Byte File System directory ("VM/BFS") and a CMS minidisk or Shared File System
// directory ("VM/CMS").
#include <iterator>
#include <optional>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

bool InRange(std::string_view digits, int low, int high) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return IsDigits(digits) && digits.size() <= 4 && value >= low && value <= high;
}

// ---- VM Virtual Reader ----
//   0042 RSCS     00000120 2004-02-10 08:30:12 MONTHLY   REPORT
// A reader file is named by its file name and type: "MONTHLY.REPORT".

std::optional<TIdFTPListItem> ReadReaderLine(std::string_view line) {
  Tokens f = Tokenize(line);
  if (f.size() < 6 || !MatchesShape(f[0].text, "9999") || !MatchesShape(f[2].text, "99999999")) {
    return std::nullopt;
  }
  Bytes name(f[5].text);
  if (f.size() > 6) name += "." + Bytes(f[6].text);
  return MakeItem(line, name, TIdDirItemType::ditFile);
}

bool AcceptsReader(const ListingInput& listing) {
  Tokens f = Tokenize(FirstListingLine(listing.lines).value_or(std::string_view()), 3);
  return f.size() == 3 && MatchesShape(f[0].text, "9999") && MatchesShape(f[2].text, "99999999");
}

// ---- VM/BFS ----
//   02/10/2004 08:30:12   F        1           2048 'index.html'
//   02/10/2004 08:31:00   D        -              - 'images'
// The name stands between the first quote and the quote that ends the line.

bool IsSlashDate(std::string_view s) {
  return (MatchesShape(s, "99/99/9999") || MatchesShape(s, "99/99/99")) &&
         InRange(s.substr(0, 2), 1, 12) && InRange(s.substr(3, 2), 1, 31);
}

bool IsBfsLine(std::string_view line, const Tokens& f) {
  return line.ends_with('\'') && f.size() >= 6 && IsSlashDate(f[0].text) &&
         (IsDigits(f[4].text) || f[4].text == "-");
}

std::optional<TIdFTPListItem> ReadBfsLine(std::string_view line) {
  Tokens f = Tokenize(line, 6);
  if (!IsBfsLine(line, f)) return std::nullopt;
  std::size_t open = line.find('\'');
  if (open + 1 >= line.size() - 1) return std::nullopt;
  std::string_view name = line.substr(open + 1, line.size() - open - 2);
  bool directory = f[2].text.starts_with('D');
  return MakeItem(line, name, directory ? TIdDirItemType::ditDirectory : TIdDirItemType::ditFile);
}

bool AcceptsBfs(const ListingInput& listing) {
  std::string_view line = FirstListingLine(listing.lines).value_or(std::string_view());
  Tokens f = Tokenize(line, 6);
  return IsBfsLine(line, f) && (f[2].text.starts_with('F') || f[2].text.starts_with('D')) &&
         ReadBfsLine(line).has_value();
}

// ---- VM/CMS ----
//   PROFILE  EXEC     V         72         18          1  3/04/04 10:15:22 -
//   WEBPAGES          DIR        -          -          -  2/28/04  9:00:01 -
//   NOTES    TEXT      A1 V      65     40     1       3/04/04   10:15:22
// FN [FT] [FM] FORMAT LRECL RECORDS BLOCKS DATE TIME [OWNER]. A file is addressed as
// "FN.FT"; a directory by its name alone.

bool IsCmsDate(std::string_view s) {
  if (MatchesShape(s, "9999-99-99"))
    return InRange(s.substr(5, 2), 1, 12) && InRange(s.substr(8, 2), 1, 31);
  std::size_t first = s.find('/');
  std::size_t second = s.find('/', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view month = s.substr(0, first);
  std::string_view day = s.substr(first + 1, second - first - 1);
  std::string_view year = s.substr(second + 1);
  return month.size() <= 2 && InRange(month, 1, 12) && day.size() == 2 && InRange(day, 1, 31) &&
         (year.size() == 2 || year.size() == 3) && IsDigits(year);
}

bool IsCountOrDash(std::string_view s) { return IsDigits(s) || s == "-"; }

bool IsFileMode(std::string_view s) {
  return s.size() == 2 && IsUpperAscii(s[0]) && s[1] >= '0' && s[1] <= '6';
}

struct CmsLine {
  std::size_t format;  // index of the F, V or DIR field
  Tokens fields;
};

// Finds the format field: F, V or DIR followed by three counts, a date and a time,
// so that a file type that reads "DIR" or "V" is not taken for it.
std::optional<CmsLine> ParseCmsLine(std::string_view line) {
  Tokens f = Tokenize(line);
  for (std::size_t k = 1; k <= 3 && k + 5 < f.size(); ++k) {
    std::string_view format = f[k].text;
    if (format != "F" && format != "V" && format != "DIR") continue;
    if (IsCountOrDash(f[k + 1].text) && IsCountOrDash(f[k + 2].text) &&
        IsCountOrDash(f[k + 3].text) && IsCmsDate(f[k + 4].text) && IsTime(f[k + 5].text) &&
        f[k + 5].text.size() >= 7 && f.size() <= k + 7 && (k < 3 || IsFileMode(f[2].text))) {
      return CmsLine{k, f};
    }
  }
  return std::nullopt;
}

std::optional<TIdFTPListItem> ReadCmsLine(std::string_view line) {
  std::optional<CmsLine> cms = ParseCmsLine(line);
  if (!cms) return std::nullopt;
  const Tokens& f = cms->fields;
  if (f[cms->format].text == "DIR") return MakeItem(line, f[0].text, TIdDirItemType::ditDirectory);
  Bytes name(f[0].text);
  if (cms->format >= 2) name += "." + Bytes(f[1].text);
  return MakeItem(line, name, TIdDirItemType::ditFile);
}

bool IsCmsHeading(std::string_view line) {
  Tokens f = Tokenize(line);
  constexpr std::string_view kWords[] = {"Filename", "FileType", "Fm",   "Format", "Lrecl",
                                         "Records",  "Blocks",   "Date", "Time"};
  if (f.size() != std::size(kWords)) return false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i].text != kWords[i]) return false;
  }
  return true;
}

bool AcceptsCms(const ListingInput& listing) {
  std::string_view line = FirstListingLine(listing.lines).value_or(std::string_view());
  return IsCmsHeading(line) || ParseCmsLine(line).has_value();
}

bool IsCmsKnownLine(std::string_view line) { return IsBlankLine(line) || IsCmsHeading(line); }

}  // namespace

const ListingFormat kVmReaderFormat = {"VM Virtual Reader", AcceptsReader,
                                       ReadEveryLine<ReadReaderLine, IsBlankLine>};
const ListingFormat kVmBfsFormat = {"VM/BFS", AcceptsBfs, ReadEveryLine<ReadBfsLine, IsBlankLine>};
const ListingFormat kVmCmsFormat = {"VM/CMS", AcceptsCms,
                                    ReadEveryLine<ReadCmsLine, IsCmsKnownLine>};
