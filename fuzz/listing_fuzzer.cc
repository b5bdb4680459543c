// The listing reader with every recogniser on hostile bytes. The input's first line
// is the system description, after "NLST " for a listing of names only; the rest
// is the listing text as the data connection delivered it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ftp/idftp.h"
#include "ftplist/listing.h"
#include "fuzz/fuzz_check.h"

namespace {

bool KnownFormat(const std::string& format) {
  const auto& ids = ListingFormatIds();
  return std::find(ids.begin(), ids.end(), format) != ids.end();
}

void CheckLines(const std::vector<Bytes>& lines) {
  for (const Bytes& line : lines) {
    FUZZ_CHECK(line.find_first_of(Bytes("\r\n\0", 3)) == Bytes::npos);
  }
}

// The line where reading failed is one of the given lines, and never a blank one.
void CheckUnreadLine(const ParsedListing& parsed, const std::vector<Bytes>& lines) {
  if (parsed.unreadLine == 0) return;
  FUZZ_CHECK(parsed.unreadLine <= lines.size());
  const Bytes& line = lines[parsed.unreadLine - 1];
  FUZZ_CHECK(line.find_first_not_of(" \t") != Bytes::npos);
}

void CheckParsed(const ParsedListing& parsed) {
  if (parsed.format.empty()) {
    FUZZ_CHECK(parsed.items.empty());
    return;
  }
  FUZZ_CHECK(KnownFormat(parsed.format));
  for (const TIdFTPListItem& item : parsed.items) {
    FUZZ_CHECK(static_cast<unsigned>(item.ItemType) <= 7);
  }
}

bool SameItem(const TIdFTPListItem& a, const TIdFTPListItem& b) {
  return a.FileName == b.FileName && a.ItemType == b.ItemType && a.Data == b.Data &&
         a.Size == b.Size && a.ModifiedDate == b.ModifiedDate;
}

// Parsing lines given up reads them exactly as parsing lines kept.
void CheckGivenUpAlike(const ParsedListing& parsed, std::vector<Bytes> lines,
                       std::string_view system, bool detailed) {
  const ParsedListing given = ParseListing(std::move(lines), system, detailed);
  FUZZ_CHECK(given.format == parsed.format && given.unreadLine == parsed.unreadLine);
  FUZZ_CHECK(std::equal(given.items.begin(), given.items.end(), parsed.items.begin(),
                        parsed.items.end(), SameItem));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = std::min(input.find('\n'), input.size());
  std::string_view system = input.substr(0, lineEnd);
  const Bytes text(input.substr(std::min(lineEnd + 1, input.size())));
  const bool detailed = !system.starts_with("NLST ");
  if (!detailed) system.remove_prefix(5);

  const std::vector<Bytes> lines = SplitListingLines(text);
  CheckLines(lines);
  const ParsedListing parsed = ParseListing(lines, system, detailed);
  CheckParsed(parsed);
  CheckUnreadLine(parsed, lines);
  CheckGivenUpAlike(parsed, lines, system, detailed);
  return 0;
}
