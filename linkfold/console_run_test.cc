// The real linkfold program on the command line (linkfold [OPTION]... FOLDER), on real
// folders and with no display at all: were Qt started, it would abort.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "linkfold/testing/fake_shell.h"
#include "linkfold/testing/test_folder.h"
#include "linkfold/window/form1.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Used as user id and as group id, so that files given to it with chown belong to the process
// Linkfold starts when asNobody is set.
constexpr uid_t kNobody = 65534;

// exitCode stays -1 until the program has been waited for. out is empty when standard output was
// sent to a path of the caller's, so an empty out says nothing about such a run.
struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// Runs linkfold with args, without any display and in a UTF-8 locale; as nobody
// when asked. stdout: where standard output goes ("" = a file read back).
Outcome Linkfold(const std::vector<std::string>& args, bool asNobody = false,
             const std::string& stdoutPath = "", const std::string& workingFolder = "") {
  TestFolder outputs;
  fs::permissions(outputs.Path(), fs::perms::all);
  // Without a stdoutPath the output goes to a file rather than a pipe: the program can write any
  // amount without anyone reading meanwhile, and both streams are read once it has ended.
  const std::string outPath = stdoutPath.empty() ? outputs / "out" : stdoutPath;
  const std::string errPath = outputs / "err";
  // argStrings owns the bytes that argv points into. It must be complete before the pointers are
  // taken and stay unchanged until execv, since a growing vector moves its strings.
  std::vector<std::string> argStrings{LINKFOLD_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Both files are opened before the user and the folder change, so nobody needs no right to
    // create them and a relative stdoutPath counts from the folder of the test. The codes 124 to
    // 127 tell which step failed before linkfold itself ran.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    // The user id goes last: setgroups and setgid need the privilege that setuid gives up. With
    // setuid first they would fail and the child would end with 125. The test itself must
    // therefore run as root.
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(125);
    }
    // Entered as the new user, so with asNobody the folder must let others pass, or the child ends
    // with 124. A relative LINKFOLD_BINARY would be looked up from here on.
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(124);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Asking for the xcb platform while no display is named leaves Qt nothing to fall back on: a
    // Qt application started by mistake ends the process instead of going unnoticed.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit leaves out the exit handlers and buffered output that
    // the child copied from the test process, which exit would run and print a second time.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome run;
  // A normal end gives the program's own code; an end by a signal gives 128 plus its number, as a
  // shell shows it. An abort (signal 6) becomes 134, so no expectation of 0, 1 or 2 can take it
  // for a result.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A path given by the caller is not read back: it may be a device such as /dev/full, which
  // yields NUL bytes without end.
  run.out = stdoutPath.empty() ? ReadBytes(outPath) : "";
  run.err = ReadBytes(errPath);
  return run;
}

// Every file below folder by its path there: its bytes, or "<folder>", "<link> target".
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  // The iterator does not enter folders reached through a symbolic link, so files behind such a
  // link are not listed; a test that cares about them takes the Contents of the target folder
  // itself.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Asked first because is_directory follows links: a link to a folder would otherwise be noted
    // as "<folder>", and replacing the link by a real folder would go unseen.
    if (entry.is_symlink()) {
      contents[name] = "<link> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      contents[name] = "<folder>";
    } else {
      contents[name] = ReadBytes(entry.path());
    }
  }
  return contents;
}

// contents without the records of what a run wrote, having checked each with
// sha256sum: every page named there holds what was recorded.
std::map<std::string, std::string> WithoutRecords(std::map<std::string, std::string> contents,
                                                  const std::string& folder = "") {
  // The loop header does not advance: an entry that stays is stepped over with ++entry, and an
  // erased one hands back its successor. Advancing after the erase as well would skip an entry.
  for (auto entry = contents.begin(); entry != contents.end();) {
    const fs::path name(entry->first);
    if (name.filename() != ".linkfold-sums.bak") {
      ++entry;
      continue;
    }
    // With no folder the records are only dropped and sha256sum is not run.
    if (!folder.empty()) {
      // The names in a record are relative to the folder it lies in, hence the cd. --strict makes
      // a badly formed line fail too, and --status leaves the exit code as the only answer. The
      // path stands in single quotes, so it must not hold one.
      const std::string check = "cd '" + (fs::path(folder) / name.parent_path()).string() +
                                "' && sha256sum --check --status --strict .linkfold-sums.bak";
      EXPECT_EQ(std::system(check.c_str()), 0) << check;
    }
    entry = contents.erase(entry);
  }
  return contents;
}

// What a run may not change of any entry below folder: kind, mode, owner, size and
// times (the access time of folders aside: listing them may set it).
std::map<std::string, std::string> Stats(const std::string& folder) {
  std::map<std::string, std::string> stats;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    // lstat describes a link itself, not its target, so a replaced link shows up as well.
    lstat(entry.path().c_str(), &info);
    auto time = [](const timespec& t) {
      // The nanoseconds are not padded, so this is no decimal number: 5 s and 7 ns read "5.7". It
      // serves only to be compared for equality.
      return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
    };
    // The change time is what makes this strict: the system sets it at any write, chmod or rename
    // of the entry, and a program cannot put it back as it can the modification time.
    std::string line = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " " +
                       std::to_string(info.st_size) + " m" + time(info.st_mtim) + " c" +
                       time(info.st_ctim);
    if (!S_ISDIR(info.st_mode)) line += " a" + time(info.st_atim);
    stats[fs::relative(entry.path(), folder).string()] = line;
  }
  return stats;
}

// Every page's access time set before its change time, so that reading it as
// usual (relatime) would set the access time anew.
void BackdateAccessTimes(const std::string& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink() || entry.is_directory()) continue;
    // The first entry is the access time, put back to the year 2001; the second leaves the
    // modification time as it is. The call itself sets the change time, so Stats must be taken
    // after it, not before.
    const timespec times[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
    // A failing ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
}

// The bytes of a literal, NUL bytes included.
template <std::size_t N>
Bytes Literal(const char (&text)[N]) {
  // N counts the terminating NUL, which is cut off here. Building from a plain char pointer would
  // stop at the first NUL inside the text.
  return Bytes(text, N - 1);
}

void CopySite(const std::string& from, const std::string& to) {
  // Links are copied as links and files of the same name are overwritten, so to may exist already,
  // as the folders of the tests do.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                         fs::copy_options::overwrite_existing);
}

