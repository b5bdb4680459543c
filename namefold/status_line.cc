/*
 * Keeps running counts from the walk's events and draws them as one terminal line. Tell counts the
 * event, clears the line, hands the event to inner, then redraws if the interval allows. A kListed
 * event only moves the counts: inner does not get it, and the line is overwritten in place.
 */
#include "namefold/status_line.h"

#include <cstdio>
#include <utility>

Bytes StatusText(const StatusCounts& counts, double seconds) {
  // Fractions are cut off, so 125.9 gives 125 and prints 2:05; a negative time counts as zero.
  const unsigned long whole = seconds < 0 ? 0 : static_cast<unsigned long>(seconds);
  char text[160];
  std::snprintf(text, sizeof text, "namefold: %zu/%zu folders, %zu renamed, %zu skipped, %lu:%02lu",
                counts.foldersDone, counts.foldersKnown, counts.renames, counts.skipped,
                whole / 60, whole % 60);
  Bytes line = text;
  if (counts.showQueued) {
    line += ", " + std::to_string(counts.foldersKnown - counts.foldersDone) + " queued";
  }
  return line;
}

// start_ is taken through now_, so now_ must stay declared before it in the class.
StatusLineReport::StatusLineReport(WalkReport& inner, bool severalConnections,
                                   std::function<void(const Bytes&)> write,
                                   std::function<Clock::time_point()> now)
    : inner_(inner), write_(std::move(write)), now_(std::move(now)), start_(now_()) {
  counts_.showQueued = severalConnections;
}

StatusLineReport::~StatusLineReport() {
  try {
    Clear();
  } catch (...) {
    // The terminal is gone; nothing is left to clear.
  }
}

void StatusLineReport::Count(const WalkEvent& event) {
  using Kind = WalkEvent::Kind;
  switch (event.kind) {
    case Kind::kListed:
      ++counts_.foldersDone;
      counts_.foldersKnown += event.subfolders;
      break;
    case Kind::kRename:
    case Kind::kRestore:
      ++counts_.renames;
      break;
    case Kind::kSkip:
    case Kind::kUndoSkip:
      ++counts_.skipped;
      break;
    default:
      break;
  }
}

void StatusLineReport::Tell(const WalkEvent& event) {
  Count(event);
  if (event.kind != WalkEvent::Kind::kListed) {
    Clear();
    inner_.Tell(event);
  }
  const Clock::time_point now = now_();
  // everDrawn_ outlives Clear, so the interval still runs from the last drawing after an event has
  // wiped the line.
  if (everDrawn_ && now - lastDrawn_ < kRedrawInterval) return;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  write_("\r" + StatusText(counts_, seconds) + "\x1b[K");
  lastDrawn_ = now;
  drawn_ = everDrawn_ = true;
}

void StatusLineReport::Summarize(const RunSummary& summary) {
  Clear();
  inner_.Summarize(summary);
}

void StatusLineReport::Clear() {
  if (!drawn_) return;
  // Reset before the write, so that a write that throws is not tried again by the destructor.
  drawn_ = false;
  write_("\r\x1b[K");
}
