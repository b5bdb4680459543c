// EPLF, the Easily Parsed LIST Format: "+facts,...<TAB>name", one entry a line.
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

std::optional<TIdFTPListItem> ReadEplfLine(std::string_view line) {
  std::size_t tab = line.find('\t');
  if (!line.starts_with('+') || tab == std::string_view::npos) return std::nullopt;
  // The name is everything after the first tab, blanks and further tabs included.
  std::string_view name = line.substr(tab + 1);
  if (name.empty()) return std::nullopt;
  bool directory = false;
  std::string_view size;
  std::string_view facts = line.substr(1, tab - 1);
  while (!facts.empty()) {
    std::size_t comma = facts.find(',');
    std::string_view fact = facts.substr(0, comma);
    if (fact == "/") directory = true;
    if (fact.starts_with('s')) size = fact.substr(1);
    facts = comma == std::string_view::npos ? std::string_view() : facts.substr(comma + 1);
  }
  return MakeSizedItem(line, name, DirectoryOrFile(directory), size);
}

bool AcceptsEplf(const ListingInput& listing) {
  std::optional<std::string_view> line = FirstListingLine(listing.lines);
  return line && line->size() > 2 && line->starts_with('+') &&
         line->find('\t') != std::string_view::npos;
}

// EPLF's rule: a line that does not start with '+' carries no entry.
bool IsEplfKnownLine(std::string_view line) { return IsBlankLine(line) || !line.starts_with('+'); }

}  // namespace

const ListingFormat kEplfFormat = {"EPLF", AcceptsEplf,
                                   ReadEveryLine<ReadEplfLine, IsEplfKnownLine>};
