// Batch lists of Sterling Commerce's Connect:Enterprise for UNIX, a store-and-forward
// mailbox server whose "files" are batches: the plain batch list ("CONNECT:Enterprise
// for UNIX") and the extended list asked for with "$$" ("CONNECT:Enterprise for
// UNIX$$"). Every entry is a file.
#include <optional>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

bool IsProtocol(std::string_view s) {
  for (std::string_view protocol : {"TCP", "BSC", "FTP", "ASY", "AS2", "FTS", "---"}) {
    if (s == protocol) return true;
  }
  return false;
}

// "Total number of batches listed: 3", in either letter case.
bool IsBatchFooter(std::string_view line) {
  return FindNoCase(line, "TOTAL NUMBER OF") != std::string_view::npos &&
         FindNoCase(line, " BATCH") != std::string_view::npos &&
         FindNoCase(line, "LISTED:") != std::string_view::npos;
}

// ---- The batch list ----
//   -ART------TCP A acme01     10234    48213 Mar 14 09:12 INVOICES.DAT
// Ten status flags glued to a protocol, a protocol indicator, the mailbox, the batch
// number, the size, the date; the batch name is the rest of the line.

bool IsFlags(std::string_view s) {
  return s.find_first_not_of("ACDEGIMNPRTUXS-") == std::string_view::npos;
}

bool IsFlagsAndProtocol(std::string_view s) {
  return s.size() == 13 && IsFlags(s.substr(0, 10)) && IsProtocol(s.substr(10));
}

bool IsIndicator(std::string_view s) {
  return (s.size() == 1 && std::string_view("ABFGHQW").find(s[0]) != std::string_view::npos) ||
         IsProtocol(s);
}

bool AcceptsBatchList(const ListingInput& listing) {
  Tokens f = Tokenize(FirstListingLine(listing.lines).value_or(std::string_view()), 2);
  return f.size() == 2 && IsFlagsAndProtocol(f[0].text) && IsIndicator(f[1].text);
}

std::optional<TIdFTPListItem> ReadBatchLine(std::string_view line) {
  Tokens f = Tokenize(line, 9);
  if (f.size() < 9 || !IsFlagsAndProtocol(f[0].text) || !IsIndicator(f[1].text) ||
      !IsDigits(f[4].text) || MonthNumber(f[5].text) == 0 || !IsDayOfMonth(f[6].text) ||
      !(IsTime(f[7].text) || IsYear(f[7].text))) {
    return std::nullopt;
  }
  TIdFTPListItem item = MakeItem(line, RestAfter(line, f[7]), TIdDirItemType::ditFile);
  if (item.FileName.empty()) return std::nullopt;
  item.Size = NumberValue(f[4].text).value_or(-1);
  item.ModifiedDate = line.substr(f[5].begin, f[7].end - f[5].begin);
  return item;
}

bool IsBatchListKnownLine(std::string_view line) {
  return IsBlankLine(line) || IsBatchFooter(line);
}

// ---- The extended batch list ----
//   acme01   00010234 00048213 <INVOICES.DAT>          040314-0912  A RT      TCP BIN
// The batch name stands between "<" and ">"; a "+" after ">" marks a name the server
// cut short, which is taken as shown.

bool IsStamp(std::string_view s) {
  return MatchesShape(s, "999999-9999") && s.substr(2, 2) >= "01" && s.substr(2, 2) <= "12" &&
         IsDayOfMonth(s.substr(4, 2)) &&
         IsTime(Bytes(s.substr(7, 2)) + ":" + Bytes(s.substr(9, 2)));
}

bool IsDataType(std::string_view s) { return s == "BIN" || s == "ASC" || s == "EBC"; }

std::optional<TIdFTPListItem> ReadExtendedLine(std::string_view line) {
  std::size_t open = line.find('<');
  std::size_t close = line.find('>', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos || close == open + 1) {
    return std::nullopt;
  }
  std::string_view tail = TrimRightBlanks(line.substr(close + 1));
  if (tail.starts_with('+')) tail.remove_prefix(1);
  Tokens f = Tokenize(tail);
  if (f.size() < 3 || !IsStamp(f[0].text) || !IsDataType(f.back().text) ||
      !IsProtocol(f[f.size() - 2].text) || f[f.size() - 2].end + 1 != f.back().begin) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i + 2 < f.size(); ++i) {
    if (!IsFlags(f[i].text)) return std::nullopt;
  }
  TIdFTPListItem item =
      MakeItem(line, line.substr(open + 1, close - open - 1), TIdDirItemType::ditFile);
  item.ModifiedDate = f[0].text;
  return item;
}

bool AcceptsExtendedList(const ListingInput& listing) {
  std::string_view first = FirstListingLine(listing.lines).value_or(std::string_view());
  return IsBatchFooter(first) || ReadExtendedLine(first).has_value();
}

}  // namespace

const ListingFormat kConnectEnterpriseFormat = {"CONNECT:Enterprise for UNIX", AcceptsBatchList,
                                                ReadEveryLine<ReadBatchLine, IsBatchListKnownLine>};
const ListingFormat kConnectEnterpriseExtendedFormat = {
    "CONNECT:Enterprise for UNIX$$", AcceptsExtendedList,
    ReadEveryLine<ReadExtendedLine, IsBatchListKnownLine>};
