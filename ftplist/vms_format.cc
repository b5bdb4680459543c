// OpenVMS listings ("VMS"):
//
//   USER$DISK:[WEB.SITE]
//
//   INDEX.HTML;3              4  12-MAR-2003 10:21:08  [WEB,WEBMASTER]  (RWED,RWED,RE,RE)
//   IMAGES.DIR;1              1   2-FEB-2003 09:00:00  [WEB,WEBMASTER]  (RWE,RWE,RE,RE)
//   A-VERY-LONG-FILE-NAME-FOR-TESTING.TXT;12
//                            25  28-FEB-2003 23:59:59  [WEB,WEBMASTER]  (RWED,RWED,R,)
//
//   Total of 31 blocks in 5 files.
//
// A file keeps its version ("INDEX.HTML;3"): several versions are listed apart, and
// only the version tells them apart. A directory is the file "NAME.DIR;1" and is
// named "NAME". A long name may stand alone, its details on the next line.
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

// "DEV:[DIR.SUB]" or "Directory DEV:[DIR.SUB]": one token after the optional word.
bool IsHeading(std::string_view line) {
  Tokens f = Tokenize(line, 3);
  if (!f.empty() && f[0].text == "Directory") f.erase(f.begin());
  return f.size() == 1 && f[0].text.find(":[") != std::string_view::npos &&
         f[0].text.ends_with(']');
}

// "NAME.TYPE;N": the first ';' of the field is followed by the version digits alone.
bool IsVersionedName(std::string_view field) {
  std::size_t semicolon = field.find(';');
  return semicolon != std::string_view::npos && IsDigits(field.substr(semicolon + 1));
}

bool IsFooter(std::string_view line) {
  std::string_view text = TrimLeftBlanks(line);
  return StartsWithNoCase(text, "Total of ") || StartsWithNoCase(text, "Grand total of ");
}

bool AcceptsVms(const ListingInput& listing) {
  std::size_t first = FirstNonBlankLine(listing.lines);
  if (first == listing.lines.size()) return false;
  std::string_view line = listing.lines[first];
  Tokens fields = Tokenize(line, 1);
  return IsHeading(line) || IsVersionedName(fields[0].text);
}

TIdFTPListItem ReadEntry(std::string_view line, std::string_view name) {
  std::string_view base = name.substr(0, name.find(';'));
  if (base.size() > 4 && EndsWithNoCase(base, ".DIR")) {
    return MakeItem(line, base.substr(0, base.size() - 4), TIdDirItemType::ditDirectory);
  }
  return MakeItem(line, name, TIdDirItemType::ditFile);
}

// The details of a long name, on the line after it: a blank first, no ';'.
bool IsContinuation(std::string_view line) {
  return !line.empty() && IsBlankChar(line[0]) && line.find(';') == std::string_view::npos;
}

// Entry lines start with the versioned name. A second heading starts a subdirectory
// of a recursive listing, whose names mean nothing here, so reading stops there.
ListingReading ReadVms(const ListingInput& listing) {
  ListingReading reading;
  bool seenHeadingOrEntry = false;
  for (std::size_t i = 0; i < listing.lines.size(); ++i) {
    std::string_view line = listing.lines[i];
    if (IsHeading(line)) {
      if (seenHeadingOrEntry) {
        reading.MarkUnread(i);
        break;
      }
      seenHeadingOrEntry = true;
      continue;
    }
    Tokens fields = Tokenize(line, 2);
    if (fields.empty() || IsFooter(line) || IsContinuation(line)) continue;
    if (IsBlankChar(line[0]) || !IsVersionedName(fields[0].text)) {
      reading.MarkUnread(i);
      continue;
    }
    seenHeadingOrEntry = true;
    TIdFTPListItem item = ReadEntry(line, fields[0].text);
    if (fields.size() > 1)
      item.Size = NumberValue(fields[1].text.substr(0, fields[1].text.find('/'))).value_or(-1);
    reading.items.push_back(std::move(item));
  }
  return reading;
}

}  // namespace

const ListingFormat kVmsFormat = {"VMS", AcceptsVms, ReadVms};
