/*
 * Drives Form1 without a display, on real files in a temporary site folder. A fake shell answers
 * the folder dialog and records the prompts, messages and event calls, and the fixture's Run turns
 * an escaping Exception into its text, so a stop with a message and a failure can be told apart.
 * After a run the tests compare the page list, the log, the bytes on disk and the ".bak" files.
 * The last tests check how CodePage picks its lead bytes from a charset name or from the locale.
 */
#include "linkfold/window/form1.h"

#include <clocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "linkfold/testing/fake_shell.h"
#include "linkfold/testing/test_folder.h"

namespace {

namespace fs = std::filesystem;

// The one tag is in lower case already, so the page counts as unchanged and must keep even its
// lone LF and CR.
const Bytes kPlainPage = "<p>plain\nlone LF, lone CR\r<a href=\"x.htm\">x</a>";
const Bytes kCapitalPage = Bytes("<A HREF=\"Next.htm\">go</A>\n\r<IMG SRC=Pic.GIF>\0tail<A HREF=x>", 53);
// LF and CR each become CR LF, so "\n\r" turns into two breaks. The text ends at the zero byte,
// and the closing tag keeps its case.
const Bytes kCapitalPageSaved = "<a href=\"next.htm\">go</A>\r\n\r\n<img src=pic.gif>";

// Each test has its own folder, shell and form. The form keeps a reference to shell_, so shell_
// has to be declared before it. A shell whose folder was not set stands for a cancelled dialog.
class BatchRun : public ::testing::Test {
 protected:
  // A run moves the process's current folder, and one test does so itself. TearDown goes back
  // before the members are destroyed, so the process has left site_ by then.
  void SetUp() override { previous_ = fs::current_path(); }
  void TearDown() override { fs::current_path(previous_); }

