// linkfold's batch run under faults, on real folders: pages and folders that vanish
// or refuse access during a run, a full disk while saving, a very large page and a
// link cycle. After each, every original page's bytes are still in the page or in
// its ".bak" file.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/testing/real_environment.h"
#include "linkfold/testing/fake_shell.h"
#include "linkfold/testing/test_folder.h"
#include "linkfold/window/form1.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr uid_t kNobody = 65534;

const Bytes kLinkPage = "<html>\n<a href=\"Index.HTM\">home</a>\r\n<IMG SRC=\"Logo.GIF\">\n";
const Bytes kPlainPage = Bytes("<p>no links\nlone LF\rlone CR\0after NUL", 37);
const Bytes kImagePage = "<p><img src=\"Photo.JPG\"></p>";

// Runs Button1's run; "<class>: <message>" of its failure, or "" when it ends without.
Bytes RunBatch(Form1& form) {
  try {
    form.ClickButton1();
  } catch (const Exception& e) {
    return Bytes(e.ClassName()) + ": " + e.Message();
  }
  return "";
}

// The original pages of a site, and the check that none of their bytes was lost.
class Site {
 public:
  Bytes Page(const std::string& name, const Bytes& bytes) {
    const Bytes path = folder.Write(name, bytes);
    originals_[path] = bytes;
    return path;
  }
  void Forget(const Bytes& path) { originals_.erase(path); }

  // The pages whose original bytes are neither in the page nor in its ".bak".
  std::vector<Bytes> LostPages() const {
    std::vector<Bytes> lost;
    for (const auto& [path, bytes] : originals_) {
      if (ReadBytes(path) != bytes && ReadBytes(path + ".bak") != bytes) lost.push_back(path);
    }
    return lost;
  }

  TestFolder folder;

 private:
  std::map<Bytes, Bytes> originals_;
};

// Runs body in a child process and returns what it wrote to its pipe, with the
// child's exit status ("exit N" or "signal N") after a final newline.
std::string InChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const std::string result = body();
    const ssize_t ignored = write(pipeFds[1], result.data(), result.size());
    (void)ignored;
    _exit(0);
  }
  close(pipeFds[1]);
  std::string result;
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) result.append(chunk, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string end = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
  return result + "\n" + end;
}

// Hands the site's tree to the unprivileged user, for the rules that root ignores.
void GiveToNobody(const std::string& folder) {
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
  }
}

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

class LinkfoldFaults : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = fs::current_path(); }
  void TearDown() override { fs::current_path(previous_); }

  Bytes Run() {
    shell.folder = site.folder.Path();
    return RunBatch(form);
  }

  Site site;
  FakeShell shell;
  Form1 form{shell, CodePage::SingleByte()};
  fs::path previous_;
};

