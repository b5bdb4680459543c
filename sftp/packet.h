// The packets of the SSH File Transfer Protocol, version 3, that namefold sends and
// reads, byte for byte. Nothing here touches a descriptor: bytes in, bytes out.
//
// Every packet on the channel is
//   uint32 length | byte type | payload (length - 1 bytes)
// with every integer big-endian and every string a uint32 byte count and its bytes
// (names stay bytes, never decoded). The packets namefold sends (id: a uint32 request
// number chosen by the client, echoed by the reply):
//   INIT      1   uint32 version (3)
//   OPEN DIR  11  uint32 id, string path
//   READDIR   12  uint32 id, string handle
//   CLOSE     4   uint32 id, string handle
//   LSTAT     7   uint32 id, string path        (a link is described, not followed)
//   REALPATH  16  uint32 id, string path
//   RENAME    18  uint32 id, string old path, string new path
//   READLINK  19  uint32 id, string path        (answered by a NAME of one entry)
// The packets it reads:
//   VERSION   2   uint32 version, then extension pairs (string name, string data)
//   STATUS    101 uint32 id, uint32 code, string message, string language tag
//   HANDLE    102 uint32 id, string handle
//   NAME      104 uint32 id, uint32 count, count x (string name, string long name, ATTRS)
//   ATTRS     105 uint32 id, ATTRS
// ATTRS: uint32 flags, then only the fields whose flag is set, in this order:
//   0x1 size (uint64), 0x2 uid and gid (uint32 each), 0x4 permissions (uint32, with
//   the file type bits of stat(2)), 0x8 access and modification time (uint32 each),
//   0x80000000 extended pairs (uint32 count, count x (string type, string data)).
// A server may lie: every length and count is checked against the bytes that are
// really there, and no packet longer than kMaxSftpPacketLength is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/exception.h"

// The server broke the protocol: a packet too long, cut short or of the wrong kind.
DECLARE_EXCEPTION_CLASS(ESftpProtocolError, Exception);

// The longest packet taken from a server (OpenSSH's own limit); a length beyond it
// ends the run before anything is allocated for it.
inline constexpr std::uint32_t kMaxSftpPacketLength = 256 * 1024;
inline constexpr std::uint32_t kSftpVersion = 3;

enum SftpPacketType : std::uint8_t {
  kSftpInit = 1,
  kSftpVersionPacket = 2,
  kSftpClose = 4,
  kSftpLstat = 7,
  kSftpOpenDir = 11,
  kSftpReadDir = 12,
  kSftpRealPath = 16,
  kSftpRename = 18,
  kSftpReadLink = 19,
  kSftpStatus = 101,
  kSftpHandle = 102,
  kSftpName = 104,
  kSftpAttrs = 105,
};

enum SftpStatusCode : std::uint32_t {
  kSftpOk = 0,
  kSftpEof = 1,
  kSftpNoSuchFile = 2,
  kSftpPermissionDenied = 3,
  kSftpFailure = 4,
};

// The client's packets, each whole (length first).
Bytes SftpInitPacket();
Bytes SftpPathPacket(SftpPacketType type, std::uint32_t id, std::string_view path);
Bytes SftpHandlePacket(SftpPacketType type, std::uint32_t id, std::string_view handle);
Bytes SftpRenamePacket(std::uint32_t id, std::string_view from, std::string_view to);

// Takes the first whole packet from the front of buffer: its type and payload,
// without length; none while buffer holds less than a whole packet. Throws
// ESftpProtocolError for a length of 0 or beyond kMaxSftpPacketLength, as soon as
// the length's four bytes are there.
struct SftpPacket {
  std::uint8_t type = 0;
  Bytes payload;
};
std::optional<SftpPacket> TakeSftpPacket(Bytes& buffer);

// The request id at the start of a reply's payload.
std::uint32_t SftpReplyId(const SftpPacket& packet);

struct SftpAttributes {
  std::optional<std::uint32_t> permissions;  // none when the server did not send them
  bool IsDirectory() const;
  bool IsLink() const;
};

struct SftpStatus {
  std::uint32_t code = 0;
  Bytes message;
};

struct SftpNameEntry {
  Bytes name;
  SftpAttributes attributes;
};

// The readers of the reply payloads; each throws ESftpProtocolError when the
// payload is of another type or cut short (a string or count reaching past its end).
// A STATUS without message and language tag (older servers) reads as an empty message.
std::uint32_t ReadSftpVersion(const SftpPacket& packet);
SftpStatus ReadSftpStatus(const SftpPacket& packet);
Bytes ReadSftpHandle(const SftpPacket& packet);
std::vector<SftpNameEntry> ReadSftpName(const SftpPacket& packet);
SftpAttributes ReadSftpAttrs(const SftpPacket& packet);

// "no such file" and the like for a status code; the number for one not known.
Bytes SftpStatusText(std::uint32_t code);
