/*
 * Checks FullPath, OneSlash and BaseName on literal paths, which need not exist because they are
 * resolved by name. The exception is /usr/share, which the relative-path test enters; that changes
 * the working directory of the whole process, so the test saves the old one first and returns to
 * it at the end.
 */
#include "common/path.h"

#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace {

TEST(FullPath, ResolvesDotsAndSlashesByName) {
  struct Case { Bytes path; Bytes expected; };
  const Case cases[] = {
      {"", ""},
      {"/", "/"},
      {"/a/b.htm", "/a/b.htm"},
      {"//a///b.htm", "/a/b.htm"},
      {"/a/./b/../c.htm", "/a/c.htm"},
      {"/../../a", "/a"},  // nothing above the root
      {"/a/b/", "/a/b/"},  // a final "/" stays
      {"/a/..", "/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/a/.../b", "/a/.../b"},
      {"/a\xB2\\b/C D", "/a\xB2\\b/C D"},  // bytes as they are
  };
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.path), c.expected) << c.path;
}

TEST(FullPath, TakesARelativePathFromTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const Bytes here = cwd;
  // The expected values below are built on this directory, so a failed chdir ends the test.
  ASSERT_EQ(chdir("/usr/share"), 0);
  EXPECT_EQ(FullPath("a/../b.htm"), "/usr/share/b.htm");
  EXPECT_EQ(FullPath("."), "/usr/share");
  // Two ".." use up "usr" and "share"; the third finds nothing to remove.
  EXPECT_EQ(FullPath("../../.."), "/");
  EXPECT_EQ(FullPath("x/"), "/usr/share/x/");
  ASSERT_EQ(chdir(here.c_str()), 0);
}

TEST(OneSlash, RepeatedSlashesAreOneAndNoneEndsThePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"//Img/", "/Img"}, {"/", "/"}, {"//", "/"}, {"/a//b///c", "/a/b/c"}, {"a/", "a"}, {"", ""}};
  for (const auto& [path, shown] : cases) EXPECT_EQ(OneSlash(path), shown) << path;
}

TEST(BaseName, IsThePartAfterTheLastSlash) {
  EXPECT_EQ(BaseName("/usr/bin/namefold"), "namefold");
  EXPECT_EQ(BaseName("namefold"), "namefold");
  // A final "/" leaves nothing after it, so the name is empty, not "a".
  EXPECT_EQ(BaseName("./a/"), "");
  EXPECT_EQ(BaseName(""), "");
}

}  // namespace
