/*
 * Checks the ASCII case rules, with tables of chosen strings and then over all 256 byte values,
 * and the growth of a secret that is appended to byte by byte. The full loops compare against
 * ranges written out by hand or against <cctype>, so the rules are not measured against
 * themselves.
 */
#include "common/bytes.h"

#include <cctype>
#include <clocale>

#include <gtest/gtest.h>

namespace {

TEST(ContainsUpper, OnlyAsciiCapitalsCount) {
  struct Case { Bytes text; bool expected; };
  const Case cases[] = {
      {"", false},
      {"index.htm", false},
      {"Index.htm", true},
      {"index.htZ", true},
      {"@[`{", false},                // the bytes around A-Z and a-z
      {"\xC4\xD6\xDC", false},        // Latin-1 capitals are not capitals here
      {"\xB0\x41", true},             // a trail byte that equals 'A' still counts
      {Bytes("a\0B", 3), true},       // a NUL does not end the string
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsUpper(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(AppendWiping, KeepsEveryByteInOrderAcrossGrowth) {
  Bytes secret;
  Bytes expected;
  // A thousand bytes outgrow the string's buffer several times, so the move into a larger one is
  // exercised with every byte value in play.
  for (int i = 0; i < 1000; ++i) {
    const char c = static_cast<char>(i % 256);  // NUL bytes too
    AppendWiping(secret, c);
    expected += c;
  }
  EXPECT_EQ(secret, expected);
  WipeBytes(secret);
  EXPECT_TRUE(secret.empty());
}

TEST(LowerAscii, RaisesOnlyAToZAndKeepsLength) {
  struct Case { Bytes text; Bytes expected; };
  const Case cases[] = {
      {"", ""},
      {"Logo.GIF", "logo.gif"},
      {"@AZ[", "@az["},
      {"\xC4\xD6 x", "\xC4\xD6 x"},
      {Bytes("A\0B", 3), Bytes("a\0b", 3)},
      {"\x81\x41\xFE\x5A", "\x81\x61\xFE\x7A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LowerAscii(c.text), c.expected);
    EXPECT_EQ(LowerAscii(c.text).size(), c.text.size());
  }
}

TEST(LowerAscii, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    const Bytes in(1, static_cast<char>(b));
    const int expected = (b >= 0x41 && b <= 0x5A) ? b + 0x20 : b;
    // The cast matters where char is signed: byte 0xC4 would otherwise compare as -60 against 196.
    EXPECT_EQ(static_cast<unsigned char>(LowerAscii(in)[0]), expected) << b;
    EXPECT_EQ(ContainsUpper(in), b >= 0x41 && b <= 0x5A) << b;
  }
}

// The byte tests agree with <cctype> in the "C" locale for all 256 byte values.
TEST(ByteTests, AgreeWithTheCLocale) {
  // isupper and its kin follow the process's locale, so it is set before they are asked.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(IsUpperAscii(c), std::isupper(b) != 0) << b;
    EXPECT_EQ(IsLowerAscii(c), std::islower(b) != 0) << b;
    EXPECT_EQ(IsAsciiLetter(c), std::isalpha(b) != 0) << b;
    EXPECT_EQ(IsAsciiDigit(c), std::isdigit(b) != 0) << b;
    EXPECT_EQ(static_cast<unsigned char>(LowerAsciiByte(c)), std::tolower(b)) << b;
    // stol throws on a byte that is no hex digit, so isxdigit decides first.
    const int hex = std::isxdigit(b) ? static_cast<int>(std::stol(Bytes(1, c), nullptr, 16)) : -1;
    EXPECT_EQ(HexDigitValue(c), hex) << b;
  }
}

}  // namespace
