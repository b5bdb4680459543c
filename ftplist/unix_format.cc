// Long "ls -l" listings ("Unix") and the UniTree variant with a storage type and a
// file family between the group and the size ("Unitree").
//
//   [inode] [blocks] PERMS[+|.|@][links] LINKS OWNER GROUP SIZE DATE NAME[ -> TARGET]
//
// Owner and group may be missing or hold blanks, and dates come in several shapes,
// so the name is found by locating the date group after a size field rather than by
// counting fields or columns.
#include <algorithm>
#include <optional>
#include <utility>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

struct UnixLine {
  TIdDirItemType kind;
  std::string_view name;
  std::int64_t size;
  std::string_view date;
  bool yearDate;  // the date ends in a year, not a time
  bool unitree;   // storage type AR or DK after the group
};

bool IsAnyOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

constexpr std::size_t kPermissionsWidth = 10;
constexpr std::size_t kShortestPermissions = 7;  // some servers cut the field short

// A type letter and nine permission letters (six to nine on servers that cut the
// field short), then at most an ACL/context mark and a link count that overflowed
// into the field.
bool IsPermissions(std::string_view s) {
  if (s.size() < kShortestPermissions) return false;
  if (!IsAnyOf(LowerAsciiByte(s[0]), "-dlbcpsemw+i")) return false;
  for (std::size_t i = 1; i < std::min(s.size(), kPermissionsWidth); ++i) {
    if (!IsAnyOf(s[i], "rwxsStTlL-") && !IsAnyOf(LowerAsciiByte(s[i]), "ahy")) return false;
  }
  if (s.size() <= kPermissionsWidth) return true;
  std::string_view tail = s.substr(kPermissionsWidth);
  if (!tail.empty() && IsAnyOf(tail[0], "+.@")) tail.remove_prefix(1);
  return tail.empty() || IsDigits(tail);
}

// True iff a link count overflowed into the permissions field ("drwxr-xr-x439").
bool HasGluedLinkCount(std::string_view perms) {
  if (perms.size() <= kPermissionsWidth) return false;
  std::string_view tail = perms.substr(kPermissionsWidth);
  if (!tail.empty() && IsAnyOf(tail[0], "+.@")) tail.remove_prefix(1);
  return !tail.empty();
}

// The field that holds the permissions: the first, or after one or two number columns
// (inode, blocks).
std::optional<std::size_t> PermissionsIndex(const Tokens& fields) {
  for (std::size_t i = 0; i < fields.size() && i < 3; ++i) {
    if (IsPermissions(fields[i].text)) return i;
    if (!IsDigits(fields[i].text)) break;
  }
  return std::nullopt;
}

// A size, a device's minor number ("5,0" when glued to the major), or the "folder"
// that Mac servers print in place of a link count.
bool IsSizeField(std::string_view s) {
  if (IsDigits(s) || s == "folder") return true;
  std::size_t comma = s.find(',');
  return comma != std::string_view::npos && IsDigits(s.substr(0, comma)) &&
         IsDigits(s.substr(comma + 1));
}

// "5.", "Jan.", "5,", and HP-UX German's "Jan.,".
std::string_view WithoutTrailingMark(std::string_view s) {
  if (s.ends_with(',')) s.remove_suffix(1);
  if (s.ends_with('.')) s.remove_suffix(1);
  return s;
}

// Month names of localised listings written in plain ASCII ("Mai", "Okt").
bool IsLocalisedAsciiMonth(std::string_view s) {
  static constexpr std::string_view kNames[] = {"mrz",  "mai",  "okt", "dez",  "mei",  "mrt", "maj",
                                                "janv", "mars", "avr", "juin", "juil", "sept"};
  for (std::string_view name : kNames) {
    if (EqualsNoCase(s, name)) return true;
  }
  return false;
}

// An English abbreviation in any case, or a localised name: one with non-ASCII
// letters ("Mär", "déc") or one of the known ASCII ones.
bool IsMonthName(std::string_view s) {
  s = WithoutTrailingMark(s);
  if (MonthNumber(s) != 0 || IsLocalisedAsciiMonth(s)) return true;
  bool nonAscii = false;
  for (char c : s) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      nonAscii = true;
    } else if (!IsAsciiLetter(c)) {
      return false;
    }
  }
  return nonAscii && s.size() >= 3 && s.size() <= 8;
}

bool IsDay(std::string_view s) { return IsDayOfMonth(WithoutTrailingMark(s)); }

// "0:0", "10:5": a minute some servers write with one digit.
bool IsShortMinuteTime(std::string_view s) {
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() != colon + 2) {
    return false;
  }
  return IsTime(Bytes(s.substr(0, colon)) + ":0" + Bytes(s.substr(colon + 1)));
}

bool IsClock(std::string_view s) {
  return IsTime(s) || IsTime(s, '.') || IsTime(s, '-') || IsShortMinuteTime(s);
}

bool IsTimeOrYear(std::string_view s) { return IsClock(s) || IsYear(s); }

