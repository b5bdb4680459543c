// Replies read from hostile bytes: the first input byte picks how the bytes are cut
// into reads, the rest is what the server sends. Every reply read must be well
// formed, and every failure must be one of the client's own.
#include <cstddef>
#include <cstdint>

#include "ftp/errors.h"
#include "ftp/reply.h"
#include "fuzz/byte_stream.h"
#include "fuzz/fuzz_check.h"

namespace {

void CheckReplyLines(const std::vector<Bytes>& lines) {
  FUZZ_CHECK(!lines.empty());
  FUZZ_CHECK(!lines.front().empty());
  FUZZ_CHECK(TrimBlanks(lines.front()) == lines.front());
  FUZZ_CHECK(ReplyEndsWith(lines.back()));
  for (const Bytes& line : lines) {
    FUZZ_CHECK(line.size() <= kMaxReplyLineLength);
    FUZZ_CHECK(line.find('\n') == Bytes::npos);
  }
}

void CheckReply(const std::vector<Bytes>& lines) {
  try {
    const TIdReply reply = ParseReply(lines);
    FUZZ_CHECK(reply.code >= 100 && reply.code <= 999);
    FUZZ_CHECK(reply.text.size() == lines.size());
    const Bytes message = ReplyMessage(reply);
    FUZZ_CHECK(message.size() >= 2 * reply.text.size());
  } catch (const EIdException& failure) {
    FUZZ_CHECK(Bytes(failure.ClassName()) == "EIdException");
    FUZZ_CHECK(failure.Message().rfind("Reply Code is not valid: ", 0) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieceSize = data[0] % 64 == 0 ? 4096 : data[0] % 64;
  ByteStream stream({reinterpret_cast<const char*>(data) + 1, size - 1}, pieceSize);
  ReplyReader reader(stream);
  for (;;) {
    std::vector<Bytes> lines;
    try {
      lines = reader.ReadReplyLines(1000);
    } catch (const EIdConnClosedGracefully&) {
      return 0;
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
      return 0;
    }
    CheckReplyLines(lines);
    CheckReply(lines);
  }
}
