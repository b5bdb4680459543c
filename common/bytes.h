// Byte strings and the two case rules shared by both tools: a name lowered on the
// server and a reference lowered in a page come out as the same bytes.
#pragma once

#include <string>
#include <string_view>

// A counted string of 8-bit bytes, never decoded: file names, server answers and
// page text all travel as Bytes.
using Bytes = std::string;

// True iff at least one byte of s lies in 'A'..'Z' (0x41..0x5A). No other byte is a
// capital; multi-byte characters are not considered.
bool ContainsUpper(std::string_view s);

// s with every byte in 'A'..'Z' raised by 0x20; all other bytes unchanged, so the
// length never changes.
Bytes LowerAscii(std::string_view s);

// Lowers 'A'..'Z' in place over [begin, end).
void LowerAsciiInPlace(char* begin, char* end);

// c lowered as LowerAscii lowers each byte.
inline char LowerAsciiByte(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

// Overwrites every byte that s holds, its unused capacity too, with zeros the
// compiler may not leave out, then empties it: for secrets that must not linger.
void WipeBytes(Bytes& s);
