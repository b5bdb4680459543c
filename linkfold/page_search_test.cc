/*
 * Builds small trees on disk, runs the search over them, and compares the pages listed, the calls
 * before a descent and the passed-over lines with what each tree should give. Entry order is up to
 * the file system, so tests that depend on it walk the tree in the same order, sort both sides or
 * accept either outcome. Lines empties the TMemo as it reads, so a list can be read out once.
 */
#include "linkfold/page_search.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/exception.h"
#include "linkfold/testing/test_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(IsPageName, TheExtensionFromTheLastDotIsHtmOrHtml) {
  struct Case { const char* name; bool page; };
  // The edge cases sit around the last dot: ".htm" is all extension and counts, "a.htm." leaves
  // just "." after the cut, and "htm" has no dot at all.
  const Case cases[] = {
      {"index.htm", true},  {"a.html", true},    {"a..htm", true},   {".htm", true},
      {"INDEX.HTM", false}, {"a.Html", false},   {"a.htm.bak", false}, {"a.htmlx", false},
      {"a.shtml", false},   {"a.htm.", false},   {"readme", false},  {"htm", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPageName(c.name), c.page) << c.name;
}

// Restores the current directory the search leaves behind.
class PageSearch : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = fs::current_path(); }
  void TearDown() override { fs::current_path(previous_); }

  // The count in descents leaves out folder itself, since beforeDescent is called for subfolders
  // alone.
  std::vector<Bytes> Collect(const Bytes& folder, int* descents = nullptr) {
    TMemo list;
    CollectPages(folder, list, [&] { if (descents) ++*descents; });
    return Lines(list);
  }

  static std::vector<Bytes> Lines(TMemo& list) {
    std::vector<Bytes> lines;
    for (; !list.Empty(); list.DeleteFirstLine()) lines.push_back(list.FirstLine());
    return lines;
  }

  // The pages below folder, depth first in the order the file system lists them.
  static void Expected(const Bytes& folder, std::vector<Bytes>& pages) {
    // folder must end in "/", as names are put straight after it. is_directory follows links and
    // no visited folder is remembered here, so this walk suits only trees without links back up.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const Bytes name = entry.path().filename().string();
      if (entry.is_directory()) {
        Expected(folder + name + "/", pages);
      } else if (IsPageName(name)) {
        pages.push_back(folder + name);
      }
    }
  }

  TestFolder site_;
  fs::path previous_;
};

TEST_F(PageSearch, ListsPagesDepthFirstInListingOrder) {
  for (const char* file : {"index.htm", "a.html", "INDEX.HTM", "a.htm.bak", "readme",
                           ".hidden.htm", ".htm", "x/one.htm", "x/y/two.html", "x/y/z/three.htm",
                           "x/four.htm", ".private/five.htm", "old.htm/six.htm", "w/seven.htm",
                           "w/eight.htm", "w/nine.htm"}) {
    site_.Write(file, "page");
  }
  site_.MakeFolder("empty");
  std::vector<Bytes> expected;
  Expected(site_.Path() + "/", expected);
  // Sixteen files less INDEX.HTM, a.htm.bak and readme leave 13. The fixed number matters because
  // Expected picks pages with IsPageName too, and would share its mistakes with the search.
  ASSERT_EQ(expected.size(), 13u);
  int descents = 0;
  EXPECT_EQ(Collect(site_.Path(), &descents), expected);
  EXPECT_EQ(descents, 7);  // x, x/y, x/y/z, .private, old.htm, w, empty
  EXPECT_EQ(Collect(site_.Path() + "/"), expected);
}

TEST_F(PageSearch, LeavesTheLastFolderEnteredCurrent) {
  site_.Write("only/deep/page.htm", "");
  Collect(site_.Path());
  EXPECT_EQ(fs::current_path(), fs::path(site_ / "only/deep"));
}

TEST_F(PageSearch, AnEmptyTreeAppendsNothing) {
  site_.MakeFolder("a/b");
  site_.Write("a/readme.txt", "");
  TMemo list;
  list.SetText("typed.htm");
  CollectPages(site_.Path(), list, nullptr);
  EXPECT_EQ(list.Text(), "typed.htm");
}

