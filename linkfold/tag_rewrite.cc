#include "linkfold/tag_rewrite.h"

#include <algorithm>

namespace {

constexpr std::string_view kLinkPrefix = "<a href=";
constexpr std::string_view kImagePrefix = "<img src=";

char LowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }
bool IsUpperByte(char c) { return c >= 'A' && c <= 'Z'; }

// True iff LowerAscii(text) holds prefix, which is all lower case.
bool HoldsLowered(std::string_view text, std::string_view prefix) {
  auto equalLowered = [](char a, char b) { return LowerByte(a) == b; };
  return std::search(text.begin(), text.end(), prefix.begin(), prefix.end(),
                     equalLowered) != text.end();
}

// True iff an even number of lead bytes stands directly before pos.
bool OnCharacterBoundary(std::string_view text, std::size_t pos, const CodePage& cp) {
  if (!cp.IsDoubleByte()) return true;
  std::size_t leadBytes = 0;
  while (pos > leadBytes && cp.IsLeadByte(static_cast<unsigned char>(text[pos - leadBytes - 1]))) {
    ++leadBytes;
  }
  return leadBytes % 2 == 0;
}

// Polynomial hashing of lowered bytes, modulo 2^64. A collision only costs time:
// every candidate it lets through is compared byte for byte.
constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ull;

std::uint64_t Step(std::uint64_t h, char c) {
  return h * kBase + static_cast<unsigned char>(LowerByte(c)) + 1;
}

std::uint64_t Power(std::size_t exponent) {
  std::uint64_t result = 1, base = kBase;
  for (; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result *= base;
    base *= base;
  }
  return result;
}

std::uint64_t HashLowered(std::string_view s) {
  std::uint64_t h = 0;
  for (char c : s) h = Step(h, c);
  return h;
}

// Where a candidate occurrence compares with the tag at this moment.
enum class Match { kEqual, kNotYet, kNever };

// A mismatch on a capital of tag is final: bytes are only ever lowered.
Match Compare(const char* at, std::string_view tag) {
  auto [t, a] = std::mismatch(tag.begin(), tag.end(), at);
  if (t == tag.end()) return Match::kEqual;
  return IsUpperByte(*t) ? Match::kNever : Match::kNotYet;
}

// A tag the fast path handles: "<" first and a ">" in it, which fixes the first
// segment ("<" to the first ">") every occurrence must start with.
bool HasSegment(std::string_view tag) {
  return !tag.empty() && tag[0] == '<' && tag.find('>') != std::string_view::npos;
}

std::string_view FirstSegment(std::string_view tag) {
  return tag.substr(0, tag.find('>') + 1);
}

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
    if (OnCharacterBoundary(text, pos, cp)) {
      LowerAsciiInPlace(text.data() + pos, text.data() + pos + tag.size());
      ++count;
      pos = text.find(tag, pos + tag.size());
    } else {
      pos = text.find(tag, pos + 1);
    }
  }
  return count;
}

// Every occurrence of a tag, in any case, begins at a "<" whose first segment (up
// to the next ">") equals the tag's first segment in lowered form. The index holds
// every "<" on a character boundary by the hash of its segment. Lowering never
// changes the lowered text nor which bytes are lead bytes, so the index stays true
// while the text is rewritten.
class TagRewrite::Index {
 public:
  Index(std::string_view text, const CodePage& cp) {
    CollectSegments(text, cp);
    std::sort(segments_.begin(), segments_.end());
  }

  // Ascending positions where tag may occur in text: the same bytes once lowered,
  // on a character boundary.
  std::vector<std::size_t> Candidates(std::string_view text, std::string_view tag) const {
    std::vector<std::size_t> result;
    const std::uint64_t key = HashLowered(FirstSegment(tag));
    auto first = std::lower_bound(segments_.begin(), segments_.end(), Segment{key, 0});
    const Bytes lowered = LowerAscii(tag);
    for (auto it = first; it != segments_.end() && it->key == key; ++it) {
      const std::size_t p = it->position;
      if (p + tag.size() <= text.size() && EqualLowered(text.substr(p, tag.size()), lowered)) {
        result.push_back(p);
      }
    }
    return result;
  }

 private:
  struct Segment {
    std::uint64_t key;
    std::size_t position;
    auto operator<=>(const Segment&) const = default;
  };

  static bool EqualLowered(std::string_view text, std::string_view lowered) {
    return std::equal(text.begin(), text.end(), lowered.begin(),
                      [](char a, char b) { return LowerByte(a) == b; });
  }

