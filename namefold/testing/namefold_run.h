// The real namefold program for tests: started on a pseudo-terminal that it takes as
// its controlling terminal (or with no terminal at all), answered as a user would,
// with standard output and error captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"

// Moves this process into a network namespace of its own with loopback up, so that
// port 21 on 127.0.0.1 is free for a scripted server. False when not allowed, with
// the reason in *problem when given.
bool EnterPrivateNetwork(std::string* problem = nullptr);

// How a run is started, where it differs from the usual: a terminal for standard
// input, output on pipes, no display, run as root.
struct NamefoldRunOptions {
  bool terminal = true;           // false: no terminal at all, standard input /dev/null
  bool outputOnTerminal = false;  // standard output and error on the pseudo-terminal too
  std::string display;            // DISPLAY for the program, when not empty
  uid_t user = 0;                 // the user it runs as, when not 0 (root)
};

class NamefoldRun {
 public:
  // Starts the program with folder as its working, home and temporary folder; with
  // folder "", in the test's own; with args (none: the plain run).
  NamefoldRun(const std::string& program, const std::string& folder,
              const NamefoldRunOptions& options = {},
              const std::vector<std::string>& args = {});
  pid_t Pid() const { return pid_; }
  ~NamefoldRun();
  NamefoldRun(const NamefoldRun&) = delete;
  NamefoldRun& operator=(const NamefoldRun&) = delete;

  // Waits until the terminal shows question and, for a masked one, echo is off.
  // False when that does not happen within 10 s.
  bool WaitForQuestion(const std::string& question, bool masked);
  // WaitForQuestion, then types answer and Enter.
  bool Answer(const std::string& question, const Bytes& answer, bool masked);
  void Type(const Bytes& bytes);
  // True iff the program is still running after a short look.
  bool Running();
  // Waits at most timeout for the exit; returns the exit code (128 + the signal when
  // a signal ended it), or -1 on time-out.
  int WaitForExit(std::chrono::milliseconds timeout);
  bool EchoOn() const;
  // The terminal, standard output and error so far, for a failure message.
  std::string Describe() const;

  Bytes out, err, terminal;  // everything written so far

 private:
  bool Pump(int waitMs);
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  bool Exited();

  pid_t pid_ = -1;
  int master_ = -1, out_ = -1, err_ = -1;
  int exitCode_ = -1;
};
