#include "common/locale_text.h"

#include <iconv.h>
#include <langinfo.h>

Bytes LocaleText(std::string_view utf8) { return TextInCharset(utf8, nl_langinfo(CODESET)); }

Bytes TextInCharset(std::string_view utf8, const char* charset) {
  iconv_t converter = iconv_open(charset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return Bytes(utf8);
  Bytes input(utf8);
  Bytes output(utf8.size() * 4 + 16, '\0');
  char* in = input.data();
  char* out = output.data();
  std::size_t inLeft = input.size();
  std::size_t outLeft = output.size();
  // iconv counts the characters it could only approximate; any such one, like a
  // failure, keeps the UTF-8 bytes.
  const std::size_t approximated = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (approximated != 0 || inLeft != 0) return Bytes(utf8);
  output.resize(output.size() - outLeft);
  return output;
}
