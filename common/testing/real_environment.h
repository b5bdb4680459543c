// Tests that need what only some machines give (root, private namespaces, mounts)
// skip where it is missing. With SITECASE_REQUIRE_REAL_TESTS=1 in the environment
// (CI sets it) they are required: a missing need then fails the test with its reason.
#pragma once

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

inline bool RealTestsRequired() {
  const char* value = std::getenv("SITECASE_REQUIRE_REAL_TESTS");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Ends the current test because this machine lacks what it needs: a skip, or a
// failure where such tests are required.
#define SKIP_UNLESS_REQUIRED(reason)                                                 \
  do {                                                                               \
    if (RealTestsRequired()) {                                                       \
      GTEST_FAIL() << "required (SITECASE_REQUIRE_REAL_TESTS=1) but cannot run here: " \
                   << (reason);                                                      \
    }                                                                                \
    GTEST_SKIP() << (reason);                                                        \
  } while (false)
