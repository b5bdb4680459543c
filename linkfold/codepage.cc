/*
 * Turns a character set name into a 256-entry table of lead bytes. The name is reduced to a key,
 * the key is looked up in two lists, and the ranges of the matching list are marked. A name in
 * neither list leaves the table empty.
 */
#include "linkfold/codepage.h"

#include <langinfo.h>

#include <algorithm>
#include <string>

namespace {

// Upper case without "-" and "_", so "Shift_JIS", "SHIFT-JIS" and "shiftjis" agree.
std::string CharsetKey(std::string_view charset) {
  std::string key;
  for (char c : charset) {
    if (c == '-' || c == '_') continue;
    key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
  }
  return key;
}

bool IsOneOf(const std::string& key, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const char* name) { return key == name; });
}

}  // namespace

void CodePage::MarkLeadBytes(int first, int last) {
  for (int b = first; b <= last; ++b) lead_[b] = true;
  doubleByte_ = true;
}

CodePage CodePage::SingleByte() { return CodePage(); }

CodePage CodePage::Cp936() {
  CodePage cp;
  cp.MarkLeadBytes(0x81, 0xFE);
  return cp;
}

CodePage CodePage::FromCharset(std::string_view charset) {
  const std::string key = CharsetKey(charset);
  CodePage cp;
  // Entries are spelled as CharsetKey leaves them: "EUC-KR" arrives as "EUCKR", so an entry with a
  // dash or a small letter could not match.
  if (IsOneOf(key, {"GBK", "GB2312", "GB18030", "CP936", "EUCCN", "BIG5",
                    "BIG5HKSCS", "CP950", "EUCKR", "CP949", "UHC"})) {
    cp.MarkLeadBytes(0x81, 0xFE);
  } else if (IsOneOf(key, {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI"})) {
    cp.MarkLeadBytes(0x81, 0x9F);
    cp.MarkLeadBytes(0xE0, 0xFC);
  }
  return cp;
}

CodePage CodePage::FromLocale() { return FromCharset(nl_langinfo(CODESET)); }
