// The login of a host in a netrc file: entries, tokens, the default, and the file's rules.
#include "namefold/netrc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using ::testing::HasSubstr;

// As the user argument this empty optional lets an entry count whatever its login; as an expected
// value it means the entry gave no such token, which is not the same as the empty string a quoted
// "" gives.
const std::optional<Bytes> kNone;

TEST(FindNetrcLogin, TakesTheEntryOfTheHostElseTheDefault) {
  const Bytes file =
      "# my hosts\n"
      "machine ftp.example.org login bob password s3cret\n"
      "machine other.example.org\n"
      "\tlogin ann\n"
      "\tpassword \"two words\"\n"
      "  # an indented comment: password not-this\n"
      "machine ftp.example.org login second password second-pw\n"
      "machine nopass.example.org login carl\n"
      "machine onlypass.example.org password only\n"
      "macdef init\n"
      "machine macro.example.org login mac password in-macro\n"
      "cd /www\n"
      "\n"
      "machine after.example.org account acct login dora password \"q\\\"uo\\\\te\\tx\"\n"
      "default login anonymous password guest@\n";
  struct Case {
    std::string host;
    std::optional<Bytes> user, login, password;
  };
  // The quoted password passes two layers of escapes. The C++ literal for after.example.org puts
  // "q\"uo\\te\tx" in the file, with its backslashes, and the netrc reader turns that into
  // q"uo\te, a tab byte and x.
  const Case cases[] = {
      {"ftp.example.org", kNone, "bob", "s3cret"},        // the first entry of the host
      {"FTP.Example.ORG", kNone, "bob", "s3cret"},        // names in any case
      {"other.example.org", kNone, "ann", "two words"},   // over several lines, quoted
      {"nopass.example.org", kNone, "carl", kNone},
      {"onlypass.example.org", kNone, kNone, "only"},
      {"after.example.org", kNone, "dora", "q\"uo\\te\tx"},
      {"macro.example.org", kNone, "anonymous", "guest@"},  // inside a macro: no entry
      {"unknown.example.org", kNone, "anonymous", "guest@"},
      {"ftp.example.org", "second", "second", "second-pw"},  // the entry of the user given
      {"ftp.example.org", "nobody", kNone, kNone},  // the default's login is another
      {"onlypass.example.org", "anyone", kNone, "only"},      // no login: any user
      {"unknown.example.org", "anonymous", "anonymous", "guest@"},
      {"ftp.example", kNone, "anonymous", "guest@"},  // the whole name must match
  };
  for (const Case& c : cases) {
    // A failure message names the host and the user, with "-" standing for no user.
    SCOPED_TRACE(c.host + " " + c.user.value_or("-"));
    NetrcLogin login = FindNetrcLogin(file, c.host, c.user);
    EXPECT_EQ(login.login, c.login);
    EXPECT_EQ(login.password, c.password);
  }
}

TEST(FindNetrcLogin, TokensAndEntriesAtTheEdges) {
  struct Case {
    Bytes file;
    std::optional<Bytes> login, password;
  };
  // In the macro rows a line of three blanks already ends the macdef, so bob is found after it. A
  // macdef begun on the entry's own line hides the "login x" below it; otherwise x would replace
  // bob, since the last login of an entry wins. A machine entry also beats a default that stands
  // before it.
  const Case cases[] = {
      {"", kNone, kNone},
      {"machine h", kNone, kNone},
      {"machine h login", kNone, kNone},                     // a keyword without its value
      {"machine h login bob password", "bob", kNone},
      {"machine h\r\nlogin bob\r\npassword pw\r\n", "bob", "pw"},  // CR LF line ends
      {"machine h login \"\" password \"\"", "", ""},       // empty quoted tokens
      {"machine h password \"open ended", kNone, "open ended"},
      {"machine h password #notacomment", kNone, "#notacomment"},
      {"login stray password stray machine h login bob", "bob", kNone},
      {"default login d password dp\nmachine h login bob password pw", "bob", "pw"},
      {"default login d password dp\ndefault login e password ep", "d", "dp"},
      {"machine x login a password b\n\nmachine h port 21 login bob", "bob", kNone},
      {"macdef m\nmachine h login inmacro\n   \nmachine h login bob", "bob", kNone},
      {"machine h login bob password pw macdef m\nlogin x\n", "bob", "pw"},
      {"machine h login a login b password p password q", "b", "q"},  // the last one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    NetrcLogin login = FindNetrcLogin(c.file, "h", kNone);
    EXPECT_EQ(login.login, c.login);
    EXPECT_EQ(login.password, c.password);
  }
}

