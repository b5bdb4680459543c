// The tag check and the lowering of a tag's text wherever it stands in a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "linkfold/codepage.h"

// True iff the tag, lowered, holds "<a href=" or "<img src=" anywhere, and the tag
// as found holds a byte 'A'..'Z'.
bool IsCapitalisedLinkTag(std::string_view tag);

// text with every occurrence of tag replaced by LowerAscii(tag): leftmost,
// non-overlapping, case-sensitive. Under a double-byte code page an occurrence is
// taken only on a character boundary (an even count of lead bytes directly before
// it); otherwise the search goes on one byte further. Returns the number replaced.
std::size_t LowerTagOccurrences(Bytes& text, std::string_view tag, const CodePage& cp);

// The same replacement for a whole series of tags over one page, applied in the
// order added: the result is that of LowerTagOccurrences called once per tag, in
// time linear in the page for ordinary pages (and n log n in the number of "<").
class TagRewrite {
 public:
  explicit TagRewrite(const CodePage& cp);
  // Borrows text, which must stay unchanged and alive until Result is called.
  TagRewrite(std::string_view text, const CodePage& cp);
  ~TagRewrite();
  TagRewrite(const TagRewrite&) = delete;
  TagRewrite& operator=(const TagRewrite&) = delete;

  // Queues the lowering of tag's occurrences.
  void Add(std::string_view tag);

  // True iff a tag that can change the text has been queued.
  bool HasWork() const { return !pending_.empty(); }

  // text with every queued lowering applied, in order; the queue is emptied.
  Bytes ApplyTo(Bytes text);

  // The borrowed text with every queued lowering applied, in order.
  const Bytes& Result();

 private:
  class Index;
  struct TagState;
  std::string_view Tag(std::size_t i) const;
  std::vector<std::size_t> GroupEqualTags() const;
  void Apply(std::string_view tag, TagState& state);

  std::string_view borrowed_;
  Bytes result_;
  Bytes text_;
  CodePage codePage_;
  Bytes pendingBytes_;  // the queued tags, one after the other
  std::vector<std::size_t> pending_;  // where each queued tag ends in pendingBytes_
  std::uint64_t version_ = 0;  // counts the applications that changed text_
};