TEST_F(PageSearch, AppendsAfterWhatTheListHolds) {
  site_.Write("p.htm", "");
  TMemo list;
  list.SetText("typed.htm");
  CollectPages(site_.Path(), list, nullptr);
  EXPECT_EQ(list.Text(), "typed.htm\r\n" + site_ / "p.htm");
}

TEST_F(PageSearch, AFolderThatCannotBeEnteredStopsTheSearch) {
  struct Case {
    const char* name;
    void (*spoil)(const std::string& folder);  // done just before the descent
    const char* message;
  };
  // Each spoil runs after the entry was examined as a folder and before chdir, so the failure
  // comes from entering it: a missing name gives ENOENT, a plain file in its place ENOTDIR.
  const Case cases[] = {
      {"gone", [](const std::string& f) { fs::remove_all(f); }, "File not found"},
      {"now a file", [](const std::string& f) { fs::remove_all(f); std::ofstream(f) << ""; },
       "Invalid filename"},
  };
  for (const Case& c : cases) {
    TestFolder site;
    // Pages may stand on both sides of "sub" in the listing. Those after it must be absent from
    // the list, as the exception ends the loop before they are reached.
    for (const char* file : {"a.htm", "b.htm", "sub/inner.htm", "c.htm"}) site.Write(file, "");
    std::vector<Bytes> before;  // the pages listed before "sub"
    for (const fs::directory_entry& entry : fs::directory_iterator(site.Path())) {
      if (entry.path().filename() == "sub") break;
      before.push_back(entry.path().string());
    }
    TMemo list;
    try {
      CollectPages(site.Path(), list, [&] { c.spoil(site / "sub"); });
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    EXPECT_EQ(Lines(list), before) << c.name;
  }
}

TEST_F(PageSearch, APathTooLongStopsTheSearch) {
  // Deep enough that the full path passes the system's limit of 4096 bytes.
  const Bytes name(200, 'd');
  fs::current_path(site_.Path());
  // Each level adds 201 bytes with its slash, so 22 levels make 4422, past the limit even without
  // the site's own path.
  for (int i = 0; i < 22; ++i) {
    fs::create_directory(name);
    fs::current_path(name);  // relative: the full path is already too long
  }
  try {
    Collect(site_.Path());
    ADD_FAILURE() << "no failure";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "I/O error 206");
  }
  // The search stopped inside the tree, so the process steps out before the tree is deleted.
  fs::current_path(previous_);
  // rm works its way down relative to each folder, which a long path needs.
  EXPECT_EQ(std::system(("rm -rf '" + site_.Path() + "'").c_str()), 0);
}

TEST_F(PageSearch, FollowsLinksInsideButNeverBackUpTheWayDown) {
  TestFolder elsewhere;
  elsewhere.Write("outside.htm", "");
  site_.Write("top.htm", "");
  site_.Write("sub/inner.htm", "");
  site_.Write("real/deep.htm", "");
  fs::create_directory_symlink(site_.Path(), site_ / "sub/up");       // back to the top
  fs::create_directory_symlink(".", site_ / "sub/self");              // to itself
  fs::create_directory_symlink("../real", site_ / "sub/alias");       // beside, inside
  fs::create_directory_symlink(elsewhere.Path(), site_ / "sub/ext");  // out of the tree
  fs::create_symlink(site_ / "top.htm", site_ / "sub/linked.htm");    // a page by link
  TMemo list;
  std::vector<Bytes> passed;
  CollectPages(site_.Path(), list, nullptr, [&](const Bytes& line) { passed.push_back(line); });
  std::vector<Bytes> pages = Lines(list);
  std::sort(pages.begin(), pages.end());
  std::sort(passed.begin(), passed.end());
  const Bytes real = fs::canonical(site_ / "real").string();
  // real and sub/alias are one folder by device and inode, so whichever the search reaches first
  // is listed. The expected list is sorted either way, since both paths come before
  // "sub/inner.htm".
  const bool aliasFirst = std::find(pages.begin(), pages.end(), site_ / "sub/alias/deep.htm") != pages.end();
  EXPECT_EQ(pages, (std::vector<Bytes>{aliasFirst ? site_ / "sub/alias/deep.htm" : site_ / "real/deep.htm",
                                       site_ / "sub/inner.htm", site_ / "top.htm"}));
  // "/" binds tighter than "+", so the words after each path are part of the name joined to the
  // site. The target is given in canonical form because the search reports it with its links
  // resolved.
  EXPECT_EQ(passed, (std::vector<Bytes>{
                        "Passed over: " + site_ / "sub/ext (a link to " +
                            fs::canonical(elsewhere.Path()).string() + ", outside the folder)",
                        "Passed over: " + site_ / "sub/linked.htm (a symbolic link)"}));
}

