#include "linkfold/tag_rewrite.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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
// to the next ">") equals the tag's first segment in lowered form. The index keeps,
// for the segments wanted, the "<" positions on a character boundary, ascending.
// Lowering never changes the lowered text nor which bytes are lead bytes, so the
// index stays true while the text is rewritten.
class TagRewrite::Index {
 public:
  Index(std::string_view text, const CodePage& cp,
        const std::unordered_set<std::uint64_t>& wantedSegments) {
    CollectSegments(text, cp, wantedSegments);
  }

  // Ascending positions where tag may occur in text: the same bytes once lowered,
  // on a character boundary.
  std::vector<std::size_t> Candidates(std::string_view text, std::string_view tag) const {
    std::vector<std::size_t> result;
    auto bucket = segments_.find(HashLowered(FirstSegment(tag)));
    if (bucket == segments_.end()) return result;
    const Bytes lowered = LowerAscii(tag);
    for (std::size_t p : bucket->second) {
      if (p + tag.size() <= text.size() && EqualLowered(text.substr(p, tag.size()), lowered)) {
        result.push_back(p);
      }
    }
    return result;
  }

 private:
  static bool EqualLowered(std::string_view text, std::string_view lowered) {
    return std::equal(text.begin(), text.end(), lowered.begin(),
                      [](char a, char b) { return LowerByte(a) == b; });
  }

  // Hashes each "<" up to the ">" that ends its segment, skipping the text between
  // tags. A "<" after an odd run of lead bytes is no place for a match.
  void CollectSegments(std::string_view text, const CodePage& cp,
                       const std::unordered_set<std::uint64_t>& wanted) {
    struct Open { std::size_t position; std::uint64_t hashBefore; };
    std::vector<Open> open;
    std::size_t i = text.find('<');
    while (i != std::string_view::npos) {
      std::uint64_t hash = 0;  // of the lowered bytes from the first open "<" to j
      std::size_t j = i;
      for (; j < text.size() && text[j] != '>'; ++j) {
        if (text[j] == '<' && OnCharacterBoundary(text, j, cp)) open.push_back({j, hash});
        hash = Step(hash, text[j]);
      }
      if (j == text.size()) return;
      hash = Step(hash, '>');
      for (const Open& o : open) {
        const std::uint64_t key = hash - o.hashBefore * Power(j + 1 - o.position);
        if (wanted.count(key)) segments_[key].push_back(o.position);
      }
      open.clear();
      i = text.find('<', j + 1);
    }
  }

  std::unordered_map<std::uint64_t, std::vector<std::size_t>> segments_;
};

// What the earlier applications of one tag text have learnt.
struct TagRewrite::TagState {
  std::vector<std::size_t> live;  // candidates that may still match, ascending
  std::uint64_t quietAt = ~std::uint64_t{0};  // version_ after a pass that changed nothing
};

TagRewrite::TagRewrite(Bytes text, const CodePage& cp) : text_(std::move(text)), codePage_(cp) {}

TagRewrite::~TagRewrite() = default;

void TagRewrite::Add(std::string_view tag) {
  // A tag without capitals is its own lower-case form: it never changes the text.
  if (ContainsUpper(tag)) pending_.emplace_back(tag);
}

const Bytes& TagRewrite::Result() {
  if (pending_.empty()) return text_;
  std::unordered_set<std::uint64_t> wanted;
  for (const Bytes& tag : pending_) {
    if (HasSegment(tag)) wanted.insert(HashLowered(FirstSegment(tag)));
  }
  Index index(text_, codePage_, wanted);
  std::unordered_map<Bytes, TagState> states;
  for (const Bytes& tag : pending_) {
    if (!HasSegment(tag)) {
      if (LowerTagOccurrences(text_, tag, codePage_) > 0) ++version_;
      continue;
    }
    auto [state, isNew] = states.try_emplace(tag);
    if (isNew) state->second.live = index.Candidates(text_, tag);
    Apply(tag, state->second);
  }
  pending_.clear();
  return text_;
}

// One pass of the replacement over the tag's live candidates, which are the only
// places it can occur: leftmost first, the next search resuming after a replaced
// occurrence.
void TagRewrite::Apply(const Bytes& tag, TagState& state) {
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
