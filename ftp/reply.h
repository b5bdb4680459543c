// FTP replies on the control connection: reading their lines and turning the lines
// into a code and text lines.
#pragma once

#include <vector>

#include "common/bytes.h"
#include "ftp/network.h"

struct TIdReply {
  int code = 0;
  std::vector<Bytes> text;  // the text lines, without line ends
};

// The longest reply line accepted, without its line end.
inline constexpr std::size_t kMaxReplyLineLength = 16384;
// The most bytes a whole reply may take, line ends included.
inline constexpr std::size_t kMaxReplyLength = 1 << 20;

// Reads the lines of a reply from a stream. A line ends at LF; a CR just before the
// LF is dropped. Bytes after a reply stay buffered for the next one.
class ReplyReader {
 public:
  explicit ReplyReader(Stream& stream) : stream_(stream) {}

  // The lines of the next reply: blank lines before its first line are skipped and
  // the first line is trimmed of surrounding blanks (bytes up to 0x20); the reply
  // ends with the first line that ReplyEndsWith accepts. Each wait for bytes lasts
  // at most timeoutMs. Throws EIdReadTimeout, EIdConnClosedGracefully,
  // EIdReadLnMaxLineLengthExceeded, EIdMaxReplyLengthExceeded (more than
  // kMaxReplyLength bytes) or the stream's socket failure.
  std::vector<Bytes> ReadReplyLines(int timeoutMs);
  // True when bytes after the last reply have come in already.
  bool HasPending() const { return !buffer_.empty(); }

 private:
  Bytes ReadLine(int timeoutMs);

  Stream& stream_;
  Bytes buffer_;
};

// True iff line ends a reply: its first three bytes are digits and its fourth is a
// blank, or it has one to three bytes, all digits.
bool ReplyEndsWith(const Bytes& line);

// The code and text lines of a reply's lines. Throws EIdException "Reply Code is not
// valid: <code text>" when the code is not a number from 100 to 999.
TIdReply ParseReply(const std::vector<Bytes>& lines);

// The reply's text lines, each followed by CR LF: the message of a refused reply.
Bytes ReplyMessage(const TIdReply& reply);

// bytes without leading and trailing blanks (bytes up to 0x20).
Bytes TrimBlanks(const Bytes& bytes);
