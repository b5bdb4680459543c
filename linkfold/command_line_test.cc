/*
 * Runs HandleCommandLine on argument lists and compares the exit code, the console options and
 * both output streams. Handle builds the argv array and gathers the four results into one Outcome,
 * so the tests differ only in their arguments and expectations. Between them they cover the three
 * possible answers: the window, an immediate end with 0 or 2, and a folder to work. The refusals
 * and the accepted command lines are tables, so a new option or combination is covered by adding a
 * row.
 */
#include "linkfold/command_line.h"

#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/program_info.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Outcome {
  std::optional<int> exitCode;
  std::optional<ConsoleOptions> console;
  std::string out;
  std::string err;
};

// linkfold's command line handled as main does, with args after the program name.
Outcome Handle(std::vector<std::string> args) {
  // getopt_long starts at argv[1], so without a program name in front the first argument would be
  // skipped.
  args.insert(args.begin(), "/usr/bin/linkfold");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not grow or shrink from here on. The
  // scan may reorder the pointers in argv, which leaves args itself in order.
  for (std::string& arg : args) argv.push_back(arg.data());
  // argv ends with a null pointer as main's does; it is not counted in argc, which comes from
  // args.size().
  argv.push_back(nullptr);
  std::ostringstream out, err;
  Outcome outcome;
  CommandLine commandLine = HandleCommandLine(static_cast<int>(args.size()), argv.data(), out, err);
  outcome.exitCode = commandLine.exitCode;
  outcome.console = commandLine.console;
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// The usage text is written out a second time because the refusals are compared in full. A change
// to the usage in command_line.cc has to be made here as well.
const std::string kUsage =
    "usage: linkfold [-h|--help] [--version]\n"
    "       linkfold [-n|--dry-run] [-v] [--json] [--all-links] FOLDER\n"
    "       linkfold --check [--lowered] [--json] FOLDER\n"
    "       linkfold --restore [-n|--dry-run] [-v] [--json] FOLDER\n";

TEST(LinkfoldCommandLine, WithoutArgumentsTheWindowOpensAndNothingIsPrinted) {
  // A lone "--" is used up by the scan and leaves neither an option nor a FOLDER, so it has to
  // count as no arguments.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, std::nullopt);
    EXPECT_EQ(outcome.console, std::nullopt);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(LinkfoldCommandLine, HelpGoesToStandardOutputAndEndsWithZero) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"-h"}, {"--help"}}) {
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, 0) << args[0];
    EXPECT_THAT(outcome.out, StartsWith("Usage: linkfold [OPTION]... [FOLDER]\n"));
    for (const char* option : {"  -h, --help ", "      --version ",
                               "      --all-links ", "      --check ", "      --lowered ",
                               "  -n, --dry-run ", "  -v, --verbose ", "      --restore ",
                               "      --json "}) {
      EXPECT_THAT(outcome.out, HasSubstr(option));
    }
    // Which run writes which line ends.
    EXPECT_THAT(outcome.out, HasSubstr("CR LF line ends"));
    // The match includes the line break and the 19 spaces of indentation, so wrapping this passage
    // of the help differently fails the test even if the words stay.
    EXPECT_THAT(outcome.out, HasSubstr("line ends and\n                   NUL bytes included"));
    // The one command most users need comes first, and how to leave backups behind.
    EXPECT_THAT(outcome.out, HasSubstr("\nWhat most users need, a preview first:\n"
                                       "  linkfold --dry-run --all-links ~/site"));
    EXPECT_THAT(outcome.out, HasSubstr("--exclude-glob '*.bak'"));
    EXPECT_THAT(outcome.out, HasSubstr("rsync --exclude='*.bak'"));
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(LinkfoldCommandLine, VersionPrintsTheProgramAndTheSitecaseVersion) {
  Outcome outcome = Handle({"--version"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "linkfold (sitecase) " + std::string(SitecaseVersion()) + "\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(LinkfoldCommandLine, AWrongCommandLineIsNamedWithTheUsageOnStandardErrorAndEndsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // Rows with several faults fix which one is named: "--check --lowered" lacks its FOLDER before
  // the pair is looked at, and "--check site other third" names the second FOLDER, not the last.
  // "-nx" shows that a bad letter inside a group is named alone, and "site --bogus" that options
  // after the FOLDER are still scanned.
  const Case cases[] = {
      {{"--bogus"}, "invalid option '--bogus'"},
      {{"-x"}, "invalid option '-x'"},
      {{"--dry-run"}, "missing FOLDER"},
      {{"--check", "--lowered"}, "missing FOLDER"},
      {{"--all-links", "--"}, "missing FOLDER"},
      {{"site", "other"}, "more than one FOLDER ('other')"},
      {{"--check", "site", "other", "third"}, "more than one FOLDER ('other')"},
      {{"--lowered", "site"}, "--lowered goes only with --check"},
      {{"--dry-run", "--lowered", "site"}, "--lowered goes only with --check"},
      {{"--check", "--all-links", "site"}, "--check goes without --all-links"},
      {{"--check", "--dry-run", "site"}, "--check goes without --dry-run (it writes nothing)"},
      {{"--check=yes", "site"}, "invalid option '--check=yes'"},
      {{"site", "--bogus"}, "invalid option '--bogus'"},
      {{"--restore"}, "missing FOLDER"},
      {{"-v", "--json"}, "missing FOLDER"},
      {{"--restore", "--check", "site"}, "--restore goes without --check"},
      {{"--restore", "--all-links", "site"}, "--restore goes without --all-links"},
      {{"-nx", "site"}, "invalid option '-x'"},
  };
  for (const Case& c : cases) {
    Outcome outcome = Handle(c.args);
    EXPECT_EQ(outcome.exitCode, 2) << c.problem;
    EXPECT_EQ(outcome.console, std::nullopt) << c.problem;
    EXPECT_EQ(outcome.out, "");
    // The whole stream is compared, so a second message, such as one of getopt_long's own, would
    // fail here.
    EXPECT_EQ(outcome.err, "linkfold: " + c.problem + "\n" + kUsage);
  }
}

TEST(LinkfoldCommandLine, AFolderIsWorkedWithoutAWindowWithTheOptionsGiven) {
  struct Case {
    std::vector<std::string> args;
    ConsoleOptions options;
  };
  // The options are given by position: folder, dryRun, allLinks, check, lowered, restore, verbose,
  // json. The row for "-nv --json" therefore reads true for the second, seventh and eighth.
  // Members left out at the end are false, and a member added in the middle of ConsoleOptions
  // would shift the values of these rows. An empty argument still counts as a FOLDER, so the empty
  // name is passed on.
  const Case cases[] = {
      {{"site"}, {"site", false, false, false, false}},
      {{"--dry-run", "site"}, {"site", true, false, false, false}},
      {{"site", "--all-links"}, {"site", false, true, false, false}},
      {{"--all-links", "--dry-run", "--", "-site"}, {"-site", true, true, false, false}},
      {{"--check", "site/"}, {"site/", false, false, true, false}},
      {{"--lowered", "--check", "site"}, {"site", false, false, true, true}},
      {{""}, {"", false, false, false, false}},
      {{"-n", "site"}, {"site", true, false, false, false}},
      {{"-nv", "--json", "site"}, {"site", true, false, false, false, false, true, true}},
      {{"--verbose", "--all-links", "site"}, {"site", false, true, false, false, false, true}},
      {{"--restore", "-n", "site"}, {"site", true, false, false, false, true}},
      {{"--check", "--json", "site"}, {"site", false, false, true, false, false, false, true}},
  };
  for (const Case& c : cases) {
    Outcome outcome = Handle(c.args);
    EXPECT_EQ(outcome.exitCode, std::nullopt) << c.args[0];
    // This one is an ASSERT because the lines below dereference console; going on without a value
    // would be undefined.
    ASSERT_TRUE(outcome.console) << c.args[0];
    EXPECT_EQ(outcome.console->folder, c.options.folder);
    EXPECT_EQ(outcome.console->dryRun, c.options.dryRun) << c.args[0];
    EXPECT_EQ(outcome.console->allLinks, c.options.allLinks) << c.args[0];
    EXPECT_EQ(outcome.console->check, c.options.check) << c.args[0];
    EXPECT_EQ(outcome.console->lowered, c.options.lowered) << c.args[0];
    EXPECT_EQ(outcome.console->restore, c.options.restore) << c.args[0];
    EXPECT_EQ(outcome.console->verbose, c.options.verbose) << c.args[0];
    EXPECT_EQ(outcome.console->json, c.options.json) << c.args[0];
    EXPECT_EQ(outcome.out + outcome.err, "");
  }
}

}  // namespace
