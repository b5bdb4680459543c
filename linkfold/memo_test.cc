/*
 * Pins down the byte behaviour of TMemo: line operations on CR LF text, the conversion done on
 * loading, the capacity limit, the OnChange calls, and what loads and saves do on disk. Many tests
 * run a table of cases, each on a fresh memo, and stream part of the case into the assertion so
 * that a failure names its row. Tests that need files make them in a TestFolder and compare raw
 * bytes or the exact exception message. Failing loads run against a memo that already holds text,
 * which has to survive.
 */
#include "linkfold/memo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "linkfold/testing/test_folder.h"

namespace {

TEST(TMemo, LineOperationsFollowTheCrLfBreaks) {
  struct Case {
    Bytes text;
    Bytes firstLine;
    int lineCount;
    Bytes afterDelete;
  };
  const Case cases[] = {
      {"", "", 0, ""},
      {"\r\n", "", 1, ""},
      {"a", "a", 1, ""},
      {"a\r\n", "a", 1, ""},
      {"a\r\nb", "a", 2, "b"},
      {"a\r\nb\r\n", "a", 2, "b\r\n"},
      {"\r\n\r\nc", "", 3, "\r\nc"},
      {"a\nb\rc\r\nd", "a\nb\rc", 2, "d"},  // only CR LF breaks a line
      {"a\r\r\nb", "a\r", 2, "b"},
  };
  for (const Case& c : cases) {
    TMemo memo;
    memo.SetText(c.text);
    EXPECT_EQ(memo.FirstLine(), c.firstLine) << c.text;
    EXPECT_EQ(memo.LineCount(), c.lineCount) << c.text;
    // "\r\n" is one empty line, so a memo holding it is not empty although FirstLine gives "".
    EXPECT_EQ(memo.Empty(), c.lineCount == 0) << c.text;
    memo.DeleteFirstLine();
    EXPECT_EQ(memo.Text(), c.afterDelete) << c.text;
  }
}

TEST(TMemo, AppendLineStartsANewLineWhereNeeded) {
  struct Case { Bytes before; Bytes line; Bytes after; };
  // A lone CR at the end is no line break, so "x\r" gets a full CR LF before the new line.
  // Appending "" to an empty memo still adds a break, which makes it one empty line.
  const Case cases[] = {
      {"", "a", "a\r\n"},
      {"x\r\n", "a", "x\r\na\r\n"},
      {"x", "a", "x\r\na"},
      {"x\r", "a", "x\r\r\na"},
      {"", "", "\r\n"},
  };
  for (const Case& c : cases) {
    TMemo memo;
    memo.SetText(c.before);
    memo.AppendLine(c.line);
    EXPECT_EQ(memo.Text(), c.after) << c.before;
  }
}

TEST(TMemo, AppendLineInTwoPiecesIsTheLineWhole) {
  TMemo whole, pieces;
  int changes = 0;
  pieces.OnChange = [&] { ++changes; };
  for (const auto& [head, rest] : std::vector<std::pair<Bytes, Bytes>>{{"Find: ", "<a href=X>"}, {"", ""}, {"a", ""}}) {
    whole.AppendLine(head + rest);
    pieces.AppendLine(head, rest);
    EXPECT_EQ(pieces.Text(), whole.Text());
  }
  // One call per appended line, however many pieces it came in, and also for the empty line, which
  // adds its break.
  EXPECT_EQ(changes, 3);
  // Room for four more bytes, while "abc" and its line break need five.
  pieces.SetCapacity(pieces.Text().size() + 4);
  EXPECT_THROW(pieces.AppendLine("ab", "c"), EOutOfResources);
}

TEST(TMemo, TakeTextLeavesItEmptyWithoutAChange) {
  TMemo memo;
  memo.SetText("a\r\nb\r\nc");
  // The deletion drops 3 of 7 bytes, less than half, so the dropped front is still in the buffer
  // when TakeText runs and TakeText has to remove it itself.
  memo.DeleteFirstLine();
  int changes = 0;
  memo.OnChange = [&] { ++changes; };
  EXPECT_EQ(memo.TakeText(), "b\r\nc");
  EXPECT_TRUE(memo.Empty());
  EXPECT_EQ(memo.Text(), "");
  EXPECT_EQ(changes, 0);
}

// The page as loaded is given back without a copy only where it is view text as it
// stands; otherwise it is what ViewText makes of it.
TEST(IntoViewText, IsViewTextEverywhere) {
  // The explicit length keeps the bytes after the NUL, and the split literal keeps "A" out of the
  // hex escape before it. Each page runs under both code pages because a double-byte one must go
  // through ViewText even when every break is CR LF.
  const Bytes pages[] = {"", "a\r\nb\r\n", "a\nb", "a\rb", "a\r\r\nb", "\r", "\n\r", "x\r\n",
                         Bytes("a\0b\r\n", 5), "\xB0\r\n\xB0" "A", "<p>\r\n</p>"};
  for (const Bytes& page : pages) {
    for (const CodePage& cp : {CodePage::SingleByte(), CodePage::Cp936()}) {
      EXPECT_EQ(IntoViewText(page, cp), ViewText(page, cp)) << page;
    }
  }
}

TEST(TMemo, WorksAsAQueueOfLines) {
  TMemo memo;
  for (int i = 0; i < 1000; ++i) memo.AppendLine("/site/page" + std::to_string(i) + ".htm");
  EXPECT_EQ(memo.LineCount(), 1000);
  // FirstLine reads from the lazily moved start without compacting, so a wrong offset would show
  // here as the name of another page.
  for (int i = 0; i < 999; ++i) {
    ASSERT_EQ(memo.FirstLine(), "/site/page" + std::to_string(i) + ".htm");
    memo.DeleteFirstLine();
  }
  EXPECT_EQ(memo.Text(), "/site/page999.htm\r\n");
  memo.AppendLine("last");
  EXPECT_EQ(memo.Text(), "/site/page999.htm\r\nlast\r\n");
}

TEST(TMemo, OnChangeFollowsEachChangeOnly) {
  TMemo memo;
  int changes = 0;
  memo.OnChange = [&] { ++changes; };
  memo.SetText("a");
  memo.SetText("a");  // equal: nothing happens
  memo.AppendLine("b");
  memo.DeleteFirstLine();
  // The calls come from the first SetText, the append that gives "a\r\nb", and the deletion that
  // leaves "b".
  EXPECT_EQ(changes, 3);
}

TEST(TMemo, RefusesTextBeyondItsCapacity) {
  TMemo memo;
  // The limit is inclusive: four bytes fit, the fifth is refused.
  memo.SetCapacity(4);
  memo.SetText("abcd");
  try {
    memo.SetText("abcde");
    FAIL() << "no failure";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "Text exceeds memo capacity");
    EXPECT_STREQ(e.ClassName(), "EOutOfResources");
  }
  // Needs 4 + 1 + 2 = 7 bytes. The capacity is checked before the buffer is touched, so the text
  // below is unchanged.
  EXPECT_THROW(memo.AppendLine("x"), EOutOfResources);
  EXPECT_EQ(memo.Text(), "abcd");
}