  // Runs Button1's run; the failure's message, or "" when it ends without one.
  Bytes Run() {
    try {
      form_.ClickButton1();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }

  static Bytes RenameMessage(const Bytes& page) {
    return "文件" + page + "改名时发生错误，程序停止！";
  }

  TestFolder site_;
  FakeShell shell_;
  Form1 form_{shell_, CodePage::SingleByte()};
  fs::path previous_;
};

// A cancel does not end the click. The batch still makes one pass over the empty list, takes the
// empty line for a page name and fails to open it; Source keeps its text because no page was
// loaded.
TEST_F(BatchRun, CancelledWithAnEmptyListFailsToOpenTheEmptyLine) {
  form_.Source.SetText("previous");
  EXPECT_EQ(Run(), "Cannot open file \"\". No such file or directory");
  EXPECT_EQ(shell_.prompts, std::vector<Bytes>{"选择网站目录"});
  EXPECT_EQ(form_.Page.Text(), "");
  EXPECT_EQ(form_.Source.Text(), "previous");
}

TEST_F(BatchRun, LowersTheChangedPagesAndBacksThemUp) {
  const Bytes plain = site_.Write("plain.htm", kPlainPage);
  const Bytes capital = site_.Write("sub/capital.html", kCapitalPage);
  site_.Write("notes.txt", "<A HREF=X>");
  shell_.folder = site_.Path();
  EXPECT_EQ(Run(), "");

  EXPECT_EQ(ReadBytes(plain), kPlainPage);
  EXPECT_FALSE(fs::exists(plain + ".bak"));
  EXPECT_EQ(ReadBytes(capital + ".bak"), kCapitalPage);
  EXPECT_EQ(ReadBytes(capital), kCapitalPageSaved);
  EXPECT_EQ(ReadBytes(site_ / "notes.txt"), "<A HREF=X>");
  EXPECT_EQ(form_.Page.Text(), "");
  EXPECT_EQ(form_.Information.Text(),
            "Find: <A HREF=\"Next.htm\">\r\nFind: <IMG SRC=Pic.GIF>\r\n");
  EXPECT_EQ(shell_.processed, 1);  // before descending into sub
  EXPECT_TRUE(shell_.messages.empty());
}

TEST_F(BatchRun, UnderCodePage936ALineFeedAfterALeadByteIsKept) {
  // 0xB0 is a lead byte here, so the 0x0A after it is half of a character and no break. The LF
  // behind the tag and the CR behind the pair B0 A1 stand alone, and each becomes CR LF.
  const Bytes page = site_.Write("p.htm", "\xB0\x0A<A HREF=x>\n\xB0\xA1\r");
  Form1 form(shell_, CodePage::Cp936());
  form.Page.SetText(page);
  form.ClickButton1();
  EXPECT_EQ(ReadBytes(page), "\xB0\x0A<a href=x>\r\n\xB0\xA1\r\n");
  EXPECT_EQ(ReadBytes(page + ".bak"), "\xB0\x0A<A HREF=x>\n\xB0\xA1\r");
}

TEST_F(BatchRun, AnExistingBackupStopsTheRunWithTheRenameMessage) {
  const Bytes first = site_.Write("a.htm", "<A HREF=x>");
  const Bytes page = site_.Write("b.htm", "<A HREF=y>");
  site_.Write("b.htm.bak", "older backup");
  form_.Page.SetText(first + "\r\n" + page + "\r\n/later.htm");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(shell_.messages, std::vector<Bytes>{RenameMessage(page)});
  // Finished pages leave the top of the list; the page that stopped the run stays first, ready for
  // another try.
  EXPECT_EQ(form_.Page.Text(), page + "\r\n/later.htm");
  EXPECT_EQ(ReadBytes(page), "<A HREF=y>");
  EXPECT_EQ(ReadBytes(page + ".bak"), "older backup");
  EXPECT_EQ(form_.Source.Text(), "<a href=y>");  // rewritten, not saved
  EXPECT_EQ(ReadBytes(first), "<a href=x>");

  // With the backup gone, a run with the dialog cancelled goes on at the page.
  fs::remove(page + ".bak");
  form_.Page.SetText(page);
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(ReadBytes(page), "<a href=y>");
  EXPECT_EQ(ReadBytes(page + ".bak"), "<A HREF=y>");
}

TEST_F(BatchRun, AFolderThatRefusesTheRenameStopsTheRun) {
  const Bytes page = site_.Write("locked/p.htm", "<A HREF=x>");
  const Bytes folder = site_ / "locked";
  // Root passes over permission bits; an immutable folder refuses it too.
  if (std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +i is not supported on this file system";
  }
  form_.Page.SetText(page);
  const Bytes failure = Run();
  // Takes the flag off before any result is checked, since an immutable folder would refuse its
  // removal too. Run has caught any Exception, so this line is reached after a failed run as well.
  EXPECT_EQ(std::system(("chattr -i '" + folder + "'").c_str()), 0);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(shell_.messages, std::vector<Bytes>{RenameMessage(page)});
  EXPECT_EQ(form_.Page.Text(), page);
  EXPECT_EQ(ReadBytes(page), "<A HREF=x>");
  EXPECT_FALSE(fs::exists(page + ".bak"));
}

TEST_F(BatchRun, TypedListsAreWorkedLineByLine) {
  const Bytes a = site_.Write("a.htm", "<A HREF=a>");
  const Bytes b = site_.Write("b.htm", "<A HREF=b>");
  fs::current_path(site_.Path());
  struct Case {
    const char* name;
    Bytes list;
    Bytes failure;
    Bytes listAfter;
  };
  // Worked lines leave from the top, so listAfter begins with the line that failed: a, an empty
  // line and b leave "\r\n" + b. The missing page is typed without a folder, yet the message names
  // its full path.
  const Case cases[] = {
      {"last line without a break", a + "\r\n" + b, "", ""},
      {"an empty last line causes no pass", a + "\r\n" + b + "\r\n", "", ""},
      {"an empty line stops the run", a + "\r\n\r\n" + b,
       "Cannot open file \"\". No such file or directory", "\r\n" + b},
      {"a missing page stops the run", a + "\r\nmissing.htm\r\n" + b,
       "Cannot open file \"" + fs::current_path().string() + "/missing.htm\". No such file or directory",
       "missing.htm\r\n" + b},
      {"a relative path is taken from the current directory", "a.htm", "", ""},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh pages without backups; a ".bak" left by the case before would
    // stop the run. Removing a file that is not there is no error for fs::remove.
    site_.Write("a.htm", "<A HREF=a>");
    site_.Write("b.htm", "<A HREF=b>");
    fs::remove(a + ".bak");
    fs::remove(b + ".bak");
    form_.Page.SetText(c.list);
    EXPECT_EQ(Run(), c.failure) << c.name;
    EXPECT_EQ(form_.Page.Text(), c.listAfter) << c.name;
    EXPECT_EQ(ReadBytes(a), "<a href=a>") << c.name;
  }
}

// A page that is a symbolic link (typed into the list, or found by the search) is
// passed over with a line: the link stays a link, what it leads to keeps its bytes
// and mode, and no ".bak" is made; its target, inside the site, is worked itself.
TEST_F(BatchRun, APageThatIsALinkIsPassedOverAndItsTargetKept) {
  TestFolder elsewhere;
  const Bytes secret = elsewhere.Write("secret.htm", kCapitalPage);
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const Bytes inside = site_.Write("Real.htm", kCapitalPage);
  fs::create_symlink(secret, site_ / "notes.htm");
  fs::create_symlink("Real.htm", site_ / "alias.htm");
  form_.Page.SetText(site_ / "notes.htm");  // typed, the dialog cancelled
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(form_.Information.Text(), "Passed over: " + site_ / "notes.htm (a symbolic link)\r\n");
  shell_.folder = site_.Path();  // now the search
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(shell_.messages.empty());
  EXPECT_TRUE(fs::is_symlink(site_ / "notes.htm"));
  EXPECT_TRUE(fs::is_symlink(site_ / "alias.htm"));
  // symlink_status does not follow links, so a ".bak" that is itself a dangling link would be
  // noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(site_ / "notes.htm.bak")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(site_ / "alias.htm.bak")));
  EXPECT_EQ(ReadBytes(secret), kCapitalPage);
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadBytes(inside), kCapitalPageSaved);
  EXPECT_EQ(ReadBytes(inside + ".bak"), kCapitalPage);
  const Bytes& log = form_.Information.Text();
  EXPECT_NE(log.find("Passed over: " + site_ / "notes.htm (a symbolic link)\r\n"), Bytes::npos) << log;
  EXPECT_NE(log.find("Passed over: " + site_ / "alias.htm (a symbolic link)\r\n"), Bytes::npos) << log;
}

// The page made a link to a private file after it was checked (here while it is
// scanned): nothing is written as the page; the link is put back as it was.
TEST_F(BatchRun, APageThatBecomesALinkDuringItsRunIsPassedOver) {
  TestFolder elsewhere;
  const Bytes secret = elsewhere.Write("secret.htm", "<p>private</p>");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const Bytes page = site_.Write("race.htm", kCapitalPage);
  bool swapped = false;
  form_.Information.OnChange = [&] {  // at the first find
    // Later log lines call this too, the second find among them; only the first may swap, or the
    // link just made would be removed again.
    if (swapped) return;
    swapped = true;
    fs::remove(page);
    fs::create_symlink(secret, page);
  };
  form_.Page.SetText(page);
  EXPECT_EQ(Run(), "");
  EXPECT_TRUE(swapped);
  EXPECT_TRUE(fs::is_symlink(page));
  EXPECT_FALSE(fs::exists(fs::symlink_status(page + ".bak")));
  EXPECT_EQ(ReadBytes(secret), "<p>private</p>");
  EXPECT_NE(form_.Information.Text().find("Passed over: " + page + " (a symbolic link)"), Bytes::npos);
  EXPECT_TRUE(form_.Page.Empty());
}

TEST_F(BatchRun, AFolderThatCannotBeEnteredLeavesTheListUnworked) {
  site_.Write("a.htm", "<A HREF=a>");
  site_.Write("sub/b.htm", "<A HREF=b>");
  shell_.folder = site_.Path();
  // Deletes the subfolder at the very moment the search, having seen it, is about to enter it:
  // ProcessMessages is called before each descent.
  struct Spoiler : FakeShell {
    Bytes victim;
    void ProcessMessages() override { fs::remove_all(victim); }
  } spoiler;
  spoiler.folder = site_.Path();
  spoiler.victim = site_ / "sub";
  Form1 form(spoiler, CodePage::SingleByte());
  try {
    form.ClickButton1();
    FAIL() << "no failure";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "File not found");
  }
  // The pages listed before the failure stay in the list, unworked.
  Bytes listed;
  for (const fs::directory_entry& entry : fs::directory_iterator(site_.Path())) {
    if (entry.path().filename() == "a.htm") listed = entry.path().string() + "\r\n";
    if (entry.path().filename() == "sub") break;
  }
  EXPECT_EQ(form.Page.Text(), listed);
  EXPECT_EQ(ReadBytes(site_ / "a.htm"), "<A HREF=a>");
}

