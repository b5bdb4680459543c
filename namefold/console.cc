/*
 * Collects output lines in a small buffer in front of a file descriptor and builds the failure
 * report. WriteLine sends the line and then the line end through Append, which calls Flush
 * whenever the buffer is full. The two report functions flush standard output first, so its
 * pending lines go out before the report. Destroying a ConsoleOutput writes nothing, so the last
 * lines for a pipe or file need a call to Flush.
 */
#include "namefold/console.h"

#include <unistd.h>

#include <cstdio>

#include "common/exception.h"
#include "common/fd_io.h"
#include "common/path.h"
#include "common/system_error.h"

namespace {

constexpr std::size_t kReportLimit = 1023;

void WriteOrThrow(int fd, std::string_view bytes) {
  if (const int error = WriteAll(fd, bytes)) throw EInOutError(SystemErrorFromErrno(error));
}

}  // namespace

ConsoleOutput::ConsoleOutput(int fd, bool flushEachLine)
    : fd_(fd), terminal_(isatty(fd) == 1), flushEachLine_(flushEachLine) {}

void ConsoleOutput::WriteLine(std::string_view line) {
  if (terminal_) {
    Append(VisibleControlBytes(line));
  } else {
    Append(line);
  }
  // Added after the conversion above, so a terminal gets a real CR LF and not "^M^J".
  Append(lineEnd_);
  if (terminal_ || flushEachLine_) Flush();
}

Bytes VisibleControlBytes(std::string_view text, bool keepCrLf) {
  Bytes shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A CR without an LF behind it, even as the last byte, fails this test and becomes "^M".
    if (keepCrLf && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      shown += "\r\n";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      shown += '^';
      // Flipping bit 0x40 turns 0x1B into 0x5B "[" and 0x7F into 0x3F "?".
      shown += static_cast<char>(c ^ 0x40);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void ConsoleOutput::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    // Never 0, as a full buffer is flushed before the next turn, so each turn takes at least one
    // byte.
    std::size_t room = kBufferSize - buffer_.size();
    buffer_.append(bytes.substr(0, room));
    bytes.remove_prefix(std::min(room, bytes.size()));
    if (buffer_.size() == kBufferSize) Flush();
  }
}

void ConsoleOutput::Flush() {
  // Emptying the buffer before the write means that the bytes of a failed write are dropped, not
  // sent again by a later Flush.
  Bytes pending;
  pending.swap(buffer_);
  WriteOrThrow(fd_, pending);
}

ConsoleOutput& StandardOutput() {
  static ConsoleOutput output(STDOUT_FILENO);
  return output;
}

ConsoleOutput& StandardError() {
  static ConsoleOutput output(STDERR_FILENO, true);
  return output;
}

void ReadConsoleLine(int fd) {
  LineEnd end;
  const int error = ReadLine(fd, [](char byte) { return byte != '\x1A'; }, end);
  if (error != 0) throw EInOutError(SystemErrorFromErrno(error));
}

Bytes FailureReportText(std::string_view className, std::string_view module,
                        std::uintptr_t address, const Bytes& message) {
  char hex[9];
  // Keeping the low 32 bits limits the text to 8 digits, which with the closing zero fill hex
  // exactly.
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(address & 0xFFFFFFFFu));
  const bool addDot = !message.empty() && message.back() != '.';
  Bytes text = "Exception " + Bytes(className) + " in module " + Bytes(module) + " at " + hex +
               ".\r\n" + message + (addDot ? "." : "") + "\r\n";
  if (text.size() > kReportLimit) text.resize(kReportLimit);
  return text;
}

void ReportFailure(std::string_view programPath, std::string_view className,
                   std::uintptr_t address, const Bytes& message) {
  try {
    StandardOutput().Flush();
  } catch (const EInOutError&) {
    // Standard output is gone; the report still goes to standard error.
  }
  Bytes report = FailureReportText(className, BaseName(programPath), address, message);
  // Runs after the cut to kReportLimit, so the text on a terminal can be longer than that.
  if (isatty(STDERR_FILENO) == 1) report = VisibleControlBytes(report, true);
  try {
    WriteOrThrow(STDERR_FILENO, report + "\r\n");
  } catch (const EInOutError&) {
    // Nowhere left to report to.
  }
}

void ReportFileProblem(const Bytes& problem) {
  try {
    StandardOutput().Flush();
  } catch (const EInOutError&) {
    // Standard output is gone; the problem still goes to standard error.
  }
  try {
    StandardError().WriteLine("namefold: " + problem);
  } catch (const EInOutError&) {
    // Nowhere left to report to.
  }
}