class NetrcFile : public ::testing::Test {
 protected:
  std::string Write(const Bytes& text, mode_t mode) {
    // The old file goes first because an earlier mode such as 0400 could keep it from being opened
    // for writing.
    unlink(path_.c_str());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything reads the file. The chmod after it sets the exact mode, whatever the umask left.
    std::ofstream(path_, std::ios::binary) << text;
    chmod(path_.c_str(), mode);
    return path_;
  }
  void TearDown() override { unlink(path_.c_str()); }
  // The process id keeps test processes that run at the same time off each other's file.
  const std::string path_ = ::testing::TempDir() + "namefold_netrc_test" +
                            std::to_string(getpid());
};

// Each refusal names the file and the cause.
TEST_F(NetrcFile, OnlyAFileOfItsOwnerAloneIsRead) {
  const Bytes text = "machine h login bob password pw\n";
  // Only the bits of the group and others matter: 0400 is enough to read, and the owner's execute
  // bit in 0700 is no reason to refuse.
  for (mode_t mode : {0600, 0400, 0700}) {
    Write(text, mode);
    NetrcLogin login = ReadNetrcLogin(path_, "h", kNone);
    EXPECT_EQ(login.login, "bob");
    EXPECT_EQ(login.password, "pw");
  }
  // Gives the message as a string, so that a file wrongly read shows up as "accepted" in the
  // comparison. An exception of another type is not caught here and fails the test.
  auto refusal = [&](const std::string& path) -> std::string {
    try {
      ReadNetrcLogin(path, "h", kNone);
    } catch (const ENetrcError& e) {
      return e.Message();
    }
    return "accepted";
  };
  // The first four modes each open one bit, read or write, to the group or to others, so a check
  // that misses one of them is caught. A failure prints the mode in decimal: 0640 appears as 416.
  for (mode_t mode : {0640, 0620, 0604, 0602, 0644, 0666}) {
    Write(text, mode);
    EXPECT_EQ(refusal(path_), "cannot use netrc file " + path_ +
                                  ": others may read or write it, and it may hold passwords "
                                  "(chmod 600 it)") << mode;
  }
  unlink(path_.c_str());
  EXPECT_EQ(refusal(path_), "cannot open netrc file " + path_ + ": No such file or directory");
  const std::string folder = ::testing::TempDir() + "namefold_netrc_folder" + std::to_string(getpid());
  // Mode 0700 gets the folder past the permission check, and a directory can be opened for
  // reading, so it is the read that fails and gives the "cannot read" message.
  mkdir(folder.c_str(), 0700);
  EXPECT_EQ(refusal(folder), "cannot read netrc file " + folder + ": Is a directory");
  rmdir(folder.c_str());
}

TEST_F(NetrcFile, ALargeFileIsReadWhole) {
  Bytes text;
  // These entries come to 163890 bytes, and the one looked for stands after them, so a read that
  // stops early would not find it.
  for (int i = 0; i < 5000; ++i) text += "machine m" + std::to_string(i) + " login x password y\n";
  text += "machine h login bob password \"" + Bytes(3000, 'p') + "\"\n";
  Write(text, 0600);
  EXPECT_EQ(ReadNetrcLogin(path_, "h", kNone).password, Bytes(3000, 'p'));
}

TEST(NetrcPath, NetrcElseTheHomeDirectory) {
  const char* savedNetrc = std::getenv("NETRC");
  const char* savedHome = std::getenv("HOME");
  // Copied before the first setenv, which may make the pointers from getenv invalid. After this
  // the pointers only tell whether the variable was set.
  const std::string netrc = savedNetrc ? savedNetrc : "", home = savedHome ? savedHome : "";
  setenv("HOME", "/home/tester", 1);
  unsetenv("NETRC");
  EXPECT_EQ(NetrcPath(), "/home/tester/.netrc");
  setenv("NETRC", "", 1);
  EXPECT_EQ(NetrcPath(), "/home/tester/.netrc");
  setenv("NETRC", "/etc/other-netrc", 1);
  EXPECT_EQ(NetrcPath(), "/etc/other-netrc");
  // A variable that was unset is unset again rather than left empty, so later tests in this
  // process see the environment as it was.
  if (savedNetrc) setenv("NETRC", netrc.c_str(), 1); else unsetenv("NETRC");
  if (savedHome) setenv("HOME", home.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