// A page that is a link to a private file outside the site: not listed, so neither
// moved aside nor written, and nothing of what it leads to is touched.
TEST_F(PageSearch, APageThatIsALinkIsPassedOverWithALine) {
  TestFolder elsewhere;
  const Bytes secret = elsewhere.Write("secret.htm", "<a href=\"Private.HTM\">");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(secret, site_ / "notes.htm");
  // A link to a link: the search examines the entry itself without following it, so both names are
  // reported and neither is listed.
  fs::create_symlink("notes.htm", site_ / "chain.html");
  site_.Write("a.htm", "");
  TMemo list;
  std::vector<Bytes> passed;
  CollectPages(site_.Path(), list, nullptr, [&](const Bytes& line) { passed.push_back(line); });
  EXPECT_EQ(Lines(list), (std::vector<Bytes>{site_ / "a.htm"}));
  std::sort(passed.begin(), passed.end());
  EXPECT_EQ(passed, (std::vector<Bytes>{"Passed over: " + site_ / "chain.html (a symbolic link)",
                                        "Passed over: " + site_ / "notes.htm (a symbolic link)"}));
}

TEST_F(PageSearch, EachFolderIsSearchedOnceHoweverOftenItIsReached) {
  site_.Write("a/p.htm", "");
  fs::create_directory_symlink(site_ / "a", site_ / "b");
  const std::vector<Bytes> pages = Collect(site_.Path());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0] == site_ / "a/p.htm" || pages[0] == site_ / "b/p.htm") << pages[0];
}

TEST_F(PageSearch, TwoLinksPerLevelCostOneVisitPerFolder) {
  // Each level links twice to the next: searched by ways down, 2^depth visits.
  constexpr int kDepth = 40;
  for (int level = 0; level < kDepth; ++level) {
    const std::string folder = site_.MakeFolder("l" + std::to_string(level));
    site_.Write("l" + std::to_string(level) + "/p.htm", "");
    // The last level has no links, so the longest way down crosses 39. Linux follows at most 40
    // links in one path, which leaves little room to raise kDepth.
    if (level + 1 < kDepth) {
      const std::string next = site_ / ("l" + std::to_string(level + 1));
      fs::create_directory_symlink(next, folder + "/x");
      fs::create_directory_symlink(next, folder + "/y");
    }
  }
  int descents = 0;
  EXPECT_EQ(Collect(site_.Path(), &descents).size(), static_cast<std::size_t>(kDepth));
  // The callback runs after the check for folders already searched, so a second link to a level
  // adds nothing to the count.
  EXPECT_EQ(descents, kDepth);
}

TEST_F(PageSearch, APathWithALineBreakIsPassedOverWithALine) {
  // This is one file whose name ends in ".htm". Put on the list raw, it would read as three lines,
  // the middle one "notes.txt".
  site_.Write("a\r\nnotes.txt\r\nc.htm", "");
  // Here the break is in the folder's name, so the folder is passed over whole and inner.htm gets
  // no line of its own.
  site_.Write("x\ny/inner.htm", "");
  site_.Write("lone\rcr.html", "");
  site_.Write("fine.htm", "");
  site_.Write("other\r\nname.txt", "");  // no page: nothing to say
  TMemo list;
  std::vector<Bytes> notes;
  CollectPages(site_.Path(), list, nullptr, [&](const Bytes& line) { notes.push_back(line); });
  EXPECT_EQ(Lines(list), (std::vector<Bytes>{site_ / "fine.htm"}));
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<Bytes>{
                       "Passed over: " + site_ / "a\\r\\nnotes.txt\\r\\nc.htm (line break in the name)",
                       "Passed over: " + site_ / "lone\\rcr.html (line break in the name)",
                       "Passed over: " + site_ / "x\\ny (line break in the name)",
                   }));
  // The chosen folder itself.
  notes.clear();
  CollectPages(site_ / "x\ny", list, nullptr, [&](const Bytes& line) { notes.push_back(line); });
  // Lines emptied the list above, so this shows that the second search added nothing.
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(notes, (std::vector<Bytes>{"Passed over: " + site_ / "x\\ny (line break in the name)"}));
}