TEST_F(LinkfoldFaults, PageThatVanishesBeforeItsTurnStopsTheRunThere) {
  const Bytes first = site.Page("a.htm", kLinkPage);
  const Bytes gone = site.Page("sub/b.htm", kImagePage);
  const Bytes later = site.Page("sub/deeper/c.htm", kLinkPage);
  bool removed = false;
  form.Source.OnChange = [&] {  // the first page is loaded: its turn has come
    if (!removed) removed = fs::remove(gone);
  };
  site.Forget(gone);

  const Bytes failure = Run();

  ASSERT_TRUE(removed);
  EXPECT_EQ(failure, "EFOpenError: Cannot open file \"" + gone + "\". No such file or directory");
  EXPECT_EQ(form.Page.FirstLine(), gone);
  EXPECT_EQ(form.Page.LineCount(), 2);
  EXPECT_EQ(ReadBytes(first + ".bak"), kLinkPage);
  EXPECT_EQ(ReadBytes(later), kLinkPage);
  EXPECT_FALSE(fs::exists(later + ".bak"));
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaults, FolderThatVanishesDuringTheSearchStopsItWithFileNotFound) {
  site.Page("a.htm", kLinkPage);
  site.Page("sub/b.htm", kLinkPage);
  const std::string sub = site.folder / "sub";
  shell.beforeDescent = [&] { fs::rename(sub, site.folder / "moved"); };
  site.Forget(site.folder / "sub/b.htm");

  EXPECT_EQ(Run(), "EInOutError: File not found");
  EXPECT_FALSE(fs::exists(site.folder / "a.htm.bak")) << "the list is not worked";
  EXPECT_EQ(ReadBytes(site.folder / "moved/b.htm"), kLinkPage);
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaults, LinkCycleInTheTreeListsEachPageOnceAndEnds) {
  const Bytes top = site.Page("a.htm", kLinkPage);
  const Bytes inner = site.Page("sub/b.htm", kImagePage);
  fs::create_directory_symlink("..", site.folder / "sub/up");
  fs::create_directory_symlink(site.folder.Path(), site.folder / "sub/root");

  EXPECT_EQ(Run(), "");

  EXPECT_EQ(ReadBytes(top + ".bak"), kLinkPage);
  EXPECT_EQ(ReadBytes(inner + ".bak"), kImagePage);
  EXPECT_EQ(ReadBytes(inner), "<p><img src=\"photo.jpg\"></p>");
  EXPECT_TRUE(form.Page.Empty());
  EXPECT_EQ(form.Information.LineCount(), 3);
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaults, NameWithLineBreaksNeverMakesOtherFilesPages) {
  // Split at its line breaks, the name would list "notes.txt", taken relative to
  // the folder entered last, and a page "c.htm" that is not there.
  const Bytes odd = site.Page("a\r\nnotes.txt\r\nc.htm", kLinkPage);
  const Bytes notes = site.folder.Write("notes.txt", kLinkPage);
  const Bytes subNotes = site.folder.Write("sub/notes.txt", kLinkPage);
  const Bytes page = site.Page("sub/fine.htm", kImagePage);

  EXPECT_EQ(Run(), "");

  EXPECT_EQ(ReadBytes(odd), kLinkPage);
  EXPECT_FALSE(fs::exists(odd + ".bak"));
  for (const Bytes& file : {notes, subNotes}) {
    EXPECT_EQ(ReadBytes(file), kLinkPage);
    EXPECT_FALSE(fs::exists(file + ".bak"));
  }
  EXPECT_EQ(ReadBytes(page + ".bak"), kImagePage);
  EXPECT_EQ(form.Information.Text(),
            "Passed over: " + site.folder / "a\\r\\nnotes.txt\\r\\nc.htm (line break in the name)\r\n"
            "Find: <img src=\"Photo.JPG\">\r\n");
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaults, FolderReachedByManyLinksIsWorkedOnce) {
  // Listed once per way in, the page's second turn would meet its own fresh ".bak"
  // and stop the run.
  const Bytes page = site.Page("a/p.htm", kLinkPage);
  fs::create_directory_symlink(site.folder / "a", site.folder / "b");
  fs::create_directory_symlink("a", site.folder / "c");

  EXPECT_EQ(Run(), "");

  EXPECT_THAT(shell.messages, IsEmpty());
  EXPECT_EQ(form.Information.LineCount(), 2);
  EXPECT_TRUE(form.Page.Empty());
  EXPECT_EQ(ReadBytes(page + ".bak"), kLinkPage);
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaults, DanglingLinkNamedLikeAPageIsPassed) {
  const Bytes page = site.Page("a.htm", kLinkPage);
  fs::create_symlink(site.folder / "gone.htm", site.folder / "b.htm");

  EXPECT_EQ(Run(), "");

  EXPECT_EQ(ReadBytes(page + ".bak"), kLinkPage);
  EXPECT_TRUE(fs::is_symlink(site.folder / "b.htm"));
  EXPECT_FALSE(fs::exists(site.folder / "b.htm.bak"));
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaults, PageThatIsNoRegularFileOrTooBigStopsTheRunAtOnce) {
  // Read without limit, /dev/zero would take all memory, a FIFO without a writer
  // would hang the window, and 4 GB of holes would take 4 GB for nothing.
  struct Case {
    const char* name;
    std::function<void(const std::string& page)> make;
    Bytes failure;  // after "<class>: ", with the page's path for %s
  };
  const Case cases[] = {
      {"/dev/zero", [](const std::string& p) { fs::create_directory_symlink("/dev", p + ".dir"); },
       "EFOpenError: Cannot open file \"%s\". Not a regular file"},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "EFOpenError: Cannot open file \"%s\". Not a regular file"},
      {"sparse 4 GB", [](const std::string& p) {
         std::ofstream(p) << "<A HREF=x>";
         fs::resize_file(p, 4ull << 30);
       },
       "EOutOfResources: Text exceeds memo capacity"},
  };
  for (const Case& c : cases) {
    Site site;
    std::string odd = site.folder / "odd.htm";
    c.make(odd);
    if (fs::is_symlink(odd + ".dir")) odd += ".dir/zero";  // reached through a folder link
    FakeShell shell;
    Form1 form{shell, CodePage::SingleByte()};
    form.Page.SetText(odd + "\r\n");  // typed into the list
    Bytes expected = c.failure;
    if (const std::size_t at = expected.find("%s"); at != Bytes::npos) expected.replace(at, 2, odd);

    EXPECT_EQ(RunBatch(form), expected) << c.name;

    EXPECT_EQ(form.Page.FirstLine(), odd) << c.name;
    EXPECT_FALSE(fs::exists(odd + ".bak")) << c.name;
  }
}

