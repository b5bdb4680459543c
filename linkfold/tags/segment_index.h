// The segment index: the lowering of a long series of tags over one page, in time
// linear in the page instead of one search of the page per tag.
//
// What it rests on: lowering bytes changes neither the page's lowered form nor which
// of its bytes are lead bytes. So wherever a tag can ever match, before or after any
// number of earlier tags were lowered, the page as it came already holds, at that
// place, a "<" on a character boundary followed by the tag's bytes in some case; in
// particular the tag's first segment ("<" up to its first ">"), lowered, ends at the
// first ">" after that "<". The index is the list of exactly these places, each with
// the tags (equal once lowered) that may match there, found in one pass over the page
// from each ">" back to the "<"s whose segment it ends. Lowering then only ever looks
// at these places.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "linkfold/codepage.h"

// A series of tags kept one after the other in one buffer.
class TagList {
 public:
  void Add(std::string_view tag) {
    bytes_.append(tag);
    ends_.push_back(bytes_.size());
  }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  void clear() {
    bytes_.clear();
    ends_.clear();
  }

 private:
  Bytes bytes_;
  std::vector<std::size_t> ends_;
};

// Lowers in text every occurrence of each of tags, in the order of the list, with the
// result of LowerTagOccurrences called once per tag: leftmost, non-overlapping, case
// sensitive, on a character boundary only. Each tag must hold a capital. Returns false,
// text unchanged, where the index does not serve: a tag that does not begin with "<"
// or holds no ">", more than 2^32 - 1 tags or bytes of text, or places that would take
// more memory than the text or more time than one search of the text per tag.
bool LowerTagsThroughSegmentIndex(const TagList& tags, Bytes& text, const CodePage& cp);