// A site with what the two runs treat differently: line ends of every kind, NUL
// bytes, tags across lines, style sheets and page names in capitals.
void WriteMixedSite(const TestFolder& site) {
  site.Write("index.htm", Literal("<A HREF=\"Docs/Guide.HTM\">guide</A>\n<img src=\"Img/Logo.GIF\"\r\n"
                                  "alt=\"Logo\">\rlone CR\r\n\n<a href=\"Page.htm\"\n>\0after NUL "
                                  "<a href=\"Tail.HTM\">"));
  site.Write("Docs/Guide.HTM", "<a href=\"../Index.htm\">up</a>\r\n");
  site.Write("Docs/plain.html", "<p>nothing to lower\n<a href=\"ok.htm\">ok</a>\n");
  site.Write("Docs/more.html",
             "<a href=\"A.htm\">a</a>\n<p style=\"background:url(Img/B.PNG)\">\n<a href=\"A.htm\">again</a>");
  site.Write("site.css", "body { background: url(\"Img/Back.GIF\") }\n@import \"Print.CSS\";\r\n");
  site.Write("Odd.SHTML", "<A HREF=\"Shop/Cart.HTM#Top\">cart</A>\n");
  // Has a link with capitals in a file that is no page: any run that changed it would show in the
  // comparison of contents.
  site.Write("notes.txt", "<a href=\"Not.HTM\">not a page</a>");
  site.Write("Img/logo.gif", "GIF89a");
}

class LinkfoldCommandLine : public ::testing::Test {
 protected:
  // A window run happens inside this process and moves its current directory. It is saved here and
  // put back in TearDown, so that one test does not set where the next one starts.
  void SetUp() override { previous_ = fs::current_path(); }
  void TearDown() override { fs::current_path(previous_); }

  TestFolder site;
  fs::path previous_;
};

// The window's run, in this process, with a shell that chooses folder.
struct WindowRun {
  // Constructing the object does the whole run: both members exist by the time the body runs, so
  // the folder is in the shell before the click asks for it.
  explicit WindowRun(const std::string& folder) {
    shell.folder = folder;
    form.ClickButton1();
  }
  // Must stay above form: members are built in the order they are declared, and form is built from
  // shell.
  FakeShell shell;
  Form1 form{shell, CodePage::SingleByte()};
};

// The lines of text, each without its "\n".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  // start moves past each LF, so "a\n\nb" gives "a", "" and "b", while a final LF adds no empty
  // line and an empty text gives no lines.
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    // A last line without LF is kept, ending at the end of the text.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The tags of the "Find: " lines of the window's Information text (a tag may hold
// CR LF itself).
std::vector<Bytes> WindowFinds(const Bytes& information) {
  std::vector<Bytes> tags;
  const std::string_view kFind = "Find: ";
  for (std::size_t at = information.find(kFind); at != Bytes::npos;) {
    // A tag can hold CR LF, so only CR LF followed by "Find: " ends it. A tag that itself held
    // these characters in a row would be cut in two.
    const std::size_t next = information.find("\r\n" + std::string(kFind), at);
    // After the last tag there is no further "Find: ", so it ends at the last CR LF of the text.
    // This needs the last find to be the last line of the text.
    const std::size_t end = next == Bytes::npos ? information.rfind("\r\n") : next;
    // In "Find: <A>\r\nFind: <B>\r\n" the first round has at 0 and end 9, so 9 - 0 - 6 = 3 bytes
    // from 6, "<A>". The next starts at 9 + 2 = 11 and takes 20 - 11 - 6 = 3 bytes from 17, "<B>".
    tags.push_back(information.substr(at + kFind.size(), end - at - kFind.size()));
    at = next == Bytes::npos ? next : next + 2;
  }
  return tags;
}

// text with each from made to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Goes on behind the inserted text, so a to that contains from is not replaced again. from must
  // not be empty: it would be found at every place and the loop would not end.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Makes the same site twice, works one copy with the window's code in this process and the other
// with the program, then compares the finds in order and the resulting files, backups included.
TEST_F(LinkfoldCommandLine, FolderGivesTheWindowsPagesAndFindsByteForByte) {
  const fs::path sample = fs::path(SAMPLE_SITE);
  ASSERT_TRUE(fs::is_directory(sample)) << sample;
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> make;
  };
  const Case cases[] = {
      {"sample site", [&](const std::string& folder) { CopySite(sample, folder); }},
      {"mixed site", [&](const std::string& folder) {
         TestFolder mixed;
         WriteMixedSite(mixed);
         CopySite(mixed.Path(), folder);
       }},
  };
  for (const Case& c : cases) {
    TestFolder byWindow, byCommandLine;
    c.make(byWindow.Path());
    c.make(byCommandLine.Path());

    WindowRun window(byWindow.Path());
    const Outcome run = Linkfold({"--json", byCommandLine.Path()});
    // The window's run has moved this process's current directory; it is put back so that the next
    // case starts where this one did.
    fs::current_path(previous_);

    EXPECT_EQ(run.exitCode, 0) << c.name << run.err;
    EXPECT_THAT(run.err, StartsWith("linkfold: changed ")) << c.name;
    EXPECT_THAT(window.shell.messages, IsEmpty()) << c.name;
    // Each find of the window is a change on standard output, in the same order:
    // the tag as found, and lowered.
    std::vector<std::string> changes, windowChanges;
    for (const std::string& line : Lines(run.out)) {
      if (line.starts_with("{\"event\":\"change\"")) {
        // Cuts off the page and line: the two copies lie in different folders, and the window's
        // text is read here for its tags only. What is left is the old tag, the new tag and the
        // dry_run mark.
        changes.push_back(line.substr(line.find(",\"old\":")));
      }
    }
    for (const Bytes& tag : WindowFinds(window.form.Information.Text())) {
      // The window lists only the tag as found, so its lowered form is worked out here. Both go
      // through JsonString so that both sides carry the same escapes.
      windowChanges.push_back(",\"old\":" + JsonString(tag) + ",\"new\":" +
                              JsonString(LowerAscii(tag)) + ",\"dry_run\":false}");
    }
    EXPECT_EQ(changes, windowChanges) << c.name;
    // Two empty lists would be equal as well; this makes sure there was something to compare.
    EXPECT_THAT(changes, Not(IsEmpty())) << c.name;
    // The pages are the window's; the command line records what it wrote too.
    EXPECT_EQ(WithoutRecords(Contents(byCommandLine.Path())), Contents(byWindow.Path())) << c.name;
  }
}