TEST_F(BatchRun, ASecondRunKeepsTheFirstRunsFinds) {
  site_.Write("one/a.htm", "<A HREF=a>");
  site_.Write("two/b.htm", "<A HREF=b>");
  shell_.folder = site_ / "one";
  EXPECT_EQ(Run(), "");
  shell_.folder = site_ / "two";
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(form_.Information.Text(), "Find: <A HREF=a>\r\nFind: <A HREF=b>\r\n");
  // The search leaves the current folder at the one searched last, and relative page names are
  // then taken from there.
  EXPECT_EQ(fs::current_path(), fs::path(site_ / "two"));
}

// Builds the zh_CN.GBK locale in a temporary folder and switches to it; false when
// the system's locale sources are missing.
bool UseGbkLocale(const TestFolder& folder) {
  const std::string command = "localedef -i zh_CN -f GBK '" + folder / "zh_CN.GBK" + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  setenv("LOCPATH", folder.Path().c_str(), 1);
  return std::setlocale(LC_ALL, "zh_CN.GBK") != nullptr;
}

// The window's texts in a GBK locale: common/locale_text_test.cc.
TEST(CodePage, FromLocaleFollowsTheLocalesCharacterSet) {
  TestFolder folder;
  if (!UseGbkLocale(folder)) GTEST_SKIP() << "cannot build the zh_CN.GBK locale here";
  EXPECT_TRUE(CodePage::FromLocale().IsLeadByte(0x81));
  // Goes back to the C locale for the second check, and so that later tests do not run under GBK.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  EXPECT_FALSE(CodePage::FromLocale().IsDoubleByte());
}