struct LoadCase {
  const char* name;
  Bytes file;
  bool cp936;
  Bytes text;
};

TEST(TMemo, LoadingMakesEveryBreakCrLfAndEndsAtTheFirstNul) {
  // Under 936 a lead byte takes the next byte with it, whatever that is: in "\xB0\r\n" the pair is
  // B0 0D, and the LF left alone becomes CR LF, giving B0 0D 0D 0A. In "\r\r\n" the first CR is a
  // break of its own and the CR LF after it a second.
  const LoadCase cases[] = {
      {"CR LF stays", "a\r\nb", false, "a\r\nb"},
      {"lone LF", "a\nb\n", false, "a\r\nb\r\n"},
      {"lone CR", "a\rb", false, "a\r\nb"},
      {"LF CR", "a\n\rb", false, "a\r\n\r\nb"},
      {"CR CR LF", "\r\r\n", false, "\r\n\r\n"},
      {"NUL ends the text", Bytes("a\nb\0c\nd", 7), false, "a\r\nb"},
      {"NUL first", Bytes("\0abc", 4), false, ""},
      {"empty file", "", false, ""},
      {"936: LF after a lead byte is its second byte", "\xB0\x0A", true, "\xB0\x0A"},
      {"936: CR after a lead byte too", "\xB0\r\n", true, "\xB0\r\r\n"},
      {"936: a pair, then a break", "\xB0\xA1\n", true, "\xB0\xA1\r\n"},
      {"936: a lead byte at the end", "a\xB0", true, "a\xB0"},
      {"single byte: 0xB0 is no lead byte", "\xB0\x0A", false, "\xB0\r\n"},
  };
  TestFolder folder;
  for (const LoadCase& c : cases) {
    const std::string file = folder.Write("page.htm", c.file);
    TMemo memo;
    memo.LoadFromFile(file, c.cp936 ? CodePage::Cp936() : CodePage::SingleByte());
    EXPECT_EQ(memo.Text(), c.text) << c.name;
  }
}

