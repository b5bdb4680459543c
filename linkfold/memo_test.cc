#include "linkfold/memo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linkfold/test_folder.h"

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
    EXPECT_EQ(memo.Empty(), c.lineCount == 0) << c.text;
    memo.DeleteFirstLine();
    EXPECT_EQ(memo.Text(), c.afterDelete) << c.text;
  }
}

TEST(TMemo, AppendLineStartsANewLineWhereNeeded) {
  struct Case { Bytes before; Bytes line; Bytes after; };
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

TEST(TMemo, WorksAsAQueueOfLines) {
  TMemo memo;
  for (int i = 0; i < 1000; ++i) memo.AppendLine("/site/page" + std::to_string(i) + ".htm");
  EXPECT_EQ(memo.LineCount(), 1000);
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
  EXPECT_EQ(changes, 3);
}

TEST(TMemo, RefusesTextBeyondItsCapacity) {
  TMemo memo;
  memo.SetCapacity(4);
  memo.SetText("abcd");
  try {
    memo.SetText("abcde");
    FAIL() << "no failure";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "Text exceeds memo capacity");
    EXPECT_STREQ(e.ClassName(), "EOutOfResources");
  }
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
  return "<no failure>";
}

TEST(TMemo, LoadFailuresNameTheFullPathAndTheSystemsReason) {
  TestFolder folder;
  folder.MakeFolder("sub");
  TMemo memo;
  memo.SetText("kept");
  const CodePage cp = CodePage::SingleByte();
  struct Case { Bytes path; Bytes message; };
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
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  TMemo memo;
  const std::string message =
      FailureOf<EFOpenError>([&] { memo.LoadFromFile("a/../b.htm", CodePage::SingleByte()); });
  const std::string real = std::filesystem::canonical(folder.Path()).string();
  EXPECT_EQ(message, "Cannot open file \"" + real + "/b.htm\". No such file or directory");
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
}

TEST(TMemo, AFifoWithoutAWriterLoadsAsAnEmptyPage) {
  TestFolder folder;
  ASSERT_EQ(mkfifo((folder / "pipe.htm").c_str(), 0600), 0);
  TMemo memo;
  memo.SetText("old");
  memo.LoadFromFile(folder / "pipe.htm", CodePage::SingleByte());  // returns, never waits
  EXPECT_EQ(memo.Text(), "");
}

TEST(TMemo, ALoadBeyondTheCapacityKeepsTheText) {
  TestFolder folder;
  const std::string file = folder.Write("big.htm", "a\nb");  // 4 bytes once loaded
  TMemo memo;
  memo.SetText("old");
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

}  // namespace
