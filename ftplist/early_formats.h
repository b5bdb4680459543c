// The families of formats that make up the chain's first 22 identifiers, each
// defined in its own source. EarlyFormats() gathers them.
#pragma once

#include <vector>

#include "ftplist/formats.h"

std::vector<ListingFormat> NameListFormats();  // NLIST, MLST
std::vector<ListingFormat> WindowsNtFormats();  // Windows NT
std::vector<ListingFormat> UnixFormats();       // Unix, Unitree
