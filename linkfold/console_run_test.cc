// The real linkfold program on the command line (linkfold [OPTION]... FOLDER), on real
// folders and with no display at all: were Qt started, it would abort.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "linkfold/testing/fake_shell.h"
#include "linkfold/testing/test_folder.h"
#include "linkfold/window/form1.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr uid_t kNobody = 65534;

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
  const std::string outPath = stdoutPath.empty() ? outputs / "out" : stdoutPath;
  const std::string errPath = outputs / "err";
  std::vector<std::string> argStrings{LINKFOLD_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(125);
    }
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(124);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = stdoutPath.empty() ? ReadBytes(outPath) : "";
  run.err = ReadBytes(errPath);
  return run;
}

std::string RenameMessage(const std::string& page) {
  return "文件" + page + "改名时发生错误，程序停止！";
}

// Every file below folder by its path there: its bytes, or "<folder>", "<link> target".
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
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

// What a run may not change of any entry below folder: kind, mode, owner, size and
// times (the access time of folders aside: listing them may set it).
std::map<std::string, std::string> Stats(const std::string& folder) {
  std::map<std::string, std::string> stats;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    auto time = [](const timespec& t) {
      return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
    };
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
    const timespec times[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
}

// The bytes of a literal, NUL bytes included.
template <std::size_t N>
Bytes Literal(const char (&text)[N]) {
  return Bytes(text, N - 1);
}

void CopySite(const std::string& from, const std::string& to) {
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
  site.Write("notes.txt", "<a href=\"Not.HTM\">not a page</a>");
  site.Write("Img/logo.gif", "GIF89a");
}

class LinkfoldCommandLine : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = fs::current_path(); }
  void TearDown() override { fs::current_path(previous_); }

  TestFolder site;
  fs::path previous_;
};

// The window's run, in this process, with a shell that chooses folder.
struct WindowRun {
  explicit WindowRun(const std::string& folder) {
    shell.folder = folder;
    form.ClickButton1();
  }
  FakeShell shell;
  Form1 form{shell, CodePage::SingleByte()};
};

// Information's lines as standard output has them: each line ended by "\n".
std::string AsOutput(const Bytes& information) {
  std::string out;
  std::size_t start = 0;
  // Each line was appended with CR LF; a line of its own may hold CR LF too, which
  // is why the lines are compared with every CR LF made LF on both sides.
  while (start < information.size()) {
    const std::size_t end = information.find("\r\n", start);
    out += information.substr(start, end - start) + "\n";
    start = end + 2;
  }
  return out;
}

std::string CrLfAsLf(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
  return text;
}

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
    const Outcome run = Linkfold({byCommandLine.Path()});
    fs::current_path(previous_);

    EXPECT_EQ(run.exitCode, 0) << c.name << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_THAT(window.shell.messages, IsEmpty()) << c.name;
    EXPECT_EQ(CrLfAsLf(run.out), CrLfAsLf(AsOutput(window.form.Information.Text()))) << c.name;
    EXPECT_THAT(run.out, StartsWith("Find: ")) << c.name;
    EXPECT_EQ(Contents(byCommandLine.Path()), Contents(byWindow.Path())) << c.name;
  }
}