TEST_F(LinkfoldFaults, APageThatIsALinkIsPassedOverWhateverItLeadsTo) {
  Site site;
  const std::string odd = site.folder / "odd.htm";
  fs::create_symlink("/dev/zero", odd);
  FakeShell shell;
  Form1 form{shell, CodePage::SingleByte()};
  form.Page.SetText(odd + "\r\n");  // typed into the list
  EXPECT_EQ(RunBatch(form), "");
  EXPECT_EQ(form.Information.Text(), "Passed over: " + odd + " (a symbolic link)\r\n");
  EXPECT_TRUE(form.Page.Empty());
  EXPECT_TRUE(fs::is_symlink(odd));
  EXPECT_FALSE(fs::exists(fs::symlink_status(odd + ".bak")));
}

// Rules that bind the unprivileged user only: the run happens in a child process
// that has become nobody.
class LinkfoldFaultsAsNobody : public LinkfoldFaults {
 protected:
  // Runs the batch as nobody after chmod of folder to mode; returns the failure
  // (or "") and the page list, each on a line.
  std::string RunAsNobody(const std::string& folder, fs::perms mode) {
    GiveToNobody(site.folder.Path());
    fs::permissions(folder, mode);
    const std::string result = InChild([&] {
      if (!BecomeNobody()) return std::string("cannot become nobody");
      const Bytes failure = Run();
      return failure + "\n" + form.Page.Text();
    });
    fs::permissions(folder, fs::perms::owner_all);
    return result;
  }
};

TEST_F(LinkfoldFaultsAsNobody, FolderThatCannotBeEnteredStopsTheSearch) {
  const Bytes first = site.Page("a/a.htm", kLinkPage);
  site.Page("b/b.htm", kLinkPage);
  const std::string closed = site.folder / "b";  // listed before or after a/: both stop

  const std::string result = RunAsNobody(closed, fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_THAT(result, HasSubstr("EInOutError: File access denied\n"));
  EXPECT_THAT(result, HasSubstr("\nexit 0"));
  EXPECT_FALSE(fs::exists(first + ".bak")) << "the list is not worked";
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaultsAsNobody, FolderWithoutReadPermissionIsPassedOver) {
  const Bytes listed = site.Page("a.htm", kLinkPage);
  const Bytes hidden = site.Page("locked/b.htm", kLinkPage);
  const std::string locked = site.folder / "locked";

  const std::string result = RunAsNobody(locked, fs::perms::owner_write | fs::perms::owner_exec);

  EXPECT_EQ(result, "\n\nexit 0");
  EXPECT_EQ(ReadBytes(listed + ".bak"), kLinkPage);
  EXPECT_EQ(ReadBytes(hidden), kLinkPage);
  EXPECT_FALSE(fs::exists(hidden + ".bak"));
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaultsAsNobody, EntryThatCannotBeExaminedStopsTheSearch) {
  // A link into a folder nobody may search: neither page nor folder can be told.
  TestFolder elsewhere;  // mode 0700, root's
  const Bytes target = elsewhere.Write("target.htm", kLinkPage);
  const Bytes page = site.Page("a.htm", kLinkPage);
  fs::create_symlink(target, site.folder / "in.htm");

  const std::string result = RunAsNobody(site.folder.Path(), fs::perms::owner_all);

  EXPECT_THAT(result, HasSubstr("EInOutError: File access denied\n"));
  EXPECT_FALSE(fs::exists(page + ".bak")) << "the list is not worked";
  EXPECT_EQ(ReadBytes(target), kLinkPage);
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaultsAsNobody, PageWithoutReadPermissionStopsWithTheOpenFailure) {
  const Bytes page = site.Page("a.htm", kLinkPage);

  const std::string result = RunAsNobody(page, fs::perms::owner_write);

  EXPECT_THAT(result, HasSubstr("EFOpenError: Cannot open file \"" + page +
                                "\". Permission denied\n" + page + "\r\n"));
  EXPECT_FALSE(fs::exists(page + ".bak"));
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

TEST_F(LinkfoldFaults, FileSizeLimitWhileSavingPutsThePageBackWholeForTheNextRun) {
  const Bytes big = kLinkPage + Bytes(64 * 1024, 'x');
  const Bytes page = site.Page("a.htm", big);
  site.Page("z/b.htm", kLinkPage);

  const std::string result = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);  // as the program does at its start
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Bytes failure = Run();
    return failure + "\n" + form.Page.FirstLine();
  });

  EXPECT_EQ(result, "EWriteError: Stream write error; \"" + page + "\" was moved back from \"" +
                        page + ".bak\" unchanged\n" + page + "\nexit 0");
  EXPECT_EQ(ReadBytes(page), big);
  EXPECT_FALSE(fs::exists(page + ".bak"));
  EXPECT_THAT(site.LostPages(), IsEmpty());

  // The next run, without the limit, takes the page up again.
  form.Page.SetText(Bytes(page));
  shell.folder = "";
  EXPECT_EQ(RunBatch(form), "");
  EXPECT_EQ(ReadBytes(page + ".bak"), big);
  EXPECT_THAT(ReadBytes(page), HasSubstr("<a href=\"index.htm\">"));
}

