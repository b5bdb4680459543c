#include "ftplist/listing.h"

const std::vector<std::string>& ListingFormatIds() {
  static const std::vector<std::string> ids;
  return ids;
}

ParsedListing ParseListing(const std::vector<Bytes>&, std::string_view, bool) {
  return {};
}
