/*
 * Checks the packet code against bytes laid out by hand. Requests are compared whole with literal
 * strings; replies are built by small helpers that do not use the code under test, then handed to
 * the readers either through TakeSftpPacket, as a stream, or directly as a type and payload. Wrong
 * lengths, counts and types must end in ESftpProtocolError.
 */
#include "sftp/packet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

Bytes U32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
Bytes Str(const Bytes& s) { return U32(static_cast<std::uint32_t>(s.size())) + s; }
Bytes Framed(char type, const Bytes& payload) {
  return U32(static_cast<std::uint32_t>(payload.size() + 1)) + type + payload;
}

SftpPacket Packet(std::uint8_t type, const Bytes& payload) { return {type, payload}; }

TEST(SftpPacketTest, RequestsAreLaidOutByteForByte) {
  struct Case {
    Bytes packet;
    Bytes expected;
  };
  // The s suffix keeps the NUL bytes, at which a string made from a plain literal would stop. In
  // the REALPATH case the length is 10: type 1, id 4, byte count 4, path 1.
  const Case cases[] = {
      {SftpInitPacket(), "\0\0\0\x05\x01\0\0\0\x03"s},
      {SftpPathPacket(kSftpRealPath, 1, "."), "\0\0\0\x0a\x10\0\0\0\x01\0\0\0\x01."s},
      {SftpPathPacket(kSftpOpenDir, 0x01020304, "/a b"),
       "\0\0\0\x0d\x0b\x01\x02\x03\x04\0\0\0\x04/a b"s},
      {SftpPathPacket(kSftpLstat, 7, "/\xc3\x9c\xff"),
       "\0\0\0\x0d\x07\0\0\0\x07\0\0\0\x04/\xc3\x9c\xff"s},
      {SftpHandlePacket(kSftpReadDir, 2, "h\0"s), "\0\0\0\x0b\x0c\0\0\0\x02\0\0\0\x02h\0"s},
      {SftpHandlePacket(kSftpClose, 3, ""), "\0\0\0\x09\x04\0\0\0\x03\0\0\0\0"s},
      {SftpRenamePacket(9, "/A", "/a"), "\0\0\0\x11\x12\0\0\0\x09\0\0\0\x02/A\0\0\0\x02/a"s},
  };
  for (const Case& c : cases) EXPECT_EQ(c.packet, c.expected);
}

TEST(SftpPacketTest, PacketsAreTakenWholeAndOneAtATime) {
  // The packets take 13 and 15 bytes, so the stream below yields one at its 13th byte and one at
  // its 28th.
  Bytes buffer = Framed(101, U32(1) + U32(0)) + Framed(102, U32(2) + Str("hd"));
  Bytes stream;
  std::vector<SftpPacket> taken;
  for (char byte : buffer) {  // a byte at a time, as a slow pipe may give them
    stream += byte;
    while (auto packet = TakeSftpPacket(stream)) taken.push_back(*packet);
  }
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].type, kSftpStatus);
  EXPECT_EQ(SftpReplyId(taken[1]), 2u);
  EXPECT_EQ(ReadSftpHandle(taken[1]), "hd");
  EXPECT_TRUE(stream.empty());
}

TEST(SftpPacketTest, HostileLengthsAreRefusedBeforeAnythingIsAllocated) {
  // Only one byte of the body follows, yet the lengths 0, 4294967295 and 262145 must throw rather
  // than wait for more.
  for (const Bytes& start : {"\0\0\0\0"s, "\xff\xff\xff\xff"s, U32(kMaxSftpPacketLength + 1)}) {
    Bytes buffer = start + "\x65";
    EXPECT_THROW(TakeSftpPacket(buffer), ESftpProtocolError);
  }
  Bytes largest = U32(kMaxSftpPacketLength) + "\x65";
  EXPECT_FALSE(TakeSftpPacket(largest));  // allowed, only not whole yet
}

