/*
 * Runs tables of patterns and paths through the matcher, first one pattern at a time, then through
 * the functions that take a list. Failure messages name the path, and in the first table the
 * pattern too, so that a failing row can be found.
 */
#include "namefold/exclude.h"

#include <gtest/gtest.h>

namespace {

TEST(PathPattern, StarStopsAtSlashDoubleStarDoesNot) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"vendor", "vendor", true},
      {"vendor", "vendor/Lib", false},
      {"vendor", "my-vendor", false},
      {"*.php", "Foo.php", true},
      {"*.php", "vendor/Foo.php", false},
      {"*/*.php", "vendor/Foo.php", true},
      {"vendor/*", "vendor/Lib", true},
      {"vendor/*", "vendor/Lib/Foo.php", false},
      {"vendor/**", "vendor/Lib/Foo.php", true},
      {"vendor/**", "vendor", false},
      {"**.php", "vendor/Lib/Foo.php", true},
      {"**/Foo.php", "Foo.php", true},  // "**/" also for no directory
      {"vendor/**/Foo.php", "vendor/Foo.php", true},
      {"vendor/**/Foo.php", "vendor/a/b/Foo.php", true},
      {"vendor/**/Foo.php", "vendor/a/b/XFoo.php", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "/.txt", false},
      {"[A-Z]*", "Index.htm", true},
      {"[A-Z]*", "index.htm", false},
      {"[!a-z]*", "Index.htm", true},
      {"[^a-z]*", "index.htm", false},
      {"[]x]", "]", true},
      {"[abc", "[abc", true},  // an unclosed "[" is itself
      {"\\*.txt", "*.txt", true},
      {"\\*.txt", "a.txt", false},
      {"", "", true},
      {"*", "", true},
      {"a*b*c*d*e*f", "aXbXcXdXeXfX/f", false},
      {"\xB2\xE2*", "\xB2\xE2 Page.HTM", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPathPattern(c.pattern, c.path), c.matches)
        << "'" << c.pattern << "' against '" << c.path << "'";
  }
}

TEST(PathPattern, AnyOfSeveral) {
  const std::vector<Bytes> patterns = {"vendor", "**/autoload*.php"};
  EXPECT_TRUE(MatchesAnyPattern(patterns, "vendor"));
  EXPECT_TRUE(MatchesAnyPattern(patterns, "lib/x/autoload_real.php"));
  // The capital "A" fails against "autoload*", as this function compares bytes exactly.
  EXPECT_FALSE(MatchesAnyPattern(patterns, "lib/x/Autoload.php"));
  EXPECT_FALSE(MatchesAnyPattern({}, "vendor"));
}

TEST(PathPattern, ExcludeMatchesCaseByCaseIexcludeInAnyCaseAndTheFirstMatchWins) {
  // The capitals in the patterns show that both sides are lowered: "[A-C]" takes the "a" of
  // "about.HTM" in any case, while "Dump.htm" stays outside the range either way. "vendors"
  // matches nothing because a pattern must cover the whole path.
  const std::vector<Bytes> patterns = {"Img/*.GIF", "**/[A-C]*.htm", "vendor"};
  struct Case {
    const char* path;
    const char* exact;   // the pattern MatchingPattern gives, or null
    const char* anyCase;  // the pattern MatchingPatternInAnyCase gives, or null
  };
  const Case cases[] = {
      {"Img/Logo.GIF", "Img/*.GIF", "Img/*.GIF"},
      {"img/logo.gif", nullptr, "Img/*.GIF"},
      {"IMG/Logo.Gif", nullptr, "Img/*.GIF"},
      {"Docs/About.htm", "**/[A-C]*.htm", "**/[A-C]*.htm"},
      {"Docs/about.HTM", nullptr, "**/[A-C]*.htm"},
      {"Docs/Dump.htm", nullptr, nullptr},
      {"Vendor", nullptr, "vendor"},
      {"vendors", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const Bytes* exact = MatchingPattern(patterns, c.path);
    const Bytes* anyCase = MatchingPatternInAnyCase(patterns, c.path);
    // Null is turned into "-", which is none of the patterns, so that both sides compare and print
    // as text without a null being dereferenced.
    EXPECT_EQ(exact ? *exact : "-", c.exact ? c.exact : "-") << c.path;
    EXPECT_EQ(anyCase ? *anyCase : "-", c.anyCase ? c.anyCase : "-") << c.path;
  }
}

}  // namespace
