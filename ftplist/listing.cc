#include "ftplist/listing.h"

#include "ftplist/formats.h"

const std::vector<ListingFormat>& EarlyFormats() {
  static const std::vector<ListingFormat> formats;
  return formats;
}

const std::vector<std::string>& ListingFormatIds() {
  static const std::vector<std::string> ids;
  return ids;
}

ParsedListing ParseListing(const std::vector<Bytes>&, std::string_view, bool) {
  return {};
}
