#include "common/exception.h"

#include <gtest/gtest.h>

namespace {

DECLARE_EXCEPTION_CLASS(ETestFailure, Exception);

TEST(Exception, CarriesClassNameAndMessage) {
  try {
    throw ETestFailure("it broke");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "ETestFailure");
    EXPECT_EQ(e.Message(), "it broke");
    EXPECT_STREQ(e.what(), "it broke");
    EXPECT_NE(e.Address(), 0u);
  }
}

TEST(EInOutError, MessageFollowsTheErrorNumber) {
  struct Case { int code; const char* message; };
  const Case cases[] = {
      {2, "File not found"},        {3, "Invalid filename"},
      {4, "Too many open files"},   {5, "File access denied"},
      {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"},   {206, "I/O error 206"},
      {0, "I/O error 0"},
  };
  for (const Case& c : cases) {
    EInOutError e(c.code);
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_STREQ(e.ClassName(), "EInOutError");
  }
}

}  // namespace
