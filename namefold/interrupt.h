// Ctrl-C (SIGINT) and SIGTERM on the command line: once CatchInterrupts() has run, a
// signal only sets one flag, and the walk stops between two commands when it sees it
// (never between RNFR and RNTO), so that the rename log is left whole.
#pragma once

#include <cstddef>

#include "common/bytes.h"
#include "common/exception.h"

// The walk stopped at an interrupt. Message: "interrupted in /Img; 3 renamed so far".
class EInterrupted : public Exception {
 public:
  EInterrupted(const Bytes& folder, std::size_t renames);
  const char* ClassName() const noexcept override { return "EInterrupted"; }
  const Bytes& Folder() const noexcept { return folder_; }

 private:
  Bytes folder_;
};

// From now on SIGINT and SIGTERM set the flag instead of ending the program.
void CatchInterrupts();
// Whether SIGINT or SIGTERM came since CatchInterrupts().
bool InterruptCaught();
// Throws EInterrupted naming folder (the walk's current one) and the renames made so
// far when an interrupt was caught.
void StopIfInterrupted(const Bytes& folder, std::size_t renames);
