/*
 * Checks the report text against literal results, and the console's reading and writing against
 * real descriptors: pipes, a pseudo-terminal and /dev/full. Pipe::Drain takes only what has
 * already arrived, so a test can tell bytes still held in the ConsoleOutput buffer from bytes
 * written out.
 */
#include "namefold/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/exception.h"

namespace {

// A pipe whose ends close with it.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  // The -1 keeps the destructor from closing the same number again, when it could already belong
  // to another open file.
  void CloseWriter() { close(fds[1]); fds[1] = -1; }
  // What is in the pipe right now, without waiting.
  Bytes Available() const { return Drain(fds[0]); }

  static Bytes Drain(int fd) {
    Bytes bytes;
    pollfd p{fd, POLLIN, 0};
    char chunk[4096];
    // The timeout of 0 makes poll return at once when nothing is waiting, so an empty pipe with an
    // open writer gives an empty result instead of blocking.
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  int fds[2] = {-1, -1};
};

// Only the last byte of the message decides: one that ends in CR LF gets a dot on a line of its
// own, "Read Timeout" gets a dot, and "Connection refused." and the empty message get none.
TEST(FailureReportText, FormatAndTheDotRule) {
  struct Case { const char* className; std::uintptr_t address; Bytes message; Bytes text; };
  const Case cases[] = {
      {"EIdReplyRFCError", 0x1A2B, "Failed to change directory.\r\n",
       "Exception EIdReplyRFCError in module namefold at 00001A2B.\r\n"
       "Failed to change directory.\r\n.\r\n"},
      {"EIdReplyRFCError", 0x10, "First line\r\nSecond line\r\n",
       "Exception EIdReplyRFCError in module namefold at 00000010.\r\n"
       "First line\r\nSecond line\r\n.\r\n"},
      {"EIdSocketError", 0xDEADBEEF, "Socket Error # 10061\r\nConnection refused.",
       "Exception EIdSocketError in module namefold at DEADBEEF.\r\n"
       "Socket Error # 10061\r\nConnection refused.\r\n"},
      {"EIdReadTimeout", 0, "Read Timeout",
       "Exception EIdReadTimeout in module namefold at 00000000.\r\nRead Timeout.\r\n"},
      {"Exception", 0, "", "Exception Exception in module namefold at 00000000.\r\n\r\n"},
      {"EIdException", 1, "\xB2\xE2\xCA\xD4", "Exception EIdException in module namefold at 00000001.\r\n"
                                              "\xB2\xE2\xCA\xD4.\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureReportText(c.className, "namefold", c.address, c.message), c.text);
  }
}

TEST(FailureReportText, CutTo1023Bytes) {
  // The first line of the report takes 60 bytes, so the cut leaves 963 of the 5000 "x" and drops
  // the CR LF at the end.
  Bytes text = FailureReportText("EIdReplyRFCError", "namefold", 0, Bytes(5000, 'x') + "\r\n");
  ASSERT_EQ(text.size(), 1023u);
  EXPECT_EQ(text.substr(0, 10), "Exception ");
  EXPECT_EQ(text.back(), 'x');
}

TEST(ConsoleOutput, PipeGetsWholeBuffersOf128Bytes) {
  Pipe pipe;
  ConsoleOutput out(pipe.fds[1]);
  out.WriteLine(Bytes(60, 'a'));  // 62 bytes with CR LF
  EXPECT_EQ(pipe.Available(), "");
  out.WriteLine(Bytes(60, 'b'));  // 124
  EXPECT_EQ(pipe.Available(), "");
  out.WriteLine("cccccc");        // 132: one full buffer goes out
  Bytes first = pipe.Available();
  EXPECT_EQ(first.size(), 128u);
  // Four bytes of the last line filled the buffer to 128; the remaining "cc" and CR LF go out only
  // here.
  out.Flush();
  Bytes all = first + pipe.Available();
  EXPECT_EQ(all, Bytes(60, 'a') + "\r\n" + Bytes(60, 'b') + "\r\ncccccc\r\n");
}

TEST(ConsoleOutput, TheLineEndSetIsUsedFromThenOn) {
  Pipe pipe;
  ConsoleOutput out(pipe.fds[1]);
  out.WriteLine("plain");
  out.SetLineEnd("\n");
  // A pipe is no terminal, so the CR is not turned into "^M".
  out.WriteLine("a\rb");  // a CR of the line itself stays
  out.WriteLine("");
  out.Flush();
  EXPECT_EQ(pipe.Available(), "plain\r\na\rb\n\n");
}

TEST(ConsoleOutput, TerminalGetsEachLineAtItsEndAndBytesUnchanged) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);  // no line-end translation on the way to the reader
  tcsetattr(slave, TCSANOW, &raw);
  ConsoleOutput out(slave);
  out.WriteLine("Changing file name:\xB2\xE2.HTM");
  // Gives the line time to pass through the pseudo-terminal, as Drain does not wait. There is no
  // Flush call: the line end alone must send the line.
  usleep(50 * 1000);
  EXPECT_EQ(Pipe::Drain(master), "Changing file name:\xB2\xE2.HTM\r\n");
  close(slave);
  close(master);
}

