#include "linkfold/link_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True iff s begins with lowered, which is all lower case, in any case.
bool StartsWithLowered(std::string_view s, std::string_view lowered) {
  if (s.size() < lowered.size()) return false;
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (LowerAsciiByte(s[i]) != lowered[i]) return false;
  }
  return true;
}

bool EqualsLowered(std::string_view s, std::string_view lowered) {
  return s.size() == lowered.size() && StartsWithLowered(s, lowered);
}

constexpr std::array<std::string_view, 12> kUrlAttributes = {
    "href", "src", "background", "action", "formaction", "lowsrc",
    "longdesc", "usemap", "poster", "data", "cite", "codebase"};

bool IsUrlAttribute(std::string_view name) {
  for (std::string_view a : kUrlAttributes) {
    if (EqualsLowered(name, a)) return true;
  }
  return false;
}

// One attribute of a tag, as offsets into the page.
struct Attribute {
  std::size_t nameBegin, nameEnd;
  std::size_t valueBegin, valueEnd;  // equal when the attribute has no value
};

class LinkScanner {
 public:
  LinkScanner(const Bytes& text, const CodePage& cp, const LinkVisitor& visit)
      : text_(text), cp_(cp), visit_(visit) {}

  // The page as a browser's tokenizer cuts it: a quote means something only inside
  // an attribute value, a comment ends at "-->", a <style> block's sheet at "</style".
  void ScanPage() {
    const std::size_t end = std::strlen(text_.c_str());
    std::size_t i = 0;
    while ((i = FindIn('<', i, end)) < end) i = ScanMarkupAt(i, end);
  }

  void ScanSheet() { ScanCss(0, std::strlen(text_.c_str()), false); }

 private:
  bool IsLead(std::size_t i) const {
    return cp_.IsDoubleByte() && cp_.IsLeadByte(static_cast<unsigned char>(text_[i]));
  }

  // The next byte after the character at i.
  std::size_t Next(std::size_t i) const { return i + (IsLead(i) ? 2 : 1); }

  void Visit(std::size_t begin, std::size_t end, bool inMarkup) {
    while (begin < end && IsBlank(text_[begin])) ++begin;
    while (end > begin && IsBlank(text_[end - 1])) --end;
    if (begin < end) visit_(LinkSpan{begin, end - begin, inMarkup});
  }

  // Where c first stands in [from, end); end when it does not.
  std::size_t FindIn(char c, std::size_t from, std::size_t end) const {
    const void* found = std::memchr(text_.data() + from, c, end - from);
    return found ? static_cast<const char*>(found) - text_.data() : end;
  }

  // What stands at the "<" at lt; returns where the search for the next "<" goes on.
  std::size_t ScanMarkupAt(std::size_t lt, std::size_t end) {
    const std::string_view rest = std::string_view(text_).substr(lt, end - lt);
    if (rest.starts_with("<!--")) {
      const std::size_t close = text_.find("-->", lt + 2);  // "<!-->" is a whole comment
      return close == Bytes::npos || close >= end ? end : close + 3;
    }
    if (rest.size() < 2) return end;
    const char next = rest[1];
    if (next == '!' || next == '?' || (next == '/' && (rest.size() < 3 || !IsAsciiLetter(rest[2])))) {
      // A declaration, a processing instruction or a stray "</": up to the next ">".
      return std::min(FindIn('>', lt + 1, end) + 1, end);
    }
    if (next == '/') return std::min(ReadAttributes(lt + 2, end) + 1, end);  // an end tag: no links
    if (!IsAsciiLetter(next)) return lt + 1;                 // a "<" of the text
    const std::size_t nameEnd = TagNameEnd(lt + 1, end);
    const std::size_t close = ReadAttributes(nameEnd, end);
    if (close >= end) return end;  // a tag still open at the end holds nothing
    const std::string_view name = std::string_view(text_).substr(lt + 1, nameEnd - lt - 1);
    VisitAttributes(EqualsLowered(name, "meta"));
    if (!EqualsLowered(name, "style")) return close + 1;
    const std::size_t sheetEnd = StyleEnd(close + 1, end);
    ScanCss(close + 1, sheetEnd, false);
    return sheetEnd;
  }

  std::size_t TagNameEnd(std::size_t i, std::size_t end) const {
    while (i < end && !IsBlank(text_[i]) && text_[i] != '>' && text_[i] != '/') i = Next(i);
    return std::min(i, end);
  }

  // Where the "</style" that ends a sheet begun at from stands, in any case; end when
  // none does.
  std::size_t StyleEnd(std::size_t from, std::size_t end) const {
    for (std::size_t i = from; (i = FindIn('<', i, end)) < end; ++i) {
      if (StartsWithLowered(std::string_view(text_).substr(i, end - i), "</style")) return i;
    }
    return end;
  }