TEST_F(LinkfoldCommandLine, AllLinksLowersEveryPathAndKeepsEveryOtherByte) {
  WriteMixedSite(site);
  // Mode 0640 is one that a newly created file would not get under the usual umask of 022 (that
  // gives 0644), so the check at the end can tell a copied mode from a default one.
  fs::permissions(site / "site.css", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read);
  const auto before = Contents(site.Path());

  const Outcome run = Linkfold({"--all-links", "-v", site.Path()});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The ten are 1 in Odd.SHTML, 3 in index.htm, 2 in site.css, 1 in Docs/Guide.HTM and 3 in
  // Docs/more.html. Docs/plain.html has nothing to lower, so it is neither counted nor given a
  // backup.
  EXPECT_EQ(run.err, "linkfold: changed 10 links in 5 files, each old one kept as .bak\n");
  // A folder's files in name order before its subfolders; each find as it stands and
  // as it becomes, on its line (counted at each LF, as the check counts them).
  const std::string& top = site.Path();
  // Name order is by byte value, so the capital of Odd.SHTML sorts before index.htm. A fragment
  // such as #Top keeps its capitals: it names a place in the page, not a file.
  EXPECT_EQ(run.out,
            top + "/Odd.SHTML:1: Shop/Cart.HTM#Top -> shop/cart.htm#Top\n" +
            top + "/index.htm:1: Docs/Guide.HTM -> docs/guide.htm\n" +
            top + "/index.htm:2: Img/Logo.GIF -> img/logo.gif\n" +
            top + "/index.htm:5: Page.htm -> page.htm\n" +
            top + "/site.css:1: Img/Back.GIF -> img/back.gif\n" +
            top + "/site.css:2: Print.CSS -> print.css\n" +
            top + "/Docs/Guide.HTM:1: ../Index.htm -> ../index.htm\n" +
            top + "/Docs/more.html:1: A.htm -> a.htm\n" +
            top + "/Docs/more.html:2: Img/B.PNG -> img/b.png\n" +
            top + "/Docs/more.html:3: A.htm -> a.htm\n");
  // Given the folder, this also has sha256sum confirm that the recorded sums match the files now
  // in place.
  auto after = WithoutRecords(Contents(site.Path()), site.Path());
  // The record is kept per folder: Docs has its own beside its pages.
  EXPECT_TRUE(fs::exists(site / "Docs/.linkfold-sums.bak"));
  auto expected = before;
  // Only the links are lowered. The files keep their names, capitals included, and the old bytes
  // stand under the same name with .bak added.
  for (const char* name : {"index.htm", "Docs/Guide.HTM", "Docs/more.html", "site.css", "Odd.SHTML"}) {
    expected[std::string(name) + ".bak"] = before.at(name);
  }
  // What follows a NUL is never read as markup, as the tag scanner never reads it.
  expected["index.htm"] = Literal("<A HREF=\"docs/guide.htm\">guide</A>\n<img src=\"img/logo.gif\"\r\n"
                                  "alt=\"Logo\">\rlone CR\r\n\n<a href=\"page.htm\"\n>\0after NUL "
                                  "<a href=\"Tail.HTM\">");
  expected["Docs/Guide.HTM"] = "<a href=\"../index.htm\">up</a>\r\n";
  expected["Docs/more.html"] =
      "<a href=\"a.htm\">a</a>\n<p style=\"background:url(img/b.png)\">\n<a href=\"a.htm\">again</a>";
  expected["site.css"] = "body { background: url(\"img/back.gif\") }\n@import \"print.css\";\r\n";
  expected["Odd.SHTML"] = "<A HREF=\"shop/cart.htm#Top\">cart</A>\n";
  EXPECT_EQ(after, expected);
  struct stat info {};
  ASSERT_EQ(stat((site / "site.css").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the new file has the mode of its .bak";
}

TEST_F(LinkfoldCommandLine, CheckExitsWithZeroForNoBrokenLinkTwoForAnyAndOneWithoutAFolder) {
  // Three links in two files: two here and one in Docs/Guide.HTM, whose fragment plays no part in
  // finding the target. logo.gif is a target and is not counted as a file checked.
  site.Write("index.htm", "<a href=\"Docs/Guide.HTM\">g</a><img src=\"logo.gif\">");
  site.Write("Docs/Guide.HTM", "<a href=\"../index.htm#top\">up</a>");
  site.Write("logo.gif", "GIF89a");
  const std::string file = site.Write("file.txt", "not a folder");

  // Fine case-sensitively, but broken once every name is lowered.
  Outcome plain = Linkfold({"--check", site.Path()});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "2 files, 3 links checked: 0 missing, 0 in another case\n");
  // Nothing on disk is renamed. The check takes the names as if lowered and the links as they
  // stand, so Docs/Guide.HTM no longer meets its file.
  Outcome lowered = Linkfold({"--check", "--lowered", site.Path()});
  EXPECT_EQ(lowered.exitCode, 2) << lowered.err;
  EXPECT_EQ(lowered.out, site / "index.htm:1: Docs/Guide.HTM: exists only as docs/guide.htm\n" +
                             "2 files, 3 links checked: 0 missing, 1 in another case, "
                             "0 pairs of names that lower alike\n");

  // A missing target; then two names that lower alike.
  site.Write("Docs/Guide.HTM", "<a href=\"../Index.htm\">up</a>");
  Outcome missing = Linkfold({"--check", site.Path()});
  // A target found under another case gives 2 just as a missing one does, though the summary
  // counts it apart.
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, site / "Docs/Guide.HTM:1: ../Index.htm: exists only as index.htm\n" +
                             "2 files, 3 links checked: 0 missing, 1 in another case\n");
  site.Write("Docs/Guide.HTM", "<a href=\"../index.htm\">up</a>");
  // Needs a file system that keeps names apart by case; elsewhere this would overwrite
  // Docs/Guide.HTM and there would be no pair.
  site.Write("docs/guide.htm", "<a href=\"../index.htm\">up</a>");
  EXPECT_EQ(Linkfold({"--check", site.Path()}).exitCode, 0);
  // The capitals in the link of index.htm are enough for exit code 2 here, so it is the line
  // naming Docs and docs that proves the pair was found.
  Outcome pair = Linkfold({"--check", "--lowered", site.Path()});
  EXPECT_EQ(pair.exitCode, 2);
  EXPECT_THAT(pair.out, HasSubstr(site / "Docs and docs lower to the same name docs\n"));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check"}, std::vector<std::string>{"--check", "--lowered"}}) {
    for (const std::string& folder : {site / "nowhere", file}) {
      std::vector<std::string> withFolder = args;
      withFolder.push_back(folder);
      const Outcome run = Linkfold(withFolder);
      // A folder that cannot be opened is a failure and gives 1; 2 is kept for what the check
      // found in a folder it could read.
      EXPECT_EQ(run.exitCode, 1) << folder;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "linkfold: cannot open the folder \"" + folder + "\": " +
                             (folder == file ? "Not a directory" : "No such file or directory") +
                             "\n");
    }
  }
}

