/*
 * Checks the one-time password code from outside: known keys and their word forms, the reading of
 * challenges out of reply text, and the word table. The first two tests run a table of cases
 * through one loop, so a new case is one more row. Hex turns a key into text for the comparison,
 * and the tests share no state.
 */
#include "ftp/otp.h"

#include <gtest/gtest.h>

namespace {

// Two upper-case digits a byte, the high half first: 0xD1 becomes "D1", and a whole key 16 digits.
std::string Hex(const std::array<std::uint8_t, 8>& key) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t b : key) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// The examples of RFC 2289, appendix C.
TEST(OtpPassword, KnownAnswers) {
  // The mixed-case seed "TeSt" gives these answers only if OtpKey lowers it. A count of 0 shows
  // the key before any further step, a count of 99 the repeated one.
  struct Case { OtpHash hash; const char* phrase; const char* seed; std::uint32_t count;
                const char* hex; const char* words; };
  const Case cases[] = {
      {OtpHash::kMd4, "This is a test.", "TeSt", 0, "D1854218EBBB0B51", "ROME MUG FRED SCAN LIVE LACE"},
      {OtpHash::kMd4, "This is a test.", "TeSt", 1, "63473EF01CD0B444", "CARD SAD MINI RYE COL KIN"},
      {OtpHash::kMd4, "This is a test.", "TeSt", 99, "C5E612776E6C237A", "NOTE OUT IBIS SINK NAVE MODE"},
      {OtpHash::kMd5, "This is a test.", "TeSt", 0, "9E876134D90499DD", "INCH SEA ANNE LONG AHEM TOUR"},
      {OtpHash::kMd5, "This is a test.", "TeSt", 1, "7965E05436F5029F", "EASE OIL FUM CURE AWRY AVIS"},
      {OtpHash::kMd5, "This is a test.", "TeSt", 99, "50FE1962C4965880", "BAIL TUFT BITS GANG CHEF THY"},
      {OtpHash::kMd5, "OTP's are good", "correct", 1, "DDCDAC956F234937", "SKIM CULT LOB SLAM POE HOWL"},
      {OtpHash::kSha1, "This is a test.", "TeSt", 0, "BB9E6AE1979D8FF4", "MILT VARY MAST OK SEES WENT"},
      {OtpHash::kSha1, "This is a test.", "TeSt", 1, "63D936639734385B", "CART OTTO HIVE ODE VAT NUT"},
      {OtpHash::kSha1, "This is a test.", "TeSt", 99, "87FEC7768B73CCF9", "GAFF WAIT SKID GIG SKY EYED"},
      {OtpHash::kSha1, "AbCdEfGhIjK", "alpha1", 0, "AD85F658EBE383C9", "LEST OR HEEL SCOT ROB SUIT"},
  };
  for (const Case& c : cases) {
    // Built by hand instead of by FindOtpChallenge, so sequenceText has to be made to agree with
    // the count.
    OtpChallenge challenge{c.hash, c.count, c.seed, std::to_string(c.count)};
    EXPECT_EQ(Hex(OtpKey(challenge, c.phrase)), c.hex) << c.words;
    EXPECT_EQ(OtpPassword(challenge, c.phrase), c.words);
  }
}

TEST(FindOtpChallenge, ReadsHashSequenceAndSeed) {
  struct Case { const char* text; bool found; OtpHash hash; std::uint32_t sequence; const char* seed; };
  const Case cases[] = {
      {"otp-md5 499 ke1234 ext", true, OtpHash::kMd5, 499, "ke1234"},
      {"Response to otp-sha1 9 TeSt required for skey.", true, OtpHash::kSha1, 9, "TeSt"},
      {"331 otp-md4 0 seed", true, OtpHash::kMd4, 0, "seed"},
      {"x otp-md5 1 s1\r\nmore", true, OtpHash::kMd5, 1, "s1"},
      {"otp-md6 1 s", false, {}, 0, ""},
      {"OTP-MD5 1 s", false, {}, 0, ""},     // the marker is lower case
      {"otp-md5  1 s", false, {}, 0, ""},    // exactly one blank
      {"otp-md5 x s", false, {}, 0, ""},
      {"otp-md5 12", false, {}, 0, ""},
      // Above 2^32 - 1 the number is still read, as the highest, so that it is refused.
      {"otp-md5 4294967296 s", true, OtpHash::kMd5, 4294967295u, "s"},
      {"otp-md5 000000000000000000000000000000099999999999 s", true, OtpHash::kMd5, 4294967295u, "s"},
      {"Password required for bob.", false, {}, 0, ""},
  };
  for (const Case& c : cases) {
    std::optional<OtpChallenge> found = FindOtpChallenge(c.text);
    // ASSERT_EQ leaves the test on a mismatch and the next line skips rows without a challenge, so
    // found holds a value wherever it is dereferenced.
    ASSERT_EQ(found.has_value(), c.found) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->hash, c.hash) << c.text;
    EXPECT_EQ(found->sequence, c.sequence) << c.text;
    EXPECT_EQ(found->seed, c.seed) << c.text;
  }
}

TEST(OtpWords, DictionaryIsComplete) {
  EXPECT_EQ(kOtpWords.front(), "A");
  EXPECT_EQ(kOtpWords[1], "ABE");
  EXPECT_EQ(kOtpWords.back(), "YOKE");
  // Too few words in an array of this fixed size would leave empty views at its end, which this
  // loop would catch.
  for (std::string_view word : kOtpWords) EXPECT_FALSE(word.empty());
}

}  // namespace
