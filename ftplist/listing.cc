/*
 * Turns a listing's lines into entries by asking the formats of one ordered table, in turn,
 * whether they accept it. The first that does reads the whole listing, so the table's order
 * decides between formats that would both accept. Both public overloads end in ParseLines and
 * differ only in whether the reader also gets a writable view of the lines.
 */
#include "ftplist/listing.h"

#include <span>
#include <utility>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

const std::vector<ListingFormat>& ListingFormats() {
  static const std::vector<ListingFormat> formats = {
      kNameListFormat,
      kMachineListFormat,
      kXercomFormat,
      kWindowsNtFormat,
      kWinQvtFormat,
      kVxWorksFormat,
      kVseLibraryFormat,
      kVsePowerQueueFormat,
      kVseRootFormat,
      kVseSublibraryFormat,
      kVseVsamFormat,
      kVseVtocFormat,
      kVmsFormat,
      kVmReaderFormat,
      kVmBfsFormat,
      kVmCmsFormat,
      kUnixFormat,
      kUnitreeFormat,
      kTsxFormat,
      kTops20Format,
      kConnectEnterpriseFormat,
      kConnectEnterpriseExtendedFormat,
      kConnectRootFormat,
      kConnectExpressFormat,
      kOs2Format,
      kNovellPsuDosFormat,
      kNovellPsuNfsFormat,
      kNovellNetwareFormat,
      kNcsaFormat,
      kMusicSpFormat,
      kOs9Format,
      kMvsFormat,
      kMvsPdsFormat,
      kMvsJes1Format,
      kMvsJes2Format,
      kMpeListfFormat,
      kMpePosixFormat,
      kKa9qFormat,
      kHellsoftFormat,
      kEplfFormat,
      kDistinctFormat,
      kCiscoIosFormat,
      kBullGcos8Format,
      kBullGcos7Format,
      kAs400Format,
  };
  return formats;
}

const std::vector<std::string>& ListingFormatIds() {
  // Built from the format table on first use, so the two agree in order and length.
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> all;
    for (const ListingFormat& format : ListingFormats()) all.emplace_back(format.id);
    return all;
  }();
  return ids;
}

namespace {

// givenUpLines: the same lines when the caller gives them up, else empty.
ParsedListing ParseLines(std::span<const Bytes> lines, std::span<Bytes> givenUpLines,
                         std::string_view systemDescription, bool detailed) {
  // Leading blank lines say nothing about the format; the recognisers judge what follows.
  const std::size_t first = FirstNonBlankLine(lines);
  // This covers an empty listing too: the index is then 0, equal to the size, and unreadLine stays
  // 0.
  if (first == lines.size()) return {};
  // Taking a subspan beyond the end of an empty span is undefined, so the empty one, which marks
  // lines the caller keeps, is passed on as it is.
  const ListingInput listing{lines.subspan(first), systemDescription, detailed,
                             givenUpLines.empty() ? givenUpLines : givenUpLines.subspan(first)};

  for (const ListingFormat& format : ListingFormats()) {
    if (!format.accepts(listing)) continue;
    ListingReading reading = format.read(listing);
    ParsedListing parsed{std::string(format.id), std::move(reading.items)};
    if (reading.unread != ListingReading::kReadWhole) {
      // The reader counts from 0 after the skipped lines: with one line skipped and index 1
      // unread, the number is 1 + 1 + 1 = 3.
      parsed.unreadLine = first + reading.unread + 1;
    }
    return parsed;
  }
  // A listing that nobody reads is unread from its first line that holds anything.
  ParsedListing parsed;
  parsed.unreadLine = first + 1;
  return parsed;
}

}  // namespace

ParsedListing ParseListing(const std::vector<Bytes>& lines, std::string_view systemDescription,
                           bool detailed) {
  return ParseLines(lines, {}, systemDescription, detailed);
}

ParsedListing ParseListing(std::vector<Bytes>&& lines, std::string_view systemDescription,
                           bool detailed) {
  // Both views cover the same vector, so bytes moved out through the second are gone from the
  // first as well.
  return ParseLines(lines, lines, systemDescription, detailed);
}
