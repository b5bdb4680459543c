/*
 * Runs JsonString over a table of inputs and exact outputs, from plain text through the escapes to
 * malformed UTF-8. A mismatch prints the row's description, so a new case needs only a new row.
 */
#include "common/json.h"

#include <gtest/gtest.h>

namespace {

struct JsonCase {
  const char* what;
  // The row with control bytes passes its length, 6, because it ends in a NUL that belongs to the
  // input.
  Bytes bytes;
  Bytes json;
};

TEST(JsonString, ValidUtf8StaysAndEveryOtherByteIsALoneLowSurrogate) {
  // Malformed rows expect one escape per byte: in E2 82 the third byte is missing, so E2 is
  // escaped alone and 82 is then met as a stray.
  const JsonCase cases[] = {
      {"plain ASCII", "Img/Logo.GIF", "\"Img/Logo.GIF\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line ends and tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {"other control bytes and DEL", Bytes("\x1b[0m\x7f\0", 6), "\"\\u001b[0m\\u007f\\u0000\""},
      {"two-, three- and four-byte UTF-8", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"Latin-1 byte", "Caf\xe9.htm", "\"Caf\\udce9.htm\""},
      {"stray continuation byte", "a\x80z", "\"a\\udc80z\""},
      {"sequence cut by the end", "a\xe2\x82", "\"a\\udce2\\udc82\""},
      {"sequence cut by ASCII", "\xc3x", "\"\\udcc3x\""},
      {"overlong slash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
      {"overlong three bytes", "\xe0\x80\xaf", "\"\\udce0\\udc80\\udcaf\""},
      {"encoded surrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
      {"bytes never in UTF-8", "\xfe\xff", "\"\\udcfe\\udcff\""},
      {"empty", "", "\"\""},
  };
  for (const JsonCase& c : cases) {
    EXPECT_EQ(JsonString(c.bytes), c.json) << c.what;
  }
}

}  // namespace
