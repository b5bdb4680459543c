/*
 * Calls HandleCommandLine in this process with lists of arguments and compares the exit code, both
 * output streams and the filled-in RunOptions with what is wanted. Handle makes the call for all
 * tests but the last, which needs a stream that fails. An exit code means that the program would
 * end there; an empty one means that the session would run with the options. Tables put arguments
 * next to the expected message or values, so a new option usually means a line in a table, in
 * kUsage and in the list of help texts.
 */
#include "namefold/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/program_info.h"
#include "namefold/testing/test_netrc.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// options starts from the defaults of RunOptions, so a field that no argument sets shows its
// default.
struct Outcome {
  std::optional<int> exitCode;
  std::string out;
  std::string err;
  RunOptions options;
};

// namefold's command line handled as main does, with args after the program name.
Outcome Handle(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, since inserting can move the strings and
  // would leave earlier pointers dangling.
  args.insert(args.begin(), "/usr/bin/namefold");
  std::vector<char*> argv;
  // args is this function's own copy, so data() gives the writable, null-terminated text that
  // char** asks for, and the pointers hold until the return. The null pushed last is not counted
  // in argc.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  Outcome outcome;
  outcome.exitCode =
      HandleCommandLine(static_cast<int>(args.size()), argv.data(), out, err, outcome.options);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// Wrong command lines are compared with this text byte for byte, line breaks and indents included,
// so a change to the printed usage has to be made here too. What --help prints is another text,
// beginning with a capital "Usage:", and is checked only in parts.
const std::string kUsage =
    "usage: namefold [-h|--help] [--version] [-n|--dry-run] [--log FILE] [--directories]\n"
    "                [--exclude|--iexclude PATTERN]... [--start PATH] [--pipeline]\n"
    "                [-k|--keep-going]\n"
    "                [--connections N] [OUTPUT]... [CONNECTION]... [HOST|ftp://ADDRESS]\n"
    "       namefold [-n|--dry-run] [--log FILE] [--directories]\n"
    "                [--exclude|--iexclude PATTERN]... [--start PATH] [--pipeline]\n"
    "                [--ssh-command CMD] [OUTPUT]... sftp://[USER@]HOST[:PORT][/PATH]\n"
    "       namefold --verify [--directories] [--exclude|--iexclude PATTERN]...\n"
    "                [--start PATH]\n"
    "                [--connections N] [OUTPUT]... [CONNECTION]... [HOST|ADDRESS]\n"
    "       namefold --undo FILE [--log FILE] [OUTPUT]... [CONNECTION]... [HOST|ADDRESS]\n"
    "       namefold --redirects apache|nginx --log FILE [--web-root PATH]\n"
    "OUTPUT: [-q|--quiet] [-v|--verbose] [--json]\n"
    "CONNECTION: [-u|--user NAME] [--password-env VAR] [--netrc] [-p|--port N]\n"
    "            [--active|--passive] [--tls|--no-tls] [--ca-file FILE]\n";

TEST(NamefoldCommandLine, WithoutArgumentsTheSessionRunsAndNothingIsPrinted) {
  // "--" only ends the options; with nothing behind it, it must act like an empty command line.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, std::nullopt);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(NamefoldCommandLine, HelpGoesToStandardOutputAndEndsWithZero) {
  // The first option that ends the program wins; a unique prefix is the option.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"--he"}, {"--help", "--version"}, {"-h", "--bogus"}}) {
    // With {"-h", "--bogus"} the help has ended the program before --bogus is looked at, so err
    // stays empty and the exit code is 0.
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, 0) << args[0];
    EXPECT_THAT(outcome.out, StartsWith("Usage: namefold [OPTION]... [HOST]\n"));
    EXPECT_THAT(outcome.out, HasSubstr("  -h, --help "));
    EXPECT_THAT(outcome.out, HasSubstr("      --version "));
    // The spaces pin the layout: six before a long option without a letter, which lines it up with
    // the names behind "  -n, ". A name followed by a line break instead of a space has its
    // description on the next line.
    for (const char* option : {"  -n, --dry-run ", "      --verify ", "  -q, --quiet ", "  -v, --verbose ", "      --json ", "      --log FILE ", "      --undo FILE ",
                               "      --directories ", "      --exclude PATTERN ", "      --iexclude PATTERN ",
                               "      --start PATH ", "  -u, --user NAME ",
                               "      --password-env VAR\n", "      --netrc ",
                               "  -p, --port N ", "      --passive ", "      --tls ",
                               "      --ca-file FILE ", "      --pipeline ", "      --connections N ",
                               "  -k, --keep-going ",
                               "      --redirects FORMAT\n", "      --web-root PATH ",
                               "      --ssh-command CMD ", "namefold sftp://user@host/~/public_html"}) {
      EXPECT_THAT(outcome.out, HasSubstr(option));
    }
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(NamefoldCommandLine, VersionPrintsTheProgramAndTheSitecaseVersion) {
  // "--vers" is the shortest prefix that only --version has, because --verify and --verbose share
  // "--ver" with it. A new option beginning with "--vers" would make this case ambiguous.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"--vers"}}) {
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "namefold (sitecase) " + std::string(SitecaseVersion()) + "\n");
    EXPECT_EQ(outcome.err, "");
  }
  // MatchesRegex wants the whole string to fit: 1.2.3 would pass, while 1.2 or 1.2.3-rc1 would
  // not.
  EXPECT_THAT(std::string(SitecaseVersion()), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
}

