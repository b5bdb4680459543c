// The families of formats that make up the chain's first 22 identifiers, each
// defined in its own source. EarlyFormats() gathers them in the chain's order.
#pragma once

#include <string_view>
#include <vector>

#include "ftplist/formats.h"

std::vector<ListingFormat> NameListFormats();           // NLIST, MLST
std::vector<ListingFormat> XercomFormats();             // Xercom Micro RTOS
std::vector<ListingFormat> WindowsNtFormats();          // Windows NT
std::vector<ListingFormat> WinQvtFormats();             // WinQVT/NET
std::vector<ListingFormat> VxWorksFormats();            // Wind River VxWorks
std::vector<ListingFormat> VseFormats();                // the six "VSE:  ..." formats
std::vector<ListingFormat> VmsFormats();                // VMS
std::vector<ListingFormat> VmFormats();                 // VM Virtual Reader, VM/BFS, VM/CMS
std::vector<ListingFormat> UnixFormats();               // Unix, Unitree
std::vector<ListingFormat> DecFormats();                // TSX+, TOPS20
std::vector<ListingFormat> ConnectEnterpriseFormats();  // CONNECT:Enterprise for UNIX[$$]

// True iff the line reads as a line of a long "ls -l" listing.
bool IsLongListingLine(std::string_view line);
