/*
 * Reads FTP replies off a stream and turns them into a code and text lines. ReadReplyLines draws
 * lines from ReadLine until one passes ReplyEndsWith; ParseReply then takes the code from the
 * first line and strips it from the lines that repeat it. Bytes received past a line wait in
 * buffer_, so one reader must serve its stream from reply to reply.
 */
#include "ftp/reply.h"

#include <algorithm>

#include "common/bytes.h"
#include "ftp/errors.h"

namespace {

// The cast matters where char is signed: without it bytes from 0x80 up would be negative and count
// as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), IsAsciiDigit);
}

Bytes TrimLeft(const Bytes& bytes) {
  auto first = std::find_if_not(bytes.begin(), bytes.end(), IsBlank);
  return Bytes(first, bytes.end());
}

Bytes From(const Bytes& line, std::size_t position) {
  return line.size() > position ? line.substr(position) : Bytes();
}

// The code text: the first four bytes trimmed, less a fourth byte "-".
Bytes CodeText(const Bytes& firstLine) {
  // "220 " becomes "220" here, while "2200" keeps its four bytes and fails in ValidCode.
  Bytes code = TrimBlanks(firstLine.substr(0, 4));
  if (code.size() == 4 && code[3] == '-') code.pop_back();
  return code;
}

int ValidCode(const Bytes& codeText) {
  // The length is tested before stoi, so no run of digits can overflow it. "099" gets as far as
  // the range check and fails there.
  if (AllDigits(codeText) && codeText.size() <= 3) {
    int code = std::stoi(codeText);
    if (code >= 100 && code <= 999) return code;
  }
  throw EIdException("Reply Code is not valid: " + codeText);
}

}  // namespace

Bytes TrimBlanks(const Bytes& bytes) {
  auto first = std::find_if_not(bytes.begin(), bytes.end(), IsBlank);
  auto last = std::find_if_not(bytes.rbegin(), bytes.rend(), IsBlank).base();
  // In a string of blanks alone first is the end and last the beginning, hence the test.
  return first < last ? Bytes(first, last) : Bytes();
}

bool ReplyEndsWith(const Bytes& line) {
  if (line.size() <= 3) return AllDigits(line);
  return AllDigits(std::string_view(line).substr(0, 3)) && line[3] == ' ';
}

Bytes ReplyReader::ReadLine(int timeoutMs) {
  for (;;) {
    std::size_t end = buffer_.find('\n');
    if (end != Bytes::npos) {
      Bytes line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kMaxReplyLineLength) {
        throw EIdReadLnMaxLineLengthExceeded("Max line length exceeded.");
      }
      return line;
    }
    // Room for a full line and its CR: anything longer fails without waiting on.
    if (buffer_.size() > kMaxReplyLineLength + 1) {
      // 16385 bytes without an LF may still be a full line and its CR; one byte more cannot be.
      throw EIdReadLnMaxLineLengthExceeded("Max line length exceeded.");
    }
    char chunk[4096];
    std::size_t n = stream_.Receive(chunk, sizeof chunk, timeoutMs);
    if (n == 0) throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    buffer_.append(chunk, n);
  }
}

std::vector<Bytes> ReplyReader::ReadReplyLines(int timeoutMs) {
  // Every line read counts, the blank ones before the first too, with its line end.
  std::size_t length = 0;
  auto next = [&] {
    Bytes line = ReadLine(timeoutMs);
    // The total also stops an endless run of blank lines, which the limit on a single line would
    // let through.
    length += line.size() + 2;
    if (length > kMaxReplyLength) throw EIdMaxReplyLengthExceeded("Max reply length exceeded.");
    return line;
  };
  Bytes first;
  while (first.empty()) first = TrimBlanks(next());
  std::vector<Bytes> lines{first};
  while (!ReplyEndsWith(lines.back())) lines.push_back(next());
  return lines;
}

TIdReply ParseReply(const std::vector<Bytes>& lines) {
  TIdReply reply;
  if (lines.empty()) throw EIdException("Reply Code is not valid: ");
  Bytes codeText = CodeText(lines.front());
  reply.code = ValidCode(codeText);
  reply.text.push_back(From(lines.front(), 4));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const Bytes& line = lines[i];
    // compare stops at the line's end, so a line shorter than the code is simply unequal to it.
    bool numbered = line.compare(0, 3, codeText) == 0 && line.size() >= 3;
    reply.text.push_back(numbered ? From(line, 4) : TrimLeft(line));
  }
  return reply;
}

Bytes ReplyMessage(const TIdReply& reply) {
  Bytes message;
  for (const Bytes& line : reply.text) message += line + "\r\n";
  return message;
}