  // Reads the attributes of a tag from i (after its name) into attributes_; returns
  // where the tag's ">" stands (outside any quoted value), end when it is not closed.
  std::size_t ReadAttributes(std::size_t i, std::size_t end) {
    attributes_.clear();
    for (;;) {
      while (i < end && (IsBlank(text_[i]) || text_[i] == '/')) ++i;
      if (i >= end || text_[i] == '>') return std::min(i, end);
      Attribute a{i, i, i, i};
      i = Next(i);  // a first "=" belongs to the name
      while (i < end && !IsBlank(text_[i]) && text_[i] != '=' && text_[i] != '>' && text_[i] != '/') {
        i = Next(i);
      }
      a.nameEnd = std::min(i, end);
      std::size_t j = a.nameEnd;
      while (j < end && IsBlank(text_[j])) ++j;
      if (j < end && text_[j] == '=') {
        ++j;
        while (j < end && IsBlank(text_[j])) ++j;
        if (j < end && (text_[j] == '"' || text_[j] == '\'')) {
          const std::size_t close = FindIn(text_[j], j + 1, end);
          if (close == end) return end;  // the value runs to the end: no tag
          a.valueBegin = j + 1;
          a.valueEnd = close;
          i = close + 1;
        } else {
          a.valueBegin = j;
          while (j < end && !IsBlank(text_[j]) && text_[j] != '>') j = Next(j);
          a.valueEnd = std::min(j, end);
          i = a.valueEnd;
        }
      } else {
        i = j;
      }
      attributes_.push_back(a);
    }
  }

  std::string_view Name(const Attribute& a) const {
    return std::string_view(text_).substr(a.nameBegin, a.nameEnd - a.nameBegin);
  }
  std::string_view Value(const Attribute& a) const {
    return std::string_view(text_).substr(a.valueBegin, a.valueEnd - a.valueBegin);
  }

  void VisitAttributes(bool isMeta) {
    bool refresh = false;
    if (isMeta) {
      for (const Attribute& a : attributes_) {
        if (EqualsLowered(Name(a), "http-equiv")) {
          std::string_view v = Value(a);
          while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
          while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
          refresh = EqualsLowered(v, "refresh");
        }
      }
    }
    for (const Attribute& a : attributes_) {
      const std::string_view name = Name(a);
      if (IsUrlAttribute(name)) {
        Visit(a.valueBegin, a.valueEnd, true);
      } else if (EqualsLowered(name, "srcset")) {
        VisitSourceSet(a.valueBegin, a.valueEnd);
      } else if (EqualsLowered(name, "style")) {
        ScanCss(a.valueBegin, a.valueEnd, true);
      } else if (refresh && EqualsLowered(name, "content")) {
        VisitRefresh(a.valueBegin, a.valueEnd);
      }
    }
  }

  // "url [descriptors], url [descriptors], ..."
  void VisitSourceSet(std::size_t i, std::size_t end) {
    for (;;) {
      while (i < end && (IsBlank(text_[i]) || text_[i] == ',')) ++i;
      if (i >= end) return;
      const std::size_t begin = i;
      while (i < end && !IsBlank(text_[i])) i = Next(i);
      std::size_t urlEnd = std::min(i, end);
      const bool commaEnded = text_[urlEnd - 1] == ',';
      while (urlEnd > begin && text_[urlEnd - 1] == ',') --urlEnd;
      Visit(begin, urlEnd, true);
      if (commaEnded) continue;
      while (i < end && text_[i] != ',') i = Next(i);
    }
  }