TEST_F(LinkfoldCommandLine, TheRecommendedOrderLeavesASiteThatTheLoweredCheckFindsClean) {
  site.Write("Index.HTM", "<a href=\"Docs/Guide.HTM\">g</a>\n<img src=\"Img/Logo.GIF\">\n");
  site.Write("Docs/Guide.HTM", "<link rel=stylesheet href=\"../Style.CSS\">\n<a href=\"../Index.HTM\">");
  site.Write("Style.CSS", "h1 { background: url(../Img/Logo.GIF) }\n");
  site.Write("Img/Logo.GIF", "GIF89a");
  const auto before = Contents(site.Path());

  EXPECT_EQ(Linkfold({"--check", site.Path()}).exitCode, 0);
  // The links match the capitals on disk, so the plain check passes; with the names taken as
  // lowered they do not match until the thorough run has lowered the links too.
  EXPECT_EQ(Linkfold({"--check", "--lowered", site.Path()}).exitCode, 2);
  const Outcome preview = Linkfold({"--dry-run", "--all-links", site.Path()});
  EXPECT_EQ(preview.exitCode, 0);
  EXPECT_EQ(Contents(site.Path()), before);
  const Outcome run = Linkfold({"--all-links", "--verbose", site.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Both runs report the same lines although only one of them writes, so a preview can be relied
  // on to show what will change.
  EXPECT_EQ(run.out, preview.out);
  // The five are two in Index.HTM, two in Docs/Guide.HTM and one in Style.CSS.
  EXPECT_EQ(preview.err, "linkfold: would change 5 links in 3 files\n");
  EXPECT_EQ(run.err, "linkfold: changed 5 links in 3 files, each old one kept as .bak\n");
  const Outcome again = Linkfold({"--check", "--lowered", site.Path()});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_THAT(again.out, HasSubstr(" 0 missing, 0 in another case, 0 pairs"));
}

// Relative links in folders with capitals resolve from the page's lowered folder:
// after the thorough run the lowered check is clean, as the README promises.
TEST_F(LinkfoldCommandLine, AfterTheThoroughRunTheLoweredCheckIsCleanInFoldersWithCapitals) {
  // The second link starts with "/" and so counts from the site's top folder, not from the page's.
  site.Write("Index.HTM", "<a href=\"Sub/Page.HTM\">p</a> <a href=\"/Sub/Deep/Note.HTM\">n</a>\n");
  // Four links that resolve from Sub: a neighbour, one below, one above, and one that goes down
  // into Deep and back up to Sub/Other.HTM. With two in Index.HTM, one in Other.HTM and two in
  // Note.HTM this makes the nine expected below.
  site.Write("Sub/Page.HTM", "<a href=\"Other.HTM\">o</a> <img src=\"Deep/Pic.GIF\">\n"
                             "<a href=\"../Index.HTM\">up</a> <a href=\"./Deep/../Other.HTM\">\n");
  site.Write("Sub/Other.HTM", "<a href=\"Page.HTM#Top\">back</a>\n");
  site.Write("Sub/Deep/Note.HTM", "<a href=\"../../Index.HTM\">home</a> <img src='Pic.GIF'>\n");
  site.Write("Sub/Deep/Pic.GIF", "GIF89a");

  const Outcome before = Linkfold({"--check", "--lowered", site.Path()});
  EXPECT_EQ(before.exitCode, 2);
  EXPECT_THAT(before.out, HasSubstr(" 0 missing, 9 in another case"));
  // ASSERT, as the check after it has no meaning when the run failed.
  ASSERT_EQ(Linkfold({"--all-links", site.Path()}).exitCode, 0);
  const Outcome after = Linkfold({"--check", "--lowered", site.Path()});
  EXPECT_EQ(after.exitCode, 0) << after.out;
  EXPECT_EQ(after.out, "4 files, 9 links checked: 0 missing, 0 in another case, 0 pairs of names that lower alike\n");
}

// A page that is a link to a private file outside the site, and a folder that leads
// out of it: the runs that write leave both alone, saying so on standard output;
// the check reads through them as a browser would and names the folder.
TEST_F(LinkfoldCommandLine, LinksOutOfTheFolderAreLeftAloneByTheRunsThatWrite) {
  TestFolder outside;
  // Holds a link with capitals, so a run that followed the symbolic link would alter this file and
  // be caught by the comparison with outsideBefore.
  const std::string secret = outside.Write("secret.htm", "<a href=\"Private.HTM\">private</a>");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  outside.Write("elsewhere/E.htm", "<a href=\"X.HTM\">e</a>");
  outside.Write("elsewhere/e.css", "a { background: url(Y.GIF) }");
  site.Write("index.htm", "<a href=\"Notes.htm\">n</a>");
  fs::create_symlink(secret, site / "notes.htm");
  fs::create_directory_symlink(outside / "elsewhere", site / "shared");
  const std::string real = fs::canonical(site.Path()).string();
  // The target of shared is reported as a resolved path, so the expected text is built from the
  // canonical one.
  const std::string elsewhere = fs::canonical(outside / "elsewhere").string();
  const auto outsideBefore = Contents(outside.Path());

  // The four rounds share one site. The first, without options, already lowers the link in
  // index.htm; the later ones find nothing left to change there and must still name what they
  // passed over.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"--dry-run"}, {"--all-links"}, {"--dry-run", "--all-links"}}) {
    std::vector<std::string> args = options;
    args.push_back(site.Path());
    const Outcome run = Linkfold(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Passed over: " + real + "/notes.htm (a symbolic link)\n"));
    EXPECT_THAT(run.out, HasSubstr("Passed over: " + real + "/shared (a link to " + elsewhere + ", outside the folder)\n"));
    EXPECT_EQ(Contents(outside.Path()), outsideBefore);
    EXPECT_TRUE(fs::is_symlink(site / "notes.htm"));
    // symlink_status does not follow a link, so a .bak that was a dangling link would be noticed
    // as well.
    EXPECT_FALSE(fs::exists(fs::symlink_status(site / "notes.htm.bak")));
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The next run is not stopped by this one's backup.
    fs::remove(site / "index.htm.bak");
  }

  const Outcome check = Linkfold({"--check", site.Path()});  // index.htm lowered by now
  EXPECT_EQ(check.exitCode, 2);
  // The files are index.htm, notes.htm and the two below shared, with one link each. The link in
  // index.htm now meets notes.htm; the other three are missing. The line about shared itself does
  // not enter the counts.
  EXPECT_EQ(check.out, site.Path() + "/shared: a link to " + elsewhere + ", outside the folder\n" +
                           site.Path() + "/notes.htm:1: Private.HTM: missing\n" +
                           site.Path() + "/shared/E.htm:1: X.HTM: missing\n" +
                           site.Path() + "/shared/e.css:1: Y.GIF: missing\n" +
                           "4 files, 4 links checked: 3 missing, 0 in another case\n");
}

TEST_F(LinkfoldCommandLine, DryRunChangesNoByteAndNoTimeOfAnyFile) {
  for (const bool allLinks : {false, true}) {
    TestFolder site, copy;
    WriteMixedSite(site);
    fs::create_symlink("index.htm", site / "link.txt");
    // Copied before anything runs, so that the real run later starts from the same files as the
    // dry run.
    CopySite(site.Path(), copy.Path());
    const auto contents = Contents(copy.Path());  // the site's own are not read before the run
    // The order matters: backdating changes the change times, so Stats comes after it, and no page
    // may be read between Stats and the dry run.
    BackdateAccessTimes(site.Path());
    const auto stats = Stats(site.Path());

    // --dry-run stays second from the end, also when --all-links is put in front, so that it can
    // be taken out by its position further down.
    std::vector<std::string> args{"--dry-run", site.Path()};
    if (allLinks) args.insert(args.begin(), "--all-links");
    const Outcome dry = Linkfold(args);

    // Compared before Contents is called for this folder: that reads every file and would itself
    // set the access times.
    EXPECT_EQ(Stats(site.Path()), stats) << allLinks;
    EXPECT_EQ(Contents(site.Path()), contents) << allLinks;
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    // It reports what the run reports with -v.
    args.erase(args.end() - 2);
    args.back() = copy.Path();
    args.insert(args.begin(), "-v");
    const Outcome real = Linkfold(args);
    EXPECT_EQ(real.exitCode, 0) << real.err;
    // Paths as given: the two folders' own differ.
    EXPECT_EQ(Replaced(dry.out, site.Path(), copy.Path()), real.out) << allLinks;
    EXPECT_THAT(dry.out, HasSubstr(site.Path() + "/index.htm:1: ")) << allLinks;
    // Shows that the real run had something to change; otherwise the equal reports would prove
    // little.
    EXPECT_NE(Contents(copy.Path()), contents) << allLinks;
  }
}

// Backups of an earlier run stop every run that writes, and its dry run, before
// anything changes: the first three are named, then how many there are, then the
// two ways on.
TEST_F(LinkfoldCommandLine, BackupsOfAnEarlierRunStopTheRunBeforeAnythingChanges) {
  struct Case {
    std::vector<std::string> backups;
    // What follows "linkfold: " on standard error: singular wording for one backup, plural for
    // more. The list is in byte order of the paths, so Sub/ comes before a.html.bak, and of five
    // backups three are named and 5 - 3 = 2 are counted.
    std::string named;
  };
  const Case cases[] = {
      {{"b.htm.bak"}, "a backup from an earlier run is in the way: site/b.htm.bak\n"
                      "linkfold: nothing was changed; put it back with 'linkfold --restore site' "
                      "(preview with --dry-run), or remove it to keep the page as it is\n"},
      {{"b.htm.bak", "Sub/c.CSS.bak", "a.html.bak", "z.HTM.bak", "Sub/d.shtml.bak"},
       "backups from an earlier run are in the way: site/Sub/c.CSS.bak, site/Sub/d.shtml.bak, "
       "site/a.html.bak and 2 more (5 in all)\n"
       "linkfold: nothing was changed; put them back with 'linkfold --restore site' "
       "(preview with --dry-run), or remove them to keep the pages as they are\n"},
  };
  for (const Case& c : cases) {
    // The last set shows that with --json too the refusal is plain text on standard error and
    // standard output stays empty.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--dry-run"}, {"--all-links"}, {"--all-links", "-n", "--json"}}) {
      TestFolder top;
      // A page that a run would change, so that unchanged contents show the run was stopped and
      // not merely idle.
      top.Write("site/a.htm", "<a href=\"C.htm\">c</a>");
      // Not a page's backup: left alone, and no reason to stop.
      top.Write("site/notes.txt.bak", "old notes");
      for (const std::string& backup : c.backups) top.Write("site/" + backup, "older");
      const auto before = Contents(top.Path());
      std::vector<std::string> args = options;
      args.push_back("site");

      const Outcome run = Linkfold(args, false, "", top.Path());

      EXPECT_EQ(run.exitCode, 1) << c.named;
      EXPECT_EQ(run.err, "linkfold: " + c.named);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(Contents(top.Path()), before);
    }
  }
  // A backup of a file that is no page, and one that is a symbolic link, are none of
  // linkfold's.
  site.Write("a.htm", "<a href=\"C.htm\">c</a>");
  site.Write("data.bak", "mine");
  // A symbolic link under the name of a page's backup. If it counted as one, the run below would
  // end with 1 and leave a.htm alone.
  fs::create_symlink("a.htm", site / "b.htm.bak");
  const Outcome run = Linkfold({site.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(site / "a.htm"), "<a href=\"c.htm\">c</a>");
}

TEST_F(LinkfoldCommandLine, FolderThatIsMissingOrAFileIsNamedAndEndsWithOne) {
  const std::string file = site.Write("page.htm", "<A HREF=X.HTM>");
  for (const char* option : {"--dry-run", "--all-links", "--check"}) {
    // The empty string is a folder given on the command line, not one left out: it ends with 1 and
    // a message, not with 2 and the usage.
    for (const std::string& folder : {site / "nowhere", file, std::string()}) {
      const Outcome run = Linkfold({option, folder});
      EXPECT_EQ(run.exitCode, 1) << option << " " << folder;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "linkfold: cannot open the folder \"" + folder + "\": " +
                             (folder == file ? "Not a directory" : "No such file or directory") +
                             "\n");
    }
  }
  const Outcome plain = Linkfold({file});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_THAT(plain.err, HasSubstr("Not a directory"));
  // Its tag has capitals, so a run that took the file for a page would have changed it.
  EXPECT_EQ(ReadBytes(file), "<A HREF=X.HTM>");
}

TEST_F(LinkfoldCommandLine, UnreadablePageStopsTheRunThereWithTheOpenFailure) {
  for (const bool allLinks : {false, true}) {
    TestFolder site;
    const Bytes original = "<a href=\"C.htm\">c</a>";
    const std::string other = site.Write("a.htm", original);
    const std::string locked = site.Write("b.htm", original);
    // The folder and its pages go to nobody, so that b.htm can fail only by its mode and not
    // because the folder forbids backups.
    ASSERT_EQ(chown(site.Path().c_str(), kNobody, kNobody), 0);
    for (const std::string& page : {other, locked}) {
      ASSERT_EQ(chown(page.c_str(), kNobody, kNobody), 0);
    }
    // Its owner may write but not read it. The run must be nobody's, since root reads a file
    // whatever its mode.
    fs::permissions(locked, fs::perms::owner_write);
    std::vector<std::string> args{site.Path()};
    if (allLinks) args.insert(args.begin(), "--all-links");

    const Outcome run = Linkfold(args, /*asNobody=*/true);

    EXPECT_EQ(run.exitCode, 1) << allLinks;
    EXPECT_EQ(run.err, "linkfold: Cannot open file \"" + locked + "\". Permission denied\n");
    // The page is opened before it is moved aside, so a page that cannot be read leaves no backup
    // behind.
    EXPECT_FALSE(fs::exists(locked + ".bak"));
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(ReadBytes(locked), original);
    // The other page is either whole and untouched or whole in its .bak.
    EXPECT_TRUE(ReadBytes(other + ".bak") == original ||
                (ReadBytes(other) == original && !fs::exists(other + ".bak")));
  }
}

TEST_F(LinkfoldCommandLine, PageInvalidInTheLocalesEncodingIsWorkedAsBytes) {
  // Under C.UTF-8 these bytes decode to nothing; they are carried through unchanged,
  // into the page and onto standard output.
  const Bytes odd = "\xff\xfe\xc3(\xe4\xb8";
  // The byte \xe9 is kept in the lowered name: lowering touches A to Z only, and the bytes of odd
  // pass through untouched.
  const std::string page = site.Write("a.htm", "<a href=\"Caf\xe9.HTM\" title=\"" + odd + "\">" + odd);
  const Outcome run = Linkfold({"-v", site.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, page + ":1: <a href=\"Caf\xe9.HTM\" title=\"" + odd + "\"> -> <a href=\"caf\xe9.htm\" title=\"" + odd + "\">\n");
  EXPECT_EQ(ReadBytes(page), "<a href=\"caf\xe9.htm\" title=\"" + odd + "\">" + odd);

  // The literal is split because a hex escape takes in as many hex digits as follow, and the A of
  // A.PNG is one.
  const std::string sheet = site.Write("b.css", "x { background: url(\xff" "A.PNG) }");
  // The backup of the first run would stop the second.
  fs::remove(page + ".bak");
  const Outcome all = Linkfold({"--all-links", "--json", site.Path()});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  // A byte that is not valid text is written as the code 0xDC00 plus its value: 0xDC00 + 0xFF =
  // 0xDCFF, read back as the same byte. a.htm is lowered already, so only the sheet is reported.
  EXPECT_EQ(all.out, "{\"event\":\"change\",\"page\":" + JsonString(sheet) +
                         ",\"line\":1,\"old\":\"\\udcffA.PNG\",\"new\":\"\\udcffa.png\",\"dry_run\":false}\n"
                         "{\"event\":\"summary\",\"changes\":1,\"pages\":1,\"dry_run\":false}\n");
  EXPECT_EQ(ReadBytes(sheet), "x { background: url(\xff" "a.png) }");
}

TEST_F(LinkfoldCommandLine, ReportThatCannotBeWrittenStopsTheRunBeforeThePageChanges) {
  for (const bool allLinks : {false, true}) {
    for (const char* report : {"-v", "--json"}) {
    TestFolder site;
    const std::string page = site.Write("a.htm", "<a href=\"B.htm\">b</a>");
    std::vector<std::string> args{report, site.Path()};
    if (allLinks) args.insert(args.begin(), "--all-links");

    // /dev/full opens normally and fails at the write itself. The page can stay untouched only if
    // its line has been written and flushed before the page is changed.
    const Outcome run = Linkfold(args, false, "/dev/full");

    EXPECT_EQ(run.exitCode, 1) << allLinks << report;
    EXPECT_EQ(run.err, "linkfold: cannot write to standard output\n");
    EXPECT_EQ(ReadBytes(page), "<a href=\"B.htm\">b</a>");
    EXPECT_FALSE(fs::exists(page + ".bak"));
    }
  }
}

TEST_F(LinkfoldCommandLine, WrongCommandLineGivesTheUsageOnStandardErrorAndTwo) {
  // An unknown option, --lowered without --check, options that exclude each other, two folders,
  // and no folder at all.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", site.Path()},
      {"--lowered", site.Path()},
      {"--check", "--all-links", site.Path()},
      {site.Path(), site.Path()},
      {"--all-links"},
      {"--restore", "--check", site.Path()},
      {"--restore", "--all-links", site.Path()},
  };
  for (const auto& args : cases) {
    const Outcome run = Linkfold(args);
    // The check uses 2 as well, for what it found; here the usage on standard error tells the two
    // apart.
    EXPECT_EQ(run.exitCode, 2) << args[0];
    EXPECT_EQ(run.out, "");
    // The leading line end shows that a line stands above the usage.
    EXPECT_THAT(run.err, HasSubstr("\nusage: linkfold [-h|--help] [--version]\n")) << args[0];
  }
}

TEST_F(LinkfoldCommandLine, RelativeFolderHoldsWhereverTheSearchGoes) {
  // The page search enters each folder it searches: paths relative to where
  // linkfold started would lead nowhere there.
  const Bytes page = "<a href=\"Up.HTM\">";
  const std::string top = site.Write("site/a.htm", page);
  const std::string deep = site.Write("site/sub/deeper/b.htm", page);
  // A relative target counts from the folder the link lies in, so link leads to site/sub below the
  // same top.
  fs::create_directory_symlink("site/sub", site / "link");
  const Outcome dry = Linkfold({"--dry-run", "site"}, false, "", site.Path());
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_THAT(Lines(dry.out),
              ::testing::UnorderedElementsAre(
                  "site/a.htm:1: <a href=\"Up.HTM\"> -> <a href=\"up.htm\">",
                  "site/sub/deeper/b.htm:1: <a href=\"Up.HTM\"> -> <a href=\"up.htm\">"));
  const Outcome check = Linkfold({"--check", "site"}, false, "", site.Path());
  EXPECT_EQ(check.exitCode, 2) << check.err;
  EXPECT_THAT(check.out, StartsWith("site/a.htm:1: Up.HTM: missing\n"));
  // The system follows link before it takes "..", which gives the parent of site/sub, namely site.
  // Shortening the text to "./" would give the folder above it instead.
  const Outcome run = Linkfold({"-v", "./link/../"}, false, "", site.Path());  // site, through a link
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(top + ".bak"), page);
  EXPECT_EQ(ReadBytes(deep + ".bak"), page);
  EXPECT_EQ(ReadBytes(deep), "<a href=\"up.htm\">");
  // The same lines in the same order, with the folder as typed in front; its closing slash is not
  // doubled.
  EXPECT_EQ(run.out, Replaced(dry.out, "site/", "./link/../"));
  // The backups just made are named by the path as given.
  const Outcome all = Linkfold({"--all-links", "site/sub"}, false, "", site.Path());
  EXPECT_EQ(all.exitCode, 1) << all.err;
  // Only the backup below site/sub is in the way; site/a.htm.bak lies above the folder given and
  // does not count.
  EXPECT_THAT(all.err, StartsWith("linkfold: a backup from an earlier run is in the way: "
                                  "site/sub/deeper/b.htm.bak\n"));
  EXPECT_EQ(all.out, "");
}