// Where a line breaks several rules, the table also fixes which message wins. {"--verify",
// "--undo", "run.log", "h"} must give the --verify message, not one that begins with --undo, and
// --redirects together with --undo must give the --redirects one. Reordering the checks in
// HandleCommandLine can therefore fail cases here.
TEST(NamefoldCommandLine, AWrongCommandLineIsNamedWithTheUsageOnStandardErrorAndEndsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // "-xh" fails at x before h could print the help, "--port -1" takes -1 as the value and not as
  // an option, and after "--" even -h is an argument: a is the HOST, so -h is one too many. The
  // numbers sit just outside their ranges, 0 and 65536 for ports and 0 and 17 for connections;
  // trailing letters, as in 21x, and empty values are refused as well.
  const Case cases[] = {
      {{"--bogus"}, "invalid option '--bogus'"},
      {{"-x"}, "invalid option '-x'"},
      {{"-xh"}, "invalid option '-x'"},
      {{"--version=2"}, "invalid option '--version=2'"},
      {{"--help=all"}, "invalid option '--help=all'"},
      {{"ftp.example.org", "other.example.org"}, "unexpected argument 'other.example.org'"},
      {{"--", "a", "-h"}, "unexpected argument '-h'"},
      {{"--dry-run", "a", "b", "c"}, "unexpected argument 'b'"},
      {{"-u"}, "option '-u' needs a value"},
      {{"--user", ""}, "--user needs a name"},
      {{"--password-env"}, "option '--password-env' needs a value"},
      {{"--password-env", "SITECASE_SURELY_UNSET_VARIABLE"},
       "environment variable 'SITECASE_SURELY_UNSET_VARIABLE' is not set"},
      {{"--netrc"}, "--netrc needs a HOST"},
      {{"-p", "0", "h"}, "--port needs a number from 1 to 65535"},
      {{"--port", "65536", "h"}, "--port needs a number from 1 to 65535"},
      {{"--port=21x", "h"}, "--port needs a number from 1 to 65535"},
      {{"--port", "-1", "h"}, "--port needs a number from 1 to 65535"},
      {{"--port", "", "h"}, "--port needs a number from 1 to 65535"},
      {{"--no-tls", "--ca-file", "ca.pem", "h"}, "--ca-file cannot go with --no-tls"},
      {{"--tls", "--no-tls", "h"}, "--tls and --no-tls cannot go together"},
      {{"--tls", "--ca-file", "", "h"}, "--ca-file needs a file name"},
      {{"--tls=yes"}, "invalid option '--tls=yes'"},
      {{"--active", "--passive", "h"}, "--active and --passive cannot go together"},
      {{"--redirects", "nginx", "--log", "x", "--active"},
       "--redirects takes only --log and --web-root"},
      {{"--pipeline=yes"}, "invalid option '--pipeline=yes'"},
      {{"--undo", "run.log", "-k", "h"}, "--undo cannot be combined with --keep-going"},
      {{"--redirects", "nginx", "--log", "x", "--keep-going"},
       "--redirects takes only --log and --web-root"},
      {{"--connections"}, "option '--connections' needs a value"},
      {{"--connections", "0"}, "--connections needs a number from 1 to 16"},
      {{"--connections", "17"}, "--connections needs a number from 1 to 16"},
      {{"--connections=4x"}, "--connections needs a number from 1 to 16"},
      {{"--connections", ""}, "--connections needs a number from 1 to 16"},
      {{"--log"}, "option '--log' needs a value"},
      {{"--dry-run", "--exclude"}, "option '--exclude' needs a value"},
      {{"--dry-run=yes"}, "invalid option '--dry-run=yes'"},
      {{"--log", ""}, "--log needs a file name"},
      {{"--log", "a", "--log", "b"}, "--log given twice"},
      {{"--undo", "a", "--undo=b"}, "--undo given twice"},
      {{"--exclude="}, "--exclude needs a pattern"},
      {{"--start", "www"}, "--start needs a path from the root, as /www"},
      {{"--undo", "run.log", "--dry-run"}, "--undo cannot be combined with --dry-run"},
      {{"--directories", "--undo", "run.log"}, "--undo cannot be combined with --directories"},
      {{"--undo", "run.log", "--exclude", "x"}, "--undo cannot be combined with --exclude"},
      {{"--undo", "run.log", "--start", "/www"}, "--undo cannot be combined with --start"},
      {{"--undo", "run.log", "--connections", "2"},
       "--undo cannot be combined with --connections"},
      {{"--redirects", "Apache", "--log", "run.log"}, "--redirects needs apache or nginx"},
      {{"--redirects", "nginx", "--redirects", "apache", "--log", "run.log"},
       "--redirects given twice"},
      {{"--redirects", "nginx"}, "--redirects needs --log FILE, the log to read"},
      {{"--web-root", "/www", "--log", "run.log"}, "--web-root needs --redirects"},
      {{"--redirects", "nginx", "--log", "run.log", "--web-root", "www"},
       "--web-root needs a path from the root, as /public_html"},
      {{"--redirects", "nginx", "--log", "run.log", "localhost"},
       "--redirects connects nowhere: no HOST"},
      {{"--redirects", "nginx", "--log", "run.log", "--passive"},
       "--redirects takes only --log and --web-root"},
      {{"--redirects", "nginx", "--log", "run.log", "-u", "me"},
       "--redirects takes only --log and --web-root"},
      {{"--redirects", "nginx", "--log", "run.log", "--directories"},
       "--redirects takes only --log and --web-root"},
      {{"--redirects", "nginx", "--log", "run.log", "--undo", "old.log"},
       "--redirects takes only --log and --web-root"},
      {{"--redirects", "nginx", "--log", "run.log", "--json"},
       "--redirects takes only --log and --web-root"},
      {{"--redirects", "nginx", "--log", "run.log", "-q"},
       "--redirects takes only --log and --web-root"},
      {{"-q", "-v", "h"}, "--quiet and --verbose cannot go together"},
      {{"--json", "--verbose", "h"}, "--json tells every event: no --quiet or --verbose"},
      {{"--json", "-q", "h"}, "--json tells every event: no --quiet or --verbose"},
      {{"--verify", "-n", "h"}, "--verify renames nothing already: no --dry-run"},
      {{"--verify", "--log", "run.log", "h"}, "--verify renames nothing: no --log"},
      {{"--verify", "--undo", "run.log", "h"}, "--verify cannot be combined with --undo"},
      {{"--json=yes"}, "invalid option '--json=yes'"},
      {{"--iexclude="}, "--iexclude needs a pattern"},
      {{"--undo", "run.log", "--iexclude", "x"}, "--undo cannot be combined with --iexclude"},
      {{"--redirects", "nginx", "--log", "run.log", "--iexclude", "x"},
       "--redirects takes only --log and --web-root"},
      {{"--passive", "sftp://h"}, "--passive is for FTP; an sftp:// address goes through ssh"},
      {{"sftp://h", "--active"}, "--active is for FTP; an sftp:// address goes through ssh"},
      {{"--tls", "sftp://h"}, "--tls is for FTP; an sftp:// address goes through ssh"},
      {{"--no-tls", "sftp://h"}, "--no-tls is for FTP; an sftp:// address goes through ssh"},
      {{"--ca-file", "ca.pem", "sftp://h"},
       "--ca-file is for FTP; an sftp:// address goes through ssh"},
      {{"--netrc", "sftp://h"}, "--netrc is for FTP; an sftp:// address goes through ssh"},
      {{"--password-env", "HOME", "sftp://h"},
       "--password-env is for FTP; an sftp:// address goes through ssh"},
      {{"--connections", "1", "sftp://h"},
       "--connections is for FTP; an sftp:// address goes through ssh"},
      {{"--ssh-command", "ssh -v", "h"}, "--ssh-command needs an sftp:// address"},
      {{"--ssh-command", "ssh 'x", "sftp://h"},
       "--ssh-command: an unterminated ' in the command"},
      {{"sftp://-oProxyCommand=x"},
       "address 'sftp://-oProxyCommand=x': a host that begins with \"-\""},
      {{"-u", "ann", "sftp://bob@h"}, "a user both in the address and in --user"},
      {{"ftp://h:2121", "-p", "21"}, "a port both in the address and in --port"},
      {{"sftp://h", "x"}, "unexpected argument 'x'"},
      {{"-k", "sftp://h"}, "--keep-going is for FTP; an sftp:// address goes through ssh"},
  };
  for (const Case& c : cases) {
    Outcome outcome = Handle(c.args);
    EXPECT_EQ(outcome.exitCode, 2) << c.problem;
    EXPECT_EQ(outcome.out, "");
    // Comparing all of err shows that one problem is named and the usage follows once, however
    // many mistakes there are: {"--dry-run", "a", "b", "c"} has two surplus arguments, and only b
    // is named.
    EXPECT_EQ(outcome.err, "namefold: " + c.problem + "\n" + kUsage);
  }
}

