#include "ftplist/formats.h"

const std::vector<ListingFormat>& LateFormats() {
  static const std::vector<ListingFormat> formats;
  return formats;
}
