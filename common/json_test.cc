#include "common/json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonString, EscapesWhatJsonNeedsAndEachByteOfInvalidUtf8AsALoneSurrogate) {
  struct Case {
    Bytes bytes;
    Bytes json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"Item01.HTM", "\"Item01.HTM\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\t\r\n\b\f", "\"\\t\\r\\n\\b\\f\""},
      {Bytes("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      // Valid UTF-8 of two, three and four bytes passes.
      {"Caf\xc3\xa9 \xe6\x96\x87 \xf0\x9f\x98\x80", "\"Caf\xc3\xa9 \xe6\x96\x87 \xf0\x9f\x98\x80\""},
      // Latin-1, a stray continuation byte, a cut sequence.
      {"Caf\xe9.htm", "\"Caf\\udce9.htm\""},
      {"\x80x", "\"\\udc80x\""},
      {"\xe6\x96", "\"\\udce6\\udc96\""},
      {"\xe6\x96x", "\"\\udce6\\udc96x\""},
      // Overlong forms, an encoded surrogate, past U+10FFFF, bytes never used.
      {"\xc0\xaf", "\"\\udcc0\\udcaf\""},
      {"\xe0\x80\xaf", "\"\\udce0\\udc80\\udcaf\""},
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
      {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
      {"\xff\xfe", "\"\\udcff\\udcfe\""},
      // The last valid code points of each length.
      {"\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\"\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.bytes;
}

}  // namespace
