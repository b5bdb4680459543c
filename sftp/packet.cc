/*
 * Builds the client's requests and takes apart the server's replies, working on byte strings
 * alone. A request is put together as type, id and strings, and Framed sets the length in front.
 * Received bytes go to TakeSftpPacket, which cuts one packet at a time off the buffer; SftpReplyId
 * peeks at its id, and the reader for its type then walks the payload with a PayloadReader. The
 * fields must be read in wire order, since the reader only moves forward.
 */
#include "sftp/packet.h"

#include <sys/stat.h>

#include <string>

namespace {

constexpr std::uint32_t kAttrSize = 0x1;
constexpr std::uint32_t kAttrUidGid = 0x2;
constexpr std::uint32_t kAttrPermissions = 0x4;
constexpr std::uint32_t kAttrTimes = 0x8;
constexpr std::uint32_t kAttrExtended = 0x80000000;

void PutUint32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void PutString(Bytes& out, std::string_view text) {
  PutUint32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// body (type and payload) with its length in front.
Bytes Framed(const Bytes& body) {
  Bytes packet;
  PutUint32(packet, static_cast<std::uint32_t>(body.size()));
  return packet + body;
}

// Checks no size itself: callers make sure of four bytes first. The cast to unsigned char keeps a
// byte such as 0xff from being sign-extended over the bits already read.
std::uint32_t GetUint32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

const char* TypeName(std::uint8_t type) {
  switch (type) {
    case kSftpVersionPacket: return "VERSION";
    case kSftpStatus: return "STATUS";
    case kSftpHandle: return "HANDLE";
    case kSftpName: return "NAME";
    case kSftpAttrs: return "ATTRS";
    default: return "unknown";
  }
}

// Reads a payload from its front, every read checked against what is left.
class PayloadReader {
 public:
  // rest_ is a view into the packet's payload, so the packet must outlive the reader.
  PayloadReader(const SftpPacket& packet, std::uint8_t expected) : rest_(packet.payload) {
    if (packet.type != expected) {
      throw ESftpProtocolError("SFTP server sent a " + Bytes(TypeName(packet.type)) +
                               " packet (type " + std::to_string(packet.type) +
                               ") where a " + TypeName(expected) + " packet belongs");
    }
  }
  bool AtEnd() const { return rest_.empty(); }
  std::uint32_t Uint32() {
    Need(4);
    const std::uint32_t value = GetUint32(rest_);
    rest_.remove_prefix(4);
    return value;
  }
  void Skip(std::size_t size) {
    Need(size);
    rest_.remove_prefix(size);
  }
  Bytes String() {
    const std::uint32_t size = Uint32();
    // The count is checked before the copy, so a claimed 0xfffffff0 bytes throws without being
    // allocated.
    Need(size);
    Bytes text(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return text;
  }
  void SkipString() { Skip(Uint32()); }
  // Fields not kept are still consumed, because the next entry of a NAME starts right after them.
  // With flags 0x5, 8 bytes of size are skipped and the next 4 are the permissions.
  SftpAttributes Attributes() {
    SftpAttributes attributes;
    const std::uint32_t flags = Uint32();
    if (flags & kAttrSize) Skip(8);
    if (flags & kAttrUidGid) Skip(8);
    if (flags & kAttrPermissions) attributes.permissions = Uint32();
    if (flags & kAttrTimes) Skip(8);
    if (flags & kAttrExtended) {
      // Each pair takes at least 8 bytes, so a count cannot run past the payload.
      for (std::uint32_t count = Uint32(); count > 0; --count) {
        SkipString();
        SkipString();
      }
    }
    return attributes;
  }

 private:
  void Need(std::size_t size) const {
    // Compares with what is left rather than adding to a position, so a huge size cannot wrap
    // around.
    if (size > rest_.size()) throw ESftpProtocolError("SFTP server sent a packet cut short");
  }
  std::string_view rest_;
};

}  // namespace

Bytes SftpInitPacket() {
  Bytes body(1, static_cast<char>(kSftpInit));
  PutUint32(body, kSftpVersion);
  return Framed(body);
}

Bytes SftpPathPacket(SftpPacketType type, std::uint32_t id, std::string_view path) {
  Bytes body(1, static_cast<char>(type));
  PutUint32(body, id);
  PutString(body, path);
  return Framed(body);
}

Bytes SftpHandlePacket(SftpPacketType type, std::uint32_t id, std::string_view handle) {
  return SftpPathPacket(type, id, handle);
}

Bytes SftpRenamePacket(std::uint32_t id, std::string_view from, std::string_view to) {
  Bytes body(1, static_cast<char>(kSftpRename));
  PutUint32(body, id);
  PutString(body, from);
  PutString(body, to);
  return Framed(body);
}

// An incomplete packet leaves buffer untouched, so the caller can append more bytes and call
// again.
std::optional<SftpPacket> TakeSftpPacket(Bytes& buffer) {
  if (buffer.size() < 4) return std::nullopt;
  const std::uint32_t length = GetUint32(buffer);
  // Done before waiting for the body, so an oversized length throws at once. Refusing 0 also
  // guarantees that the type byte exists and that length - 1 below does not wrap.
  if (length == 0 || length > kMaxSftpPacketLength) {
    throw ESftpProtocolError("SFTP server sent a packet of " + std::to_string(length) +
                             " bytes (at most " + std::to_string(kMaxSftpPacketLength) +
                             " are taken)");
  }
  if (buffer.size() - 4 < length) return std::nullopt;
  // For 00 00 00 05 02 00 00 00 03 the length is 5, the type 2 and the payload the last 4 bytes; 9
  // bytes are erased and what follows stays for the next call.
  SftpPacket packet{static_cast<std::uint8_t>(buffer[4]), buffer.substr(5, length - 1)};
  buffer.erase(0, 4 + length);
  return packet;
}

std::uint32_t SftpReplyId(const SftpPacket& packet) {
  if (packet.payload.size() < 4) throw ESftpProtocolError("SFTP server sent a packet cut short");
  return GetUint32(packet.payload);
}

bool SftpAttributes::IsDirectory() const {
  return permissions && S_ISDIR(static_cast<mode_t>(*permissions));
}

bool SftpAttributes::IsLink() const {
  return permissions && S_ISLNK(static_cast<mode_t>(*permissions));
}

std::uint32_t ReadSftpVersion(const SftpPacket& packet) {
  return PayloadReader(packet, kSftpVersionPacket).Uint32();
}

SftpStatus ReadSftpStatus(const SftpPacket& packet) {
  PayloadReader reader(packet, kSftpStatus);
  reader.Uint32();
  SftpStatus status;
  status.code = reader.Uint32();
  // The language tag after the message is left unread.
  if (!reader.AtEnd()) status.message = reader.String();
  return status;
}

Bytes ReadSftpHandle(const SftpPacket& packet) {
  PayloadReader reader(packet, kSftpHandle);
  reader.Uint32();
  return reader.String();
}

std::vector<SftpNameEntry> ReadSftpName(const SftpPacket& packet) {
  PayloadReader reader(packet, kSftpName);
  reader.Uint32();
  std::vector<SftpNameEntry> entries;  // grows with what is read, never by the count
  // An entry takes at least 12 bytes (two counts and the flags), so a lying count soon runs out of
  // payload and throws.
  for (std::uint32_t count = reader.Uint32(); count > 0; --count) {
    SftpNameEntry entry;
    entry.name = reader.String();
    reader.SkipString();
    entry.attributes = reader.Attributes();
    entries.push_back(std::move(entry));
  }
  return entries;
}

SftpAttributes ReadSftpAttrs(const SftpPacket& packet) {
  PayloadReader reader(packet, kSftpAttrs);
  reader.Uint32();
  return reader.Attributes();
}

Bytes SftpStatusText(std::uint32_t code) {
  switch (code) {
    case kSftpOk: return "ok";
    case kSftpEof: return "end of file";
    case kSftpNoSuchFile: return "no such file";
    case kSftpPermissionDenied: return "permission denied";
    case kSftpFailure: return "failure";
    case 5: return "bad message";
    case 6: return "no connection";
    case 7: return "connection lost";
    case 8: return "operation unsupported";
    case 11: return "file already exists";
    default: return "status " + std::to_string(code);
  }
}
