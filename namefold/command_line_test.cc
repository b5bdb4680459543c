#include "namefold/command_line.h"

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
  std::string out;
  std::string err;
};

// namefold's command line handled as main does, with args after the program name.
Outcome Handle(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/namefold");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  Outcome outcome;
  outcome.exitCode = HandleCommandLine(static_cast<int>(args.size()), argv.data(), out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

const std::string kUsage = "usage: namefold [-h|--help] [--version]\n";

TEST(NamefoldCommandLine, WithoutArgumentsTheSessionRunsAndNothingIsPrinted) {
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
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, 0) << args[0];
    EXPECT_THAT(outcome.out, StartsWith("Usage: namefold [OPTION]\n"));
    EXPECT_THAT(outcome.out, HasSubstr("  -h, --help "));
    EXPECT_THAT(outcome.out, HasSubstr("      --version "));
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(NamefoldCommandLine, VersionPrintsTheProgramAndTheSitecaseVersion) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"--vers"}}) {
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "namefold (sitecase) " + std::string(SitecaseVersion()) + "\n");
    EXPECT_EQ(outcome.err, "");
  }
  EXPECT_THAT(std::string(SitecaseVersion()), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
}

TEST(NamefoldCommandLine, AWrongCommandLineIsNamedWithTheUsageOnStandardErrorAndEndsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {{"--bogus"}, "invalid option '--bogus'"},
      {{"-x"}, "invalid option '-x'"},
      {{"-xh"}, "invalid option '-x'"},
      {{"--version=2"}, "invalid option '--version=2'"},
      {{"--help=all"}, "invalid option '--help=all'"},
      {{"ftp.example.org"}, "unexpected argument 'ftp.example.org'"},
      {{"--", "-h"}, "unexpected argument '-h'"},
  };
  for (const Case& c : cases) {
    Outcome outcome = Handle(c.args);
    EXPECT_EQ(outcome.exitCode, 2) << c.problem;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "namefold: " + c.problem + "\n" + kUsage);
  }
}

TEST(NamefoldCommandLine, AnOutputThatCannotBeWrittenEndsWithOne) {
  std::string program = "namefold", option = "--version";
  char* argv[] = {program.data(), option.data(), nullptr};
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(HandleCommandLine(2, argv, out, err), 1);
}

}  // namespace
