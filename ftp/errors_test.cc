/*
 * Pins down which numbers, texts and class names the FTP client's exceptions carry, since callers
 * can read them through LastError, ErrorCode, Message and ClassName. Socket failures go from errno
 * or a resolver code to a number and a text built from it, while a refused reply keeps the
 * server's code and text as given.
 */
#include "ftp/errors.h"

#include <netdb.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

TEST(SocketError, ErrnoMapsToNumberAndText) {
  struct Case { int err; int number; const char* message; };
  // Texts are compared whole, so the CR LF counts. EPIPE shares 10054 with ECONNRESET, and the EIO
  // row holds where EIO is 5.
  const Case cases[] = {
      {ECONNREFUSED, 10061, "Socket Error # 10061\r\nConnection refused."},
      {ECONNRESET, 10054, "Socket Error # 10054\r\nConnection reset by peer."},
      {EPIPE, 10054, "Socket Error # 10054\r\nConnection reset by peer."},
      {ENETUNREACH, 10051, "Socket Error # 10051\r\nNetwork is unreachable."},
      {EHOSTUNREACH, 10065, "Socket Error # 10065\r\nNo route to host."},
      {ETIMEDOUT, 10060, "Socket Error # 10060\r\nConnection timed out."},
      {EADDRINUSE, 10048, "Socket Error # 10048\r\nAddress already in use."},
      {ENOTEMPTY, 10066, "Socket Error # 10066\r\nDirectory not empty"},
      {EIO, EIO, "Socket Error # 5\r\n"},  // no socket counterpart: number kept, no text
  };
  for (const Case& c : cases) {
    try {
      RaiseSocketError(c.err);
      // FAIL also returns from the test, so later cases are not run.
      FAIL() << "no failure for errno " << c.err;
    } catch (const EIdSocketError& e) {
      EXPECT_EQ(e.LastError(), c.number);
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_STREQ(e.ClassName(), "EIdSocketError");
    }
  }
}

TEST(SocketError, ResolverFailuresAreHostNotFound) {
  EXPECT_EQ(SocketErrorFromResolver(EAI_NONAME, 0), 11001);
  EXPECT_EQ(SocketErrorFromResolver(EAI_AGAIN, 0), 11001);
  EXPECT_EQ(SocketErrorFromResolver(EAI_FAIL, 0), 11001);
  // With EAI_SYSTEM the cause is in errno, passed as the second argument.
  EXPECT_EQ(SocketErrorFromResolver(EAI_SYSTEM, EMFILE), 10024);
  EXPECT_EQ(EIdSocketError(11001).Message(), "Socket Error # 11001\r\nHost not found.");
}

TEST(ReplyRFCError, CarriesCodeAndIsAnIdException) {
  EIdReplyRFCError e(550, "No such file.\r\n");
  EXPECT_EQ(e.ErrorCode(), 550);
  EXPECT_EQ(e.Message(), "No such file.\r\n");
  EXPECT_STREQ(e.ClassName(), "EIdReplyRFCError");
  // Going through Exception makes dynamic_cast look up the real type at run time.
  EXPECT_NE(dynamic_cast<const EIdException*>(static_cast<const Exception*>(&e)), nullptr);
}

}  // namespace
