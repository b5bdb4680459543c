/*
 * Checks that a failure caught as the base class keeps its own class name, message and address,
 * and that error numbers turn into the right texts. The errno tests run SystemErrorFromErrno and
 * EInOutError as one chain, first for chosen values and then for 1 to 133, where two errnos may
 * share a text only if a table says so.
 */
#include "common/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "common/system_error.h"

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

// Every errno gets a text that no other errno shares: an errno without a mapping is
// "I/O error <errno>" and never borrows the text of a mapped number that happens to
// have the same value (EIO is 5, which is "File access denied").
TEST(EInOutError, EveryErrnoHasItsOwnText) {
  struct Case { int err; const char* message; };
  const Case cases[] = {
      {ENOENT, "File not found"},   {EACCES, "File access denied"},
      {EPERM, "File access denied"}, {EMFILE, "Too many open files"},
      {EIO, "I/O error 5"},          {EINTR, "I/O error 4"},
      {ESRCH, "I/O error 3"},        {ENETDOWN, "I/O error 100"},
      {ENETUNREACH, "I/O error 101"}, {EISCONN, "I/O error 106"},
      {EAGAIN, "I/O error 11"},      {ENXIO, "I/O error 6"},
      {ENOSPC, "I/O error 112"},     {EHOSTDOWN, "I/O error 10064"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EInOutError(SystemErrorFromErrno(c.err)).Message(), c.message) << c.err;
  }
  // Seeds each mapped text with the errno that owns it, so that the loop measures a sharer against
  // that owner and not against whichever number came first: EPERM is 1 and EACCES 13, yet EACCES
  // owns "File access denied".
  std::map<Bytes, int> owner = {{"File access denied", EACCES}, {"File not found", ENOENT},
                                {"Too many open files", EMFILE}, {"Invalid filename", ENOTDIR},
                                {"I/O error 112", ENOSPC}, {"I/O error 183", EEXIST},
                                {"I/O error 206", ENAMETOOLONG}};
  const std::map<int, int> sameText = {{EPERM, EACCES}, {EROFS, EACCES}, {ENFILE, EMFILE},
                                       {EDQUOT, ENOSPC}, {EFBIG, ENOSPC}};
  for (int err = 1; err < 134; ++err) {
    const Bytes text = EInOutError(SystemErrorFromErrno(err)).Message();
    // emplace leaves an existing entry alone and returns it, so it->second is the text's owner
    // either way. For EROFS it finds EACCES, the pair that sameText allows; an unmapped errno adds
    // its own text and becomes the owner.
    auto [it, added] = owner.emplace(text, err);
    if (added || it->second == err) continue;
    auto same = sameText.find(err);
    EXPECT_TRUE(same != sameText.end() && same->second == it->second)
        << "errno " << err << " and errno " << it->second << " share \"" << text << "\"";
  }
}

}  // namespace