TEST_F(LinkfoldFaults, FileThatAppearsWhereThePageWasIsNeverWrittenThrough) {
  // Right after the page is moved aside, someone who may write the folder puts a
  // link (to a file elsewhere, or to nothing) or a file of their own in its place.
  struct Case {
    const char* name;
    std::function<void(const std::string& page, const std::string& outside)> plant;
  };
  const Case cases[] = {
      {"link to a file", [](const std::string& page, const std::string& outside) {
         fs::create_symlink(outside, page);
       }},
      {"dangling link", [](const std::string& page, const std::string& outside) {
         fs::remove(outside);
         fs::create_symlink(outside, page);
       }},
      {"a new file", [](const std::string& page, const std::string&) {
         std::ofstream(page) << "planted";
       }},
  };
  for (const Case& c : cases) {
    Site site;
    TestFolder elsewhere;
    const std::string outside = elsewhere.Write("passwd", "root:x:0:0");
    const Bytes page = site.Page("a.htm", kLinkPage);
    FakeShell shell;
    shell.folder = site.folder.Path();
    Form1 form{shell, CodePage::SingleByte()};
    form.OnPageMovedAside([&](const Bytes& moved) {
      if (moved == page) c.plant(page, outside);
    });

    EXPECT_EQ(RunBatch(form), "EFCreateError: Cannot create file \"" + page + "\". File exists")
        << c.name;

    EXPECT_EQ(ReadBytes(page + ".bak"), kLinkPage) << c.name;
    EXPECT_EQ(ReadBytes(outside), fs::exists(outside) ? "root:x:0:0" : "<missing>") << c.name;
    EXPECT_EQ(form.Page.FirstLine(), page) << c.name;
    EXPECT_THAT(site.LostPages(), IsEmpty()) << c.name;
  }
}

TEST_F(LinkfoldFaults, RewrittenPageKeepsItsModeOwnerAndGroup) {
  const Bytes secret = site.Page("secret.htm", kLinkPage);
  const Bytes shared = site.Page("shared.htm", kImagePage);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(chown(secret.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0664), 0);

  EXPECT_EQ(Run(), "");

  struct stat info {};
  ASSERT_EQ(stat(secret.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  ASSERT_EQ(stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(ReadBytes(shared), "<p><img src=\"photo.jpg\"></p>");
  EXPECT_THAT(site.LostPages(), IsEmpty());
}

// Fills the file system that holds folder until it has no room left.
void FillUp(const std::string& folder) {
  std::FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
  const Bytes block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
         std::fflush(filler) == 0) {
  }
  std::fclose(filler);
}

TEST_F(LinkfoldFaults, FullTmpfsWhileSavingKeepsThePageInItsBackup) {
  const std::string mountPoint = site.folder.Path();
  const std::string result = InChild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
      return "skip: no mount namespace here (" + std::string(std::strerror(errno)) + ")";
    }
    const Bytes page = site.Page("a.htm", kLinkPage + Bytes(16 * 1024, 'x'));
    FillUp(mountPoint);
    const Bytes failure = Run();
    const std::vector<Bytes> lost = site.LostPages();
    return failure + "\n" + form.Page.FirstLine() + "\n" + std::to_string(lost.size()) + " lost";
  });
  if (result.rfind("skip: ", 0) == 0) SKIP_UNLESS_REQUIRED(result);

  const Bytes page = site.folder / "a.htm";
  EXPECT_EQ(result, "EWriteError: Stream write error; \"" + page + "\" was moved back from \"" +
                        page + ".bak\" unchanged\n" + page + "\n0 lost\nexit 0");
}

}  // namespace
