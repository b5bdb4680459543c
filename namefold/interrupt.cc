/*
 * Turns SIGINT and SIGTERM into a flag that the walk polls through StopIfInterrupted, which throws
 * EInterrupted. The flag is never cleared, so each later check throws as well.
 */
#include "namefold/interrupt.h"

#include <csignal>
#include <string>

namespace {

// A volatile sig_atomic_t is a type that a signal handler may portably write.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void NoteInterrupt(int) { interrupted = 1; }

}  // namespace

EInterrupted::EInterrupted(const Bytes& folder, std::size_t renames)
    : Exception("interrupted in " + folder + "; " + std::to_string(renames) + " renamed so far"),
      folder_(folder) {}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a write of the log or a read is taken up again
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool InterruptCaught() { return interrupted != 0; }

void StopIfInterrupted(const Bytes& folder, std::size_t renames) {
  if (InterruptCaught()) throw EInterrupted(folder, renames);
}
