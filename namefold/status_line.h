// The status line of a run on a terminal: what the walk has done so far, on one line of
// standard error that is redrawn in place and cleared at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "common/bytes.h"
#include "namefold/walk_report.h"

// What the status line shows: "namefold: 12/40 folders, 3 renamed, 1 skipped, 0:07" (and
// ", 9 queued" with several connections).
struct StatusCounts {
  std::size_t foldersDone = 0;
  std::size_t foldersKnown = 1;  // the top, and every subfolder listed so far
  std::size_t renames = 0;
  std::size_t skipped = 0;
  bool showQueued = false;
};

// The text of the status line after seconds; no server bytes, only counts.
Bytes StatusText(const StatusCounts& counts, double seconds);

// A report that passes every event on to inner and keeps a status line on a terminal:
// cleared before each event is passed on (so that the event's lines start on a clean
// line), redrawn after it when at least 100 ms passed since the last drawing, and cleared
// for good before the summary and when destroyed. write gets the bytes for the terminal
// ("\r" + text + ESC "[K", or "\r" ESC "[K" to clear); now gives the time.
class StatusLineReport : public WalkReport {
 public:
  using Clock = std::chrono::steady_clock;
  StatusLineReport(WalkReport& inner, bool severalConnections,
                   std::function<void(const Bytes&)> write,
                   std::function<Clock::time_point()> now = Clock::now);
  ~StatusLineReport() override;
  void Tell(const WalkEvent& event) override;
  void Summarize(const RunSummary& summary) override;

  static constexpr std::chrono::milliseconds kRedrawInterval{100};

 private:
  void Count(const WalkEvent& event);
  void Clear();

  WalkReport& inner_;
  std::function<void(const Bytes&)> write_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
  bool drawn_ = false;  // on the terminal now
  bool everDrawn_ = false;
  StatusCounts counts_;
};
