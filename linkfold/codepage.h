// The lead bytes of the system's ANSI code page: under a double-byte code page a
// byte with a lead-byte value starts a two-byte character, and the byte after it
// is never read on its own (not as a line break, not as the start of a match).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

class CodePage {
 public:
  // No lead bytes: every byte is a character of its own.
  static CodePage SingleByte();

  // The code page of the current locale (call after setlocale(LC_ALL, "")):
  // GBK, GB2312, GB18030, CP936, Big5, CP950, EUC-KR, CP949 -> 0x81..0xFE;
  // Shift_JIS, CP932 -> 0x81..0x9F and 0xE0..0xFC; anything else (UTF-8 too) -> none.
  static CodePage FromLocale();

  // The same choice made from a character set name as nl_langinfo(CODESET) gives
  // it; case, "-" and "_" do not matter.
  static CodePage FromCharset(std::string_view charset);

  // Code page 936 (simplified Chinese): lead bytes 0x81..0xFE.
  static CodePage Cp936();

  bool IsLeadByte(unsigned char b) const { return lead_[b]; }

  // True iff the code page has any lead byte.
  bool IsDoubleByte() const { return doubleByte_; }

  // True iff a character starts at pos of text: an even number of lead bytes stands
  // directly before it.
  bool OnCharacterBoundary(std::string_view text, std::size_t pos) const {
    if (!doubleByte_) return true;
    std::size_t leadBytes = 0;
    while (pos > leadBytes && IsLeadByte(static_cast<unsigned char>(text[pos - leadBytes - 1]))) {
      ++leadBytes;
    }
    return leadBytes % 2 == 0;
  }

 private:
  CodePage() = default;
  void MarkLeadBytes(int first, int last);

  std::array<bool, 256> lead_{};
  bool doubleByte_ = false;
};
