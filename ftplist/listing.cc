#include "ftplist/listing.h"

#include <span>
#include <utility>

#include "ftplist/early_formats.h"
#include "ftplist/formats.h"
#include "ftplist/line.h"

namespace {

const ListingFormat* FindFormat(std::string_view id) {
  for (const auto* formats : {&EarlyFormats(), &LateFormats()}) {
    for (const ListingFormat& format : *formats) {
      if (format.id == id) return &format;
    }
  }
  return nullptr;
}

}  // namespace

const std::vector<ListingFormat>& EarlyFormats() {
  static const std::vector<ListingFormat> formats = [] {
    std::vector<ListingFormat> all;
    for (auto family :
         {NameListFormats, XercomFormats, WindowsNtFormats, WinQvtFormats, VxWorksFormats,
          VseFormats, VmsFormats, VmFormats, UnixFormats, DecFormats, ConnectEnterpriseFormats}) {
      for (const ListingFormat& format : family()) all.push_back(format);
    }
    return all;
  }();
  return formats;
}

const std::vector<std::string>& ListingFormatIds() {
  static const std::vector<std::string> ids = {
      "NLIST",
      "MLST",
      "Xercom Micro RTOS",
      "Windows NT",
      "WinQVT/NET",
      "Wind River VxWorks",
      "VSE:  Library",
      "VSE:  PowerQueue",
      "VSE:  Root Directory",
      "VSE:  Sublibrary",
      "VSE:  VSAM Catalog",
      "VSE:  VTOC",
      "VMS",
      "VM Virtual Reader",
      "VM/BFS",
      "VM/CMS",
      "Unix",
      "Unitree",
      "TSX+",
      "TOPS20",
      "CONNECT:Enterprise for UNIX",
      "CONNECT:Enterprise for UNIX$$",
      "CONNECT:Enterprise for UNIX ROOT",
      "Connect:Express for OS/390",
      "OS/2",
      "Novell Netware Print Services for Unix:  DOS Namespace",
      "Novell Netware Print Services for Unix:  NFS Namespace",
      "Novell Netware",
      "NCSA for MS-DOS (CU/TCP)",
      "MUSIC/SP",
      "MicroWare OS-9",
      "MVS",
      "MVS:  Partitioned Data Set",
      "MVS:  JES Queue Interface 1",
      "MVS:  JES Queue Interface 2",
      "MPE/iX:  LISTF",
      "MPE/iX:  With POSIX",
      "KA9Q",
      "Hellsoft",
      "EPLF",
      "Distinct TCP/IP",
      "Cisco IOS",
      "Bull GCOS8",
      "Bull GCOS7",
      "AS400",
  };
  return ids;
}

ParsedListing ParseListing(const std::vector<Bytes>& lines, std::string_view systemDescription,
                           bool detailed) {
  // Leading blank lines say nothing about the format; the recognisers judge what follows.
  const std::size_t first = FirstNonBlankLine(lines);
  if (first == lines.size()) return {};
  const ListingInput listing{std::span<const Bytes>(lines).subspan(first), systemDescription,
                             detailed};

  for (const std::string& id : ListingFormatIds()) {
    const ListingFormat* format = FindFormat(id);
    if (format == nullptr || !format->accepts(listing)) continue;
    ListingReading reading = format->read(listing);
    ParsedListing parsed{id, std::move(reading.items)};
    if (reading.unread != ListingReading::kReadWhole) {
      parsed.unreadLine = first + reading.unread + 1;
    }
    return parsed;
  }
  // A listing that nobody reads is unread from its first line that holds anything.
  ParsedListing parsed;
  parsed.unreadLine = first + 1;
  return parsed;
}
