// The failure classes of the FTP client and the mapping of system errors onto the
// socket error numbers and texts it reports.
#pragma once

#include "common/exception.h"

DECLARE_EXCEPTION_CLASS(EIdException, Exception);
DECLARE_EXCEPTION_CLASS(EIdConnectTimeout, EIdException);      // "Connect timed out."
DECLARE_EXCEPTION_CLASS(EIdConnectException, EIdException);
DECLARE_EXCEPTION_CLASS(EIdReadTimeout, EIdException);         // "Read Timeout"
DECLARE_EXCEPTION_CLASS(EIdAcceptTimeout, EIdException);       // "Accept timed out."
DECLARE_EXCEPTION_CLASS(EIdConnClosedGracefully, EIdException);  // "Connection Closed Gracefully."
DECLARE_EXCEPTION_CLASS(EIdReadLnMaxLineLengthExceeded, EIdException);  // "Max line length exceeded."
DECLARE_EXCEPTION_CLASS(EIdMaxReplyLengthExceeded, EIdException);  // "Max reply length exceeded."
DECLARE_EXCEPTION_CLASS(EIdWriteTimeout, EIdException);        // "Write Timeout"
// TLS refused by the server, or failed: "TLS handshake failed: certificate expired", ...
DECLARE_EXCEPTION_CLASS(EIdTLSError, EIdException);

// A socket failure: message "Socket Error # <number>\r\n<text>".
class EIdSocketError : public EIdException {
 public:
  explicit EIdSocketError(int number);
  const char* ClassName() const noexcept override { return "EIdSocketError"; }
  int LastError() const noexcept { return number_; }

 private:
  int number_;
};

// A reply whose code was not among the accepted ones. Its message is the reply's
// text lines, each followed by CR LF; command is the refused command's first word
// ("RNFR"), empty where it is not known.
class EIdReplyRFCError : public EIdException {
 public:
  EIdReplyRFCError(int code, Bytes message, Bytes command = {});
  const char* ClassName() const noexcept override { return "EIdReplyRFCError"; }
  int ErrorCode() const noexcept { return code_; }
  const Bytes& Command() const noexcept { return command_; }

 private:
  int code_;
  Bytes command_;
};

// The socket error number for errno err (ECONNREFUSED -> 10061, ...). An errno with
// no socket counterpart is passed through unchanged.
int SocketErrorFromErrno(int err);

// The number for a failed name lookup: 11001 (host not found), or the errno mapping
// for a lookup that failed with a system error.
int SocketErrorFromResolver(int gaiError, int err);

// The text for a socket error number; empty for a number without one.
const char* SocketErrorText(int number);

// Throws EIdSocketError for errno err.
[[noreturn]] void RaiseSocketError(int err);

inline constexpr int kHostNotFound = 11001;