TEST(NamefoldCommandLine, RedirectsTakeALogAndAWebRoot) {
  // --web-root comes before --redirects and is accepted, so whether it has the --redirects it
  // needs can be judged only after all arguments are read. The values come both behind "=" and as
  // the next word.
  Outcome outcome = Handle({"--web-root=/public_html", "--log", "run.log", "--redirects=apache"});
  EXPECT_EQ(outcome.exitCode, std::nullopt);
  EXPECT_EQ(outcome.options.redirects, "apache");
  EXPECT_EQ(outcome.options.webRoot, "/public_html");
  EXPECT_EQ(outcome.options.logFile, "run.log");
}

TEST(NamefoldCommandLine, TheOutputOptionsAndVerify) {
  struct Case {
    std::vector<std::string> args;
    Verbosity verbosity;
    bool json, dryRun, verify;
  };
  // "-nv" is -n and -v in one word. --json leaves the verbosity at kNormal, and the table of wrong
  // command lines refuses -q or -v beside it. --verify does not set dryRun, although neither
  // renames anything.
  const Case cases[] = {
      {{"h"}, Verbosity::kNormal, false, false, false},
      {{"-n", "h"}, Verbosity::kNormal, false, true, false},
      {{"-q", "h"}, Verbosity::kQuiet, false, false, false},
      {{"--quiet", "-n", "h"}, Verbosity::kQuiet, false, true, false},
      {{"-v", "h"}, Verbosity::kVerbose, false, false, false},
      {{"-nv", "h"}, Verbosity::kVerbose, false, true, false},
      {{"--verbose", "h"}, Verbosity::kVerbose, false, false, false},
      {{"--json", "h"}, Verbosity::kNormal, true, false, false},
      {{"--verify", "--json", "h"}, Verbosity::kNormal, true, false, true},
      {{"--verify", "-q", "h"}, Verbosity::kQuiet, false, false, true},
  };
  // The two kinds of pattern are mixed, partly under shortened names, to show that each list keeps
  // its own in the order given: A* and B in excludes, *.gif and c in iexcludes.
  Outcome both = Handle({"--exclude", "A*", "--iexclude", "*.gif", "--excl", "B", "--iex=c", "h"});
  EXPECT_EQ(both.options.walk.excludes, (std::vector<Bytes>{"A*", "B"}));
  EXPECT_EQ(both.options.walk.iexcludes, (std::vector<Bytes>{"*.gif", "c"}));
  for (const Case& c : cases) {
    Outcome outcome = Handle(c.args);
    EXPECT_EQ(outcome.exitCode, std::nullopt) << outcome.err;
    EXPECT_EQ(outcome.options.verbosity, c.verbosity) << c.args[0];
    EXPECT_EQ(outcome.options.json, c.json) << c.args[0];
    EXPECT_EQ(outcome.options.walk.dryRun, c.dryRun) << c.args[0];
    EXPECT_EQ(outcome.options.walk.verify, c.verify) << c.args[0];
  }
}