// Digits followed by a CJK unit ("6月", "17日", "2003年", in UTF-8).
bool IsCjkNumber(std::string_view s, std::string_view unit) {
  return s.size() > unit.size() && s.ends_with(unit) &&
         IsDigits(s.substr(0, s.size() - unit.size()));
}

// "2004.10.25": year, month, day.
bool IsDottedDate(std::string_view s) {
  return MatchesShape(s, "9999.99.99") && s.substr(5, 2) >= "01" && s.substr(5, 2) <= "12" &&
         IsDayOfMonth(s.substr(8, 2));
}

// When the fields from `i` on form a date group, the index of its last field.
std::optional<std::size_t> DateGroupEnd(const Tokens& f, std::size_t i) {
  auto at = [&](std::size_t k) { return k < f.size() ? f[k].text : std::string_view(); };
  if (IsMonthName(at(i)) && IsDay(at(i + 1))) {
    // "Sep 14 16:05:33 2021 name": a time with seconds followed by a year.
    if (IsTime(at(i + 2)) && at(i + 2).size() > 5 && IsYear(at(i + 3)) && i + 4 < f.size()) {
      return i + 3;
    }
    if (IsTimeOrYear(at(i + 2))) return i + 2;
  }
  if (IsDay(at(i)) && IsMonthName(at(i + 1)) && IsTimeOrYear(at(i + 2))) return i + 2;
  if (MatchesShape(at(i), "9999-99-99") && IsClock(at(i + 1))) return i + 1;
  // Korean "2004.10.25", with or without a time.
  if (IsDottedDate(at(i))) return IsClock(at(i + 1)) && i + 2 < f.size() ? i + 1 : i;
  if (MatchesShape(at(i), "99-99") && IsTimeOrYear(at(i + 1))) return i + 1;
  if (IsCjkNumber(at(i), "\xe6\x9c\x88") && IsCjkNumber(at(i + 1), "\xe6\x97\xa5") &&
      (IsClock(at(i + 2)) || IsCjkNumber(at(i + 2), "\xe5\xb9\xb4"))) {
    return i + 2;
  }
  return std::nullopt;
}

// NetWare Print Services' NFS name space: "... 512  Mar 3,  01 9:15 am name", the
// date standing where a long listing's date stands.
bool IsTwelveHourDateAt(const Tokens& f, std::size_t i) {
  return i + 4 < f.size() && f[i + 1].text.ends_with(',') && IsDay(f[i + 1].text) &&
         MatchesShape(f[i + 2].text, "99") && IsTime(f[i + 3].text) &&
         (EqualsNoCase(f[i + 4].text, "am") || EqualsNoCase(f[i + 4].text, "pm")) &&
         IsMonthName(f[i].text);
}

// UniTree's storage type, "AR" (on tape) or "DK" (on disk), as the field after the
// group: PERMS, links, owner, group, type.
bool HasStorageType(const Tokens& f, std::size_t perms) {
  return perms + 4 < f.size() && (f[perms + 4].text == "AR" || f[perms + 4].text == "DK");
}

TIdDirItemType KindOfLetter(char letter) {
  switch (LowerAsciiByte(letter)) {
    case 'd': return TIdDirItemType::ditDirectory;
    case 'l': return TIdDirItemType::ditSymbolicLink;
    case 'b': return TIdDirItemType::ditBlockDev;
    case 'c': return TIdDirItemType::ditCharDev;
    case 'p': return TIdDirItemType::ditFIFO;
    case 's': return TIdDirItemType::ditSocket;
    default: return TIdDirItemType::ditFile;
  }
}

// The name as the server knows it: a link's name ends before " -> " (a target that
// ends in "/" makes it a link to a directory), and an "ls -F" mark "*" or "/" goes.
void SettleName(UnixLine& entry) {
  if (entry.kind == TIdDirItemType::ditSymbolicLink) {
    std::size_t arrow = entry.name.find(" -> ");
    if (arrow != std::string_view::npos) {
      if (entry.name.ends_with('/')) entry.kind = TIdDirItemType::ditSymbolicLinkDir;
      entry.name = entry.name.substr(0, arrow);
    }
  }
  if (entry.name.ends_with('*') || entry.name.ends_with('/')) entry.name.remove_suffix(1);
}

std::optional<UnixLine> ReadUnixLine(std::string_view line) {
  Tokens f = Tokenize(line);
  std::optional<std::size_t> perms = PermissionsIndex(f);
  if (!perms) return std::nullopt;
  // The shortest prefix before the date is PERMS, links, size; a link count glued to
  // the permissions shortens it by one.
  std::size_t start = *perms + (HasGluedLinkCount(f[*perms].text) ? 2 : 3);
  for (std::size_t i = start; i < f.size(); ++i) {
    if (!IsSizeField(f[i - 1].text)) continue;
    if (IsTwelveHourDateAt(f, i)) return std::nullopt;
    std::optional<std::size_t> last = DateGroupEnd(f, i);
    if (!last) continue;
    UnixLine entry{KindOfLetter(f[*perms].text[0]), RestAfter(line, f[*last]),
                   NumberValue(f[i - 1].text).value_or(-1),
                   line.substr(f[i].begin, f[*last].end - f[i].begin), IsYear(f[*last].text),
                   HasStorageType(f, *perms)};
    SettleName(entry);
    // A name is any bytes but "/" and NUL, blanks alone included.
    if (entry.name.empty()) return std::nullopt;
    return entry;
  }
  return std::nullopt;
}

