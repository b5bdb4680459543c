// An interrupt during the walk, in a child process of its own (the flag stays set for
// good): one by one, pipelined and over the shared walk of --connections, the walk
// finishes the rename under way and stops before the next command, naming where.
#include <csignal>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ftp/testing/listing_lines.h"
#include "namefold/interrupt.h"
#include "namefold/parallel_walk.h"
#include "namefold/testing/in_child.h"
#include "namefold/testing/scripted_walk.h"
#include "namefold/walk.h"

namespace {

using ftptest::DirLine;
using ftptest::FileLine;

TEST(Interrupt, TheWalkFinishesTheRenameUnderWayAndStopsBeforeTheNextCommand) {
  const Bytes listing = FileLine("A.GIF") + FileLine("B.GIF") + DirLine("Img");
  struct Case {
    const char* what;
    std::function<void(ScriptedWalk&)> serveRenames;  // the signal comes while one is under way
    std::function<WalkTally(ScriptedWalk&, LineWriter&)> walk;
    std::string outcome;
    Bytes lastCommand;  // the last the server got
  };
  auto raise = [] { std::raise(SIGINT); };
  const Case cases[] = {
      {"one by one",
       [&](ScriptedWalk& run) {
         run.server.Expect("RNFR A.GIF", "350 ok").Expect("RNTO a.gif");
         run.server.Do(raise).Send("250 ok\r\n");
       },
       [](ScriptedWalk& run, LineWriter& notes) {
         return WalkDirectory(run.client, run.console, "/", notes, WalkOptions{});
       },
       "EInterrupted: interrupted in /; 1 renamed so far", "RNTO a.gif"},
      {"pipelined",
       [&](ScriptedWalk& run) {
         run.server.ExpectTogether({{"RNFR A.GIF", ""}, {"RNTO a.gif", ""},
                                    {"RNFR B.GIF", ""}, {"RNTO b.gif", ""}});
         run.server.Do(raise).Send("350 ok\r\n250 ok\r\n350 ok\r\n250 ok\r\n");
       },
       [](ScriptedWalk& run, LineWriter& notes) {
         WalkOptions options;
         options.pipeline = true;
         return WalkDirectory(run.client, run.console, "/", notes, options);
       },
       "EInterrupted: interrupted in /; 2 renamed so far", "RNTO b.gif"},
      {"the shared walk of --connections",
       [&](ScriptedWalk& run) {
         run.server.Expect("RNFR A.GIF", "350 ok").Expect("RNTO a.gif");
         run.server.Do(raise).Send("250 ok\r\n");
       },
       [](ScriptedWalk& run, LineWriter& notes) {
         return WalkInParallel(run.client, {}, run.console, "/", notes, WalkOptions{});
       },
       "EInterrupted: interrupted in /; 1 renamed so far", "RNTO a.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string result = InChild([&]() -> std::string {
      CatchInterrupts();
      ScriptedWalk run;
      run.ServeDirectory("/", listing);
      c.serveRenames(run);
      RecordedLines notes;
      const std::string failure = run.Play([&] { c.walk(run, notes); });
      std::string problems;
      for (const std::string& problem : run.server.Problems()) problems += "\n" + problem;
      return failure + problems + "\nlast: " + run.server.Commands().back();
    });
    EXPECT_EQ(result, c.outcome + "\nlast: " + c.lastCommand);
  }
}

}  // namespace
