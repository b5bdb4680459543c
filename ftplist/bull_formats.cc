// Bull mainframe listings, both in fixed columns: GCOS 8's "FTP 8" and GCOS 7's
// "FTP 7".
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

bool IsBlankAt(std::string_view line, std::size_t column) {
  return IsBlankChar(ColumnAt(line, column));
}

bool IsOneOfAt(std::string_view line, std::size_t column, std::string_view bytes) {
  char c = ColumnAt(line, column);
  return c != '\0' && bytes.find(c) != std::string_view::npos;
}

bool IsDigitOrBlankAt(std::string_view line, std::size_t first, std::size_t last) {
  for (std::size_t column = first; column <= last; ++column) {
    if (!IsOneOfAt(line, column, "0123456789 ")) return false;
  }
  return true;
}

// A name from `column` to the end of the line, kept as the server wrote it.
std::optional<TIdFTPListItem> NameFromColumn(std::string_view line, std::size_t column) {
  std::string_view name = RestFrom(line, column - 1);
  if (IsBlankLine(name)) return std::nullopt;
  return MakeItem(line, name, DirectoryOrFile(line[0] == 'd'));
}

// ---- GCOS 8 ----
// "- rwx r-- ---       24576 03/04/99 14:02:37  webmgr        index": type, three
// permission triplets, the size ending at column 25, the name from column 60.

constexpr std::size_t kGcos8Name = 60;

bool IsGcos8Line(std::string_view line) {
  if (line.size() < kGcos8Name || !IsOneOfAt(line, 1, "d-") || !IsBlankAt(line, 2)) return false;
  for (std::size_t triplet : {3, 7, 11}) {
    for (std::size_t column = triplet; column < triplet + 3; ++column) {
      if (!IsOneOfAt(line, column, "tsrwx-")) return false;
    }
    if (!IsBlankAt(line, triplet + 3)) return false;
  }
  return IsOneOfAt(line, 25, "0123456789") && IsBlankAt(line, 26);
}

std::optional<TIdFTPListItem> ReadGcos8Line(std::string_view line) {
  if (!IsGcos8Line(line)) return std::nullopt;
  return NameFromColumn(line, kGcos8Name);
}

bool AcceptsGcos8(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  return line && IsGcos8Line(*line);
}

// ---- GCOS 7 ----
// "- - -----0 PROJA        WEBADMIN         FEB 11, 1999 INDEX-SEQ": type, subtype,
// two identifiers, the owner from column 25, an optional date in columns 42-53,
// the name from column 55.

constexpr std::size_t kGcos7Name = 55;

bool IsGcos7Line(std::string_view line) {
  return line.size() >= kGcos7Name && IsOneOfAt(line, 1, "-d") && IsBlankAt(line, 2) &&
         IsOneOfAt(line, 3, "-dsm") && IsBlankAt(line, 4) && IsBlankAt(line, 24) &&
         !IsBlankAt(line, 25) && IsDigitOrBlankAt(line, 46, 47) && IsOneOfAt(line, 48, ", ") &&
         IsBlankAt(line, 49) && IsDigitOrBlankAt(line, 50, 53) && IsBlankAt(line, 54) &&
         !IsBlankAt(line, kGcos7Name);
}

std::optional<TIdFTPListItem> ReadGcos7Line(std::string_view line) {
  if (!IsGcos7Line(line)) return std::nullopt;
  return NameFromColumn(line, kGcos7Name);
}

bool AcceptsGcos7(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  return line && IsGcos7Line(*line);
}

}  // namespace

const ListingFormat kBullGcos8Format = {"Bull GCOS8", AcceptsGcos8,
                                        ReadEveryLine<ReadGcos8Line, IsBlankLine>};
const ListingFormat kBullGcos7Format = {"Bull GCOS7", AcceptsGcos7,
                                        ReadEveryLine<ReadGcos7Line, IsBlankLine>};
