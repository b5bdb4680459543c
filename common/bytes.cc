/*
 * Case changes go byte by byte through the header's constexpr rules, and a secret is wiped over
 * its whole capacity, so bytes left from a longer earlier value go too.
 */
#include "common/bytes.h"

#include <string.h>

#include <algorithm>

bool ContainsUpper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), IsUpperAscii);
}

void LowerAsciiInPlace(char* begin, char* end) {
  for (char* p = begin; p != end; ++p) {
    *p = LowerAsciiByte(*p);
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

void AppendWiping(Bytes& secret, char c) {
  if (secret.size() == secret.capacity()) {
    Bytes larger;
    larger.reserve(2 * secret.capacity());
    // The room is reserved already, so this append cannot reallocate.
    larger.append(secret);
    WipeBytes(secret);
    secret.swap(larger);
  }
  secret += c;
}
