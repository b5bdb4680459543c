// Sterling Commerce listings: the mailbox list at the root of CONNECT:Enterprise for
// UNIX, and the symbolic files of Connect:Express for OS/390.
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

// ---- CONNECT:Enterprise for UNIX ROOT ----
// "d   -   -   -  -  -  -  - acmeftp": 'd', seven one-byte placeholders at fixed
// columns, a blank, and the mailbox id from column 27 on.

constexpr std::string_view kMailboxFooter = "Total number of Mailboxes = ";
constexpr std::size_t kMailboxColumn = 27;

bool IsMailboxLine(std::string_view line) {
  static constexpr std::size_t kPlaceholders[] = {5, 9, 13, 16, 19, 22, 25};
  if (ColumnAt(line, 1) != 'd' || line.size() < kMailboxColumn) return false;
  std::size_t column = 2;
  for (std::size_t placeholder : kPlaceholders) {
    for (; column < placeholder; ++column) {
      if (!IsBlankChar(ColumnAt(line, column))) return false;
    }
    if (IsBlankChar(ColumnAt(line, column++))) return false;
  }
  return IsBlankChar(ColumnAt(line, 26)) && !IsBlankChar(ColumnAt(line, kMailboxColumn));
}

bool AcceptsConnectRoot(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  return line && (line->starts_with(kMailboxFooter) || IsMailboxLine(*line));
}

// Mailbox ids hold no blanks, so padding after the id is dropped.
std::optional<TIdFTPListItem> ReadMailboxLine(std::string_view line) {
  if (!IsMailboxLine(line)) return std::nullopt;
  std::string_view id = TrimRightBlanks(RestFrom(line, kMailboxColumn - 1));
  return MakeItem(line, id, TIdDirItemType::ditDirectory);
}

bool IsMailboxKnownLine(std::string_view line) {
  return IsBlankLine(line) || line.starts_with(kMailboxFooter);
}

// ---- Connect:Express for OS/390 ----
// "-D 2 T VB  00256 27998 PAYROLL!PRD$PAY.OUT.WEEKLY": allocation, rule, direction,
// record format, record length, block size, symbolic file name: seven fields.

constexpr std::size_t kExpressFields = 7;

bool IsExpressLine(std::string_view line) {
  Tokens tokens = Tokenize(line);
  return tokens.size() == kExpressFields && (line.starts_with("-D ") || line.starts_with("-F ")) &&
         tokens[1].begin == 3 && IsOneOf(tokens[1].text, "012") && tokens[2].begin == 5 &&
         IsOneOf(tokens[2].text, "TR*");
}

bool AcceptsConnectExpress(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  return line && IsExpressLine(*line);
}

std::optional<TIdFTPListItem> ReadExpressLine(std::string_view line) {
  if (!IsExpressLine(line)) return std::nullopt;
  return MakeItem(line, Tokenize(line).back().text, TIdDirItemType::ditFile);
}

}  // namespace

const ListingFormat kConnectRootFormat = {"CONNECT:Enterprise for UNIX ROOT", AcceptsConnectRoot,
                                          ReadEveryLine<ReadMailboxLine, IsMailboxKnownLine>};
const ListingFormat kConnectExpressFormat = {"Connect:Express for OS/390", AcceptsConnectExpress,
                                             ReadEveryLine<ReadExpressLine, IsBlankLine>};
