// HP 3000 MPE/iX listings: the flat account/group file space in the style of
// "LISTF ,2", and the hierarchical file system with POSIX paths.
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

using Words = std::vector<std::string_view>;

// ---- Heading lines, shared by both forms ----

bool IsAccountLine(std::string_view line) {
  std::size_t account = line.find("ACCOUNT=");
  if (account == std::string_view::npos) account = line.find("ACCOUNT =");
  if (account == std::string_view::npos) return false;
  std::string_view rest = line.substr(account);
  return rest.find("GROUP=") != std::string_view::npos ||
         rest.find("GROUP =") != std::string_view::npos;
}

// "FILENAME  CODE  ------LOGICAL RECORD------  ----SPACE----"
bool IsListfColumnsLine(std::string_view line) {
  Words words = WordsIgnoringDashes(line);
  return StartsWithWords(words, {"FILENAME", "CODE", "LOGICAL", "RECORD"}) &&
         (words.size() != 5 || words[4] == "SPACE");
}

// "CODE  ----LOGICAL RECORD----  ----SPACE----  FILENAME"
bool IsPosixColumnsLine(std::string_view line) {
  return WordsIgnoringDashes(line) == Words{"CODE", "LOGICAL", "RECORD", "SPACE", "FILENAME"};
}

// "SIZE  TYP  EOF  LIMIT R/B  SECTORS #X MX"
bool IsSizeColumnsLine(std::string_view line) {
  Words words = WordsIgnoringDashes(line);
  return StartsWithWords(words, {"SIZE", "TYP", "EOF", "LIMIT"}) &&
         (words.size() != 8 ||
          Words(words.begin() + 4, words.end()) == Words{"R/B", "SECTORS", "#X", "MX"});
}

// "./@ not found": a pattern that matched no file.
bool IsNotFoundLine(std::string_view line) {
  Tokens t = Tokenize(line);
  return t.size() == 3 && t[0].text.find('@') != std::string_view::npos && t[1].text == "not" &&
         t[2].text == "found";
}

bool IsPathLine(std::string_view line) { return line.find("PATH=") != std::string_view::npos; }

bool IsHeadingLine(std::string_view line) {
  return IsAccountLine(line) || IsListfColumnsLine(line) || IsPosixColumnsLine(line) ||
         IsSizeColumnsLine(line) || IsNotFoundLine(line) || IsPathLine(line);
}

// A record size: digits, then B (bytes) or W (words) or nothing.
bool IsRecordSize(std::string_view s) {
  if (s.ends_with('B') || s.ends_with('W')) s.remove_suffix(1);
  return IsDigits(s);
}

std::optional<std::string_view> HeadingOf(const ListingInput& listing) {
  std::size_t first = FirstTextLine(listing.lines);
  if (first == listing.lines.size()) return std::nullopt;
  return listing.lines[first];
}

// ---- LISTF ----
// "TAXPROG   PROG    256W  VB   812   1024   1   160  1  1": name, optional file code,
// record size, type, EOF, limit, blocking, sectors, extents, maximum extents.

std::optional<TIdFTPListItem> ReadListfLine(std::string_view line) {
  if (IsFillerLine(line) || IsHeadingLine(line)) return std::nullopt;
  Tokens t = Tokenize(line);
  if (t.size() < 9 || !(IsRecordSize(t[1].text) || IsRecordSize(t[2].text))) return std::nullopt;
  return MakeItem(line, t[0].text, TIdDirItemType::ditFile);
}

bool AcceptsListf(const ListingInput& listing) {
  std::optional<std::string_view> line = HeadingOf(listing);
  return line && (IsAccountLine(*line) || IsListfColumnsLine(*line) || IsSizeColumnsLine(*line) ||
                  IsNotFoundLine(*line));
}

bool IsMpeKnownLine(std::string_view line) { return IsFillerLine(line) || IsHeadingLine(line); }

// ---- With POSIX ----
// "PROG  256W  VB   812   1024   1   160  1  1  taxcalc": optional file code, then
// nine fields of which the last is the name; a directory's name ends in '/'.

constexpr std::size_t kNameField = 9;

std::optional<TIdFTPListItem> ReadPosixLine(std::string_view line) {
  if (IsFillerLine(line) || IsHeadingLine(line)) return std::nullopt;
  Tokens t = Tokenize(line);
  std::size_t first = (!t.empty() && !IsRecordSize(t[0].text)) ? 1 : 0;
  if (t.size() < first + kNameField || !IsRecordSize(t[first].text)) return std::nullopt;
  std::string_view name = TrimRightBlanks(RestFrom(line, t[first + kNameField - 1].begin));
  bool directory = name.ends_with('/');
  if (directory) name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  return MakeItem(line, name, DirectoryOrFile(directory));
}

bool AcceptsPosix(const ListingInput& listing) {
  std::optional<std::string_view> line = HeadingOf(listing);
  return line && (IsPathLine(*line) || IsPosixColumnsLine(*line) || IsSizeColumnsLine(*line) ||
                  IsNotFoundLine(*line));
}

}  // namespace

const ListingFormat kMpeListfFormat = {"MPE/iX:  LISTF", AcceptsListf,
                                       ReadEveryLine<ReadListfLine, IsMpeKnownLine>};
const ListingFormat kMpePosixFormat = {"MPE/iX:  With POSIX", AcceptsPosix,
                                       ReadEveryLine<ReadPosixLine, IsMpeKnownLine>};
