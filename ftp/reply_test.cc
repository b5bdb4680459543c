/*
 * Checks the functions that work on reply lines already read: where a reply ends, its code and
 * text, the message for a bad code, and trimming. The cases are plain strings, so no stream or
 * server is needed.
 */
#include "ftp/reply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/errors.h"

namespace {


TEST(ReplyEndsWith, NumberAndBlankOrShortNumber) {
  // "22" ends a reply here although ParseReply refuses it as a code: the reader stops at such a
  // line instead of waiting for more.
  struct Case { Bytes line; bool ends; };
  const Case cases[] = {
      {"220 ready", true}, {"220 ", true},  {"220", true},   {"22", true},
      {"2", true},         {"220-ready", false}, {"220x", false}, {"", false},
      {"abc def", false},  {" 220 x", false}, {"2a0 x", false}, {"2200", false},
      {"ab", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplyEndsWith(c.line), c.ends) << '"' << c.line << '"';
}

TEST(ParseReply, CodeAndTextLines) {
  struct Case { std::vector<Bytes> lines; int code; std::vector<Bytes> text; };
  const Case cases[] = {
      {{"220 ready"}, 220, {"ready"}},
      {{"220"}, 220, {""}},
      {{"220-Welcome", "220-second", "220 last"}, 220, {"Welcome", "second", "last"}},
      {{"211-Features:", " EPRT", " MDTM", "211 End"}, 211, {"Features:", "EPRT", "MDTM", "End"}},
      // A line of another code is taken whole, less its leading blanks.
      {{"220-a", "   230 other", "220 z"}, 220, {"a", "230 other", "z"}},
      {{"257 \"/\" is cwd"}, 257, {"\"/\" is cwd"}},
      {{"999 x"}, 999, {"x"}},
      {{"100 x"}, 100, {"x"}},
  };
  for (const Case& c : cases) {
    TIdReply reply = ParseReply(c.lines);
    EXPECT_EQ(reply.code, c.code) << c.lines.front();
    EXPECT_EQ(reply.text, c.text) << c.lines.front();
  }
}

TEST(ParseReply, InvalidCodesFailWithTheCodeText) {
  // The message quotes the first four bytes, trimmed, which is why "hello there" shows up as
  // "hell".
  struct Case { Bytes first; const char* message; };
  const Case cases[] = {
      {"hello there", "Reply Code is not valid: hell"},
      {"099 low", "Reply Code is not valid: 099"},
      {"2200 long", "Reply Code is not valid: 2200"},
      {"22", "Reply Code is not valid: 22"},
      {"2x0 y", "Reply Code is not valid: 2x0"},
  };
  for (const Case& c : cases) {
    try {
      ParseReply({c.first});
      // FAIL returns from the test, so the cases after one that did not throw are not run.
      FAIL() << c.first;
    } catch (const EIdException& e) {
      // The catch would take derived classes as well; the name pins the exact one.
      EXPECT_STREQ(e.ClassName(), "EIdException");
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(ReplyMessage, EachTextLineEndsWithCrLf) {
  EXPECT_EQ(ReplyMessage(ParseReply({"550-No", "550 way"})), "No\r\nway\r\n");
}

TEST(TrimBlanks, ControlBytesAndBlanksBothSides) {
  EXPECT_EQ(TrimBlanks(" \t220 x \r"), "220 x");
  EXPECT_EQ(TrimBlanks("   "), "");
  // 0xA0 is above 0x20 and must stay, also where char is signed.
  EXPECT_EQ(TrimBlanks("\xA0x\xA0"), "\xA0x\xA0");
}

}  // namespace