  // Hashes each "<" up to the ">" that ends its segment, skipping the text between
  // tags. A "<" after an odd run of lead bytes is no place for a match.
  void CollectSegments(std::string_view text, const CodePage& cp) {
    struct Open { std::size_t position; std::uint64_t hashBefore; };
    std::vector<Open> open;
    std::size_t i = text.find('<');
    while (i != std::string_view::npos) {
      std::uint64_t hash = 0;  // of the lowered bytes from i to j
      std::size_t j = i;
      for (; j < text.size() && text[j] != '>'; ++j) {
        if (text[j] == '<' && OnCharacterBoundary(text, j, cp)) open.push_back({j, hash});
        hash = Step(hash, text[j]);
      }
      if (j == text.size()) return;
      hash = Step(hash, '>');
      for (const Open& o : open) {
        segments_.push_back({hash - o.hashBefore * Power(j + 1 - o.position), o.position});
      }
      open.clear();
      i = text.find('<', j + 1);
    }
  }

  std::vector<Segment> segments_;  // sorted: by key, then position
};

// What the earlier applications of one tag text have learnt.
struct TagRewrite::TagState {
  bool indexed = false;
  std::vector<std::size_t> live;  // candidates that may still match, ascending
  std::uint64_t quietAt = ~std::uint64_t{0};  // version_ after a pass that changed nothing
};

TagRewrite::TagRewrite(const CodePage& cp) : codePage_(cp) {}

TagRewrite::TagRewrite(std::string_view text, const CodePage& cp) : borrowed_(text), codePage_(cp) {}

TagRewrite::~TagRewrite() = default;

void TagRewrite::Add(std::string_view tag) {
  // A tag without capitals is its own lower-case form: it never changes the text.
  if (!ContainsUpper(tag)) return;
  pendingBytes_.append(tag);
  pending_.push_back(pendingBytes_.size());
}

std::string_view TagRewrite::Tag(std::size_t i) const {
  const std::size_t begin = i == 0 ? 0 : pending_[i - 1];
  return std::string_view(pendingBytes_).substr(begin, pending_[i] - begin);
}

// For each queued tag, the number of its group of byte-equal tags.
std::vector<std::size_t> TagRewrite::GroupEqualTags() const {
  std::vector<std::size_t> order(pending_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return Tag(a) < Tag(b); });
  std::vector<std::size_t> group(pending_.size());
  std::size_t groups = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && Tag(order[k]) != Tag(order[k - 1])) ++groups;
    group[order[k]] = groups;
  }
  return group;
}

Bytes TagRewrite::ApplyTo(Bytes text) {
  if (pending_.empty()) return text;
  text_ = std::move(text);
  const std::vector<std::size_t> group = GroupEqualTags();
  std::vector<TagState> states(pending_.size());
  Index index(text_, codePage_);
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const std::string_view tag = Tag(i);
    if (!HasSegment(tag)) {
      if (LowerTagOccurrences(text_, tag, codePage_) > 0) ++version_;
      continue;
    }
    TagState& state = states[group[i]];
    if (!state.indexed) {
      state.live = index.Candidates(text_, tag);
      state.indexed = true;
    }
    Apply(tag, state);
  }
  pending_.clear();
  pendingBytes_.clear();
  return std::move(text_);
}

const Bytes& TagRewrite::Result() {
  result_ = ApplyTo(Bytes(borrowed_));
  return result_;
}

// One pass of the replacement over the tag's live candidates, which are the only
// places it can occur: leftmost first, the next search resuming after a replaced
// occurrence.
void TagRewrite::Apply(std::string_view tag, TagState& state) {
  if (state.quietAt == version_) return;  // nothing changed since a pass found nothing
  std::size_t resumeAt = 0;
  bool changed = false;
  std::size_t kept = 0;
  for (std::size_t p : state.live) {
    const Match match = Compare(text_.data() + p, tag);
    if (match == Match::kNever) continue;
    if (match == Match::kEqual && p >= resumeAt) {
      // The tag holds a capital, so this place can never match it again.
      LowerAsciiInPlace(text_.data() + p, text_.data() + p + tag.size());
      resumeAt = p + tag.size();
      changed = true;
      continue;
    }
    state.live[kept++] = p;
  }
  state.live.resize(kept);
  if (changed) {
    ++version_;
  } else {
    state.quietAt = version_;
  }
}