  // "5; url=Page.htm", the url quoted or not.
  void VisitRefresh(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i + 3 <= end; ++i) {
      if (!StartsWithLowered(std::string_view(text_).substr(i, 3), "url")) continue;
      std::size_t j = i + 3;
      while (j < end && IsBlank(text_[j])) ++j;
      if (j >= end || text_[j] != '=') continue;
      ++j;
      while (j < end && IsBlank(text_[j])) ++j;
      if (j < end && (text_[j] == '"' || text_[j] == '\'')) {
        const std::size_t close = std::string_view(text_).substr(0, end).find(text_[j], j + 1);
        Visit(j + 1, close == std::string_view::npos ? end : close, true);
      } else {
        Visit(j, end, true);
      }
      return;
    }
  }

  bool IsIdentifierByte(char c) const {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }

  // The end of the CSS string whose quote stands at i (after its closing quote).
  std::size_t SkipString(std::size_t i, std::size_t end) const {
    const char quote = text_[i];
    for (++i; i < end; ) {
      const char c = text_[i];
      if (c == quote) return i + 1;
      if (c == '\n') return i;
      i = c == '\\' ? i + 2 : Next(i);
    }
    return std::min(i, end);
  }

  void ScanCss(std::size_t i, std::size_t end, bool inMarkup) {
    while (i < end) {
      const char c = text_[i];
      if (c == '/' && i + 1 < end && text_[i + 1] == '*') {
        const std::size_t close = std::string_view(text_).substr(0, end).find("*/", i + 2);
        i = close == std::string_view::npos ? end : close + 2;
      } else if (c == '"' || c == '\'') {
        i = SkipString(i, end);
      } else if ((c == 'u' || c == 'U') && (i == 0 || !IsIdentifierByte(text_[i - 1])) &&
                 StartsWithLowered(std::string_view(text_).substr(i, end - i), "url(")) {
        i = VisitCssUrl(i + 4, end, inMarkup);
      } else if (c == '@' && StartsWithLowered(std::string_view(text_).substr(i, end - i), "@import")) {
        i += 7;
        while (i < end && IsBlank(text_[i])) ++i;
        if (i < end && (text_[i] == '"' || text_[i] == '\'')) {
          const std::size_t after = SkipString(i, end);
          const bool closed = after > i + 1 && text_[after - 1] == text_[i];
          Visit(i + 1, closed ? after - 1 : after, inMarkup);
          i = after;
        }
      } else {
        i = Next(i);
      }
    }
  }

  // After "url(": the url, quoted or not; returns where the scan goes on.
  std::size_t VisitCssUrl(std::size_t i, std::size_t end, bool inMarkup) {
    while (i < end && IsBlank(text_[i])) ++i;
    if (i < end && (text_[i] == '"' || text_[i] == '\'')) {
      const std::size_t after = SkipString(i, end);
      const bool closed = after > i + 1 && text_[after - 1] == text_[i];
      Visit(i + 1, closed ? after - 1 : after, inMarkup);
      return after;
    }
    const std::size_t begin = i;
    while (i < end && text_[i] != ')' && !IsBlank(text_[i])) i = Next(i);
    i = std::min(i, end);
    Visit(begin, i, inMarkup);
    return i;
  }

  const Bytes& text_;
  const CodePage& cp_;
  const LinkVisitor& visit_;
  std::vector<Attribute> attributes_;  // of the tag being read; reused
};

bool IsSchemeByte(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}

bool IsSlash(char c) { return c == '/' || c == '\\'; }

// True iff a browser reads url as a link to another host or another scheme: a start
// of two slashes (a backslash counts as one), or a scheme. Tabs and line breaks
// inside a URL are dropped before it is read.
bool LeavesTheSite(std::string_view url) {
  Bytes kept;
  if (url.find_first_of("\t\r\n") != std::string_view::npos) {
    for (char c : url) {
      if (c != '\t' && c != '\r' && c != '\n') kept += c;
    }
    url = kept;
  }
  if (url.size() >= 2 && IsSlash(url[0]) && IsSlash(url[1])) return true;
  const std::size_t stop = url.find_first_of(":/?#\\");
  if (stop == std::string_view::npos || url[stop] != ':' || stop == 0 || !IsAsciiLetter(url[0])) {
    return false;
  }
  for (std::size_t i = 1; i < stop; ++i) {
    if (!IsSchemeByte(url[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<LinkFileKind> LinkFileKindOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = name.substr(dot);
  for (std::string_view page : {".htm", ".html", ".shtml", ".xhtml"}) {
    if (EqualsLowered(extension, page)) return LinkFileKind::kPage;
  }
  if (EqualsLowered(extension, ".css")) return LinkFileKind::kStyleSheet;
  return std::nullopt;
}

void ForEachLink(const Bytes& text, LinkFileKind kind, const CodePage& cp,
                 const LinkVisitor& visit) {
  LinkScanner scanner(text, cp, visit);
  if (kind == LinkFileKind::kPage) {
    scanner.ScanPage();
  } else {
    scanner.ScanSheet();
  }
}

std::size_t CharacterReferenceAt(std::string_view url, std::size_t i) {
  if (url[i] != '&') return 0;
  std::size_t j = i + 1;
  while (j < url.size() && (IsAsciiLetter(url[j]) || IsAsciiDigit(url[j]) || url[j] == '#')) ++j;
  return j > i + 1 && j < url.size() && url[j] == ';' ? j + 1 - i : 0;
}

std::optional<std::string_view> LocalLinkPath(std::string_view url, bool inMarkup) {
  if (LeavesTheSite(url)) return std::nullopt;
  std::size_t end = 0;
  while (end < url.size() && url[end] != '?' && url[end] != '#') {
    const std::size_t reference = inMarkup ? CharacterReferenceAt(url, end) : 0;
    end += reference > 0 ? reference : 1;
  }
  return url.substr(0, end);
}
