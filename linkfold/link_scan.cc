#include "linkfold/link_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "linkfold/FastHTMLParser.h"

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

  void ScanPage() {
    TFastHTMLParser parser(text_.c_str());
    parser.TagHandler = [this](const Bytes& tag) { OnTag(tag.size()); };
    parser.Scan();
    if (inStyle_) ScanCss(styleBegin_, std::strlen(text_.c_str()), false);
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

  // Each tag starts at the first "<" after the previous one: the scanner's text
  // phase stops there.
  void OnTag(std::size_t size) {
    const char* lt = static_cast<const char*>(
        std::memchr(text_.data() + nextTag_, '<', text_.size() - nextTag_));
    const std::size_t begin = lt - text_.data();
    nextTag_ = begin + size;
    const std::string_view tag = std::string_view(text_).substr(begin, size);
    if (begin < commentEnd_) return;
    if (inStyle_) {
      if (!StartsWithLowered(tag, "</style")) return;  // still the sheet's text
      inStyle_ = false;
      ScanCss(styleBegin_, begin, false);
      return;
    }
    if (tag.starts_with("<!--")) {
      const std::size_t close = text_.find("-->", begin + 2);  // "<!-->" is a whole comment
      commentEnd_ = close == Bytes::npos ? text_.size() : close + 3;
      return;
    }
    if (tag.size() < 2 || tag[1] == '/' || tag[1] == '!' || tag[1] == '?') return;
    if (ScanTag(begin, begin + size)) {
      inStyle_ = true;
      styleBegin_ = begin + size;
    }
  }

  // Reads the attributes of the tag [begin, end) and visits its links; true iff
  // it is a <style> tag.
  bool ScanTag(std::size_t begin, std::size_t end) {
    std::size_t i = begin + 1;
    while (i < end && !IsBlank(text_[i]) && text_[i] != '>' && text_[i] != '/') i = Next(i);
    const bool isStyle = EqualsLowered(std::string_view(text_).substr(begin + 1, i - begin - 1), "style");
    const bool isMeta = EqualsLowered(std::string_view(text_).substr(begin + 1, i - begin - 1), "meta");
    if (!ReadAttributes(i, end)) return isStyle;
    VisitAttributes(isMeta);
    return isStyle;
  }

  // Fills attributes_; false when the tag holds nothing that could be a link.
  bool ReadAttributes(std::size_t i, std::size_t end) {
    attributes_.clear();
    for (;;) {
      while (i < end && (IsBlank(text_[i]) || text_[i] == '/')) ++i;
      if (i >= end || text_[i] == '>') break;
      Attribute a{i, i, i, i};
      i = Next(i);  // a first "=" belongs to the name
      while (i < end && !IsBlank(text_[i]) && text_[i] != '=' && text_[i] != '>' && text_[i] != '/') {
        i = Next(i);
      }
      a.nameEnd = i;
      std::size_t j = i;
      while (j < end && IsBlank(text_[j])) ++j;
      if (j < end && text_[j] == '=') {
        ++j;
        while (j < end && IsBlank(text_[j])) ++j;
        if (j < end && (text_[j] == '"' || text_[j] == '\'')) {
          const std::size_t close = FindIn(text_[j], j + 1, end);
          if (close == end) break;  // unclosed: the tag ends here
          a.valueBegin = j + 1;
          a.valueEnd = close;
          i = close + 1;
        } else {
          a.valueBegin = j;
          while (j < end && !IsBlank(text_[j]) && text_[j] != '>') j = Next(j);
          a.valueEnd = j;
          i = j;
        }
        attributes_.push_back(a);
        if (i < end && text_[i] == '>') break;  // the real tag ends before the scanner's
      } else {
        attributes_.push_back(a);
        i = j;
      }
    }
    return !attributes_.empty();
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
  std::size_t nextTag_ = 0;             // where the search for the next tag's "<" starts
  std::size_t commentEnd_ = 0;          // tags before this lie in a comment
  bool inStyle_ = false;
  std::size_t styleBegin_ = 0;          // where the open <style> block's sheet starts
};

bool IsSchemeByte(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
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
  if (url.starts_with("//")) return std::nullopt;
  const std::size_t stop = url.find_first_of(":/?#");
  if (stop != std::string_view::npos && url[stop] == ':' && stop > 0 && IsAsciiLetter(url[0])) {
    bool scheme = true;
    for (std::size_t i = 1; i < stop; ++i) scheme = scheme && IsSchemeByte(url[i]);
    if (scheme) return std::nullopt;
  }
  std::size_t end = 0;
  while (end < url.size() && url[end] != '?' && url[end] != '#') {
    const std::size_t reference = inMarkup ? CharacterReferenceAt(url, end) : 0;
    end += reference > 0 ? reference : 1;
  }
  return url.substr(0, end);
}
