// The formats of the chain's last 23 identifiers, one object per format, each defined
// in the source file of its family. LateFormats() lists them in the chain's order.
#pragma once

#include "ftplist/formats.h"

// connect_formats.cc: Sterling's mailbox root and Connect:Express file directory.
extern const ListingFormat kConnectRootFormat;
extern const ListingFormat kConnectExpressFormat;

// pc_formats.cc: servers of the DOS and OS/2 world.
extern const ListingFormat kOs2Format;
extern const ListingFormat kNcsaFormat;
extern const ListingFormat kKa9qFormat;
extern const ListingFormat kDistinctFormat;

// novell_formats.cc: NetWare rights listings and the Print Services name spaces.
extern const ListingFormat kNovellPsuDosFormat;
extern const ListingFormat kNovellPsuNfsFormat;
extern const ListingFormat kNovellNetwareFormat;
extern const ListingFormat kHellsoftFormat;

// heading_formats.cc: listings that open with a column heading.
extern const ListingFormat kMusicSpFormat;
extern const ListingFormat kOs9Format;

// mvs_formats.cc: z/OS data sets, members and JES queues.
extern const ListingFormat kMvsFormat;
extern const ListingFormat kMvsPdsFormat;
extern const ListingFormat kMvsJes1Format;
extern const ListingFormat kMvsJes2Format;

// mpe_formats.cc: HP 3000 file space, flat and hierarchical.
extern const ListingFormat kMpeListfFormat;
extern const ListingFormat kMpePosixFormat;

// eplf_format.cc, cisco_format.cc, bull_formats.cc, as400_format.cc.
extern const ListingFormat kEplfFormat;
extern const ListingFormat kCiscoIosFormat;
extern const ListingFormat kBullGcos8Format;
extern const ListingFormat kBullGcos7Format;
extern const ListingFormat kAs400Format;