TEST(NamefoldCommandLine, TheOptionsOfARunAreTakenInAnyOrder) {
  // The defaults of a run. start is empty here and not "/", so an option that was not given can be
  // told from --start /.
  Outcome plain = Handle({});
  EXPECT_FALSE(plain.options.walk.dryRun);
  EXPECT_FALSE(plain.options.walk.directories);
  EXPECT_TRUE(plain.options.walk.excludes.empty());
  EXPECT_EQ(plain.options.start, std::nullopt);
  EXPECT_FALSE(plain.options.logFile);
  EXPECT_FALSE(plain.options.undoFile);
  EXPECT_FALSE(plain.options.walk.pipeline);
  EXPECT_FALSE(plain.options.walk.keepGoing);
  EXPECT_EQ(plain.options.connections, 1u);

  // Three spellings of --exclude stand between other options, and their patterns must still be
  // collected in the order given. 16 is the highest number of connections accepted, and "--pipe"
  // is a prefix of --pipeline alone.
  Outcome all = Handle({"--exclude", "vendor", "--dry-run", "--log=run.log", "--directories",
                        "--exclude=**/Class*.php", "--start", "/www//", "--excl", "a b", "--pipe",
                        "--connections=16", "-k"});
  EXPECT_EQ(all.exitCode, std::nullopt) << all.err;
  EXPECT_TRUE(all.options.walk.dryRun);
  EXPECT_TRUE(all.options.walk.directories);
  EXPECT_EQ(all.options.walk.excludes, (std::vector<Bytes>{"vendor", "**/Class*.php", "a b"}));
  EXPECT_EQ(all.options.start, "/www");  // final slashes go: the walk builds paths on it
  EXPECT_EQ(all.options.logFile, "run.log");
  EXPECT_TRUE(all.options.walk.pipeline);
  EXPECT_TRUE(all.options.walk.keepGoing);
  EXPECT_EQ(all.options.connections, 16u);
  // The long name sets the same field as -k above, and the command line is right without a HOST.
  EXPECT_TRUE(Handle({"--keep-going"}).options.walk.keepGoing);

  // --log may go with --undo, unlike --dry-run, --directories, --start and others that the table
  // above refuses. The two file names must not be mixed up: each lands in its own field.
  Outcome undo = Handle({"--undo", "run.log", "--log", "undo.log"});
  EXPECT_EQ(undo.exitCode, std::nullopt) << undo.err;
  EXPECT_EQ(undo.options.undoFile, "run.log");
  EXPECT_EQ(undo.options.logFile, "undo.log");
  // Dropping final slashes must stop at the root: "/www//" becomes "/www", but "/" stays "/" and
  // does not become empty.
  EXPECT_EQ(Handle({"--start", "/"}).options.start, "/");
}

