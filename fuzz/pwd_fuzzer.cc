// The PWD reply rule on hostile bytes: the input is read as the server's reply, and
// the directory taken from its first text line must be exactly the bytes between
// the line's first double quote and the next one (empty with fewer than two). The
// raw input is also taken as a first text line of its own.
#include <cstddef>
#include <cstdint>

#include "ftp/errors.h"
#include "ftp/idftp.h"
#include "ftp/reply.h"
#include "fuzz/byte_stream.h"
#include "fuzz/fuzz_check.h"

namespace {

Bytes BetweenFirstTwoQuotes(const Bytes& line) {
  const std::size_t open = line.find('"');
  if (open == Bytes::npos) return "";
  const std::size_t close = line.find('"', open + 1);
  if (close == Bytes::npos) return "";
  return line.substr(open + 1, close - open - 1);
}

void CheckDirectory(const Bytes& firstTextLine) {
  const Bytes directory = DirectoryFromPwdReply(firstTextLine);
  FUZZ_CHECK(directory == BetweenFirstTwoQuotes(firstTextLine));
  FUZZ_CHECK(directory.find('"') == Bytes::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(reinterpret_cast<const char*>(data), size);
  CheckDirectory(input);
  ByteStream stream(input, 4096);
  ReplyReader reader(stream);
  try {
    const TIdReply reply = ParseReply(reader.ReadReplyLines(1000));
    FUZZ_CHECK(!reply.text.empty());
    CheckDirectory(reply.text.front());
  } catch (const EIdException&) {
    // Not a reply at all: the client fails the exchange before the rule applies.
  }
  return 0;
}
