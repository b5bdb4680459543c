/*
 * Joins the format objects that the family sources define into one fixed sequence, handed out by
 * reference.
 */
#include "ftplist/late_families.h"

const std::vector<ListingFormat>& LateFormats() {
  // Built once, on the first call, from copies, so the originals must be initialised by then.
  static const std::vector<ListingFormat> formats = {
      kConnectRootFormat, kConnectExpressFormat, kOs2Format,      kNovellPsuDosFormat,
      kNovellPsuNfsFormat, kNovellNetwareFormat, kNcsaFormat,     kMusicSpFormat,
      kOs9Format,         kMvsFormat,            kMvsPdsFormat,   kMvsJes1Format,
      kMvsJes2Format,     kMpeListfFormat,       kMpePosixFormat, kKa9qFormat,
      kHellsoftFormat,    kEplfFormat,           kDistinctFormat, kCiscoIosFormat,
      kBullGcos8Format,   kBullGcos7Format,      kAs400Format,
  };
  return formats;
}
