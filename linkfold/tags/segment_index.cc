#include "linkfold/tags/segment_index.h"

#include <algorithm>
#include <cstdint>

namespace {

// Polynomial hashing, modulo 2^64. A collision only costs time: every candidate it
// lets through is compared byte for byte.
constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ull;

std::uint64_t HashLowered(std::string_view s) {
  std::uint64_t h = 0;
  for (char c : s) h = h * kBase + static_cast<unsigned char>(LowerAsciiByte(c)) + 1;
  return h;
}

std::uint32_t HashExact(std::string_view s) {
  std::uint64_t h = 0;
  for (char c : s) h = h * kBase + static_cast<unsigned char>(c) + 1;
  return static_cast<std::uint32_t>(h >> 32);
}

bool EqualLowered(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return LowerAsciiByte(x) == LowerAsciiByte(y); });
}

bool LessLowered(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(LowerAsciiByte(x)) <
               static_cast<unsigned char>(LowerAsciiByte(y));
      });
}

// A tag the index serves: "<" first and a ">" in it, which fixes the first segment
// ("<" to the first ">") every occurrence must start with.
bool HasSegment(std::string_view tag) {
  return !tag.empty() && tag[0] == '<' && tag.find('>') != std::string_view::npos;
}

std::string_view FirstSegment(std::string_view tag) {
  return tag.substr(0, tag.find('>') + 1);
}

// The places of one page (see the header) and the lowering over them.
class SegmentIndex {
 public:
  SegmentIndex(const TagList& tags, std::string_view text, const CodePage& cp)
      : tags_(tags), text_(text), codePage_(cp) {}

  // Finds the places; false when they would take more memory than the text or more
  // time than searching the text once per tag.
  bool Build() {
    CollectClasses();
    if (!CollectPlaces()) return false;
    ChooseMode();
    return true;
  }

  // Lowers every tag's occurrences in text, whose lowered form is that of the text
  // the index was built over.
  void Apply(Bytes& text) {
    if (overlapping_) {
      ApplyInOrder(text);
    } else {
      ApplyByVariant(text);
    }
  }

 private:
  // Tags that are equal once lowered: their first segment's lowered hash and length,
  // and one of them.
  struct Class {
    std::uint64_t segmentHash;
    std::uint32_t segmentLength;
    std::uint32_t tag;
    auto operator<=>(const Class&) const = default;
  };
  struct Place {
    std::uint32_t key;  // the class while collecting, then by mode (see ChooseMode)
    std::uint32_t position;
    auto operator<=>(const Place&) const = default;
  };

  std::string_view Tag(std::uint32_t i) const { return tags_[i]; }

