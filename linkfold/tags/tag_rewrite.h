// The tag check and the lowering of a tag's text wherever it stands in a page.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/bytes.h"
#include "linkfold/codepage.h"
#include "linkfold/tags/segment_index.h"

// True iff the tag, lowered, holds "<a href=" or "<img src=" anywhere, and the tag
// as found holds a byte 'A'..'Z'.
bool IsCapitalisedLinkTag(std::string_view tag);

// text with every occurrence of tag replaced by LowerAscii(tag): leftmost,
// non-overlapping, case-sensitive. Under a double-byte code page an occurrence is
// taken only on a character boundary (an even count of lead bytes directly before
// it); otherwise the search goes on one byte further. Returns the number replaced.
std::size_t LowerTagOccurrences(Bytes& text, std::string_view tag, const CodePage& cp);

// The same replacement for a whole series of tags over one page, applied in the
// order added: the result is that of LowerTagOccurrences called once per tag. A
// series of tags that begin with "<" and hold a ">" is applied through the segment
// index (linkfold/tags/segment_index.h), in time linear in the page and memory within the
// page's size; a queue of a few tags, of other strings, or one the index does not
// serve is applied one tag at a time instead.
class TagRewrite {
 public:
  explicit TagRewrite(const CodePage& cp);
  ~TagRewrite();
  TagRewrite(const TagRewrite&) = delete;
  TagRewrite& operator=(const TagRewrite&) = delete;

  // Queues the lowering of tag's occurrences.
  void Add(std::string_view tag);

  // True iff a tag that can change the text has been queued.
  bool HasWork() const { return !pending_.empty(); }

  // text with every queued lowering applied, in order; the queue is emptied.
  Bytes ApplyTo(Bytes text);

 private:
  void ApplyOneByOne(Bytes& text) const;

  CodePage codePage_;
  TagList pending_;
};