// The netrc file of these tests, with a line for "host", readable as mode says.
class NetrcFile : public TestNetrc {
 public:
  explicit NetrcFile(mode_t mode)
      : TestNetrc("namefold_command_line_netrc", "machine host login bob password pw\n", mode) {}
};

// The run reads the netrc file and refuses it (see session.h); the command line is
// right all the same.
TEST(NamefoldCommandLine, ANetrcFileOpenToOthersOrMissingIsNoWrongCommandLine) {
  for (bool missing : {false, true}) {
    NetrcFile netrc(0644);
    // The file is removed only after NetrcFile has made it, so the second round differs from the
    // first in nothing but the absence of the file.
    if (missing) unlink(netrc.path().c_str());
    Outcome outcome = Handle({"--netrc", "host"});
    // Exit code 2 belongs to command lines that are wrong in themselves. The same two states of
    // the file end the real program with 1, as command_line_program_test.cc checks.
    EXPECT_EQ(outcome.exitCode, std::nullopt);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(NamefoldCommandLine, TheConnectionOptionsAndTheHost) {
  Outcome plain = Handle({});
  // Joined with ||, a single EXPECT_FALSE demands that each of these is unset. CaFile is a string
  // that is empty when no file was given, hence the negated empty().
  EXPECT_FALSE(plain.options.host || plain.options.user || plain.options.passwordEnv ||
               plain.options.port || !plain.options.connection.CaFile.empty());
  EXPECT_FALSE(plain.options.netrc || plain.options.connection.Passive ||
               plain.options.connection.UseTLS || plain.options.hints);

  setenv("SITECASE_TEST_PASSWORD", "", 1);  // set, even if empty
  NetrcFile netrc(0600);
  // "-p2121" carries its value in the same word as the short option, and --ca-file has it behind
  // "=".
  Outcome all = Handle({"--tls", "-u", "bob", "--passive", "--password-env",
                        "SITECASE_TEST_PASSWORD", "-p2121", "--ca-file=ca.pem", "ftp.example.org"});
  EXPECT_EQ(all.exitCode, std::nullopt) << all.err;
  EXPECT_EQ(all.options.host, "ftp.example.org");
  EXPECT_EQ(all.options.user, "bob");
  // The options keep the name of the variable, not its content.
  EXPECT_EQ(all.options.passwordEnv, "SITECASE_TEST_PASSWORD");
  EXPECT_EQ(all.options.port, 2121);
  EXPECT_EQ(all.options.connection.CaFile, "ca.pem");
  EXPECT_TRUE(all.options.connection.UseTLS && all.options.connection.Passive && all.options.hints);

  // Brackets around an IPv6 address are taken off, so [::1] becomes ::1, and the colons of a bare
  // 2001:db8::7 are not read as the start of a port. "[]" has nothing inside and stays as typed.
  // Behind "--" a leading dash makes no option, so "-odd-" is a host.
  struct Case {
    std::vector<std::string> args;
    Bytes host;
  } hosts[] = {
      {{"192.0.2.7"}, "192.0.2.7"},      {{"[::1]"}, "::1"},
      {{"2001:db8::7"}, "2001:db8::7"},  {{"--netrc", "host"}, "host"},
      {{"--", "-odd-"}, "-odd-"},        {{"[]"}, "[]"},
  };
  for (const Case& c : hosts) {
    Outcome outcome = Handle(c.args);
    EXPECT_EQ(outcome.exitCode, std::nullopt) << outcome.err;
    EXPECT_EQ(outcome.options.host, c.host);
  }
  // The highest port goes through; the next number, 65536, is refused in the table of wrong
  // command lines.
  EXPECT_EQ(Handle({"--port", "65535", "h"}).options.port, 65535);

  // The ssh command is split into words as a shell would do it: the quotes go and 'my config'
  // stays one argument, which makes three. From the address, bob becomes the user and 2222 the
  // port, and /~/public_html is kept as public_html, without the "/~/" in front.
  Outcome sftp = Handle({"--ssh-command", "/opt/ssh -F 'my config'", "--pipeline",
                         "sftp://bob@example.org:2222/~/public_html"});
  EXPECT_EQ(sftp.exitCode, std::nullopt) << sftp.err;
  EXPECT_TRUE(sftp.options.sftp && sftp.options.walk.pipeline);
  EXPECT_EQ(sftp.options.host, "example.org");
  EXPECT_EQ(sftp.options.user, "bob");
  EXPECT_EQ(sftp.options.port, 2222);
  EXPECT_EQ(sftp.options.sftpPath, "public_html");
  EXPECT_EQ(sftp.options.sshCommand, (std::vector<std::string>{"/opt/ssh", "-F", "my config"}));
  Outcome ftp = Handle({"ftp://ann@ftp.example.org:2121"});
  EXPECT_EQ(ftp.exitCode, std::nullopt) << ftp.err;
  EXPECT_FALSE(ftp.options.sftp);
  EXPECT_EQ(ftp.options.host, "ftp.example.org");
  EXPECT_EQ(ftp.options.user, "ann");
  EXPECT_EQ(ftp.options.port, 2121);
  EXPECT_TRUE(ftp.options.connection.Passive);
  // hints is off for an empty command line, as checked above, but one option is enough to turn it
  // on, even without a HOST.
  EXPECT_TRUE(Handle({"--dry-run"}).options.hints);
}

TEST(NamefoldCommandLine, AnyArgumentGivesTheCommandLineFacePassiveUnlessActive) {
  Outcome plain = Handle({});
  EXPECT_FALSE(plain.options.commandLine || plain.options.connection.Passive);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"h"}, {"--dry-run"}, {"--passive", "h"}}) {
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, std::nullopt) << outcome.err;
    EXPECT_TRUE(outcome.options.commandLine && outcome.options.connection.Passive) << args[0];
  }
  // --active undoes only the passive default; commandLine stays true as with any other argument.
  Outcome active = Handle({"--active", "h"});
  EXPECT_EQ(active.exitCode, std::nullopt) << active.err;
  EXPECT_TRUE(active.options.commandLine);
  EXPECT_FALSE(active.options.connection.Passive);
  // The passive default that comes with an argument must not be taken for a --passive the user
  // gave: --redirects refuses that option, and this right command line would then end with 2.
  Outcome redirects = Handle({"--redirects", "apache", "--log", "x"});
  EXPECT_EQ(redirects.exitCode, std::nullopt) << redirects.err;
}