  // One class per tag text that differs once lowered; distinct_ gets the index of one
  // tag per distinct tag text.
  void CollectClasses() {
    distinct_.resize(tags_.size());
    for (std::uint32_t i = 0; i < distinct_.size(); ++i) distinct_[i] = i;
    std::sort(distinct_.begin(), distinct_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return Tag(a) < Tag(b); });
    distinct_.erase(std::unique(distinct_.begin(), distinct_.end(),
                                [&](std::uint32_t a, std::uint32_t b) { return Tag(a) == Tag(b); }),
                    distinct_.end());
    std::vector<std::uint32_t> byLowered = distinct_;
    std::sort(byLowered.begin(), byLowered.end(),
              [&](std::uint32_t a, std::uint32_t b) { return LessLowered(Tag(a), Tag(b)); });
    for (std::size_t k = 0; k < byLowered.size(); ++k) {
      if (k > 0 && EqualLowered(Tag(byLowered[k]), Tag(byLowered[k - 1]))) continue;
      const std::string_view segment = FirstSegment(Tag(byLowered[k]));
      classes_.push_back({HashLowered(segment), static_cast<std::uint32_t>(segment.size()),
                          byLowered[k]});
      longestSegment_ = std::max(longestSegment_, segment.size());
    }
    std::sort(classes_.begin(), classes_.end());
  }

  // Walks back from each ">" over the "<"s whose first segment it ends, hashing the
  // lowered bytes on the way: linear in the text.
  bool CollectPlaces() {
    const std::size_t placeBudget = text_.size() / sizeof(Place) + 64;
    const std::size_t workBudget = tags_.size() * (text_.size() + 1);
    std::size_t work = 0;
    std::size_t from = 0;
    for (;;) {
      const std::size_t open = text_.find('<', from);
      if (open == std::string_view::npos) break;
      const std::size_t close = text_.find('>', open);
      if (close == std::string_view::npos) break;
      const std::size_t low = std::max(open, close + 1 - std::min(close + 1, longestSegment_));
      std::uint64_t hash = 0, power = 1;
      for (std::size_t k = close + 1; k-- > low;) {
        hash += (static_cast<unsigned char>(LowerAsciiByte(text_[k])) + 1ull) * power;
        power *= kBase;
        work += 1;
        if (text_[k] != '<') continue;
        const Class key{hash, static_cast<std::uint32_t>(close + 1 - k), 0};
        for (auto c = std::lower_bound(classes_.begin(), classes_.end(), key);
             c != classes_.end() && c->segmentHash == key.segmentHash &&
             c->segmentLength == key.segmentLength;
             ++c) {
          const std::string_view tag = Tag(c->tag);
          work += tag.size();
          if (k + tag.size() <= text_.size() && EqualLowered(text_.substr(k, tag.size()), tag) &&
              codePage_.OnCharacterBoundary(text_, k)) {
            places_.push_back({static_cast<std::uint32_t>(c - classes_.begin()),
                               static_cast<std::uint32_t>(k)});
          }
        }
        if (places_.size() > placeBudget || work > workBudget) return false;
      }
      from = close + 1;
    }
    return true;
  }

  std::size_t Length(const Place& place) const { return Tag(classes_[place.key].tag).size(); }

  // Decides how Apply works: by class and place, in the order of the list, where
  // places overlap; else by the tag text found at each place.
  void ChooseMode() {
    std::sort(places_.begin(), places_.end(),
              [](const Place& a, const Place& b) { return a.position < b.position; });
    for (std::size_t k = 1; k < places_.size() && !overlapping_; ++k) {
      overlapping_ = places_[k].position < places_[k - 1].position + Length(places_[k - 1]);
    }
    if (!overlapping_) {
      for (Place& place : places_) {
        place.key = HashExact(text_.substr(place.position, Length(place)));
      }
    }
    std::sort(places_.begin(), places_.end());
  }

  // No place overlaps another: lowering one changes no other, so each distinct tag
  // text lowers the places that hold exactly it, in any order.
  void ApplyByVariant(Bytes& text) {
    for (std::uint32_t i : distinct_) {
      const std::string_view tag = Tag(i);
      const Place key{HashExact(tag), 0};
      for (auto p = std::lower_bound(places_.begin(), places_.end(), key);
           p != places_.end() && p->key == key.key; ++p) {
        char* at = text.data() + p->position;
        if (p->position + tag.size() <= text.size() && std::equal(tag.begin(), tag.end(), at)) {
          LowerAsciiInPlace(at, at + tag.size());
        }
      }
    }
  }

  // The rule itself, tag after tag, over the places of each tag's class only: the
  // leftmost first, the next one searched after a replaced occurrence. A place once
  // lowered holds no capital, so it never matches again and is dropped.
  void ApplyInOrder(Bytes& text) {
    std::vector<std::uint32_t> begin(classes_.size() + 1), live(classes_.size());
    for (std::uint32_t c = 0; c <= classes_.size(); ++c) {
      begin[c] = static_cast<std::uint32_t>(
          std::lower_bound(places_.begin(), places_.end(), Place{c, 0}) - places_.begin());
      if (c > 0) live[c - 1] = begin[c] - begin[c - 1];
    }
    for (std::size_t i = 0; i < tags_.size(); ++i) {
      const std::string_view tag = Tag(static_cast<std::uint32_t>(i));
      const std::uint32_t c = ClassOf(tag);
      if (c == kNoClass) continue;
      Place* const first = places_.data() + begin[c];
      Place* kept = first;
      std::size_t resumeAt = 0;
      for (Place* p = first; p != first + live[c]; ++p) {
        char* at = text.data() + p->position;
        if (p->position >= resumeAt && std::equal(tag.begin(), tag.end(), at)) {
          LowerAsciiInPlace(at, at + tag.size());
          resumeAt = p->position + tag.size();
        } else {
          *kept++ = *p;
        }
      }
      live[c] = static_cast<std::uint32_t>(kept - first);
    }
  }

  std::uint32_t ClassOf(std::string_view tag) const {
    const std::string_view segment = FirstSegment(tag);
    const Class key{HashLowered(segment), static_cast<std::uint32_t>(segment.size()), 0};
    for (auto c = std::lower_bound(classes_.begin(), classes_.end(), key);
         c != classes_.end() && c->segmentHash == key.segmentHash; ++c) {
      if (EqualLowered(Tag(c->tag), tag)) return static_cast<std::uint32_t>(c - classes_.begin());
    }
    return kNoClass;
  }

  static constexpr std::uint32_t kNoClass = UINT32_MAX;

  const TagList& tags_;
  std::string_view text_;
  const CodePage& codePage_;
  std::vector<std::uint32_t> distinct_;
  std::vector<Class> classes_;  // sorted
  std::size_t longestSegment_ = 0;
  std::vector<Place> places_;
  bool overlapping_ = false;
};

}  // namespace

bool LowerTagsThroughSegmentIndex(const TagList& tags, Bytes& text, const CodePage& cp) {
  if (tags.size() > UINT32_MAX || text.size() > UINT32_MAX) return false;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (!HasSegment(tags[i])) return false;
  }
  SegmentIndex index(tags, text, cp);
  if (!index.Build()) return false;
  index.Apply(text);
  return true;
}
