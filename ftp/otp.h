// One-time passwords (RFC 2289): the answer to an "otp-<hash> <sequence> <seed>"
// challenge, computed from the user's pass phrase, in the six-word form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"

enum class OtpHash { kMd4, kMd5, kSha1 };

// The highest sequence number answered. Each step of the count is one more hash, so a
// hostile server could otherwise ask for billions of them; real challenges count down
// from a few hundred at most.
constexpr std::uint32_t kMaxOtpSequence = 9999;

struct OtpChallenge {
  OtpHash hash;
  std::uint32_t sequence;
  Bytes seed;
  Bytes sequenceText;  // the sequence number's digits as the challenge gave them
};

// The challenge in text: "otp-" followed at once by "md4", "md5" or "sha1", a blank,
// a sequence number, a blank and a seed (up to the next blank or the end). A sequence
// number above UINT32_MAX, of any length, reads as UINT32_MAX. Returns nothing when
// text holds no such challenge.
std::optional<OtpChallenge> FindOtpChallenge(std::string_view text);

// The 64-bit one-time password: the seed (in lower case) and the pass phrase hashed
// and folded, then hashed and folded again sequence times. Bytes in RFC 2289 order.
std::array<std::uint8_t, 8> OtpKey(const OtpChallenge& challenge, std::string_view passPhrase);

// The six dictionary words of a key with its two-bit checksum, separated by blanks.
Bytes OtpSixWords(const std::array<std::uint8_t, 8>& key);

// OtpSixWords(OtpKey(challenge, passPhrase)).
Bytes OtpPassword(const OtpChallenge& challenge, std::string_view passPhrase);

extern const std::array<std::string_view, 2048> kOtpWords;
