// The six listings of TCP/IP for VSE/ESA, one for each kind of file system the
// server presents. Each format is known by the shape of its first line; every entry
// line of it has the same shape, and its name is the line's first field (these
// systems allow no blanks in names).
#include <algorithm>
#include <iterator>
#include <optional>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

struct VseFormat {
  std::string_view id;
  bool (*isEntry)(std::string_view line, const Tokens& fields);
  TIdDirItemType (*kind)(std::string_view line, const Tokens& fields);
};

bool IsOneLetterOf(std::string_view s, std::string_view letters) {
  return s.size() == 1 && letters.find(s[0]) != std::string_view::npos;
}

// The text after the first field and its blanks.
std::string_view AfterName(std::string_view line, const Tokens& f) {
  return f.empty() ? std::string_view() : RestAfterBlanks(line, f[0]);
}

TIdDirItemType AlwaysFile(std::string_view, const Tokens&) { return TIdDirItemType::ditFile; }
TIdDirItemType AlwaysDirectory(std::string_view, const Tokens&) {
  return TIdDirItemType::ditDirectory;
}

// PRDLIB     <Sub Library>          41          77   03/02/11   09:20
bool IsLibraryLine(std::string_view line, const Tokens& f) {
  return f.size() >= 2 && AfterName(line, f).starts_with("<Sub Library>");
}

// PAYROLL.01234.00    150           3            0   3 K [owner]
bool IsPowerQueueLine(std::string_view, const Tokens& f) {
  if (f.size() != 6 && f.size() != 7) return false;
  if (std::count(f[0].text.begin(), f[0].text.end(), '.') != 2) return false;
  for (std::size_t i = 1; i <= 4; ++i) {
    if (!IsDigits(f[i].text)) return false;
  }
  return std::string_view("ADHKLXY*INT").find(f[5].text[0]) != std::string_view::npos;
}

// DATA       <Directory>        or    CUSTFILE   Entry Seq VSAM
constexpr std::string_view kRootTypes[] = {"<Directory>",    "<Library>",  "<Power Queues>",
                                           "<VSAM Catalog>", "<VSE VTOC>", "Entry Seq VSAM"};

bool IsRootLine(std::string_view line, const Tokens& f) {
  std::string_view type = TrimBlanks(AfterName(line, f));
  return std::find(std::begin(kRootTypes), std::end(kRootTypes), type) != std::end(kRootTypes);
}

TIdDirItemType RootKind(std::string_view line, const Tokens& f) {
  return TrimBlanks(AfterName(line, f)) == "Entry Seq VSAM" ? TIdDirItemType::ditFile
                                                            : TIdDirItemType::ditDirectory;
}

// INVOICE.PROC    240       2  03/05/14  11:20   03/05/20   08:05  F
bool IsSublibraryLine(std::string_view line, const Tokens& f) {
  std::string_view trimmed = TrimRightBlanks(line);
  return (trimmed.ends_with(" F") || trimmed.ends_with(" S")) && f.size() >= 5 &&
         f[3].text.find('/') != std::string_view::npos &&
         f[4].text.find(':') != std::string_view::npos;
}

// PAY.MASTER.KSDS   03/06/30  14:10   20480 K      (E, K or R: ESDS, KSDS, RRDS)
bool IsVsamLine(std::string_view, const Tokens& f) {
  return f.size() == 5 && IsDigits(f[3].text) && IsOneLetterOf(f[4].text, "EKR");
}

// SYS.WORK.FILE1    03/01/15  12:00   2048 S       (S, D, V, I or U)
bool IsVtocLine(std::string_view, const Tokens& f) {
  return f.size() == 5 && IsDigits(f[3].text) && IsOneLetterOf(f[4].text, "SDVIU");
}

constexpr VseFormat kVseFormats[] = {
    {"VSE:  Library", IsLibraryLine, AlwaysDirectory},
    {"VSE:  PowerQueue", IsPowerQueueLine, AlwaysFile},
    {"VSE:  Root Directory", IsRootLine, RootKind},
    {"VSE:  Sublibrary", IsSublibraryLine, AlwaysFile},
    {"VSE:  VSAM Catalog", IsVsamLine, AlwaysFile},
    {"VSE:  VTOC", IsVtocLine, AlwaysFile},
};

// The formats are plain function pointers, so each line reader is a small template
// over its format's place in the table.
template <std::size_t N>
std::optional<TIdFTPListItem> ReadVseLine(std::string_view line) {
  Tokens fields = Tokenize(line);
  if (fields.empty() || !kVseFormats[N].isEntry(line, fields)) return std::nullopt;
  return MakeItem(line, fields[0].text, kVseFormats[N].kind(line, fields));
}

// Known by the first line; no heading and no footer: every line but a blank one is
// an entry.
template <std::size_t N>
constexpr ListingFormat kVseFormat = {kVseFormats[N].id,
                                      AcceptsWhenFirstLineReads<ReadVseLine<N>>,
                                      ReadEveryLine<ReadVseLine<N>, IsBlankLine>};

}  // namespace

const ListingFormat kVseLibraryFormat = kVseFormat<0>;
const ListingFormat kVsePowerQueueFormat = kVseFormat<1>;
const ListingFormat kVseRootFormat = kVseFormat<2>;
const ListingFormat kVseSublibraryFormat = kVseFormat<3>;
const ListingFormat kVseVsamFormat = kVseFormat<4>;
const ListingFormat kVseVtocFormat = kVseFormat<5>;
