// Byte strings and the two case rules shared by both tools: a name lowered on the
// server and a reference lowered in a page come out as the same bytes.
#pragma once

#include <string>
#include <string_view>

// A counted string of 8-bit bytes, never decoded: file names, server answers and
// page text all travel as Bytes.
using Bytes = std::string;

// The byte tests and the case rule for one byte: only 'A'..'Z' (0x41..0x5A) are
// capitals, lowered by 0x20; every other byte, 0x80..0xFF too, is left as it is.
constexpr bool IsUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLowerAscii(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiLetter(char c) { return IsUpperAscii(c) || IsLowerAscii(c); }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char LowerAsciiByte(char c) { return IsUpperAscii(c) ? static_cast<char>(c + 0x20) : c; }

// The value of the hex digit c (0-9, a-f, A-F); -1 when c is none.
constexpr int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True iff at least one byte of s lies in 'A'..'Z' (0x41..0x5A). No other byte is a
// capital; multi-byte characters are not considered.
bool ContainsUpper(std::string_view s);

// s with every byte in 'A'..'Z' raised by 0x20; all other bytes unchanged, so the
// length never changes.
Bytes LowerAscii(std::string_view s);

// Lowers 'A'..'Z' in place over [begin, end).
void LowerAsciiInPlace(char* begin, char* end);

// Overwrites every byte that s holds, its unused capacity too, with zeros the
// compiler may not leave out, then empties it: for secrets that must not linger.
void WipeBytes(Bytes& s);
// Appends c to secret; should secret outgrow its room, it moves into a larger buffer
// and the old one is wiped, so that no copy is left behind in freed memory.
void AppendWiping(Bytes& secret, char c);
