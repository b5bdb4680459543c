#include "common/locale_text.h"

#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(TextInCharset, IsTheTextWhereTheCharsetHoldsItExactly) {
  struct Case { const char* charset; Bytes utf8; Bytes expected; };
  const Case cases[] = {
      {"GBK", "选择网站目录", "\xD1\xA1\xD4\xF1\xCD\xF8\xD5\xBE\xC4\xBF\xC2\xBC"},
      {"GBK", "改名时发生错误，程序停止！",
       "\xB8\xC4\xC3\xFB\xCA\xB1\xB7\xA2\xC9\xFA\xB4\xED\xCE\xF3\xA3\xAC\xB3\xCC\xD0\xF2"
       "\xCD\xA3\xD6\xB9\xA3\xA1"},
      {"ISO-8859-1", "caf\xC3\xA9", "caf\xE9"},
      {"UTF-16LE", "ab", Bytes("a\0b\0", 4)},
      {"ANSI_X3.4-1968", "plain", "plain"},
      {"UTF-8", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TextInCharset(c.utf8, c.charset), c.expected) << c.charset;
}

// The one rule: a message the charset cannot carry exactly stays in UTF-8, whether
// the conversion fails or could only approximate it.
TEST(TextInCharset, KeepsTheUtf8BytesForAnyInexactConversion) {
  struct Case { const char* charset; Bytes utf8; };
  const Case cases[] = {
      {"GBK", "a\U0001F600"},                     // no GBK form at all
      {"ANSI_X3.4-1968", "选择网站目录"},         // the "C" locale's charset
      {"ISO-8859-1", "caf\xC3\xA9 \xE2\x82\xAC"},  // the euro sign is missing
      {"ASCII//TRANSLIT", "caf\xC3\xA9"},         // approximated ("caf?")
      {"ISO-8859-1//TRANSLIT", "\xE2\x80\x9Cq\xE2\x80\x9D"},  // curly quotes as '"'
      {"NO-SUCH-CHARSET", "x\xC3\xA9"},
      {"UTF-16LE", "bad \xFF byte"},              // not UTF-8 to begin with
  };
  for (const Case& c : cases) EXPECT_EQ(TextInCharset(c.utf8, c.charset), c.utf8) << c.charset;
}

TEST(LocaleText, FollowsTheLocalesCharacterType) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(LocaleText("选择网站目录"), "选择网站目录");
  EXPECT_EQ(LocaleText("plain"), "plain");
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(LocaleText("选择网站目录"), "选择网站目录");
  std::setlocale(LC_ALL, "C");
}

TEST(LocaleText, IsInAGbkLocalesEncoding) {
  std::string folder = (std::filesystem::temp_directory_path() / "locale-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string command = "localedef -i zh_CN -f GBK '" + folder + "/zh_CN.GBK' 2>/dev/null";
  setenv("LOCPATH", folder.c_str(), 1);
  const bool built = std::system(command.c_str()) == 0 && std::setlocale(LC_ALL, "zh_CN.GBK");
  if (built) {
    EXPECT_EQ(LocaleText("选择网站目录"), "\xD1\xA1\xD4\xF1\xCD\xF8\xD5\xBE\xC4\xBF\xC2\xBC");
    EXPECT_EQ(LocaleText("文件"), "\xCE\xC4\xBC\xFE");
    EXPECT_EQ(LocaleText("a\U0001F600"), "a\U0001F600");  // no GBK form: kept as UTF-8
  }
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  std::filesystem::remove_all(folder);
  if (!built) GTEST_SKIP() << "cannot build the zh_CN.GBK locale here";
}

}  // namespace