TEST(NamefoldCommandLine, TlsWhenOfferedUnlessTlsOrNoTls) {
  // No row has both flags set. A host alone gives TlsWhenOffered, --tls sets UseTLS and drops
  // TlsWhenOffered, and --no-tls leaves both off, as does an empty command line. --ca-file on its
  // own changes neither flag, so naming a CA file does not demand TLS.
  struct Case {
    std::vector<std::string> args;
    bool useTls, whenOffered;
  } cases[] = {
      {{}, false, false},
      {{"h"}, false, true},
      {{"--ca-file", "ca.pem", "h"}, false, true},
      {{"--tls", "h"}, true, false},
      {{"--no-tls", "h"}, false, false},
  };
  for (const Case& c : cases) {
    Outcome outcome = Handle(c.args);
    EXPECT_EQ(outcome.exitCode, std::nullopt) << outcome.err;
    EXPECT_EQ(outcome.options.connection.UseTLS, c.useTls) << outcome.err;
    // The number of arguments labels a failure because args[0] does not exist for the empty list
    // in the first row.
    EXPECT_EQ(outcome.options.connection.TlsWhenOffered, c.whenOffered) << c.args.size();
  }
}

TEST(NamefoldCommandLine, AnOutputThatCannotBeWrittenEndsWithOne) {
  // The words are kept in strings because argv needs writable characters, which literals do not
  // give.
  std::string program = "namefold", option = "--version";
  char* argv[] = {program.data(), option.data(), nullptr};
  std::ostringstream out, err;
  // With badbit set, each write to out fails, as on a full disk, while err still works.
  out.setstate(std::ios::badbit);
  RunOptions options;
  // The version never reached the reader, so 0 would wrongly tell a calling script that it had.
  // argc is 2 because the null that ends argv does not count.
  EXPECT_EQ(HandleCommandLine(2, argv, out, err, options), 1);
}

}  // namespace