TEST_F(LinkfoldCommandLine, SiteWithoutPagesIsNoFailure) {
  site.Write("readme.txt", "<A HREF=X.HTM>");
  const std::pair<const char*, const char*> cases[] = {
      {"--dry-run", "linkfold: would change 0 tags in 0 pages\n"},
      {"--all-links", "linkfold: changed 0 links in 0 files\n"},
      {"--restore", "linkfold: restored 0 pages, 0 refused\n"},
      {"--check", ""},
  };
  for (const auto& [option, summary] : cases) {
    const Outcome run = Linkfold({option, site.Path()});
    EXPECT_EQ(run.exitCode, 0) << option;
    // The check has an empty entry because its summary goes to standard output, while the other
    // runs put theirs on standard error.
    EXPECT_EQ(run.err, summary);
  }
  const Outcome plain = Linkfold({site.Path()});
  EXPECT_EQ(plain.exitCode, 0);
  // Joining both streams also shows that standard output is empty.
  EXPECT_EQ(plain.out + plain.err, "linkfold: changed 0 tags in 0 pages\n");
}

}  // namespace

namespace {

// A site of four pages that the tag run changes, below top/site.
void WriteFourPages(const TestFolder& top) {
  for (const char* page : {"site/a.htm", "site/b.htm", "site/c.htm", "site/Sub/d.htm"}) {
    // Each page holds its own path, so a backup put back over the wrong page would be noticed. One
    // tag to lower in each gives the 4 tags in 4 pages expected later.
    top.Write(page, std::string("<a href=\"X.HTM\">") + page + "\n");
  }
}

TEST_F(LinkfoldCommandLine, RestorePutsEveryBackupBackAndRemovesTheRecords) {
  TestFolder top;
  WriteMixedSite(site);
  fs::permissions(site / "site.css", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read);
  // The site is worked as top/site so that the program can be started in top and given "site",
  // which keeps the expected paths short and fixed.
  CopySite(site.Path(), top / "site");
  const auto before = Contents(top.Path());
  ASSERT_EQ(Linkfold({"--all-links", "site"}, false, "", top.Path()).exitCode, 0);
  const auto written = Contents(top.Path());

  const Outcome preview = Linkfold({"--restore", "-n", "site"}, false, "", top.Path());
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_EQ(preview.out,
            "site/Docs/Guide.HTM.bak -> site/Docs/Guide.HTM\n"
            "site/Docs/more.html.bak -> site/Docs/more.html\n"
            "site/Odd.SHTML.bak -> site/Odd.SHTML\n"
            "site/index.htm.bak -> site/index.htm\n"
            "site/site.css.bak -> site/site.css\n");
  EXPECT_EQ(preview.err, "linkfold: would restore 5 pages, 0 refused\n");
  EXPECT_EQ(Contents(top.Path()), written);

  const Outcome restore = Linkfold({"--restore", "site"}, false, "", top.Path());
  EXPECT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(restore.out, "");
  EXPECT_EQ(restore.err, "linkfold: restored 5 pages, 0 refused\n");
  // before was taken ahead of the run, so equality covers the pages, the removal of the backups
  // and that of both records at once.
  EXPECT_EQ(Contents(top.Path()), before) << "no backup and no record is left";
  EXPECT_EQ(fs::status(top / "site/site.css").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // -v names each; a site with nothing to put back is no failure.
  ASSERT_EQ(Linkfold({"site"}, false, "", top.Path()).exitCode, 0);
  // The plain run changes two of the five files that the thorough run changed, hence two lines
  // here.
  const Outcome verbose = Linkfold({"--restore", "-v", "site"}, false, "", top.Path());
  EXPECT_EQ(verbose.out, "site/Docs/more.html.bak -> site/Docs/more.html\n"
                         "site/index.htm.bak -> site/index.htm\n");
  // Putting a backup back uses it up, so a second restore finds nothing and still succeeds.
  EXPECT_EQ(Linkfold({"--restore", "site"}, false, "", top.Path()).err,
            "linkfold: restored 0 pages, 0 refused\n");
}

// A backup goes back only over a page as linkfold wrote it (or over none); every
// other is named with the reason and stays, and so does its folder's record.
TEST_F(LinkfoldCommandLine, RestoreLeavesEveryPageChangedSinceTheRunWithItsBackup) {
  TestFolder top;
  WriteFourPages(top);
  const auto before = Contents(top.Path());
  ASSERT_EQ(Linkfold({"site"}, false, "", top.Path()).exitCode, 0);
  // Five cases are set up: a is edited, b becomes a symbolic link, c is gone, Sub/d stays as
  // written, and e has a backup without a record. Two of them (c and d) can go back and three are
  // refused.
  top.Write("site/a.htm", "edited by hand\n");
  fs::remove(top / "site/b.htm");
  fs::create_symlink("c.htm", top / "site/b.htm");
  fs::remove(top / "site/c.htm");
  // A backup linkfold has no record of, as the window leaves them.
  top.Write("site/e.htm", "<a href=\"x.htm\">\n");
  top.Write("site/e.htm.bak", "<a href=\"X.HTM\">\n");

  // The dry run comes first and must change nothing, since the real run after it has to give the
  // same refusals and the same counts.
  for (const bool dryRun : {true, false}) {
    std::vector<std::string> args{"--restore", "site"};
    if (dryRun) args.insert(args.begin(), "--dry-run");
    const Outcome run = Linkfold(args, false, "", top.Path());

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "linkfold: site/a.htm: not restored (changed since linkfold wrote it); its backup "
              "site/a.htm.bak stays\n"
              "linkfold: site/b.htm: not restored (no regular file now); its backup site/b.htm.bak "
              "stays\n"
              "linkfold: site/e.htm: not restored (no record of what linkfold wrote to it); its "
              "backup site/e.htm.bak stays\n"
              "linkfold: " + std::string(dryRun ? "would restore" : "restored") +
                  " 2 pages, 3 refused\n");
  }
  EXPECT_EQ(ReadBytes(top / "site/a.htm"), "edited by hand\n");
  EXPECT_EQ(ReadBytes(top / "site/a.htm.bak"), before.at("site/a.htm"));
  EXPECT_TRUE(fs::is_symlink(top / "site/b.htm"));
  EXPECT_EQ(ReadBytes(top / "site/c.htm"), before.at("site/c.htm")) << "a missing page comes back";
  EXPECT_EQ(ReadBytes(top / "site/Sub/d.htm"), before.at("site/Sub/d.htm"));
  EXPECT_FALSE(fs::exists(top / "site/Sub/d.htm.bak"));
  // Every backup in Sub went back, so its record goes too. The record in site stays, because
  // a.htm.bak and b.htm.bak are still there and a later restore needs their sums.
  EXPECT_FALSE(fs::exists(top / "site/Sub/.linkfold-sums.bak"));
  EXPECT_TRUE(fs::exists(top / "site/.linkfold-sums.bak"));
}

// The record is sha256sum's format, names with "\\", CR and LF included, and its last
// line for a page counts: backups removed by hand leave the old lines behind.
TEST_F(LinkfoldCommandLine, RestoreReadsTheRecordAsSha256sumWritesItTheLastLineCounting) {
  TestFolder top;
  // A backslash, CR and LF cannot stand in a line of a sum list as they are; sha256sum writes them
  // escaped and marks the line, and must be able to read the record that linkfold wrote.
  const std::vector<std::string> pages = {"site/back\\slash.htm", "site/cr\rlf\n.htm", "site/plain.htm"};
  for (const std::string& page : pages) top.Write(page, "<a href=\"A.HTM\">1</a>\n");
  // The thorough run, whose pages are not lines of a list: any name goes.
  ASSERT_EQ(Linkfold({"--all-links", "site"}, false, "", top.Path()).exitCode, 0);
  const std::string check = "cd '" + top / "site" + "' && sha256sum --check --status --strict .linkfold-sums.bak";
  EXPECT_EQ(std::system(check.c_str()), 0);

  // The backups go by hand; the pages change and are worked again.
  for (const std::string& page : pages) {
    fs::remove(top / (page + ".bak"));
    // The new text differs from the first, so the sums of the second run differ from the lines the
    // first run left in the record.
    top.Write(page, "<a href=\"B.HTM\">2</a>\n");
  }
  ASSERT_EQ(Linkfold({"--all-links", "site"}, false, "", top.Path()).exitCode, 0);
  // std::system gives the wait status, which holds the exit code in its second byte: sha256sum's 1
  // becomes 1 * 256 = 256.
  EXPECT_EQ(std::system(check.c_str()), 256) << "the first run's lines no longer hold";

  const Outcome restore = Linkfold({"--restore", "site"}, false, "", top.Path());
  EXPECT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(restore.err, "linkfold: restored 3 pages, 0 refused\n");
  // The pages return to what they held before the second run. Had the first line for a page
  // counted, its sum would not match and the page would be refused.
  for (const std::string& page : pages) EXPECT_EQ(ReadBytes(top / page), "<a href=\"B.HTM\">2</a>\n");
  EXPECT_FALSE(fs::exists(top / "site/.linkfold-sums.bak"));
}

// Every message names the thing (the path as given) and the cause in its first line.
TEST_F(LinkfoldCommandLine, EachMessageNamesThePathAsGivenAndTheCause) {
  struct Case {
    const char* name;
    // Fills top before the run. Some cases start linkfold themselves here, as root, to leave real
    // backups and records for the run under test.
    std::function<void(const TestFolder& top)> make;
    std::vector<std::string> args;
    bool asNobody;
    std::string firstLine;
    int exitCode;
  };
  const auto giveToNobody = [](const std::string& path) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
  };
  const Case cases[] = {
      {"no folder", [](const TestFolder&) {}, {"site"}, false,
       "linkfold: cannot open the folder \"site\": No such file or directory", 1},
      {"one backup in the way",
       [](const TestFolder& top) { WriteFourPages(top); top.Write("site/Sub/d.htm.bak", "old"); },
       {"--all-links", "site"}, false,
       "linkfold: a backup from an earlier run is in the way: site/Sub/d.htm.bak", 1},
      {"folder nobody may write: the page cannot be moved aside",
       [](const TestFolder& top) { top.Write("site/Sub/d.htm", "<a href=\"X.HTM\">"); },
       {"site"}, true,
       "linkfold: site/Sub/d.htm: cannot move it aside to site/Sub/d.htm.bak: Permission denied; "
       "the run stopped there", 1},
      {"page nobody may read",
       [&](const TestFolder& top) {
         WriteFourPages(top);
         // Nobody owns both folders, so moving pages aside works and the failure left is the
         // reading of d.htm. Otherwise the run would stop at the first page it could not move, as
         // in the case before.
         giveToNobody(top / "site");
         giveToNobody(top / "site/Sub");
         fs::permissions(top / "site/Sub/d.htm", fs::perms::owner_write);
       },
       {"site"}, true, "linkfold: Cannot open file \"site/Sub/d.htm\". Permission denied", 1},
      {"folder nobody may read",
       [&](const TestFolder& top) {
         WriteFourPages(top);
         // Mode 0700 with root as owner: nobody can see that Sub is there but not list it. A dry
         // run must report this too.
         fs::permissions(top / "site/Sub", fs::perms::owner_all);
       },
       {"-n", "site"}, true, "linkfold: cannot read the folder \"site/Sub\": Permission denied", 1},
      {"restore over a changed page",
       [](const TestFolder& top) {
         top.Write("site/a.htm", "mine");
         top.Write("site/a.htm.bak", "older");
       },
       {"--restore", "site"}, false,
       "linkfold: site/a.htm: not restored (no record of what linkfold wrote to it); its backup "
       "site/a.htm.bak stays", 1},
      {"record that is a symbolic link",
       [](const TestFolder& top) {
         top.Write("site/a.htm", "<a href=\"X.HTM\">");
         // The expected cause is ELOOP, the answer of an open that refuses to follow a link. Were
         // the link followed, /dev/null would accept the record and lose it without any error.
         fs::create_symlink("/dev/null", top / "site/.linkfold-sums.bak");
       },
       {"site"}, false,
       "linkfold: site/.linkfold-sums.bak: cannot record what was written to site/a.htm: Too many "
       "levels of symbolic links; the run stopped there", 1},
      {"restore in a folder nobody may write",
       [](const TestFolder& top) {
         top.Write("site/a.htm", "<a href=\"X.HTM\">");
         // The run as root leaves a backup with a valid record, so the restore as nobody gets as
         // far as moving the backup and fails there.
         ASSERT_EQ(Linkfold({"site"}, false, "", top.Path()).exitCode, 0);
       },
       {"--restore", "site"}, true,
       "linkfold: site/a.htm.bak: cannot put it back over site/a.htm: Permission denied", 1},
      {"record nobody may read",
       [](const TestFolder& top) {
         top.Write("site/a.htm", "<a href=\"X.HTM\">");
         ASSERT_EQ(Linkfold({"site"}, false, "", top.Path()).exitCode, 0);
         // Readable by root only, so nobody fails on the record itself; with -n this shows that
         // the preview reads it as well.
         fs::permissions(top / "site/.linkfold-sums.bak", fs::perms::owner_read);
       },
       {"--restore", "-n", "site"}, true,
       "linkfold: site/.linkfold-sums.bak: cannot read it: Permission denied", 1},
      {"wrong command line", [](const TestFolder&) {}, {"--restore", "--check", "site"}, false,
       "linkfold: --restore goes without --check", 2},
      {"dry run", [](const TestFolder& top) { WriteFourPages(top); }, {"-n", "site"}, false,
       "linkfold: would change 4 tags in 4 pages", 0},
      {"run", [](const TestFolder& top) { WriteFourPages(top); }, {"site/Sub"}, false,
       "linkfold: changed 1 tag in 1 page, each old one kept as .bak", 0},
  };
  for (const Case& c : cases) {
    TestFolder top;
    // Mode 0711 lets nobody enter and pass through top. Without it the child could not change into
    // the folder and would end with 124 before linkfold started.
    fs::permissions(top.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    c.make(top);
    const Outcome run = Linkfold(c.args, c.asNobody, "", top.Path());
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    // Only the first line is compared; advice or a summary that follows is left to other tests.
    // Without a line end the whole text is taken.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine) << c.name;
  }
}

// Lines hold the page's bytes; on a terminal, control bytes are shown as \xHH.
TEST_F(LinkfoldCommandLine, OnATerminalControlBytesOfAChangeLineAreShownVisibly) {
  TestFolder top;
  // Holds an escape character and a tab, which a terminal would act on instead of showing.
  const Bytes tag = "<a href=\"A\x1b[2J\tB.HTM\">";
  top.Write("site/a.htm", tag + "\n");

  const Outcome toFile = Linkfold({"-n", "site"}, false, "", top.Path());
  EXPECT_EQ(toFile.out, "site/a.htm:1: " + tag + " -> " + LowerAscii(tag) + "\n");

  int terminal = -1;
  // The child gets a new terminal as its standard input, output and error, so the program sees a
  // terminal and both of its streams arrive in one text.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(top.Path().c_str()) != 0) _exit(124);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("DISPLAY");
    // The end of a variable argument list needs a null of pointer type; a bare 0 might be passed
    // as an int.
    execl(LINKFOLD_BINARY, LINKFOLD_BINARY, "-n", "site", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  // Read to the end before waitpid, since a child with more output than the terminal holds would
  // otherwise wait for a reader. Once the child has closed its side, Linux answers with an error
  // rather than 0, and both end the loop.
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // The terminal turns each LF into CR LF. Lowering comes before the control bytes are made
  // visible and covers the whole tag, so [2J becomes [2j while \x1b and \x09 read the same on both
  // sides.
  EXPECT_EQ(seen, "site/a.htm:1: <a href=\"A\\x1b[2J\\x09B.HTM\"> -> <a href=\"a\\x1b[2j\\x09b.htm\">\r\n"
                  "linkfold: would change 1 tag in 1 page\r\n");
}

}  // namespace
