// Every format of the recogniser chain, one object each, defined in the source file
// of its family. ListingFormats() lists them in the chain's order.
#pragma once

#include <string_view>

#include "ftplist/formats.h"

// nlist_mlst_formats.cc: names only (NLST) and machine listings (MLSD).
extern const ListingFormat kNameListFormat;
extern const ListingFormat kMachineListFormat;

// embedded_formats.cc: Xecom's MicroRTOS and Wind River VxWorks.
extern const ListingFormat kXercomFormat;
extern const ListingFormat kVxWorksFormat;

// windows_nt_format.cc, winqvt_format.cc: MS-DOS style and WinQVT/Net.
extern const ListingFormat kWindowsNtFormat;
extern const ListingFormat kWinQvtFormat;

// vse_formats.cc: the six listings of TCP/IP for VSE/ESA.
extern const ListingFormat kVseLibraryFormat;
extern const ListingFormat kVsePowerQueueFormat;
extern const ListingFormat kVseRootFormat;
extern const ListingFormat kVseSublibraryFormat;
extern const ListingFormat kVseVsamFormat;
extern const ListingFormat kVseVtocFormat;

// vms_format.cc, vm_formats.cc: OpenVMS, and z/VM's reader, BFS and CMS.
extern const ListingFormat kVmsFormat;
extern const ListingFormat kVmReaderFormat;
extern const ListingFormat kVmBfsFormat;
extern const ListingFormat kVmCmsFormat;

// unix_format.cc: "ls -l" listings and UniTree's.
extern const ListingFormat kUnixFormat;
extern const ListingFormat kUnitreeFormat;

// dec_formats.cc: TSX-Plus and TOPS-20.
extern const ListingFormat kTsxFormat;
extern const ListingFormat kTops20Format;

// connect_enterprise_formats.cc, connect_formats.cc: Sterling's batch lists, mailbox
// root and Connect:Express file directory.
extern const ListingFormat kConnectEnterpriseFormat;
extern const ListingFormat kConnectEnterpriseExtendedFormat;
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

// True iff the line reads as a line of a long "ls -l" listing.
bool IsLongListingLine(std::string_view line);
