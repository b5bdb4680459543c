#include "common/bytes.h"

#include <string.h>

#include <algorithm>

namespace {
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
}  // namespace

bool ContainsUpper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), IsUpper);
}

void LowerAsciiInPlace(char* begin, char* end) {
  for (char* p = begin; p != end; ++p) {
    if (IsUpper(*p)) *p = static_cast<char>(*p + 0x20);
  }
}

Bytes LowerAscii(std::string_view s) {
  Bytes result(s);
  LowerAsciiInPlace(result.data(), result.data() + result.size());
  return result;
}

void WipeBytes(Bytes& s) {
  s.resize(s.capacity());  // within the capacity: no new buffer
  explicit_bzero(s.data(), s.size());
  s.clear();
}
