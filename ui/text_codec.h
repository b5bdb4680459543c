// Turns the bytes that the tools keep (file names, page text, messages, all in the
// locale's encoding) into text that widgets show, and typed text back into bytes.
#pragma once

#include <QString>

#include "common/bytes.h"

class TextCodec {
 public:
  // The codec of the current C locale (LC_CTYPE's character set). The plain "C"
  // locale's ASCII is taken as UTF-8, as Qt takes file names there, so that the
  // tools' Chinese texts and UTF-8 file names still show.
  static TextCodec ForLocale();

  // A codec for the iconv character set name, such as "UTF-8" or "GBK".
  explicit TextCodec(std::string charset);

  // Decodes bytes. A byte that does not decode becomes the lone surrogate
  // U+DC00 + byte, so that Encode gives it back unchanged.
  QString Decode(std::string_view bytes) const;

  // Encodes text. A lone surrogate U+DC00..U+DCFF becomes the one byte it stands
  // for; a character the charset cannot represent becomes "?".
  Bytes Encode(const QString& text) const;

 private:
  std::string charset_;
};
