// Cisco IOS: LIST gives bare file names, one a line. Only the server's system
// description tells such a listing apart.
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

constexpr std::string_view kCiscoSystem = "Cisco IOS ";

bool AcceptsCisco(const ListingInput& listing) { return listing.system.starts_with(kCiscoSystem); }

std::optional<TIdFTPListItem> ReadCiscoLine(std::string_view line) {
  if (IsBlankLine(line)) return std::nullopt;
  return MakeItem(line, line, TIdDirItemType::ditFile);
}

}  // namespace

const ListingFormat kCiscoIosFormat = {"Cisco IOS", AcceptsCisco,
                                       ReadEveryLine<ReadCiscoLine, IsBlankLine>};
