/*
 * Finds a one-time password challenge in a server's text and computes the answer to it. The parser
 * yields a hash, a sequence number and a seed; these and the pass phrase are hashed into a 64-bit
 * key, which is hashed again as often as the sequence says and then spelled as six words. Whatever
 * the hash, its digest is folded to 8 bytes after every round, so each round feeds the next in the
 * same form.
 */
#include "ftp/otp.h"

#include <nettle/md4.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstring>

#include "common/bytes.h"

namespace {

using Key = std::array<std::uint8_t, 8>;

// No name is the beginning of another, so the order of the table does not affect which one
// matches.
struct HashName { std::string_view name; OtpHash hash; };
constexpr HashName kHashNames[] = {
    {"md4", OtpHash::kMd4}, {"md5", OtpHash::kMd5}, {"sha1", OtpHash::kSha1}};

// Reads a decimal number at the front of text, consuming it. A number above
// UINT32_MAX reads as UINT32_MAX, so that it is still seen, and refused, as too high.
std::optional<std::uint32_t> TakeNumber(std::string_view& text) {
  std::size_t length = 0;
  std::uint64_t value = 0;
  while (length < text.size() && IsAsciiDigit(text[length])) {
    // Capping at every digit keeps the product within 64 bits however long the number is.
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text[length] - '0'),
                                    UINT32_MAX);
    ++length;
  }
  // Without a digit, text is left as it was.
  if (length == 0) return std::nullopt;
  text.remove_prefix(length);
  return static_cast<std::uint32_t>(value);
}

// Takes exactly one space; a second one makes the number or the seed after it fail to parse.
bool TakeBlank(std::string_view& text) {
  if (text.empty() || text.front() != ' ') return false;
  text.remove_prefix(1);
  return true;
}

// The challenge that begins right after an "otp-" in text, if any.
std::optional<OtpChallenge> ChallengeAt(std::string_view text) {
  for (const HashName& h : kHashNames) {
    if (text.substr(0, h.name.size()) != h.name) continue;
    text.remove_prefix(h.name.size());
    if (!TakeBlank(text)) return std::nullopt;
    // Remembers where the number starts, so that its digits can be returned as the server wrote
    // them, leading zeros included.
    const std::string_view digits = text;
    std::optional<std::uint32_t> sequence = TakeNumber(text);
    if (!sequence || !TakeBlank(text)) return std::nullopt;
    // The seed ends at a space, a line end or the end of the text.
    Bytes seed(text.substr(0, text.find_first_of(" \r\n")));
    if (seed.empty()) return std::nullopt;
    // For "99 ke1234" digits has 9 characters and text, now "ke1234", has 6. Less one for the
    // blank, that leaves 2, giving "99".
    return OtpChallenge{h.hash, *sequence, seed,
                        Bytes(digits.substr(0, digits.size() - text.size() - 1))};
  }
  return std::nullopt;
}