TEST_F(PageSearch, ALinkToNothingIsNeitherPageNorFolder) {
  site_.Write("real.htm", "");
  fs::create_symlink(site_ / "gone.htm", site_ / "dangling.htm");
  fs::create_directory_symlink(site_ / "gone", site_ / "dangling");
  // Resolving this link runs through a plain file and fails with ENOTDIR where the other two give
  // ENOENT. Both errors must count as a link to nothing instead of stopping the search.
  fs::create_symlink(site_ / "real.htm/below", site_ / "through-a-file.htm");
  EXPECT_EQ(Collect(site_.Path()), (std::vector<Bytes>{site_ / "real.htm"}));
}

TEST_F(PageSearch, AnEntryGoneBetweenListingAndExaminingStopsTheSearch) {
  site_.Write("d1/p.htm", "");
  site_.Write("d2/q.htm", "");
  std::vector<std::string> order;  // the listing's order, which the search keeps
  for (const fs::directory_entry& entry : fs::directory_iterator(site_.Path())) {
    order.push_back(entry.path().string());
  }
  ASSERT_EQ(order.size(), 2u);
  bool removed = false;
  TMemo list;
  try {
    // Entering the first folder: the second is already listed, not yet examined.
    CollectPages(site_.Path(), list, [&] {
      // The flag keeps the deletion to the first descent and, checked at the end, proves that
      // something was really deleted.
      if (!removed) removed = fs::remove_all(order[1]) > 0;
    });
    ADD_FAILURE() << "no failure";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "File not found");
  }
  EXPECT_TRUE(removed);
  EXPECT_EQ(Lines(list), (std::vector<Bytes>{order[0] + (order[0].ends_with("d1") ? "/p.htm" : "/q.htm")}));
}

TEST_F(PageSearch, AFolderThatCannotBeListedForWantOfDescriptorsIsSaid) {
  // 60 levels under a limit of 32 descriptors: the deep folders cannot be listed.
  std::string deep = site_.Path();
  for (int level = 0; level < 60; ++level) deep += "/d";
  site_.Write(deep.substr(site_.Path().size() + 1) + "/deep.htm", "");
  site_.Write("top.htm", "");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The limit holds for a whole process, and a lowered hard limit cannot be raised again without
  // privilege, so a child takes it and later tests keep theirs.
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const rlimit limit{32, 32};
    setrlimit(RLIMIT_NOFILE, &limit);
    TMemo list;
    Bytes report;
    // Each level keeps its listing open while the one below is searched, so descriptors run out
    // with depth.
    CollectPages(site_.Path(), list, nullptr, [&](const Bytes& line) { report += line + "\n"; });
    report += list.Text();
    const ssize_t ignored = write(fds[1], report.data(), report.size());
    (void)ignored;
    // _exit ends the child here, so it runs neither the checks below nor the exit handlers copied
    // from the test program.
    _exit(0);
  }
  // The parent's own write end must be closed first: read returns 0 only once no process holds
  // that end open.
  close(fds[1]);
  std::string report;
  char chunk[4096];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) report.append(chunk, n);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  const std::string line = report.substr(0, report.find('\n'));
  EXPECT_TRUE(line.starts_with("Passed over: " + site_.Path() + "/d/d/")) << line;
  EXPECT_TRUE(line.ends_with("/ (Too many open files)")) << line;
  // Only the page follows the first line, so exactly one folder was named and nothing below it was
  // tried.
  EXPECT_EQ(report.substr(report.find('\n') + 1), site_ / "top.htm\r\n");
}

}  // namespace
