/*
 * Runs SftpConnection against small shell children instead of ssh. The server's bytes are fixed in
 * a file before the child starts, so their replies must name the ids the connection will give out,
 * counting from 1. Requests are queued with Send and answered in RunUntil; the checks look at
 * which handler heard what, or at the exception that ended the session.
 */
#include "sftp/connection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace std::string_literals;

Bytes U32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// The length counts the type byte too: Version() is 00 00 00 05 02 00 00 00 03.
Bytes Framed(char type, const Bytes& payload) {
  return U32(static_cast<std::uint32_t>(payload.size() + 1)) + type + payload;
}
Bytes Version(std::uint32_t version = 3) { return Framed(2, U32(version)); }
Bytes Status(std::uint32_t id, std::uint32_t code) {
  return Framed(101, U32(id) + U32(code) + U32(0) + U32(0));
}

// A server that sends fixed bytes, whatever it is asked, and then reads until the
// end of its input.
class FixedServer : public ::testing::Test {
 protected:
  std::vector<std::string> Sending(const Bytes& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    // sh takes the word after the script as $0, here the file. The last cat keeps the child alive
    // until its input is closed; without it the child would end right after the replies.
    return {"sh", "-c", "cat \"$0\"; exec cat >/dev/null", path_};
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::string path_ = ::testing::TempDir() + "sftp_fixed_" + std::to_string(getpid());
  int errors_ = STDERR_FILENO;
};

TEST_F(FixedServer, RepliesAreMatchedByIdInAnyOrder) {
  SftpConnection connection(Sending(Version() + Status(2, 0) + Status(3, 2) + Status(1, 4)),
                            errors_);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> heard;  // (request, code)
  for (std::uint32_t request = 1; request <= 3; ++request) {
    // request is captured by value because the handler runs in RunUntil, after the loop variable
    // is gone.
    connection.Send([](std::uint32_t id) { return SftpPathPacket(kSftpLstat, id, "x"); },
                    [&heard, request](const SftpPacket& reply) {
                      heard.emplace_back(request, ReadSftpStatus(reply).code);
                    });
  }
  EXPECT_EQ(connection.Outstanding(), 3u);
  connection.RunUntil([&] { return connection.Outstanding() == 0; });
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{2, 0}, {3, 2}, {1, 4}};
  EXPECT_EQ(heard, expected);
}

TEST_F(FixedServer, HostileRepliesEndTheSession) {
  struct Case {
    const char* what;
    Bytes sent;
  };
  // The one request sent has id 1, so 7 is unknown, and the second reply to 1 finds no handler
  // left. The length 0xfffffff0 is far beyond the limit of 262144.
  const Case cases[] = {
      {"a reply to a request never made", Version() + Status(7, 0)},
      {"a reply to a request already answered", Version() + Status(1, 0) + Status(1, 0)},
      {"an oversized packet", Version() + "\xff\xff\xff\xf0\x65"s},
      {"a packet of no bytes", Version() + "\0\0\0\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SftpConnection connection(Sending(c.sent), errors_);
    bool answered = false;
    connection.Send([](std::uint32_t id) { return SftpPathPacket(kSftpLstat, id, "x"); },
                    [&](const SftpPacket&) { answered = true; });
    // done never holds, so only an exception can end the run.
    EXPECT_THROW(connection.RunUntil([] { return false; }), ESftpProtocolError);
  }
}

TEST_F(FixedServer, AServerThatIsNoSftpServerIsRefused) {
  EXPECT_THROW(SftpConnection(Sending(Version(2)), errors_), ESftpProtocolError);
  EXPECT_THROW(SftpConnection(Sending(Status(0, 0)), errors_), ESftpProtocolError);
}

TEST(SftpConnectionTest, AChildThatEndsOrCannotRunIsNamed) {
  struct Case {
    std::vector<std::string> command;
    const char* expected;
  };
  const Case cases[] = {
      {{"sh", "-c", "echo 'Host key verification failed.' >&2; exit 255"},
       "ssh ended before the SFTP session started: the server's host key is not known or not "
       "trusted (known_hosts) (exit status 255)"},
      {{"sh", "-c", "echo 'bob@h: Permission denied (publickey).' >&2; exit 255"},
       "ssh ended before the SFTP session started: the login was refused (exit status 255)"},
      {{"sh", "-c", "exit 3"}, "ssh ended before the SFTP session started (exit status 3)"},
      {{"/nonexistent/ssh"}, "cannot run /nonexistent/ssh: No such file or directory"},
  };
  for (const Case& c : cases) {
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    try {
      SftpConnection connection(c.command, errors[1]);
      ADD_FAILURE() << "no failure for " << c.command.back();
    } catch (const ESftpConnectionError& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
    // With the write end still open here, the read below would block in the cases where the child
    // wrote nothing.
    close(errors[1]);
    char buffer[256];
    const ssize_t size = read(errors[0], buffer, sizeof buffer);
    close(errors[0]);
    // Holds for the first two cases: exit 3 has no ':' in its expected text, and the path that
    // cannot run is a command of one word.
    if (c.command.size() == 3 && Bytes(c.expected).find(':') != Bytes::npos) {
      // The child's own words passed on as they came.
      EXPECT_GT(size, 0);
    }
  }
}

TEST_F(FixedServer, AChildEndingDuringTheSessionIsNamed) {
  std::ofstream(path_, std::ios::binary) << Version();
  // The INIT packet is 9 bytes, so head returns once it has been read; the child then exits having
  // sent VERSION but no reply to the request.
  SftpConnection connection({"sh", "-c", "cat \"$0\"; head -c 9 >/dev/null; exit 0", path_},
                            errors_);
  connection.Send([](std::uint32_t id) { return SftpPathPacket(kSftpLstat, id, "x"); },
                  [](const SftpPacket&) {});
  try {
    connection.RunUntil([] { return false; });
    ADD_FAILURE();
  } catch (const ESftpConnectionError& e) {
    EXPECT_EQ(e.Message(), "ssh ended during the SFTP session (exit status 0)");
  }
}

}  // namespace
