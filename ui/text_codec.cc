#include "ui/text_codec.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "common/exception.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// One iconv conversion descriptor, closed on scope exit.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : handle_(iconv_open(to.c_str(), from.c_str())) {
    if (handle_ == reinterpret_cast<iconv_t>(-1))
      throw Exception("Unknown character set " + from + " or " + to);
  }
  ~Iconv() { iconv_close(handle_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts as much of [*in, *in + *inLeft) as it can, appending to out.
  // Returns 0 when all was converted, otherwise the errno that stopped it.
  int Convert(const char** in, size_t* inLeft, std::string* out) {
    char buffer[4096];
    while (*inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      size_t result = iconv(handle_, const_cast<char**>(in), inLeft, &outPtr, &outLeft);
      out->append(buffer, outPtr - buffer);
      if (result == static_cast<size_t>(-1) && errno != E2BIG) return errno;
    }
    return 0;
  }

  void Reset() { iconv(handle_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t handle_;
};

void AppendUtf16(const std::string& utf16, QString* text) {
  for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
    char16_t unit;
    std::memcpy(&unit, utf16.data() + i, sizeof unit);
    text->append(QChar(unit));
  }
}

// True iff text[i] stands for an undecodable byte: a low surrogate of the escape
// range that is not the second half of a surrogate pair.
bool IsEscape(const QString& text, qsizetype i) {
  char16_t unit = text[i].unicode();
  if (unit < kEscapeBase || unit > kEscapeBase + 0xFF) return false;
  return i == 0 || !text[i - 1].isHighSurrogate();
}

// Encodes text that holds no escape, one "?" for each character (or unpaired half
// of a surrogate pair) that the charset lacks.
void EncodeRun(Iconv& fromUtf16, QStringView text, Bytes* bytes) {
  const char* in = reinterpret_cast<const char*>(text.utf16());
  size_t inLeft = text.size() * sizeof(char16_t);
  while (inLeft > 0 && fromUtf16.Convert(&in, &inLeft, bytes) != 0) {
    bytes->push_back('?');
    char16_t units[2] = {};
    std::memcpy(units, in, std::min(inLeft, sizeof units));
    bool pair = QChar::isHighSurrogate(units[0]) && QChar::isLowSurrogate(units[1]);
    size_t skip = pair ? 4 : 2;
    in += skip;
    inLeft -= skip;
    fromUtf16.Reset();
  }
}

}  // namespace

TextCodec TextCodec::ForLocale() {
  std::string charset = nl_langinfo(CODESET);
  return TextCodec(charset == "ANSI_X3.4-1968" ? "UTF-8" : charset);
}

TextCodec::TextCodec(std::string charset) : charset_(std::move(charset)) {}

QString TextCodec::Decode(std::string_view bytes) const {
  Iconv toUtf16(kUtf16, charset_);
  QString text;
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    std::string utf16;
    int error = toUtf16.Convert(&in, &inLeft, &utf16);
    AppendUtf16(utf16, &text);
    if (error == 0) break;
    text.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(*in))));
    ++in;
    --inLeft;
    toUtf16.Reset();
  }
  return text;
}

Bytes TextCodec::Encode(const QString& text) const {
  Iconv fromUtf16(charset_, kUtf16);
  Bytes bytes;
  qsizetype i = 0;
  while (i < text.size()) {
    if (IsEscape(text, i)) {
      bytes.push_back(static_cast<char>(text[i].unicode() - kEscapeBase));
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && !IsEscape(text, end)) ++end;
    EncodeRun(fromUtf16, QStringView(text).sliced(i, end - i), &bytes);
    i = end;
  }
  return bytes;
}