TEST(TMemo, SavingWritesTheBytesExactly) {
  TestFolder folder;
  // SetText converts nothing, so the lone LF after 0xB0 has to reach the file as it is.
  const Bytes texts[] = {"", "a\r\nb", "no break at the end", "\xB0\x0A\r\n\xFF"};
  for (const Bytes& text : texts) {
    TMemo memo;
    memo.SetText(text);
    memo.SaveToFile(folder / "out.htm");
    EXPECT_EQ(ReadBytes(folder / "out.htm"), text);
  }
  // An existing file is emptied first.
  folder.Write("long.htm", "a much longer old content");
  TMemo memo;
  memo.SetText("new");
  memo.SaveToFile(folder / "long.htm");
  EXPECT_EQ(ReadBytes(folder / "long.htm"), "new");
}

// The message of the failure fn raises, which must be of class E.
template <typename E, typename Fn>
std::string FailureOf(Fn fn) {
  try {
    fn();
  } catch (const E& e) {
    return e.Message();
  }
  // A fn that raises nothing gives a text that matches no expected message; an exception of an
  // unrelated class passes through and fails the test.
  return "<no failure>";
}

TEST(TMemo, LoadFailuresNameTheFullPathAndTheSystemsReason) {
  TestFolder folder;
  folder.MakeFolder("sub");
  TMemo memo;
  memo.SetText("kept");
  const CodePage cp = CodePage::SingleByte();
  struct Case { Bytes path; Bytes message; };
  // A folder can be opened for reading, so its refusal comes from the type check after the open.
  // The full path in a message has "." and ".." folded away, while an empty path stays empty
  // instead of becoming the current directory.
  const Case cases[] = {
      {folder / "missing.htm",
       "Cannot open file \"" + folder / "missing.htm" + "\". No such file or directory"},
      {folder / "sub", "Cannot open file \"" + folder / "sub" + "\". Is a directory"},
      {folder / "sub/../sub/./x.htm",
       "Cannot open file \"" + folder / "sub/x.htm" + "\". No such file or directory"},
      {"", "Cannot open file \"\". No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf<EFOpenError>([&] { memo.LoadFromFile(c.path, cp); }), c.message);
  }
  EXPECT_EQ(memo.Text(), "kept");
}

TEST(TMemo, ARelativePathIsExpandedAgainstTheCurrentDirectory) {
  TestFolder folder;
  // The current directory belongs to the whole process, so it is kept here and put back at the
  // end. Given no buffer, getcwd allocates one, which the test frees.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  TMemo memo;
  const std::string message =
      FailureOf<EFOpenError>([&] { memo.LoadFromFile("a/../b.htm", CodePage::SingleByte()); });
  // The system reports the current directory with links resolved, so the expected path is resolved
  // as well.
  const std::string real = std::filesystem::canonical(folder.Path()).string();
  EXPECT_EQ(message, "Cannot open file \"" + real + "/b.htm\". No such file or directory");
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
}

TEST(TMemo, OnlyRegularFilesAreLoaded) {
  // A FIFO without a writer would block for good, a device could give bytes
  // without end; each fails at once, and the view keeps its text.
  TestFolder folder;
  ASSERT_EQ(mkfifo((folder / "pipe.htm").c_str(), 0600), 0);
  // The open follows the link, so the type check sees the device and not the link.
  std::filesystem::create_symlink("/dev/zero", folder / "zero.htm");
  TMemo memo;
  memo.SetText("old");
  for (const std::string name : {"pipe.htm", "zero.htm"}) {
    EXPECT_EQ(FailureOf<EFOpenError>([&] { memo.LoadFromFile(folder / name, CodePage::SingleByte()); }),
              "Cannot open file \"" + folder / name + "\". Not a regular file")
        << name;
  }
  EXPECT_EQ(memo.Text(), "old");
}

TEST(TMemo, AFileBeyondTheCapacityIsRefusedFromItsSize) {
  // 8 GB of holes: reading it would take the memory before the text is cut at its
  // first NUL.
  TestFolder folder;
  const std::string file = folder / "sparse.htm";
  // Extending by truncate changes the size without storing data; the loader compares that size
  // with the limit before it allocates or reads.
  ASSERT_EQ(truncate(folder.Write("sparse.htm", "").c_str(), 8ll << 30), 0);
  TMemo memo;
  memo.SetText("old");
  EXPECT_EQ(FailureOf<EOutOfResources>([&] { memo.LoadFromFile(file, CodePage::SingleByte()); }),
            "Text exceeds memo capacity");
  EXPECT_EQ(memo.Text(), "old");
}

TEST(TMemo, ALoadBeyondTheCapacityKeepsTheText) {
  TestFolder folder;
  const std::string file = folder.Write("big.htm", "a\nb");  // 4 bytes once loaded
  TMemo memo;
  memo.SetText("old");
  // The file's 3 bytes pass the loader's size check; only the converted "a\r\nb" with its 4 bytes
  // is too long, so this reaches the second check, in Load.
  memo.SetCapacity(3);
  EXPECT_EQ(FailureOf<EOutOfResources>([&] { memo.LoadFromFile(file, CodePage::SingleByte()); }),
            "Text exceeds memo capacity");
  EXPECT_EQ(memo.Text(), "old");
}

TEST(TMemo, SaveFailures) {
  TestFolder folder;
  TMemo memo;
  memo.SetText("text");
  EXPECT_EQ(FailureOf<EFCreateError>([&] { memo.SaveToFile(folder / "none/x.htm"); }),
            "Cannot create file \"" + folder / "none/x.htm" + "\". No such file or directory");
  folder.MakeFolder("sub");
  EXPECT_EQ(FailureOf<EFCreateError>([&] { memo.SaveToFile(folder / "sub"); }),
            "Cannot create file \"" + folder / "sub" + "\". Is a directory");
  // /dev/full takes the file open but no byte.
  EXPECT_EQ(FailureOf<EWriteError>([&] { memo.SaveToFile("/dev/full"); }), "Stream write error");
}

TEST(TMemo, SaveToNewFileCreatesOnlyANewFileShapedLikeTheModel) {
  TestFolder folder;
  const std::string model = folder.Write("page.htm.bak", "old");
  // Differs from the 0600 the new file is created with, so the mode found below must have been
  // copied from the model.
  ASSERT_EQ(chmod(model.c_str(), 0640), 0);
  ASSERT_EQ(chown(model.c_str(), 65534, 65534), 0);
  TMemo memo;
  memo.SetText("new");

  memo.SaveToNewFile(folder / "page.htm", model);
  struct stat info {};
  ASSERT_EQ(stat((folder / "page.htm").c_str(), &info), 0);
  EXPECT_EQ(ReadBytes(folder / "page.htm"), "new");
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (getuid() == 0) {  // only root may give the file away
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }

  // Never over a file nor through a link, dangling or not.
  const std::string target = folder.Write("target", "keep");
  std::filesystem::create_symlink(target, folder / "link.htm");
  std::filesystem::create_symlink(folder / "nowhere", folder / "dangling.htm");
  // Each name with what it must still read as after the refusal; page.htm holds "new" from the
  // save above.
  const std::pair<std::string, std::string> refused[] = {
      {"page.htm", "new"}, {"link.htm", "keep"}, {"dangling.htm", "<missing>"}};
  for (const auto& [name, bytes] : refused) {
    EXPECT_EQ(FailureOf<EFCreateError>([&] { memo.SaveToNewFile(folder / name, model); }),
              "Cannot create file \"" + folder / name + "\". File exists")
        << name;
    EXPECT_EQ(ReadBytes(folder / name), bytes) << name;
  }
  EXPECT_EQ(ReadBytes(target), "keep");
  // Creating through the dangling link would have made this file.
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
}

TEST(TMemo, SaveToNewFileWithoutARegularModelTakesTheDefaultMode) {
  TestFolder folder;
  // The mask is process-wide: fixed here so that 0666 becomes 0644 in any environment, and
  // restored before the assertions that could leave the test early.
  const mode_t mask = umask(022);
  TMemo memo;
  memo.SetText("new");
  std::filesystem::create_symlink("/etc/passwd", folder / "page.htm.bak");  // never copied
  memo.SaveToNewFile(folder / "page.htm", folder / "page.htm.bak");
  memo.SaveToNewFile(folder / "other.htm", folder / "missing.bak");
  umask(mask);
  for (const char* name : {"page.htm", "other.htm"}) {
    struct stat info {};
    ASSERT_EQ(stat((folder / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << name;
    EXPECT_EQ(info.st_uid, getuid()) << name;
  }
}

TEST(TMemo, SaveToNewFileRemovesWhatAFailedWriteLeft) {
  // The file-size limit lets 4 KB through; the write of the rest fails.
  TestFolder folder;
  TMemo memo;
  memo.SetText(Bytes(64 * 1024, 'x'));
  // The limit and the ignored signal must not reach the other tests, so they are set in a child
  // process.
  const pid_t child = fork();
  if (child == 0) {
    // By default this signal ends the process; ignored, it lets the write fail with an error
    // instead.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string failure =
        FailureOf<EWriteError>([&] { memo.SaveToNewFile(folder / "page.htm", folder / "none"); });
    // The child reports through its exit status, since its assertions would not reach the parent.
    // _exit also skips the destructors, so the folder is left for the parent to clean up.
    _exit(failure == "Stream write error" && !std::filesystem::exists(folder / "page.htm") ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