TEST_F(LinkfoldCommandLine, AllLinksLowersEveryPathAndKeepsEveryOtherByte) {
  WriteMixedSite(site);
  fs::permissions(site / "site.css", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read);
  const auto before = Contents(site.Path());

  const Outcome run = Linkfold({"--all-links", site.Path()});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // A folder's files in name order before its subfolders; each find as it stands.
  EXPECT_EQ(run.out,
            "Find: Shop/Cart.HTM#Top\n"
            "Find: Docs/Guide.HTM\nFind: Img/Logo.GIF\nFind: Page.htm\n"
            "Find: Img/Back.GIF\nFind: Print.CSS\n"
            "Find: ../Index.htm\n"
            "Find: A.htm\nFind: Img/B.PNG\nFind: A.htm\n");
  auto after = Contents(site.Path());
  auto expected = before;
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
  site.Write("index.htm", "<a href=\"Docs/Guide.HTM\">g</a><img src=\"logo.gif\">");
  site.Write("Docs/Guide.HTM", "<a href=\"../index.htm#top\">up</a>");
  site.Write("logo.gif", "GIF89a");
  const std::string file = site.Write("file.txt", "not a folder");

  // Fine case-sensitively, but broken once every name is lowered.
  Outcome plain = Linkfold({"--check", site.Path()});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "2 files, 3 links checked: 0 missing, 0 in another case\n");
  Outcome lowered = Linkfold({"--check", "--lowered", site.Path()});
  EXPECT_EQ(lowered.exitCode, 2) << lowered.err;
  EXPECT_EQ(lowered.out, site / "index.htm:1: Docs/Guide.HTM: exists only as docs/guide.htm\n" +
                             "2 files, 3 links checked: 0 missing, 1 in another case, "
                             "0 pairs of names that lower alike\n");

  // A missing target; then two names that lower alike.
  site.Write("Docs/Guide.HTM", "<a href=\"../Index.htm\">up</a>");
  Outcome missing = Linkfold({"--check", site.Path()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, site / "Docs/Guide.HTM:1: ../Index.htm: exists only as index.htm\n" +
                             "2 files, 3 links checked: 0 missing, 1 in another case\n");
  site.Write("Docs/Guide.HTM", "<a href=\"../index.htm\">up</a>");
  site.Write("docs/guide.htm", "<a href=\"../index.htm\">up</a>");
  EXPECT_EQ(Linkfold({"--check", site.Path()}).exitCode, 0);
  Outcome pair = Linkfold({"--check", "--lowered", site.Path()});
  EXPECT_EQ(pair.exitCode, 2);
  EXPECT_THAT(pair.out, HasSubstr(site / "Docs and docs lower to the same name docs\n"));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check"}, std::vector<std::string>{"--check", "--lowered"}}) {
    for (const std::string& folder : {site / "nowhere", file}) {
      std::vector<std::string> withFolder = args;
      withFolder.push_back(folder);
      const Outcome run = Linkfold(withFolder);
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
  EXPECT_EQ(Linkfold({"--check", "--lowered", site.Path()}).exitCode, 2);
  const Outcome preview = Linkfold({"--dry-run", "--all-links", site.Path()});
  EXPECT_EQ(preview.exitCode, 0);
  EXPECT_EQ(Contents(site.Path()), before);
  const Outcome run = Linkfold({"--all-links", site.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, preview.out);
  const Outcome again = Linkfold({"--check", "--lowered", site.Path()});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_THAT(again.out, HasSubstr(" 0 missing, 0 in another case, 0 pairs"));
}

// Relative links in folders with capitals resolve from the page's lowered folder:
// after the thorough run the lowered check is clean, as the README promises.
TEST_F(LinkfoldCommandLine, AfterTheThoroughRunTheLoweredCheckIsCleanInFoldersWithCapitals) {
  site.Write("Index.HTM", "<a href=\"Sub/Page.HTM\">p</a> <a href=\"/Sub/Deep/Note.HTM\">n</a>\n");
  site.Write("Sub/Page.HTM", "<a href=\"Other.HTM\">o</a> <img src=\"Deep/Pic.GIF\">\n"
                             "<a href=\"../Index.HTM\">up</a> <a href=\"./Deep/../Other.HTM\">\n");
  site.Write("Sub/Other.HTM", "<a href=\"Page.HTM#Top\">back</a>\n");
  site.Write("Sub/Deep/Note.HTM", "<a href=\"../../Index.HTM\">home</a> <img src='Pic.GIF'>\n");
  site.Write("Sub/Deep/Pic.GIF", "GIF89a");

  const Outcome before = Linkfold({"--check", "--lowered", site.Path()});
  EXPECT_EQ(before.exitCode, 2);
  EXPECT_THAT(before.out, HasSubstr(" 0 missing, 9 in another case"));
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
  const std::string secret = outside.Write("secret.htm", "<a href=\"Private.HTM\">private</a>");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  outside.Write("elsewhere/E.htm", "<a href=\"X.HTM\">e</a>");
  outside.Write("elsewhere/e.css", "a { background: url(Y.GIF) }");
  site.Write("index.htm", "<a href=\"Notes.htm\">n</a>");
  fs::create_symlink(secret, site / "notes.htm");
  fs::create_directory_symlink(outside / "elsewhere", site / "shared");
  const std::string real = fs::canonical(site.Path()).string();
  const std::string elsewhere = fs::canonical(outside / "elsewhere").string();
  const auto outsideBefore = Contents(outside.Path());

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
    EXPECT_FALSE(fs::exists(fs::symlink_status(site / "notes.htm.bak")));
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }

  const Outcome check = Linkfold({"--check", site.Path()});  // index.htm lowered by now
  EXPECT_EQ(check.exitCode, 2);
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
    CopySite(site.Path(), copy.Path());
    const auto contents = Contents(copy.Path());  // the site's own are not read before the run
    BackdateAccessTimes(site.Path());
    const auto stats = Stats(site.Path());

    std::vector<std::string> args{"--dry-run", site.Path()};
    if (allLinks) args.insert(args.begin(), "--all-links");
    const Outcome dry = Linkfold(args);

    EXPECT_EQ(Stats(site.Path()), stats) << allLinks;
    EXPECT_EQ(Contents(site.Path()), contents) << allLinks;
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    // It reports what the run reports.
    args.erase(args.end() - 2);
    args.back() = copy.Path();
    const Outcome real = Linkfold(args);
    EXPECT_EQ(real.exitCode, 0) << real.err;
    EXPECT_EQ(dry.out, real.out) << allLinks;
    EXPECT_NE(Contents(copy.Path()), contents) << allLinks;
  }
}

