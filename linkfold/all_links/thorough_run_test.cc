// The thorough run's save under faults: it must be as safe as the window's.
#include "linkfold/all_links/thorough_run.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/exception.h"
#include "linkfold/page_replace.h"
#include "linkfold/testing/test_folder.h"

namespace {

namespace fs = std::filesystem;

// The capitals in the link's path make the sheet one that the run has to rewrite.
const Bytes kSheet = "p { background: url(Img/A.GIF) }\n";

struct Outcome {
  Bytes failure;  // "<class>: <message>", or "" when it ends without one
  std::optional<Bytes> stop;  // the file where it stopped
  std::vector<Bytes> lines;
};

// Runs over folder with a real PageReplacer and turns an Exception into text, so that a test can
// compare the failure and the lines reported before it. onMovedAside lets a test act in the middle
// of a save.
Outcome RunThorough(const std::string& folder,
                    const std::function<void(const Bytes&)>& onMovedAside = {}) {
  Outcome outcome;
  ThoroughRun run;
  run.report = [&](const Bytes& line) { outcome.lines.push_back(line); };
  PageReplacer writer("file");
  writer.onMovedAside = onMovedAside;
  try {
    outcome.stop = run.Run(folder, writer);
  } catch (const Exception& e) {
    outcome.failure = Bytes(e.ClassName()) + ": " + e.Message();
  }
  return outcome;
}

// Each case plants something under the sheet's name while the save is under way, when the sheet is
// already at its ".bak" name.
TEST(ThoroughRun, FileThatAppearsWhereTheSheetWasIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file, const std::string& outside)> plant;
  };
  const Case cases[] = {
      {"link to a file", [](const std::string& file, const std::string& outside) {
         fs::create_symlink(outside, file);
       }},
      {"dangling link", [](const std::string& file, const std::string& outside) {
         // With its target gone, the link would let a plain O_CREAT make the outside file anew.
         fs::remove(outside);
         fs::create_symlink(outside, file);
       }},
      {"a new file", [](const std::string& file, const std::string&) {
         std::ofstream(file) << "planted";
       }},
  };
  for (const Case& c : cases) {
    TestFolder site, elsewhere;
    const std::string outside = elsewhere.Write("passwd", "root:x:0:0");
    const std::string sheet = site.Write("s.css", kSheet);

    const Outcome outcome = RunThorough(site.Path(), [&](const Bytes& moved) {
      // The name is free at this moment; create_symlink would throw if the sheet were still there.
      if (moved == sheet) c.plant(sheet, outside);
    });

    // "File exists" is the text of EEXIST: the new file must be created exclusively, which refuses
    // even a dangling link.
    EXPECT_EQ(outcome.failure, "EFCreateError: Cannot create file \"" + sheet + "\". File exists")
        << c.name;
    EXPECT_EQ(outcome.lines, std::vector<Bytes>{"Find: Img/A.GIF"}) << c.name;
    EXPECT_EQ(ReadBytes(sheet + ".bak"), kSheet) << c.name;
    // For the dangling link this expects the outside file to be still missing, so a write through
    // the link shows up here too.
    EXPECT_EQ(ReadBytes(outside), fs::exists(outside) ? "root:x:0:0" : "<missing>") << c.name;
  }
}

TEST(ThoroughRun, FileSizeLimitWhileSavingPutsTheFileBackWhole) {
  TestFolder site;
  const Bytes big = "<a href=\"Index.HTM\">\n" + Bytes(64 * 1024, 'x');
  const std::string page = site.Write("a.htm", big);
  const std::string later = site.Write("b.htm", "<a href=\"Index.HTM\">");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t pid = fork();
  // The limit is set in a child because a lowered hard limit cannot be raised again without
  // privilege, and the test process goes on to write files.
  if (pid == 0) {
    close(pipeFds[0]);
    // Left at its default, SIGXFSZ would kill the child; ignored, the write fails with an error
    // that the writer can handle.
    signal(SIGXFSZ, SIG_IGN);  // as the program does at its start
    // The page is 21 + 65536 bytes, so its rewrite passes 4096 bytes and fails part way.
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Bytes failure = RunThorough(site.Path()).failure;
    const ssize_t ignored = write(pipeFds[1], failure.data(), failure.size());
    (void)ignored;
    // Leaves without the exit handlers and stdio buffers inherited from the test process.
    _exit(0);
  }
  // While the parent held this end open, the read loop below would never see the end of the pipe.
  close(pipeFds[1]);
  std::string failure;
  char chunk[4096];
  for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) failure.append(chunk, n);
  close(pipeFds[0]);
  waitpid(pid, nullptr, 0);

  EXPECT_EQ(failure, "EWriteError: Stream write error; \"" + page + "\" was moved back from \"" +
                         page + ".bak\" unchanged");
  EXPECT_EQ(ReadBytes(page), big);
  EXPECT_FALSE(fs::exists(page + ".bak"));
  EXPECT_EQ(ReadBytes(later), "<a href=\"Index.HTM\">") << "the run stopped there";

  // Without the limit the next run takes it up again.
  EXPECT_EQ(RunThorough(site.Path()).failure, "");
  // The failed run gave the ".bak" name back, so this run can move the page aside again.
  EXPECT_EQ(ReadBytes(page + ".bak"), big);
  EXPECT_EQ(ReadBytes(page), "<a href=\"index.htm\">\n" + Bytes(64 * 1024, 'x'));
}

TEST(ThoroughRun, FifoNamedLikeAPageIsPassedAndAHugePageStopsTheRunUnread) {
  // Read without a limit, 4 GB of holes would take 4 GB for nothing; a FIFO without
  // a writer would hang the run.
  TestFolder site;
  ASSERT_EQ(mkfifo((site / "a.htm").c_str(), 0600), 0);
  const std::string huge = site.Write("b.htm", "<A HREF=x>");
  // The ull suffix matters: 4 << 30 does not fit in a 32-bit int.
  fs::resize_file(huge, 4ull << 30);

  const Outcome outcome = RunThorough(site.Path());

  EXPECT_EQ(outcome.failure, "EOutOfResources: Text exceeds memo capacity");
  EXPECT_TRUE(outcome.lines.empty());
  EXPECT_FALSE(fs::exists(huge + ".bak"));
  EXPECT_FALSE(fs::exists(site / "a.htm.bak"));
}

}  // namespace
