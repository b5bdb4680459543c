#include "ftplist/late_families.h"

const std::vector<ListingFormat>& LateFormats() {
  static const std::vector<ListingFormat> formats = {
      kConnectRootFormat,
      kConnectExpressFormat,
      kOs2Format,
      kNcsaFormat,
      kKa9qFormat,
      kDistinctFormat,
  };
  return formats;
}
