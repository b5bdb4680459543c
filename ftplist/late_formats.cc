#include "ftplist/late_families.h"

const std::vector<ListingFormat>& LateFormats() {
  static const std::vector<ListingFormat> formats = {
      kConnectRootFormat,
      kConnectExpressFormat,
  };
  return formats;
}