TEST_F(LinkfoldCommandLine, BakAlreadyThereStopsWithTheWindowsMessageOnStandardError) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--dry-run"}, {"--all-links"}, {"--all-links", "--dry-run"}}) {
    TestFolder site;
    const std::string page = site.Write("b.htm", "<a href=\"C.htm\">c</a>");
    site.Write("b.htm.bak", "older");
    std::vector<std::string> args = options;
    args.push_back(site.Path());

    const Outcome run = Linkfold(args);

    EXPECT_EQ(run.exitCode, 1) << args[0];
    EXPECT_EQ(run.err, RenameMessage(page) + "\n") << args[0];
    const bool allLinks = !options.empty() && options[0] == "--all-links";
    EXPECT_EQ(run.out, allLinks ? "Find: C.htm\n" : "Find: <a href=\"C.htm\">\n") << args[0];
    EXPECT_EQ(ReadBytes(page), "<a href=\"C.htm\">c</a>");
    EXPECT_EQ(ReadBytes(page + ".bak"), "older");
  }
  // The thorough run takes files in name order: those before are worked, those
  // after are not.
  const std::string first = site.Write("a.htm", "<a href=\"B.htm\">b</a>");
  const std::string page = site.Write("b.htm", "<a href=\"C.htm\">c</a>");
  const std::string later = site.Write("c.css", "p { background: url(A.GIF) }");
  site.Write("b.htm.bak", "older");
  const Outcome run = Linkfold({"--all-links", site.Path()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Find: B.htm\nFind: C.htm\n");
  EXPECT_EQ(ReadBytes(first + ".bak"), "<a href=\"B.htm\">b</a>");
  EXPECT_EQ(ReadBytes(first), "<a href=\"b.htm\">b</a>");
  EXPECT_EQ(ReadBytes(page), "<a href=\"C.htm\">c</a>");
  EXPECT_EQ(ReadBytes(later), "p { background: url(A.GIF) }");
  EXPECT_FALSE(fs::exists(later + ".bak"));
}

TEST_F(LinkfoldCommandLine, FolderThatIsMissingOrAFileIsNamedAndEndsWithOne) {
  const std::string file = site.Write("page.htm", "<A HREF=X.HTM>");
  for (const char* option : {"--dry-run", "--all-links", "--check"}) {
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
  EXPECT_EQ(ReadBytes(file), "<A HREF=X.HTM>");
}

TEST_F(LinkfoldCommandLine, UnreadablePageStopsTheRunThereWithTheOpenFailure) {
  for (const bool allLinks : {false, true}) {
    TestFolder site;
    const Bytes original = "<a href=\"C.htm\">c</a>";
    const std::string other = site.Write("a.htm", original);
    const std::string locked = site.Write("b.htm", original);
    ASSERT_EQ(chown(site.Path().c_str(), kNobody, kNobody), 0);
    for (const std::string& page : {other, locked}) {
      ASSERT_EQ(chown(page.c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(locked, fs::perms::owner_write);
    std::vector<std::string> args{site.Path()};
    if (allLinks) args.insert(args.begin(), "--all-links");

    const Outcome run = Linkfold(args, /*asNobody=*/true);

    EXPECT_EQ(run.exitCode, 1) << allLinks;
    EXPECT_EQ(run.err, "linkfold: Cannot open file \"" + locked + "\". Permission denied\n");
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
  const std::string page = site.Write("a.htm", "<a href=\"Caf\xe9.HTM\" title=\"" + odd + "\">" + odd);
  const Outcome run = Linkfold({site.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Find: <a href=\"Caf\xe9.HTM\" title=\"" + odd + "\">\n");
  EXPECT_EQ(ReadBytes(page), "<a href=\"caf\xe9.htm\" title=\"" + odd + "\">" + odd);

  const std::string sheet = site.Write("b.css", "x { background: url(\xff" "A.PNG) }");
  const Outcome all = Linkfold({"--all-links", site.Path()});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "Find: \xff" "A.PNG\n");
  EXPECT_EQ(ReadBytes(sheet), "x { background: url(\xff" "a.png) }");
}

TEST_F(LinkfoldCommandLine, ReportThatCannotBeWrittenStopsTheRunBeforeThePageChanges) {
  for (const bool allLinks : {false, true}) {
    TestFolder site;
    const std::string page = site.Write("a.htm", "<a href=\"B.htm\">b</a>");
    std::vector<std::string> args{site.Path()};
    if (allLinks) args.insert(args.begin(), "--all-links");

    const Outcome run = Linkfold(args, false, "/dev/full");

    EXPECT_EQ(run.exitCode, 1) << allLinks;
    EXPECT_EQ(run.err, "linkfold: cannot write to standard output\n");
    EXPECT_EQ(ReadBytes(page), "<a href=\"B.htm\">b</a>");
    EXPECT_FALSE(fs::exists(page + ".bak"));
  }
}

TEST_F(LinkfoldCommandLine, WrongCommandLineGivesTheUsageOnStandardErrorAndTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", site.Path()},
      {"--lowered", site.Path()},
      {"--check", "--all-links", site.Path()},
      {site.Path(), site.Path()},
      {"--all-links"},
  };
  for (const auto& args : cases) {
    const Outcome run = Linkfold(args);
    EXPECT_EQ(run.exitCode, 2) << args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("\nusage: linkfold [-h|--help] [--version]\n")) << args[0];
  }
}

TEST_F(LinkfoldCommandLine, RelativeFolderHoldsWhereverTheSearchGoes) {
  // The page search enters each folder it searches: paths relative to where
  // linkfold started would lead nowhere there.
  const Bytes page = "<a href=\"Up.HTM\">";
  const std::string top = site.Write("site/a.htm", page);
  const std::string deep = site.Write("site/sub/deeper/b.htm", page);
  fs::create_directory_symlink("site/sub", site / "link");
  const Outcome dry = Linkfold({"--dry-run", "site"}, false, "", site.Path());
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, "Find: <a href=\"Up.HTM\">\nFind: <a href=\"Up.HTM\">\n");
  const Outcome check = Linkfold({"--check", "site"}, false, "", site.Path());
  EXPECT_EQ(check.exitCode, 2) << check.err;
  EXPECT_THAT(check.out, StartsWith("site/a.htm:1: Up.HTM: missing\n"));
  const Outcome run = Linkfold({"./link/../"}, false, "", site.Path());  // site, through a link
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(top + ".bak"), page);
  EXPECT_EQ(ReadBytes(deep + ".bak"), page);
  EXPECT_EQ(ReadBytes(deep), "<a href=\"up.htm\">");
  EXPECT_EQ(run.out, dry.out);
  const Outcome all = Linkfold({"--all-links", "site/sub"}, false, "", site.Path());
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "");
}

TEST_F(LinkfoldCommandLine, SiteWithoutPagesIsNoFailure) {
  site.Write("readme.txt", "<A HREF=X.HTM>");
  for (const char* option : {"--dry-run", "--all-links", "--check"}) {
    const Outcome run = Linkfold({option, site.Path()});
    EXPECT_EQ(run.exitCode, 0) << option;
    EXPECT_EQ(run.err, "");
  }
  const Outcome plain = Linkfold({site.Path()});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.out + plain.err, "");
}

}  // namespace
