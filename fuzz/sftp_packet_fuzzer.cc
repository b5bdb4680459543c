// SFTP packets read from hostile bytes, as a server may send them: every packet taken
// must be within the length limit, and every failure must be the protocol error.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "sftp/packet.h"

namespace {

void ReadAsItsType(const SftpPacket& packet) {
  switch (packet.type) {
    case kSftpVersionPacket: ReadSftpVersion(packet); break;
    case kSftpStatus: ReadSftpStatus(packet); break;
    case kSftpHandle: FUZZ_CHECK(ReadSftpHandle(packet).size() < packet.payload.size()); break;
    case kSftpName:
      // Each entry takes at least 12 bytes of the payload.
      FUZZ_CHECK(ReadSftpName(packet).size() * 12 <= packet.payload.size());
      break;
    case kSftpAttrs: ReadSftpAttrs(packet); break;
    default: SftpReplyId(packet);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes buffer(reinterpret_cast<const char*>(data), size);
  try {
    while (std::optional<SftpPacket> packet = TakeSftpPacket(buffer)) {
      FUZZ_CHECK(packet->payload.size() < kMaxSftpPacketLength);
      try {
        ReadAsItsType(*packet);
      } catch (const ESftpProtocolError&) {
      }
    }
  } catch (const ESftpProtocolError&) {
  }
  return 0;
}
