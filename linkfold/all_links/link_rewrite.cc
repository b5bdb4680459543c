#include "linkfold/all_links/link_rewrite.h"

namespace {

bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

// How many bytes at i the lowering passes over whole: a percent escape, a
// character reference in markup, a double-byte character; 0 for a lone byte.
std::size_t KeptRun(std::string_view path, std::size_t i, bool inMarkup, const CodePage& cp) {
  const char c = path[i];
  if (c == '%' && i + 2 < path.size() && IsHexDigit(path[i + 1]) && IsHexDigit(path[i + 2])) {
    return 3;
  }
  if (c == '&' && inMarkup) return CharacterReferenceAt(path, i);
  if (cp.IsDoubleByte() && cp.IsLeadByte(static_cast<unsigned char>(c))) {
    return std::min<std::size_t>(2, path.size() - i);
  }
  return 0;
}

// Calls lower(i) for each byte of path that the rewrite lowers; stops at the first
// call that returns false.
template <typename Fn>
void ForEachLoweredByte(std::string_view path, bool inMarkup, const CodePage& cp, Fn lower) {
  for (std::size_t i = 0; i < path.size();) {
    if (const std::size_t kept = KeptRun(path, i, inMarkup, cp)) {
      i += kept;
      continue;
    }
    if (IsUpperAscii(path[i]) && !lower(i)) return;
    ++i;
  }
}

}  // namespace

bool LinkHasCapital(std::string_view link, bool inMarkup, const CodePage& cp) {
  const std::optional<std::string_view> path = LocalLinkPath(link, inMarkup);
  if (!path) return false;
  bool found = false;
  ForEachLoweredByte(*path, inMarkup, cp, [&](std::size_t) { found = true; return false; });
  return found;
}

LinkRewrite RewriteAllLinks(Bytes text, LinkFileKind kind, const CodePage& cp) {
  LinkRewrite result;
  std::vector<LinkSpan> changed;
  ForEachLink(text, kind, cp, [&](const LinkSpan& span) {
    const std::string_view link = std::string_view(text).substr(span.offset, span.size);
    if (!LinkHasCapital(link, span.inMarkup, cp)) return;
    result.finds.emplace_back(link);
    result.offsets.push_back(span.offset);
    changed.push_back(span);
  });
  // The scan is over: the text may change now.
  for (const LinkSpan& span : changed) {
    char* const link = text.data() + span.offset;
    const std::string_view path = *LocalLinkPath(std::string_view(link, span.size), span.inMarkup);
    ForEachLoweredByte(path, span.inMarkup, cp, [&](std::size_t i) {
      link[i] = static_cast<char>(link[i] + 0x20);
      return true;
    });
  }
  result.text = std::move(text);
  return result;
}
