// Listings of two DEC-family systems: TSX-Plus on the PDP-11 ("TSX+") and TOPS-20
// ("TOPS20").
#include <optional>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

// ---- TSX+ ----
//         backup.dsk   1200        notes .txt      4        prog  .sav     37
//   Directory [dl0:*.*] / 4 Files / 1243 Blocks
// Several entries a line; RT-11 names hold no blanks, so the pad blanks before the
// dot go. A ".dsk" container is a directory named without its type.

bool IsWordNoCase(std::string_view word, std::string_view singular) {
  return EqualsNoCase(word, singular) ||
         (word.size() == singular.size() + 1 && StartsWithNoCase(word, singular) &&
          (word.back() == 's' || word.back() == 'S'));
}

bool IsTsxFooter(std::string_view line) {
  std::string_view text = TrimLeftBlanks(line);
  if (!text.starts_with("Directory")) return false;
  std::size_t open = text.find('[');
  std::size_t close = text.find(']', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos ||
      !IsBlankLine(text.substr(9, open - 9))) {
    return false;
  }
  Tokens f = Tokenize(text.substr(close + 1));
  return f.size() == 6 && f[0].text == "/" && IsDigits(f[1].text) &&
         IsWordNoCase(f[2].text, "File") && f[3].text == "/" && IsDigits(f[4].text) &&
         IsWordNoCase(f[5].text, "Block");
}

bool AcceptsTsx(const ListingInput& listing) {
  for (const Bytes& line : listing.lines) {
    if (IsTsxFooter(line)) return true;
  }
  return false;
}

TIdFTPListItem TsxEntry(std::string_view line, std::string_view name, std::string_view type) {
  if (EqualsNoCase(type, "dsk")) return MakeItem(line, name, TIdDirItemType::ditDirectory);
  return MakeItem(line, Bytes(name) + "." + Bytes(type), TIdDirItemType::ditFile);
}

// Reads "name.typ blocks" or "name .typ blocks" entries left to right; stops at the
// first field that does not fit. True iff every field of the line was read.
bool ReadTsxLine(std::string_view line, TIdFTPListItems& items) {
  Tokens f = Tokenize(line);
  std::size_t i = 0;
  while (i < f.size()) {
    std::string_view name, type;
    std::size_t dot = f[i].text.find('.');
    if (dot != std::string_view::npos && dot > 0) {
      name = f[i].text.substr(0, dot);
      type = f[i].text.substr(dot + 1);
      i += 1;
    } else if (dot == std::string_view::npos && i + 1 < f.size() &&
               f[i + 1].text.starts_with('.')) {
      name = f[i].text;
      type = f[i + 1].text.substr(1);
      i += 2;
    } else {
      return false;
    }
    if (i >= f.size() || !IsDigits(f[i].text)) return false;
    TIdFTPListItem item = TsxEntry(line, name, type);
    item.Size = NumberValue(f[i].text).value_or(-1);
    items.push_back(std::move(item));
    ++i;
  }
  return true;
}

ListingReading ReadTsx(const ListingInput& listing) {
  ListingReading reading;
  for (std::size_t i = 0; i < listing.lines.size(); ++i) {
    std::string_view line = listing.lines[i];
    if (!IsTsxFooter(line) && !ReadTsxLine(line, reading.items)) reading.MarkUnread(i);
  }
  return reading;
}

// ---- TOPS20 ----
//   PS:<WEBSITE>                 heading: the listed directory, no entry
//   INDEX.HTML.3                 short form: the whole line, generation kept
//   <WEBSITE>README.TXT.12;P777752;A,1,12-Mar-2003 10:21:08,...   long form
// Directories are the files of type DIRECTORY.

bool AcceptsTops20(const ListingInput& listing) {
  Tokens words = Tokenize(listing.system, 1);
  return !words.empty() && words[0].text == "TOPS20";
}

bool IsTops20Heading(std::string_view line) {
  std::string_view text = TrimBlanks(line);
  std::size_t open = text.find(":<");
  return open != std::string_view::npos && open > 0 && text.ends_with('>') &&
         text.find_first_of(" \t") == std::string_view::npos;
}

// What is left of a long line that wrapped: a date, no file name.
bool IsContinuation(std::string_view line) {
  return line.find('.') == std::string_view::npos &&
         (IsBlankChar(line[0]) || (line[0] >= '0' && line[0] <= '9'));
}

// The long form's name is what comes before its first ';', without the directory.
std::string_view Tops20Name(std::string_view line) {
  std::size_t semicolon = line.find(';');
  if (semicolon == std::string_view::npos) return line;
  std::string_view name = line.substr(0, semicolon);
  if (name.starts_with('<') && name.find('>') != std::string_view::npos) {
    name.remove_prefix(name.find('>') + 1);
  }
  return name;
}

std::optional<TIdFTPListItem> ReadTops20Line(std::string_view line) {
  if (IsBlankLine(line) || IsTops20Heading(line) || IsContinuation(line)) return std::nullopt;
  std::string_view name = Tops20Name(line);
  if (IsBlankLine(name)) return std::nullopt;
  bool directory = FindNoCase(name, ".DIRECTORY.") != std::string_view::npos;
  return MakeItem(line, name,
                  directory ? TIdDirItemType::ditDirectory : TIdDirItemType::ditFile);
}

bool IsTops20KnownLine(std::string_view line) {
  return IsBlankLine(line) || IsTops20Heading(line) || IsContinuation(line);
}

}  // namespace

const ListingFormat kTsxFormat = {"TSX+", AcceptsTsx, ReadTsx};
const ListingFormat kTops20Format = {"TOPS20", AcceptsTops20,
                                     ReadEveryLine<ReadTops20Line, IsTops20KnownLine>};
