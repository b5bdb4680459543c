// The real namefold program for fault tests: started on a pseudo-terminal that it
// takes as its controlling terminal, answered as a user would, with standard output
// and error captured and a working folder of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "common/bytes.h"

// Moves this process into a network namespace of its own with loopback up, so that
// port 21 on 127.0.0.1 is free for a scripted server. False when not allowed.
bool EnterPrivateNetwork();

// How a run is started, where it differs from the usual: output on pipes, no display.
struct NamefoldRunOptions {
  bool outputOnTerminal = false;  // standard output and error on the pseudo-terminal too
  std::string display;            // DISPLAY for the program, when not empty
  uid_t user = 0;                 // the user it runs as, when not 0 (root)
};

class NamefoldRun {
 public:
  // Starts the program with folder as its working, home and temporary folder.
  NamefoldRun(const std::string& program, const std::string& folder,
              const NamefoldRunOptions& options = {});
  pid_t Pid() const { return pid_; }
  ~NamefoldRun();
  NamefoldRun(const NamefoldRun&) = delete;
  NamefoldRun& operator=(const NamefoldRun&) = delete;

  // Waits until the terminal shows question and, for a masked one, echo is off,
  // then types answer and Enter. False when that does not happen within 10 s.
  bool Answer(const std::string& question, const Bytes& answer, bool masked);
  void Type(const Bytes& bytes);
  // True iff the program is still running after a short look.
  bool Running();
  // Waits at most timeout for the exit; returns the exit code, or -1 on time-out.
  int WaitForExit(std::chrono::milliseconds timeout);
  bool EchoOn() const;

  Bytes out, err, terminal;  // everything written so far

 private:
  bool Pump(int waitMs);
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  bool Exited();

  pid_t pid_ = -1;
  int master_ = -1, out_ = -1, err_ = -1;
  int exitCode_ = -1;
};
