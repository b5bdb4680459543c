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
  std::string out;
  std::string err;
};

// linkfold's command line handled as main does, with args after the program name.
Outcome Handle(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/linkfold");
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

const std::string kUsage = "usage: linkfold [-h|--help] [--version]\n";

TEST(LinkfoldCommandLine, WithoutArgumentsTheWindowOpensAndNothingIsPrinted) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, std::nullopt);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(LinkfoldCommandLine, HelpGoesToStandardOutputAndEndsWithZero) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"-h"}, {"--help"}}) {
    Outcome outcome = Handle(args);
    EXPECT_EQ(outcome.exitCode, 0) << args[0];
    EXPECT_THAT(outcome.out, StartsWith("Usage: linkfold [OPTION]\n"));
    EXPECT_THAT(outcome.out, HasSubstr("  -h, --help "));
    EXPECT_THAT(outcome.out, HasSubstr("      --version "));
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
  const Case cases[] = {
      {{"--bogus"}, "invalid option '--bogus'"},
      {{"-x"}, "invalid option '-x'"},
      {{"site"}, "unexpected argument 'site'"},
  };
  for (const Case& c : cases) {
    Outcome outcome = Handle(c.args);
    EXPECT_EQ(outcome.exitCode, 2) << c.problem;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "linkfold: " + c.problem + "\n" + kUsage);
  }
}

}  // namespace
