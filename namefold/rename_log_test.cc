// The rename log: its lines on the disk, and what reading refuses.
#include "namefold/rename_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

std::string TempFile(const std::string& name) {
  const std::string path = ::testing::TempDir() + "namefold_log_" + name;
  unlink(path.c_str());
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RenameLog, EscapesControlBytesBlanksPercentAndDel) {
  EXPECT_EQ(EscapeLogField("My Page.HTM"), "My%20Page.HTM");
  EXPECT_EQ(EscapeLogField(Bytes("a\tb\nc\rd\0e", 9) + "%\x7F\x21\x80\xFF"),
            "a%09b%0Ac%0Dd%00e%25%7F!\x80\xFF");
  EXPECT_EQ(EscapeLogField(""), "");
}

TEST(RenameLog, WritesAHeaderAndOneLinePerRenameAndAppends) {
  const std::string path = TempFile("append");
  {
    RenameLog log(path);
    log.WriteHeader("ftp.example.org", "bob smith", 1767225600);  // 2026-01-01
    log.Renamed("//Img", "My Logo.GIF", "my logo.gif", false);
    log.Renamed("/", "Img", "img", true);
  }
  {
    RenameLog log(path);
    log.WriteHeader("ftp.example.org", "bob", 1767225660);
    log.Renamed("/", "A%.htm", "a%.htm", false);
  }
  EXPECT_EQ(ReadFile(path),
            "#namefold-log\t1\tftp.example.org\tbob%20smith\t2026-01-01T00:00:00Z\n"
            "//Img\tMy%20Logo.GIF\tmy%20logo.gif\n"
            "/\tImg\timg\tdirectory\n"
            "#namefold-log\t1\tftp.example.org\tbob\t2026-01-01T00:01:00Z\n"
            "/\tA%25.htm\ta%25.htm\n");
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  RenameLogContents contents = ReadRenameLog(path);
  EXPECT_EQ(contents.host, "ftp.example.org");
  ASSERT_EQ(contents.renames.size(), 3u);
  EXPECT_EQ(contents.renames[0].folder, "//Img");
  EXPECT_EQ(contents.renames[0].oldName, "My Logo.GIF");
  EXPECT_EQ(contents.renames[0].newName, "my logo.gif");
  EXPECT_FALSE(contents.renames[0].directory);
  EXPECT_TRUE(contents.renames[1].directory);
  EXPECT_EQ(contents.renames[2].oldName, "A%.htm");
}

TEST(RenameLog, AFileThatCannotBeWrittenIsRefusedAtOpening) {
  EXPECT_THROW(RenameLog("/nonexistent-dir/namefold.log"), EInOutError);
  EXPECT_THROW(RenameLog(::testing::TempDir()), EInOutError);  // a directory
}

TEST(RenameLog, ReadingRefusesWhatNamefoldDidNotWrite) {
  const Bytes header = "#namefold-log\t1\tftp.example.org\tbob\t2026-01-01T00:00:00Z\n";
  struct Case {
    Bytes text;
    std::string problem;
  };
  const Case cases[] = {
      {"", "log: is empty, not a namefold rename log"},
      {"Hello, world\n", "log: line 1: not a namefold rename log"},
      {"/\tA.htm\ta.htm\n", "log: line 1: not a namefold rename log"},
      {header + "/\tA.htm\ta.htm\n/\tB.htm\n/\tC.htm\tc.htm\n",
       "log: line 3: not a rename of namefold; the log is damaged"},
      {header + "/\tA.htm\tb.htm\n", "log: line 2: not a rename of namefold; the log is damaged"},
      {header + "/\tA.htm\tA.htm\n", "log: line 2: not a rename of namefold; the log is damaged"},
      {header + "/\tA.htm\ta.htm\tfolder\n", "log: line 2: not a rename of namefold; the log is damaged"},
      {header + "/\tA b.htm\ta b.htm\n", "log: line 2: not a rename of namefold; the log is damaged"},
      {header + "/\tA%2.htm\ta%2.htm\n", "log: line 2: not a rename of namefold; the log is damaged"},
      {header + "/\tA%2Fb\ta%2Fb\n", "log: line 2: not a rename of namefold; the log is damaged"},
      {header + "\tA.htm\ta.htm\n", "log: line 2: not a rename of namefold; the log is damaged"},
      {header + "/\tA.htm\ta.htm", "log: line 2: the last line has no end; the log is damaged"},
      {header + "#namefold-log\t2\tftp.example.org\tbob\tx\n",
       "log: line 2: log format version 2, this namefold reads version 1"},
      {header + "#namefold-log\t1\tother.example.org\tbob\t2026-01-01T00:00:00Z\n",
       "log: line 2: a run on host other.example.org after runs on host ftp.example.org; one "
       "log, one host"},
      {"#namefold-log\t1\tftp.example.org\n", "log: line 1: a header of another shape; the log is damaged"},
  };
  for (const Case& c : cases) {
    try {
      ParseRenameLog(c.text, "log");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ERenameLogError& e) {
      EXPECT_EQ(e.Message(), c.problem);
    }
  }
  // A run without renames, and renames back to capitals (an undo's log), are fine.
  EXPECT_TRUE(ParseRenameLog(header, "log").renames.empty());
  EXPECT_EQ(ParseRenameLog(header + "/\ta.htm\tA.htm\n", "log").renames.size(), 1u);
}

TEST(RenameLog, ALogForAnotherHostIsRefusedNamingBoth) {
  RenameLogContents log{"ftp.example.org", {}};
  EXPECT_NO_THROW(CheckLogHost(log, "ftp.example.org", "run.log"));
  EXPECT_NO_THROW(CheckLogHost(log, "FTP.Example.org", "run.log"));
  try {
    CheckLogHost(log, "other.example.org", "run.log");
    FAIL();
  } catch (const ERenameLogError& e) {
    EXPECT_EQ(e.Message(),
              "The log run.log was written for host ftp.example.org, not for host other.example.org");
  }
}

}  // namespace
