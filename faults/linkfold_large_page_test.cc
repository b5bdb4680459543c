// linkfold's batch run over one page of about 300 MB: it is lowered and saved whole,
// its old bytes stay in the ".bak" file, and the run's memory stays within a small
// multiple of the page.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "linkfold/testing/fake_shell.h"
#include "linkfold/testing/test_folder.h"
#include "linkfold/window/form1.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPageBytes = 300u << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryPerPageByte = 8;  // shadow memory and the freed-memory quarantine
#else
constexpr long kMemoryPerPageByte = 6;
#endif
const Bytes kLine = "<p>a line of the page, with a lower-case <a href=\"x.htm\">link</a></p>\n";

// A page of about kPageBytes: a capitalised link, plain lines with LF line ends,
// and the link again at the end.
Bytes LargePage() {
  Bytes page = "<A HREF=\"Index.HTM\">home</A>\n";
  page.reserve(kPageBytes + 64);
  while (page.size() < kPageBytes) page += kLine;
  page += "<A HREF=\"Index.HTM\">home</A>";
  return page;
}

// The page as saved: every LF made CR LF, the link lowered.
Bytes SavedPage(const Bytes& page) {
  Bytes saved;
  saved.reserve(page.size() + page.size() / 32);
  for (char c : page) {
    if (c == '\n') saved += '\r';
    saved += c;
  }
  const Bytes tag = "<A HREF=\"Index.HTM\">";
  for (std::size_t at = saved.find(tag); at != Bytes::npos; at = saved.find(tag, at)) {
    saved.replace(at, tag.size(), "<a href=\"index.htm\">");
  }
  return saved;
}

// Runs the batch over folder in a child process; its peak memory in bytes, or 0
// when the run failed.
long PeakMemoryOfRun(const std::string& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    FakeShell shell;
    shell.folder = folder;
    Form1 form(shell, CodePage::SingleByte());
    try {
      form.ClickButton1();
    } catch (const Exception&) {
      _exit(1);
    }
    _exit(form.Page.Empty() ? 0 : 2);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return usage.ru_maxrss * 1024L;
}

TEST(LinkfoldLargePage, IsLoweredWholeWithItsBackupAndBoundedMemory) {
  TestFolder site;
  const std::string path = site.Write("big.htm", LargePage());

  const long peak = PeakMemoryOfRun(site.Path());  // forked without a page in memory
  const Bytes page = LargePage();

  ASSERT_GT(peak, 0) << "the run failed";
  std::printf("peak memory of the run: %ld MB\n", peak >> 20);
  EXPECT_LT(peak, kMemoryPerPageByte * static_cast<long>(page.size()));
  EXPECT_TRUE(ReadBytes(path + ".bak") == page);
  EXPECT_TRUE(ReadBytes(path) == SavedPage(page));
}

}  // namespace
