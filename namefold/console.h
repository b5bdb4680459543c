// namefold's console: its lines on standard output, the final wait on standard
// input, and the failure report on standard error.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bytes.h"

// Where the walk's lines go.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  // Writes line, as bytes, followed by CR LF (or the line end set on the writer).
  virtual void WriteLine(std::string_view line) = 0;
};

// Lines on a file descriptor: each line reaches a terminal (or, with flushEachLine,
// anything) at its line end; anything else gets the output in 128-byte pieces,
// whenever the buffer fills, and the rest on Flush(). On a terminal the control bytes
// of a line are shown visibly (see VisibleControlBytes); elsewhere the bytes go out as
// they are. A failed write throws EInOutError.
class ConsoleOutput : public LineWriter {
 public:
  explicit ConsoleOutput(int fd, bool flushEachLine = false);
  void WriteLine(std::string_view line) override;
  // The end of each line from now on: CR LF (the plain run) or LF (the command line).
  void SetLineEnd(std::string_view lineEnd) { lineEnd_ = lineEnd; }
  // Writes whatever is buffered.
  void Flush();

  static constexpr std::size_t kBufferSize = 128;

 private:
  void Append(std::string_view bytes);

  int fd_;
  bool terminal_;
  bool flushEachLine_;
  Bytes lineEnd_ = "\r\n";
  Bytes buffer_;
};

// Standard output as namefold writes it.
ConsoleOutput& StandardOutput();
// Standard error for namefold's notes: each line is written at once.
ConsoleOutput& StandardError();

// text with each control byte (0x00-0x1F and 0x7F) shown as "^" and a printable
// character ("^[" for ESC, "^M" for CR, "^?" for DEL), so that bytes from a server
// cannot act on a terminal. keepCrLf: CR LF pairs, the line ends namefold writes
// itself, stay as they are.
Bytes VisibleControlBytes(std::string_view text, bool keepCrLf = false);

// Reads one line from fd and drops it: bytes up to and including the next LF, or up
// to the end of the input, where a byte 0x1A also counts as the end. A failed read
// throws EInOutError.
void ReadConsoleLine(int fd);

// The failure report, without the extra CR LF that follows it on standard error:
// "Exception <class> in module <module> at <address as 8 upper-case hex digits>.\r\n
// <message><"." unless the message is empty or ends in one>\r\n", cut to 1023 bytes.
Bytes FailureReportText(std::string_view className, std::string_view module,
                        std::uintptr_t address, const Bytes& message);

// Flushes standard output (ignoring a failure there) and writes the report and one
// more CR LF to standard error, its control bytes shown visibly when standard error
// is a terminal. module: the program file name as started.
void ReportFailure(std::string_view programPath, std::string_view className,
                   std::uintptr_t address, const Bytes& message);

// Flushes standard output (ignoring a failure there) and writes "namefold: " + problem
// as a line on standard error: how a file the user named that cannot be used is
// reported (ENamedFileError), instead of the failure report.
void ReportFileProblem(const Bytes& problem);
