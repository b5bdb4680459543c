/*
 * Checks the status line's text and the exact bytes sent to the terminal. The report wraps a real
 * CommandLineReport whose output is recorded, so the tests see both what reaches inner and what is
 * drawn around it.
 */
#include "namefold/status_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "namefold/testing/recorded_lines.h"

namespace {

using ::testing::ElementsAre;
using Clock = StatusLineReport::Clock;

// The folder and name are fixed, so each event passed on prints as /A.GIF; subfolders matters only
// to kListed.
WalkEvent Of(WalkEvent::Kind kind, std::size_t subfolders = 0) {
  WalkEvent event;
  event.kind = kind;
  event.folder = "/";
  event.name = "A.GIF";
  event.subfolders = subfolders;
  event.why = Why::kNameTaken;
  event.detail = "a.gif";
  return event;
}

TEST(StatusText, FoldersDoneAndKnownRenamesSkipsTimeAndQueue) {
  // In order: folders done, folders known, renames, skipped, showQueued.
  StatusCounts counts{3, 10, 7, 2, false};
  EXPECT_EQ(StatusText(counts, 0.4), "namefold: 3/10 folders, 7 renamed, 2 skipped, 0:00");
  EXPECT_EQ(StatusText(counts, 125.9), "namefold: 3/10 folders, 7 renamed, 2 skipped, 2:05");
  counts.showQueued = true;
  // The queue is known less done: 10 - 3 = 7.
  EXPECT_EQ(StatusText(counts, 61), "namefold: 3/10 folders, 7 renamed, 2 skipped, 1:01, 7 queued");
}

// The clock is the test's: no timing of the real one.
TEST(StatusLineReport, ClearedBeforeEachEventRedrawnAtMostEvery100MsAndClearedAtTheEnd) {
  RecordedLines console, notes;
  CommandLineReport inner(console, notes, Verbosity::kNormal);
  std::vector<std::string> terminal;
  // Stands still until the test moves it, so elapsed times are exact.
  Clock::time_point now{};
  {
    StatusLineReport status(inner, false, [&](const Bytes& bytes) { terminal.push_back(bytes); },
                            [&] { return now; });
    status.Tell(Of(WalkEvent::Kind::kListed, 2));   // drawn: the first
    now += std::chrono::milliseconds(50);
    status.Tell(Of(WalkEvent::Kind::kRename));      // cleared for the line; too soon to draw
    now += std::chrono::milliseconds(60);
    status.Tell(Of(WalkEvent::Kind::kSkip));        // 110 ms after the last drawing: drawn
    now += std::chrono::milliseconds(1000);
    RunSummary summary;
    status.Summarize(summary);                      // cleared for good before the summary
  }
  // The rename at 50 ms only clears; the skip at 110 ms finds nothing to clear and draws both
  // counts, still at 0:00 since part seconds are dropped. Summarize clears, and the destructor
  // then writes nothing more.
  EXPECT_THAT(terminal, ElementsAre("\rnamefold: 1/3 folders, 0 renamed, 0 skipped, 0:00\x1b[K",
                                    "\r\x1b[K",
                                    "\rnamefold: 1/3 folders, 1 renamed, 1 skipped, 0:00\x1b[K",
                                    "\r\x1b[K"));
  // The kListed event leaves no line here, as it is not passed on.
  EXPECT_THAT(console.lines, ElementsAre("Changing file name:/A.GIF",
                                         "Skipping file name:/A.GIF (a.gif exists)"));
  EXPECT_EQ(notes.lines.size(), 1u);  // the summary
}

TEST(StatusLineReport, AFailureMidRunLeavesNoStatusLineBehind) {
  RecordedLines console, notes;
  CommandLineReport inner(console, notes, Verbosity::kNormal);
  std::string terminal;
  {
    StatusLineReport status(inner, true, [&](const Bytes& bytes) { terminal += bytes; });
    status.Tell(Of(WalkEvent::Kind::kListed, 4));
  }  // destroyed as a failure unwinds
  // One folder done and four found make 1/5 with 4 queued; the clearing bytes at the end come from
  // the destructor.
  EXPECT_EQ(terminal, "\rnamefold: 1/5 folders, 0 renamed, 0 skipped, 0:00, 4 queued\x1b[K\r\x1b[K");
}

}  // namespace
