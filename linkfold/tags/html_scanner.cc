#include "linkfold/tags/html_scanner.h"

#include <cstring>

Bytes CopyRun(const char* text, std::size_t start, std::size_t count) {
  return Bytes(text + start, count);
}

namespace {

// Reports run to the slot when it is set at this moment. The handler called is a
// copy, so that it may replace the slot (and so destroy what it held) while it runs.
void Report(const HtmlScanner::Handler& slot, const char* text,
            std::size_t start, std::size_t count) {
  if (!slot) return;
  const HtmlScanner::Handler handler = slot;
  handler(CopyRun(text, start, count));
}

}  // namespace

void HtmlScanner::Scan() {
  if (text_ == nullptr) return;
  const std::size_t length = std::strlen(text_);
  std::size_t p = 0;
  while (p < length) {
    // Text phase: up to the next "<"; a run that no "<" ends is not reported.
    const void* lt = std::memchr(text_ + p, '<', length - p);
    if (lt == nullptr) return;
    const std::size_t tagStart = static_cast<const char*>(lt) - text_;
    if (tagStart > p) Report(TextHandler, text_, p, tagStart - p);

    // Tag phase: up to the first ">" outside a quoted stretch. A quoted stretch
    // ends only at the same quote or at the NUL that ends the text.
    p = tagStart;
    for (;;) {
      if (++p >= length) return;
      const char b = text_[p];
      if (b == '>') break;
      if (b == '"' || b == '\'') {
        const void* close = std::memchr(text_ + p + 1, b, length - p - 1);
        p = close ? static_cast<const char*>(close) - text_ : length;
      }
    }
    Report(TagHandler, text_, tagStart, p - tagStart + 1);
    ++p;
  }
}