TEST(SftpPacketTest, NameEntriesKeepTheirBytesAndTellFoldersAndLinks) {
  const Bytes attrsDir = U32(0x4) + U32(040755);
  const Bytes attrsLink = U32(0x4) + U32(0120777);
  // 0x8000000f sets the five flags: size, uid and gid, permissions, two times and one extended
  // pair. If a field were skipped by a wrong width, the entry after it would be misread.
  const Bytes attrsAll = U32(0x8000000f) + Bytes(8, '\0') + U32(0) + U32(0) + U32(0100644) +
                         U32(1) + U32(2) + U32(1) + Str("x@y") + Str("data");
  const Bytes attrsNone = U32(0);
  const Bytes payload = U32(5) + U32(4) + Str("Img") + Str("drwx Img") + attrsDir + Str("Data") +
                        Str("") + attrsLink + Str("A \xff\r\n.HTM") + Str("long") + attrsAll +
                        Str("Odd") + Str("") + attrsNone;
  const std::vector<SftpNameEntry> entries = ReadSftpName(Packet(kSftpName, payload));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "Img");
  EXPECT_TRUE(entries[0].attributes.IsDirectory());
  EXPECT_TRUE(entries[1].attributes.IsLink());
  EXPECT_FALSE(entries[1].attributes.IsDirectory());
  EXPECT_EQ(entries[2].name, "A \xff\r\n.HTM");
  EXPECT_FALSE(entries[2].attributes.IsDirectory());
  // No flags means no permissions, and so neither folder nor link can be told.
  EXPECT_FALSE(entries[3].attributes.permissions);
  EXPECT_FALSE(entries[3].attributes.IsDirectory());
}

TEST(SftpPacketTest, CutOrLyingPayloadsAreRefused) {
  const Bytes entry = Str("a") + Str("") + U32(0);
  // Each payload but the last ends before something it must hold: an entry, a name, an extended
  // pair, a size, a handle, the code or the id.
  const SftpPacket cases[] = {
      Packet(kSftpName, U32(1) + U32(2) + entry),                   // one entry of two
      Packet(kSftpName, U32(1) + U32(0xffffffff) + entry),          // a huge count
      Packet(kSftpName, U32(1) + U32(1) + U32(0xfffffff0) + "a"),   // a huge name
      Packet(kSftpName, U32(1) + U32(1) + Str("a") + Str("") + U32(0x80000000) + U32(0x40000000)),
      Packet(kSftpAttrs, U32(1) + U32(0x1) + "\0\0\0"),             // size cut short
      Packet(kSftpHandle, U32(1) + U32(5) + "abc"),
      Packet(kSftpStatus, U32(1)),
      Packet(kSftpHandle, ""),
      Packet(kSftpStatus, U32(1) + U32(0)),                          // read as a HANDLE below
  };
  // Leaves out the last case, a well-formed STATUS that its own reader would accept.
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i) {
    const SftpPacket& packet = cases[i];
    SCOPED_TRACE(i);
    // The reader matches the packet's type, so the type check passes and the exception comes from
    // the cut.
    EXPECT_THROW(
        {
          if (packet.type == kSftpName) ReadSftpName(packet);
          if (packet.type == kSftpAttrs) ReadSftpAttrs(packet);
          if (packet.type == kSftpHandle) ReadSftpHandle(packet);
          if (packet.type == kSftpStatus) ReadSftpStatus(packet);
        },
        ESftpProtocolError);
  }
  EXPECT_THROW(ReadSftpHandle(cases[std::size(cases) - 1]), ESftpProtocolError);
  EXPECT_THROW(SftpReplyId(Packet(kSftpStatus, "\0\0\0"s)), ESftpProtocolError);
}

TEST(SftpPacketTest, StatusWithAndWithoutItsMessage) {
  const SftpStatus full =
      ReadSftpStatus(Packet(kSftpStatus, U32(3) + U32(11) + Str("File exists") + Str("en")));
  EXPECT_EQ(full.code, 11u);
  EXPECT_EQ(full.message, "File exists");
  // The payload ends after the code, so AtEnd stops the reader before the message.
  const SftpStatus bare = ReadSftpStatus(Packet(kSftpStatus, U32(3) + U32(2)));
  EXPECT_EQ(bare.code, static_cast<std::uint32_t>(kSftpNoSuchFile));
  EXPECT_EQ(bare.message, "");
  // The extension pair after the version is not read.
  EXPECT_EQ(ReadSftpVersion(Packet(kSftpVersionPacket, U32(3) + Str("posix-rename@openssh.com") +
                                                           Str("1"))),
            3u);
}

}  // namespace
