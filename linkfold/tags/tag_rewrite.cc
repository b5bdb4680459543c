#include "linkfold/tags/tag_rewrite.h"

#include <algorithm>

namespace {

constexpr std::string_view kLinkPrefix = "<a href=";
constexpr std::string_view kImagePrefix = "<img src=";

// True iff LowerAscii(text) holds prefix, which is all lower case.
bool HoldsLowered(std::string_view text, std::string_view prefix) {
  auto equalLowered = [](char a, char b) { return LowerAsciiByte(a) == b; };
  return std::search(text.begin(), text.end(), prefix.begin(), prefix.end(),
                     equalLowered) != text.end();
}

// Below this many queued tags a search of the page per tag costs less than the index.
constexpr std::size_t kFewTags = 4;

}  // namespace

bool IsCapitalisedLinkTag(std::string_view tag) {
  return ContainsUpper(tag) &&
         (HoldsLowered(tag, kLinkPrefix) || HoldsLowered(tag, kImagePrefix));
}

std::size_t LowerTagOccurrences(Bytes& text, std::string_view tag, const CodePage& cp) {
  if (tag.empty()) return 0;
  std::size_t count = 0;
  std::size_t pos = text.find(tag);
  while (pos != Bytes::npos) {
    if (cp.OnCharacterBoundary(text, pos)) {
      LowerAsciiInPlace(text.data() + pos, text.data() + pos + tag.size());
      ++count;
      pos = text.find(tag, pos + tag.size());
    } else {
      pos = text.find(tag, pos + 1);
    }
  }
  return count;
}

TagRewrite::TagRewrite(const CodePage& cp) : codePage_(cp) {}

TagRewrite::~TagRewrite() = default;

void TagRewrite::Add(std::string_view tag) {
  // A tag without capitals is its own lower-case form: it never changes the text.
  if (ContainsUpper(tag)) pending_.Add(tag);
}

Bytes TagRewrite::ApplyTo(Bytes text) {
  if (pending_.empty()) return text;
  if (pending_.size() < kFewTags || !LowerTagsThroughSegmentIndex(pending_, text, codePage_)) {
    ApplyOneByOne(text);
  }
  pending_.clear();
  return text;
}

void TagRewrite::ApplyOneByOne(Bytes& text) const {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    LowerTagOccurrences(text, pending_[i], codePage_);
  }
}