// "total 44", also in German and in Chinese or Japanese locales.
bool IsSummaryLine(std::string_view line) {
  std::string_view text = TrimLeftBlanks(line);
  bool summary = StartsWithNoCase(text, "total") || StartsWithNoCase(text, "insgesamt") ||
                 StartsWithNoCase(text, "gesamt") ||
                 text.starts_with("\xe6\x80\xbb\xe7\x94\xa8\xe9\x87\x8f") ||
                 text.starts_with("\xe5\x90\x88\xe8\xa8\x88");
  return summary && !line.ends_with(':');
}

// "dir:" before the lines of a directory in a recursive listing, or UniTree's
// "/path/to/dir (0 bytes)." heading.
bool IsBanner(std::string_view line) {
  bool unitreeHeading = line.starts_with('/') && line.ends_with(" bytes).") &&
                        line.find(" (") != std::string_view::npos;
  return (line.ends_with(':') || unitreeHeading) && !ReadUnixLine(line);
}

// The line both formats judge: the first that is neither blank, nor a summary, nor
// a heading.
std::optional<UnixLine> JudgedLine(const ListingInput& listing) {
  for (const Bytes& line : listing.lines) {
    if (IsBlankLine(line) || IsSummaryLine(line) || IsBanner(line)) continue;
    return ReadUnixLine(line);
  }
  return std::nullopt;
}

bool AcceptsUnix(const ListingInput& listing) {
  std::optional<UnixLine> judged = JudgedLine(listing);
  return judged && !judged->unitree;
}

bool AcceptsUnitree(const ListingInput& listing) {
  std::optional<UnixLine> judged = JudgedLine(listing);
  return judged && judged->unitree;
}

// "dir:" opening the lines of a directory in a recursive listing: first in the
// listing, or after a blank line. Any other line ending in ':' that is no entry (a
// name holding a line feed lists its second part so) is a line not read.
bool IsRecursiveHeading(std::string_view line, bool firstOrAfterBlank) {
  return IsBanner(line) && line.ends_with(':') && firstOrAfterBlank;
}

// A server that pads after a year writes "Mar  1 2003  name" on every line, so each
// name would begin with a blank; that blank is padding. `padded` counts the entries
// dated by a year whose names begin with a blank. A listing where only some names
// begin with one, or of one entry only, keeps them.
void DropYearPadding(TIdFTPListItems& items, std::size_t padded) {
  if (items.size() < 2 || padded != items.size()) return;
  for (TIdFTPListItem& item : items) item.FileName.erase(0, 1);
}

// Blank lines, summaries and the headings before the first entry are known. A
// recursive listing's next heading starts the lines of a subdirectory, whose names
// mean nothing here, so reading stops there.
ListingReading ReadUnixListing(const ListingInput& listing) {
  ListingReading reading;
  reading.items.reserve(listing.lines.size());
  std::size_t yearPadded = 0;
  bool seenHeadingOrEntry = false;
  bool afterBlank = true;  // the first line counts as one after a blank
  for (std::size_t i = 0; i < listing.lines.size(); ++i) {
    std::string_view line = listing.lines[i];
    const bool firstOrAfterBlank = std::exchange(afterBlank, IsBlankLine(line));
    std::optional<UnixLine> entry = ReadUnixLine(line);
    if (!entry && (IsBlankLine(line) || IsSummaryLine(line))) continue;
    if (entry) {
      seenHeadingOrEntry = true;
      if (entry->yearDate && IsBlankChar(entry->name[0])) ++yearPadded;
      TIdFTPListItem item;
      item.FileName = Bytes(entry->name);
      item.ItemType = entry->kind;
      item.Size = entry->size;
      item.ModifiedDate = Bytes(entry->date);
      item.Data = TakeRawLine(listing, i);  // last: the name and the date are read from it
      reading.items.push_back(std::move(item));
    } else if (IsRecursiveHeading(line, firstOrAfterBlank)) {
      if (seenHeadingOrEntry) {
        reading.MarkUnread(i);
        break;
      }
      seenHeadingOrEntry = true;
    } else if (seenHeadingOrEntry || !IsBanner(line)) {
      reading.MarkUnread(i);
    }
  }
  DropYearPadding(reading.items, yearPadded);
  return reading;
}

}  // namespace

bool IsLongListingLine(std::string_view line) { return ReadUnixLine(line).has_value(); }

const ListingFormat kUnixFormat = {"Unix", AcceptsUnix, ReadUnixListing};
const ListingFormat kUnitreeFormat = {"Unitree", AcceptsUnitree, ReadUnixListing};
