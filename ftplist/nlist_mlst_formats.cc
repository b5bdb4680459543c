// Name-only listings (NLST) and machine listings (MLSD).
#include <optional>

#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

// Decided by how the listing was requested, not by its text, since a bare name can look like
// anything.
bool AcceptsNameList(const ListingInput& listing) { return !listing.detailed; }

// Every line that is not blank is a name, exactly as sent.
std::optional<TIdFTPListItem> ReadName(std::string_view line) {
  if (IsBlankLine(line)) return std::nullopt;
  // A bare name says nothing about its kind, so each entry is a file. The line is not trimmed, so
  // blanks around a name stay part of it.
  return MakeItem(line, line, TIdDirItemType::ditFile);
}

// MLSD replies are read directly by whoever asked with MLSD; the chain never picks them.
bool AcceptsMachineList(const ListingInput&) { return false; }

// The kind named by a "type" fact's value.
TIdDirItemType KindOfType(std::string_view type) {
  struct Rule {
    std::string_view prefix;
    TIdDirItemType kind;
  };
  // A '=' in the prefix selects the looser comparison below; entries without it must equal the
  // whole value.
  static constexpr Rule kRules[] = {
      {"dir", TIdDirItemType::ditDirectory},
      {"cdir", TIdDirItemType::ditDirectory},
      {"pdir", TIdDirItemType::ditDirectory},
      {"OS.unix=slink", TIdDirItemType::ditSymbolicLink},
      {"OS.unix=symlink", TIdDirItemType::ditSymbolicLink},
      {"OS.unix=socket", TIdDirItemType::ditSocket},
      {"OS.unix=blk", TIdDirItemType::ditBlockDev},
      {"OS.unix=chr", TIdDirItemType::ditCharDev},
      {"OS.unix=fifo", TIdDirItemType::ditFIFO},
  };
  for (const Rule& rule : kRules) {
    bool plainWord = rule.prefix.find('=') == std::string_view::npos;
    // "OS.unix=slink:/etc/x" matches because a ':' follows the 13 bytes of the prefix, and
    // "OS.unix=chr-4/1" because of the '-'; "OS.unix=blkx" does not. The size test comes first so
    // that the index stays within the value.
    bool matches = plainWord
                       ? EqualsNoCase(type, rule.prefix)
                       : StartsWithNoCase(type, rule.prefix) &&
                             (type.size() == rule.prefix.size() ||
                              type[rule.prefix.size()] == ':' || type[rule.prefix.size()] == '-');
    if (matches) return rule.kind;
  }
  // Values outside the table, "file" among them, end up here.
  return TIdDirItemType::ditFile;
}

// "fact=value;fact=value; name": the name is everything after the first blank.
std::optional<TIdFTPListItem> ReadMachineLine(std::string_view line) {
  // Only the first blank separates, so later blanks belong to the name.
  std::size_t blank = line.find(' ');
  if (blank == Bytes::npos || IsBlankLine(line.substr(blank + 1))) return std::nullopt;
  std::string_view facts = line.substr(0, blank);
  // Facts may be absent altogether, as in " name", but if present they must end in ';'.
  if (!facts.empty() && !facts.ends_with(';')) return std::nullopt;
  TIdFTPListItem item = MakeItem(line, line.substr(blank + 1), TIdDirItemType::ditFile);
  // For "type=dir;size=5;" the first pass takes "type=dir" and leaves "size=5;"; the second leaves
  // nothing and ends the loop. Facts without '=' and unknown ones are passed over, and a repeated
  // fact overwrites the earlier one.
  while (!facts.empty()) {
    std::size_t end = facts.find(';');
    std::string_view fact = facts.substr(0, end);
    std::size_t equals = fact.find('=');
    if (equals != std::string_view::npos) {
      std::string_view name = fact.substr(0, equals);
      std::string_view value = fact.substr(equals + 1);
      if (EqualsNoCase(name, "type")) item.ItemType = KindOfType(value);
      // A size that cannot be read becomes -1 and does not reject the line.
      if (EqualsNoCase(name, "size")) item.Size = NumberValue(value).value_or(-1);
      if (EqualsNoCase(name, "modify")) item.ModifiedDate = Bytes(value);
    }
    facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
  }
  return item;
}

}  // namespace

const ListingFormat kNameListFormat = {"NLIST", AcceptsNameList,
                                       ReadEveryLine<ReadName, IsBlankLine>};
const ListingFormat kMachineListFormat = {"MLST", AcceptsMachineList,
                                          ReadEveryLine<ReadMachineLine, IsBlankLine>};