template <typename Context, std::size_t DigestSize>
std::array<std::uint8_t, DigestSize> Digest(void (*init)(Context*),
                                             void (*update)(Context*, std::size_t, const std::uint8_t*),
                                             void (*digest)(Context*, std::size_t, std::uint8_t*),
                                             std::string_view data) {
  Context context;
  init(&context);
  update(&context, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::array<std::uint8_t, DigestSize> result;
  digest(&context, DigestSize, result.data());
  explicit_bzero(&context, sizeof context);  // it held the pass phrase
  return result;
}

// MD4 and MD5: the two halves of the digest XORed.
template <std::size_t N>
Key FoldHalves(const std::array<std::uint8_t, N>& d) {
  Key key;
  // Byte 0 pairs with byte 8 and byte 7 with byte 15, so the digest must hold at least 16 bytes.
  for (std::size_t i = 0; i < 8; ++i) key[i] = d[i] ^ d[i + 8];
  return key;
}

std::uint32_t BigEndianWord(const std::uint8_t* p) {
  // Each byte is widened before the shift, as a set top bit would not fit in the int it would
  // otherwise become.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void PutLittleEndian(std::uint32_t word, std::uint8_t* p) {
  // 0x01020304 is stored as 04 03 02 01, on any machine.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// SHA-1: words 0 ^ 2 ^ 4 and 1 ^ 3, each written low byte first, as RFC 2289's
// reference code and its test vectors have it.
Key FoldSha1(const std::array<std::uint8_t, SHA1_DIGEST_SIZE>& d) {
  std::uint32_t w[5];
  for (int i = 0; i < 5; ++i) w[i] = BigEndianWord(&d[4 * i]);
  Key key;
  PutLittleEndian(w[0] ^ w[2] ^ w[4], &key[0]);
  PutLittleEndian(w[1] ^ w[3], &key[4]);
  return key;
}

Key HashAndFold(OtpHash hash, std::string_view data) {
  switch (hash) {
    case OtpHash::kMd4:
      return FoldHalves(Digest<md4_ctx, MD4_DIGEST_SIZE>(md4_init, md4_update, md4_digest, data));
    case OtpHash::kMd5:
      return FoldHalves(Digest<md5_ctx, MD5_DIGEST_SIZE>(md5_init, md5_update, md5_digest, data));
    case OtpHash::kSha1:
      // SHA-1 is handled after the switch, so that every path returns a value.
      break;
  }
  return FoldSha1(Digest<sha1_ctx, SHA1_DIGEST_SIZE>(sha1_init, sha1_update, sha1_digest, data));
}

}  // namespace

// Returns the first challenge that parses completely. After an "otp-" that does not, the search
// resumes one character on, so earlier text containing those letters does not hide a real
// challenge.
std::optional<OtpChallenge> FindOtpChallenge(std::string_view text) {
  for (std::size_t at = text.find("otp-"); at != std::string_view::npos;
       at = text.find("otp-", at + 1)) {
    if (auto challenge = ChallengeAt(text.substr(at + 4))) return challenge;
  }
  return std::nullopt;
}

Key OtpKey(const OtpChallenge& challenge, std::string_view passPhrase) {
  // The pass phrase is copied once, into room enough from the start, and wiped.
  Bytes seeded;
  seeded.reserve(32 + challenge.seed.size() + passPhrase.size());
  // The seed is lowered first, so "KE1234" and "ke1234" give the same key; the pass phrase is used
  // exactly as given.
  seeded.append(LowerAscii(challenge.seed));
  seeded += passPhrase;
  Key key = HashAndFold(challenge.hash, seeded);
  WipeBytes(seeded);
  // Sequence 0 returns the key of the first hash, and sequence 99 makes 100 hashes in all.
  for (std::uint32_t i = 0; i < challenge.sequence; ++i) {
    key = HashAndFold(challenge.hash,
                      std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  }
  return key;
}

Bytes OtpSixWords(const Key& key) {
  std::uint64_t bits = 0;
  // The first key byte ends up in the top bits, so the words are read from the front of the key.
  for (std::uint8_t byte : key) bits = bits << 8 | byte;
  unsigned checksum = 0;
  // Adds up the 32 two-bit pairs of the key; only the low two bits of the sum are used.
  for (int shift = 0; shift < 64; shift += 2) checksum += (bits >> shift) & 3;
  Bytes words;
  for (int i = 0; i < 5; ++i) {
    // Shifts of 53, 42, 31, 20 and 9 take 11 bits each, 55 in all. The mask allows indexes up to
    // 2047, so the table needs 2048 words.
    words += kOtpWords[(bits >> (53 - 11 * i)) & 0x7FF];
    words += ' ';
  }
  // The last 9 key bits and the 2 checksum bits make up the sixth index: low bits 000000101 with a
  // checksum of 2 give 5 * 4 + 2 = 22.
  words += kOtpWords[((bits & 0x1FF) << 2) | (checksum & 3)];
  return words;
}

Bytes OtpPassword(const OtpChallenge& challenge, std::string_view passPhrase) {
  return OtpSixWords(OtpKey(challenge, passPhrase));
}
