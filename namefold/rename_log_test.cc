// The rename log: its lines on the disk, what reading takes and refuses, and what
// opening a log to append to checks.
#include "namefold/rename_log.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/real_environment.h"
#include "namefold/testing/in_child.h"

namespace {

using ::testing::ElementsAre;

// Removes what an earlier run left under this name and creates nothing itself, so the code under
// test meets a missing file unless the test writes one first.
std::string TempFile(const std::string& name) {
  const std::string path = ::testing::TempDir() + "namefold_log_" + name;
  unlink(path.c_str());
  return path;
}

// Binary mode keeps every byte as it is on the disk. A file that cannot be opened reads as "", the
// same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the bytes are in the file before the caller goes on.
void WriteFile(const std::string& path, const Bytes& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// "folder old > new", with "(dir)" and "(intended)" marks where they apply.
std::vector<Bytes> Described(const RenameLogContents& log) {
  std::vector<Bytes> renames;
  for (const LoggedRename& r : log.renames) {
    // Names appear decoded, so a blank shows as a blank and not as %20. An unconfirmed directory
    // would carry both marks, "(dir)" first.
    renames.push_back(r.folder + " " + r.oldName + " > " + r.newName +
                      (r.directory ? " (dir)" : "") + (r.confirmed ? "" : " (intended)"));
  }
  return renames;
}

// What body throws as ENamedFileError (or one of its kind), or "accepted".
std::string Refusal(const std::function<void()>& body) {
  // ERenameLogError is caught here too, being a kind of ENamedFileError. Any other exception
  // passes through and fails the test that called, so a wrong exception type cannot pass for the
  // expected message.
  try {
    body();
  } catch (const ENamedFileError& e) {
    return e.Message();
  }
  return "accepted";
}

// The two headers differ in the version digit alone. They share one host, so their runs can be
// joined into one log without tripping the one-host rule.
const Bytes kHeader1 = "#namefold-log\t1\tftp.example.org\tbob\t2026-01-01T00:00:00Z\n";
const Bytes kHeader2 = "#namefold-log\t2\tftp.example.org\tbob\t2026-01-01T00:00:00Z\n";

TEST(RenameLog, EscapesControlBytesBlanksPercentAndDel) {
  EXPECT_EQ(EscapeLogField("My Page.HTM"), "My%20Page.HTM");
  // The explicit length 9 carries the text past its NUL byte, where a plain C string would end
  // after "d". The bytes 0x21, 0x80 and 0xFF lie just outside the escaped ranges and must come
  // through unchanged.
  EXPECT_EQ(EscapeLogField(Bytes("a\tb\nc\rd\0e", 9) + "%\x7F\x21\x80\xFF"),
            "a%09b%0Ac%0Dd%00e%25%7F!\x80\xFF");
  EXPECT_EQ(EscapeLogField(""), "");
}

TEST(RenameLog, WritesIntendedLinesBeforeAndConfirmedLinesAfterAndAppendsRuns) {
  const std::string path = TempFile("append");
  {
    // The scope closes the log before it is opened again below; a log still open would refuse the
    // second opening as being written by another run.
    RenameLog log(path);
    log.WriteHeader("ftp.example.org", "bob smith", 1767225600);  // 2026-01-01
    // One call takes the numbers 1 and 2. Only the first is confirmed afterwards, so B.GIF stays
    // an intended line without its confirmed line, and the directory that follows gets number 3.
    log.IntendingTogether("//Img", {{"My Logo.GIF", "my logo.gif"}, {"B.GIF", "b.gif"}});
    log.Renamed("//Img", "My Logo.GIF", "my logo.gif", false);
    log.Intending("/", "Img", "img", true);
    log.Renamed("/", "Img", "img", true);
    log.Renamed("/", "Other", "other", false);  // never intended: no line
  }
  {
    RenameLog log(path);
    // Host names compare without regard to case, so a run against the same server spelled
    // differently may be appended.
    log.CheckHost("FTP.example.ORG");
    log.WriteHeader("ftp.example.org", "bob", 1767225660);
    // The count starts again at 1 with each run, and this rename is left unconfirmed. Its "%" is
    // written as %25, so that reading cannot take it for the start of an escape.
    log.Intending("/", "A%.htm", "a%.htm", false);
  }
  EXPECT_EQ(ReadFile(path),
            "#namefold-log\t2\tftp.example.org\tbob%20smith\t2026-01-01T00:00:00Z\n"
            "intended\t1\t//Img\tMy%20Logo.GIF\tmy%20logo.gif\n"
            "intended\t2\t//Img\tB.GIF\tb.gif\n"
            "confirmed\t1\n"
            "intended\t3\t/\tImg\timg\tdirectory\n"
            "confirmed\t3\n"
            "#namefold-log\t2\tftp.example.org\tbob\t2026-01-01T00:01:00Z\n"
            "intended\t1\t/\tA%25.htm\ta%25.htm\n");
  struct stat info{};
  // TempFile removed any older file, so the mode seen here is the one the first opening created it
  // with.
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const RenameLogContents contents = ReadRenameLog(path);
  EXPECT_EQ(contents.host, "ftp.example.org");
  EXPECT_FALSE(contents.lastLineCut);
  // Reading joins the renames of both runs in file order. The "confirmed 1" of the first run must
  // not reach the second run's rename 1, which still shows as intended.
  EXPECT_THAT(Described(contents),
              ElementsAre("//Img My Logo.GIF > my logo.gif", "//Img B.GIF > b.gif (intended)",
                          "/ Img > img (dir)", "/ A%.htm > a%.htm (intended)"));
}

TEST(RenameLog, ReadsVersion1RunsAndRunsOfBothVersionsInOneLog) {
  // Version 1 lines count as confirmed by being there. In the version 2 run only number 2 is
  // confirmed, so A.htm keeps its "(intended)" mark and B.htm does not. The last header goes back
  // to version 1, which shows that the line format follows the nearest header above and not the
  // first one of the log.
  const Bytes text = kHeader1 + "//Img\tMy%20Logo.GIF\tmy%20logo.gif\n/\tImg\timg\tdirectory\n" +
                     kHeader2 + "intended\t1\t/\tA.htm\ta.htm\nintended\t2\t/\tB.htm\tb.htm\n" +
                     "confirmed\t2\n" + kHeader1 + "/\tC.htm\tc.htm\n";
  EXPECT_THAT(Described(ParseRenameLog(text, "log")),
              ElementsAre("//Img My Logo.GIF > my logo.gif", "/ Img > img (dir)",
                          "/ A.htm > a.htm (intended)", "/ B.htm > b.htm", "/ C.htm > c.htm"));
}

TEST(RenameLog, ReadingRefusesWhatNamefoldDidNotWrite) {
  const Bytes header = kHeader1;
  struct Case {
    Bytes text;
    std::string problem;
  };
  const Case cases[] = {
      {"", "log: is empty, not a namefold rename log"},
      {"Hello, world\n", "log: line 1: not a namefold rename log"},
      {"Hello, world", "log: line 1: not a namefold rename log (no line has an end)"},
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
      {header + "intended\t1\t/\tA.htm\ta.htm\n",  // a version 2 line in a version 1 run
       "log: line 2: not a rename of namefold; the log is damaged"},
      {kHeader2 + "/\tA.htm\ta.htm\n", "log: line 2: not a rename of namefold; the log is damaged"},
      {kHeader2 + "intended\t2\t/\tA.htm\ta.htm\n",  // out of turn
       "log: line 2: not a rename of namefold; the log is damaged"},
      {kHeader2 + "intended\t01\t/\tA.htm\ta.htm\n",
       "log: line 2: not a rename of namefold; the log is damaged"},
      {kHeader2 + "intended\t1\t/\tA.htm\ta.htm\tdirectory\tx\n",
       "log: line 2: not a rename of namefold; the log is damaged"},
      {kHeader2 + "intended\t1\t/\tA.htm\ta.htm\nconfirmed\t2\n",  // of no intended line
       "log: line 3: not a rename of namefold; the log is damaged"},
      {kHeader2 + "intended\t1\t/\tA.htm\ta.htm\nconfirmed\t1\nconfirmed\t1\n",
       "log: line 4: not a rename of namefold; the log is damaged"},
      {kHeader2 + "intended\t1\t/\tA.htm\ta.htm\n" + kHeader2 + "confirmed\t1\n",  // another run's
       "log: line 4: not a rename of namefold; the log is damaged"},
      {kHeader2 + "confirmed\t1\t/\n", "log: line 2: not a rename of namefold; the log is damaged"},
      {header + "#namefold-log\t3\tftp.example.org\tbob\tx\n",
       "log: line 2: log format version 3, this namefold reads versions 1 and 2"},
      {header + "#namefold-log\t1\tother.example.org\tbob\t2026-01-01T00:00:00Z\n",
       "log: line 2: a run on host other.example.org after runs on host ftp.example.org; one "
       "log, one host"},
      {"#namefold-log\t1\tftp.example.org\n", "log: line 1: a header of another shape; the log is damaged"},
  };
  for (const Case& c : cases) {
    // A text that is wrongly accepted is reported with ADD_FAILURE, which lets the remaining cases
    // run.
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

// A full disk or a crash may leave the last line without its end: every whole line
// before it is used.
TEST(RenameLog, ALastLineWithoutItsEndIsLeftOutAndTold) {
  for (const Bytes& header : {kHeader1, kHeader2}) {
    const Bytes rename = header == kHeader1 ? "/\tA.htm\ta.htm\n" : "intended\t1\t/\tA.htm\ta.htm\n";
    // Each piece lacks its LF, and that alone decides: "garbage" with a bad escape is left out
    // just like half of a good line, without being judged by its content.
    for (const Bytes& cut : {Bytes("/\tB.h"), Bytes("intended\t2\t/\tB.htm\tb.h"),
                             Bytes("confirm"), Bytes("#namefold-l"), Bytes("garbage\t%")}) {
      const RenameLogContents log = ParseRenameLog(header + rename + cut, "log");
      EXPECT_TRUE(log.lastLineCut) << cut;
      EXPECT_EQ(log.host, "ftp.example.org");
      // ASSERT and not EXPECT, because the next line reads element 0.
      ASSERT_EQ(log.renames.size(), 1u) << cut;
      EXPECT_EQ(log.renames[0].oldName, "A.htm");
    }
    EXPECT_FALSE(ParseRenameLog(header + rename, "log").lastLineCut);
  }
  // A header cut before its end, and nothing at all, make no log to undo; a log to
  // append to may start so.
  EXPECT_THROW(ParseRenameLog("#namefold-log\t2\tftp", "log"), ERenameLogError);
  // The third argument is what opening a log for appending needs: a run may have ended while
  // writing its very first header. The text "not a log" has no LF either, but it is not the start
  // of a header, so it stays refused.
  EXPECT_TRUE(ParseRenameLog("#namefold-log\t2\tftp", "log", true).lastLineCut);
  EXPECT_TRUE(ParseRenameLog("", "log", true).renames.empty());
  EXPECT_THROW(ParseRenameLog("not a log", "log", true), ERenameLogError);
}

TEST(RenameLog, ALogForAnotherHostIsRefusedNamingBoth) {
  RenameLogContents log{"ftp.example.org", {}};
  EXPECT_NO_THROW(CheckLogHost(log, "ftp.example.org", "undo log run.log"));
  EXPECT_NO_THROW(CheckLogHost(log, "FTP.Example.org", "undo log run.log"));
  EXPECT_EQ(Refusal([&] { CheckLogHost(log, "other.example.org", "undo log run.log"); }),
            "undo log run.log was written for host ftp.example.org, not for host other.example.org");
}

// Opening a log to append to: every refusal names the file and the cause.
TEST(RenameLog, OpeningRefusesWhatCannotTakeThisRunNamingTheFile) {
  const std::string dir = ::testing::TempDir();
  const std::string target = TempFile("link-target");
  WriteFile(target, kHeader2);
  const std::string link = TempFile("link");
  // The target holds a valid header, so the link itself is the only reason left for refusing it.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string dangling = TempFile("dangling");
  // Opening with creation through this link would make the file it points to; the lstat further
  // down checks that no such file appeared.
  ASSERT_EQ(symlink((dir + "namefold_log_nowhere").c_str(), dangling.c_str()), 0);
  const std::string foreign = TempFile("foreign");
  WriteFile(foreign, "Some notes of mine\nkept here\n");
  const std::string unended = TempFile("unended");
  WriteFile(unended, "A text without a line end");
  struct Case {
    std::string path;
    std::string problem;
  };
  const Case cases[] = {
      {"/nonexistent-dir/namefold.log",
       "cannot open log /nonexistent-dir/namefold.log: No such file or directory"},
      {dir, "cannot open log " + dir + ": Is a directory"},
      {link, "cannot open log " + link + ": it is a symbolic link, which namefold does not follow"},
      {dangling,
       "cannot open log " + dangling + ": it is a symbolic link, which namefold does not follow"},
      {foreign, "log " + foreign + ": line 1: not a namefold rename log"},
      {unended, "log " + unended + ": line 1: not a namefold rename log (no line has an end)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal([&] { RenameLog log(c.path); }), c.problem);
  }
  // Opening for append cuts off an unended last line, which for the "unended" file would be all of
  // its text. These checks hold the order: a file is recognised as a log before anything in it is
  // cut.
  EXPECT_EQ(ReadFile(target), kHeader2);  // the link's target untouched
  EXPECT_EQ(ReadFile(foreign), "Some notes of mine\nkept here\n");
  EXPECT_EQ(ReadFile(unended), "A text without a line end");
  struct stat info{};
  EXPECT_NE(lstat((dir + "namefold_log_nowhere").c_str(), &info), 0);  // nothing made there

  // One run at a time.
  const std::string busy = TempFile("busy");
  // Both logs live in one process, so the lock has to conflict between two openings within a
  // process. A classic fcntl record lock would not, since a process never conflicts with its own.
  RenameLog first(busy);
  EXPECT_EQ(Refusal([&] { RenameLog second(busy); }),
            "cannot open log " + busy + ": another namefold run is writing it");
  for (const std::string& path : {link, dangling, target, foreign, unended}) unlink(path.c_str());
}

TEST(RenameLog, OpeningCutsAnUnfinishedLastLineAndChecksTheHostOfTheRunsInIt) {
  const std::string path = TempFile("unfinished");
  // The last line breaks off within the new name's field, after a complete and confirmed rename.
  WriteFile(path, kHeader2 + "intended\t1\t/\tA.htm\ta.htm\nconfirmed\t1\nintended\t2\t/\tB.h");
  {
    RenameLog log(path);
    EXPECT_TRUE(log.LastLineWasCut());
    EXPECT_EQ(Refusal([&] { log.CheckHost("127.0.0.1"); }),
              "log " + path + " was written for host ftp.example.org, not for host 127.0.0.1");
    log.CheckHost("ftp.example.org");
    log.WriteHeader("ftp.example.org", "bob", 1767225600);
  }
  // Had the unfinished line stayed, the new header would have been glued to "B.h" and both lines
  // lost to a reader. The log now ends in a whole header, so opening it again cuts nothing.
  EXPECT_EQ(ReadFile(path), kHeader2 + "intended\t1\t/\tA.htm\ta.htm\nconfirmed\t1\n" + kHeader2);
  EXPECT_FALSE(RenameLog(path).LastLineWasCut());

  const std::string empty = TempFile("empty");
  WriteFile(empty, "");
  RenameLog fresh(empty);
  EXPECT_FALSE(fresh.LastLineWasCut());
  fresh.CheckHost("any.host");  // no run yet: any host will do
}

// A log on a file system that fills up: the line that did not fit is cut back, so
// the log holds whole lines only, and the failure names the log and the cause.
TEST(RenameLog, ALineThatDidNotFitOnAFullDiskIsCutBack) {
  // The process id keeps runs apart: TempFile's unlink does not remove a directory, and mkdir
  // fails on one left behind.
  const std::string mountPoint = TempFile("tmpfs" + std::to_string(getpid()));
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
  const std::string result = InChild([&]() -> std::string {
    // The order matters. unshare gives the process its own mount namespace, and making every mount
    // private then stops the tmpfs from spreading back to the namespace it came from. This takes
    // privileges that many environments withhold, hence the "skip: " answer.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return "skip: no mount namespace here (" + std::string(std::strerror(errno)) + ")";
    }
    const std::string path = mountPoint + "/run.log";
    RenameLog log(path);
    log.WriteHeader("ftp.example.org", "bob", 1767225600);
    log.Intending("/", "First.GIF", "first.gif", false);
    {
      // Takes all remaining pages, until a write or flush fails. Closing the stream frees none of
      // them. The log still has the rest of the page it began with its first lines, so the next
      // write can start but not finish.
      std::ofstream filler(mountPoint + "/filler", std::ios::binary);
      const Bytes block(4096, 'f');
      while (filler.write(block.data(), block.size()) && filler.flush()) {
      }
    }
    std::vector<std::pair<Bytes, Bytes>> batch;  // more than the page the log has begun
    // Each line comes to at least 49 bytes, such as the one for "Picture 0.GIF", so 200 of them
    // make over 9800 bytes and cannot fit into the rest of one 4096-byte page.
    for (int i = 0; i < 200; ++i) {
      batch.emplace_back("Picture " + std::to_string(i) + ".GIF",
                         "picture " + std::to_string(i) + ".gif");
    }
    const std::string failure = Refusal([&] { log.IntendingTogether("//Img", batch); });
    // The file is read here because the tmpfs is visible only inside this namespace.
    return failure + "\n" + ReadFile(path);
  });
  // Comes before the skip, so that the directory is removed in that case too.
  rmdir(mountPoint.c_str());
  if (result.rfind("skip: ", 0) == 0) SKIP_UNLESS_REQUIRED(result);
  // The whole batch is gone, including those of its lines that did fit, while the line written
  // before it stays.
  EXPECT_EQ(result, "cannot write log " + mountPoint + "/run.log: No space left on device\n" +
                        kHeader2 + "intended\t1\t/\tFirst.GIF\tfirst.gif\n");
}

}  // namespace