TEST(CodePage, TheCharacterSetDecidesTheLeadBytes) {
  // lead is -1 where the charset has no lead bytes to try. Several values sit at the edges of a
  // range: for Shift_JIS 0x9F closes one range of lead bytes and 0xA0 lies just past it; for SJIS
  // 0xE0 opens the next and 0xFD lies past its end.
  struct Case { const char* charset; bool doubleByte; int lead, notLead; };
  const Case cases[] = {
      {"GBK", true, 0x81, 0x80},      {"gb2312", true, 0xFE, 0xFF},
      {"GB18030", true, 0xB0, 0x7F},  {"CP936", true, 0x81, 0x40},
      {"BIG5", true, 0xA4, 0x40},     {"EUC-KR", true, 0xB0, 0x41},
      {"CP949", true, 0xFE, 0x0A},    {"Shift_JIS", true, 0x9F, 0xA0},
      {"SJIS", true, 0xE0, 0xFD},     {"CP932", true, 0xFC, 0x80},
      {"UTF-8", false, -1, 0xB0},     {"ANSI_X3.4-1968", false, -1, 0x81},
      {"ISO-8859-1", false, -1, 0xE0},
  };
  for (const Case& c : cases) {
    const CodePage cp = CodePage::FromCharset(c.charset);
    EXPECT_EQ(cp.IsDoubleByte(), c.doubleByte) << c.charset;
    if (c.lead >= 0) {
      EXPECT_TRUE(cp.IsLeadByte(c.lead)) << c.charset;
    }
    EXPECT_FALSE(cp.IsLeadByte(c.notLead)) << c.charset;
  }
  EXPECT_FALSE(CodePage::SingleByte().IsDoubleByte());
  EXPECT_TRUE(CodePage::Cp936().IsLeadByte(0x81));
  EXPECT_FALSE(CodePage::Cp936().IsLeadByte(0xFF));
}

}  // namespace