TEST(ConsoleOutput, FailedWriteIsInOutError) {
  // On Linux each write to this device fails with ENOSPC, which gives a write error without
  // filling a disk.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ConsoleOutput out(full);
  out.WriteLine("short");  // still in the buffer
  try {
    out.Flush();
    FAIL();
  } catch (const EInOutError& e) {
    // The number is what SystemErrorFromErrno makes of ENOSPC, not the errno value itself, which
    // is 28 on Linux.
    EXPECT_EQ(e.Message(), "I/O error 112");
  }
  close(full);
}

TEST(ReadConsoleLine, StopsAfterOneLine) {
  struct Case { Bytes input; Bytes left; };
  const Case cases[] = {
      {"\nnext", "next"},
      {"typed\r\nnext", "next"},
      {"ab\x1Anext", "next"},
      {"\x1A", ""},
      {"", ""},               // end of input: returns at once
      {"no line end", ""},
  };
  for (const Case& c : cases) {
    Pipe pipe;
    ASSERT_EQ(write(pipe.fds[1], c.input.data(), c.input.size()),
              static_cast<ssize_t>(c.input.size()));
    // With the writer closed, the inputs without a line end reach the end of input; otherwise the
    // read would wait forever. What is left in the pipe afterwards shows that no byte beyond the
    // line was taken.
    pipe.CloseWriter();
    ReadConsoleLine(pipe.fds[0]);
    EXPECT_EQ(pipe.Available(), c.left) << c.input;
  }
}

// A standard input left non-blocking (by a shell or a parent that shares it) is
// waited on, not failed with "I/O error 11".
TEST(ReadConsoleLine, WaitsOnANonBlockingInput) {
  Pipe pipe;
  ASSERT_EQ(fcntl(pipe.fds[0], F_SETFL, fcntl(pipe.fds[0], F_GETFL) | O_NONBLOCK), 0);
  std::thread typist([&] {
    // The delay lets ReadConsoleLine find the pipe empty first, where a plain non-blocking read
    // fails with EAGAIN.
    usleep(200 * 1000);
    ASSERT_EQ(write(pipe.fds[1], "\nnext", 5), 5);
  });
  EXPECT_NO_THROW(ReadConsoleLine(pipe.fds[0]));
  // Joined before pipe goes out of scope, since the thread writes to its descriptor.
  typist.join();
  EXPECT_EQ(pipe.Available(), "next");
}

TEST(ReadConsoleLine, FailedReadIsInOutError) {
  // No open file has descriptor -1, so the read fails with EBADF.
  EXPECT_THROW(ReadConsoleLine(-1), EInOutError);
}

}  // namespace
