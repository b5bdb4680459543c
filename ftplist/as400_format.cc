// IBM i (OS/400) in its own listing format: "[owner] [size] [date time] *TYPE name",
// and the old QDLS shape "name size date time DIR".
#include "ftplist/chain_formats.h"
#include "ftplist/line.h"

namespace {

constexpr std::size_t kTypeWithin = 5;  // the object type is one of the first five fields

// "*FILE", "*STMF", "*DIR", ...
bool IsObjectType(std::string_view s) {
  return s.size() > 1 && s[0] == '*' &&
         s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1) == std::string_view::npos;
}

// Three digit groups joined by '/', '.' or '-', in whatever order the job's date
// format puts them.
bool IsJobDate(std::string_view s) {
  for (char separator : {'/', '.', '-'}) {
    std::size_t first = s.find(separator);
    if (first == std::string_view::npos) continue;
    std::size_t second = s.find(separator, first + 1);
    if (second == std::string_view::npos) continue;
    if (IsDigits(s.substr(0, first)) && IsDigits(s.substr(first + 1, second - first - 1)) &&
        IsDigits(s.substr(second + 1))) {
      return true;
    }
  }
  return false;
}

bool IsJobTime(std::string_view s) { return IsTime(s, ':') || IsTime(s, '.'); }

// When the first `count` fields fit "[owner] [size] [date time]": the size, empty
// when there is none. Otherwise nullopt.
std::optional<std::string_view> SizeBeforeType(const Tokens& t, std::size_t count) {
  std::size_t i = 0;
  std::string_view size;
  if (i < count && !IsDigits(t[i].text) && !IsJobDate(t[i].text)) ++i;
  if (i < count && IsDigits(t[i].text)) size = t[i++].text;
  if (i + 2 <= count && IsJobDate(t[i].text) && IsJobTime(t[i + 1].text)) i += 2;
  if (i != count) return std::nullopt;
  return size;
}

TIdDirItemType KindOfType(std::string_view type) {
  static constexpr std::string_view kDirectoryTypes[] = {"*DIR", "*LIB", "*DDIR", "*FLR", "DIR"};
  for (std::string_view directoryType : kDirectoryTypes) {
    if (type == directoryType) return TIdDirItemType::ditDirectory;
  }
  return type == "*SYMLNK" ? TIdDirItemType::ditSymbolicLink : TIdDirItemType::ditFile;
}

std::optional<TIdFTPListItem> ReadObjectLine(std::string_view line, const Tokens& t,
                                             std::size_t type) {
  std::optional<std::string_view> size = SizeBeforeType(t, type);
  if (!size) return std::nullopt;
  std::string_view name = TrimBlanks(RestFrom(line, t[type].end));
  TIdDirItemType kind = KindOfType(t[type].text);
  if (kind == TIdDirItemType::ditDirectory && name.ends_with('/')) name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  return MakeSizedItem(line, name, kind, *size);
}

// "/QDLS/REPORTS      0 11/09/99 07:19:30 DIR"
std::optional<TIdFTPListItem> ReadQdlsLine(std::string_view line, const Tokens& t) {
  if (t.size() != 5 || t[4].text != "DIR" || !IsDigits(t[1].text) || !IsJobDate(t[2].text) ||
      !IsJobTime(t[3].text)) {
    return std::nullopt;
  }
  return MakeSizedItem(line, t[0].text, TIdDirItemType::ditDirectory, t[1].text);
}

std::optional<TIdFTPListItem> ReadAs400Line(std::string_view line) {
  Tokens t = Tokenize(line);
  for (std::size_t i = 0; i < t.size() && i < kTypeWithin; ++i) {
    if (IsObjectType(t[i].text)) return ReadObjectLine(line, t, i);
  }
  return ReadQdlsLine(line, t);
}

}  // namespace

const ListingFormat kAs400Format = {"AS400", AcceptsWhenFirstLineReads<ReadAs400Line>,
                                    ReadEveryLine<ReadAs400Line, IsBlankLine>};
