// A one-pass scanner that cuts a NUL-terminated byte text into tags (from "<" to
// the ">" that closes it, quoted stretches honoured) and the text runs between
// them, reporting each through an event slot. It never changes the text.
#pragma once

#include <cstddef>
#include <functional>

#include "common/bytes.h"

class HtmlScanner {
 public:
  using Handler = std::function<void(const Bytes& run)>;

  // Called with each complete tag, "<" to ">" inclusive. Read when a report is due.
  Handler TagHandler;
  // Called with each non-empty text run that a "<" ends. Read when a report is due.
  Handler TextHandler;

  // Borrows text (may be null: no text); the text must stay unchanged and alive
  // until Scan has returned. It ends at its first NUL.
  explicit HtmlScanner(const char* text) : text_(text) {}

  // Reports the tags and text runs in text order. The bytes after the last complete
  // tag, and a tag still open at the end, are never reported. A failure raised by a
  // handler ends the scan and passes to the caller.
  void Scan();

 private:
  const char* text_;
};

// A new byte string of the count bytes of text from start on.
Bytes CopyRun(const char* text, std::size_t start, std::size_t count);
