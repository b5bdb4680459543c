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
  // Writes line, as bytes, followed by CR LF.
  virtual void WriteLine(std::string_view line) = 0;
};

// Lines on a file descriptor: each line reaches a terminal at its line end; anything
// else gets the output in 128-byte pieces, whenever the buffer fills, and the rest
// on Flush(). A failed write throws EInOutError.
class ConsoleOutput : public LineWriter {
 public:
  explicit ConsoleOutput(int fd);
  void WriteLine(std::string_view line) override;
  // Writes whatever is buffered.
  void Flush();

  static constexpr std::size_t kBufferSize = 128;

 private:
  void Append(std::string_view bytes);

  int fd_;
  bool terminal_;
  Bytes buffer_;
};

// Standard output as namefold writes it.
ConsoleOutput& StandardOutput();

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
// more CR LF to standard error. module: the program file name as started.
void ReportFailure(std::string_view programPath, std::string_view className,
                   std::uintptr_t address, const Bytes& message);
