/*
 * Runs the whole reads and writes against real pipes, with a second thread feeding or draining the
 * pipe or being interrupted in its call. Pester sends signals until the thread under test sets
 * done, and the handler counts them, so a test can hold back the byte or the draining that lets a
 * blocked call finish until enough signals have landed. A reader sees the end of input only when
 * the writing end is closed, hence the explicit Close calls.
 */
#include "common/fd_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_descriptor.h"

namespace {

// Raised by the handler on the interrupted thread while the test's main thread reads it, so it has
// to be atomic.
std::atomic<int> interruptions{0};

void CountInterruption(int) { ++interruptions; }

// SIGUSR1 interrupts a blocked system call of the thread it is sent to (no
// SA_RESTART): the call then fails with EINTR, or a write returns short.
class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous_), 0);
    // The count outlives a test, and the waits in the tests compare it with fixed numbers.
    interruptions = 0;
  }
  void TearDown() override { sigaction(SIGUSR1, &previous_, nullptr); }

  // Sends SIGUSR1 to thread every half millisecond until done says so.
  static void Pester(pthread_t thread, const std::atomic<bool>& done) {
    while (!done) {
      pthread_kill(thread, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  struct sigaction previous_ {};
};

struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    reader = FileDescriptor(ends[0]);
    writer = FileDescriptor(ends[1]);
  }
  FileDescriptor reader, writer;
};

Bytes Pattern(std::size_t size) {
  Bytes bytes(size, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so a lost or doubled block
  // shows: byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST_F(Interrupts, RetryOnInterruptGoesOnWhereAPlainCallGivesUp) {
  Pipe pipe;
  std::atomic<bool> done{false};
  ssize_t plain = 0;
  int plainError = 0;
  std::thread reader([&] {
    char byte;
    plain = read(pipe.reader.get(), &byte, 1);
    // errno belongs to the thread, so it is saved here and not read after the join.
    plainError = errno;
    done = true;
  });
  // A signal that lands before the read has begun to block does not end it, so signals are sent
  // until one does. The pipe stays empty, so only an interruption can end this read.
  Pester(reader.native_handle(), done);
  reader.join();
  EXPECT_EQ(plain, -1);
  EXPECT_EQ(plainError, EINTR);

  done = false;
  char got = 0;
  ssize_t retried = 0;
  std::thread retrying([&] {
    retried = RetryOnInterrupt([&] { return read(pipe.reader.get(), &got, 1); });
    done = true;
  });
  std::thread pester([&] { Pester(retrying.native_handle(), done); });
  while (interruptions < 20 && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait above also ends on done: had the read given up early, no more signals would come and
  // the count might never reach 20.
  ASSERT_EQ(write(pipe.writer.get(), "x", 1), 1);
  retrying.join();
  pester.join();
  EXPECT_EQ(retried, 1);
  EXPECT_EQ(got, 'x');
}

TEST(RetryOnInterrupt, KeepsTheResultAndErrnoOfAnyOtherFailure) {
  int calls = 0;
  const int result = RetryOnInterrupt([&] {
    // Two interruptions and then a real failure: the third call must be the last.
    errno = ++calls < 3 ? EINTR : ENOENT;
    return -1;
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(calls, 3);
}

TEST_F(Interrupts, WriteAllDeliversEveryByteThroughShortAndInterruptedWrites) {
  Pipe pipe;
  // The pipe is far smaller than the megabyte sent, so the writer cannot finish until the loop
  // below drains it.
  ASSERT_GE(fcntl(pipe.writer.get(), F_SETPIPE_SZ, 4096), 0);
  const Bytes sent = Pattern(1 << 20);
  std::atomic<bool> done{false};
  int result = -1;
  std::thread writer([&] {
    result = WriteAll(pipe.writer.get(), sent);
    // Lets the reading loop end: read gives 0 only once no writing end is open.
    pipe.writer.Close();
    done = true;
  });
  std::thread pester([&] { Pester(writer.native_handle(), done); });
  // The writer blocks on the full pipe first: a signal then cuts a write short, or
  // interrupts one that has written nothing yet.
  while (interruptions < 5 && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Bytes received;
  char chunk[3000];  // smaller than the pipe: the writer is always partly through
  for (ssize_t n; (n = read(pipe.reader.get(), chunk, sizeof chunk)) != 0;) {
    if (n < 0) continue;
    received.append(chunk, static_cast<std::size_t>(n));
  }
  writer.join();
  pester.join();
  EXPECT_EQ(result, 0);
  EXPECT_GT(interruptions, 0);
  EXPECT_TRUE(received == sent) << received.size() << " bytes of " << sent.size();
}

TEST(WriteAll, GivesTheErrnoOfTheWriteThatFails) {
  Pipe gone;
  gone.reader.Close();
  // By default SIGPIPE would end the process before write could return EPIPE.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteAll(gone.writer.get(), "abc"), EPIPE);
  std::signal(SIGPIPE, previous);

  Pipe full;  // non-blocking: the bytes that fit go, then the write fails
  ASSERT_EQ(fcntl(full.writer.get(), F_SETFL, O_NONBLOCK), 0);
  ASSERT_GE(fcntl(full.writer.get(), F_SETPIPE_SZ, 4096), 0);
  EXPECT_EQ(WriteAll(full.writer.get(), Pattern(100000)), EAGAIN);
  EXPECT_EQ(WriteAll(-1, "x"), EBADF);
  EXPECT_EQ(WriteAll(-1, ""), 0);  // nothing to write: no call at all
}

TEST(ReadAll, AppendsEverythingUpToTheEnd) {
  Pipe pipe;
  const Bytes sent = Pattern(200000);
  std::thread writer([&] {
    EXPECT_EQ(WriteAll(pipe.writer.get(), sent), 0);
    pipe.writer.Close();
  });
  // ReadAll must add to what the string holds, not replace it.
  Bytes got = "kept:";
  EXPECT_EQ(ReadAll(pipe.reader.get(), got), 0);
  writer.join();
  EXPECT_EQ(got, "kept:" + sent);
  EXPECT_EQ(ReadAll(-1, got), EBADF);
}

// The bytes ReadLine hands over, how it ended and its result, for input fed to a pipe.
struct LineRead {
  Bytes taken;
  LineEnd end = LineEnd::kStopped;
  // Neither success nor an errno, so a read that never ran cannot pass for either.
  int result = -1;
};

// With the default stopAt a NUL byte stops the read, so an input that holds one needs another stop
// byte, as the last case below has with 'x'.
LineRead ReadLineOf(int fd, char stopAt = '\0') {
  LineRead read;
  // The comma expression keeps the byte and yields true to go on; the stop byte is used up but not
  // kept.
  read.result = ReadLine(
      fd, [&](char c) { return c == stopAt ? false : (read.taken += c, true); }, read.end);
  return read;
}

TEST(ReadLine, TakesOneLineAndLeavesTheRestInTheInput) {
  struct Case { Bytes input; char stopAt; Bytes taken; LineEnd end; Bytes left; };
  const Case cases[] = {
      {"ab\ncd\n", '\0', "ab", LineEnd::kLineFeed, "cd\n"},
      {"\n\n", '\0', "", LineEnd::kLineFeed, "\n"},
      {"a\rb\n", '\0', "a\rb", LineEnd::kLineFeed, ""},
      {"no end", '\0', "no end", LineEnd::kEndOfInput, ""},
      {"", '\0', "", LineEnd::kEndOfInput, ""},
      {"ab\x1A" "cd\n", '\x1A', "ab", LineEnd::kStopped, "cd\n"},
      {Bytes("a\0b\n", 4), 'x', Bytes("a\0b", 3), LineEnd::kLineFeed, ""},
  };
  for (const Case& c : cases) {
    Pipe pipe;
    // Each input is small enough for the pipe to hold, so it can be written before anything reads.
    ASSERT_EQ(WriteAll(pipe.writer.get(), c.input), 0);
    pipe.writer.Close();
    const LineRead read = ReadLineOf(pipe.reader.get(), c.stopAt);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.taken, c.taken) << c.input;
    EXPECT_EQ(read.end, c.end) << c.input;
    Bytes left;
    ASSERT_EQ(ReadAll(pipe.reader.get(), left), 0);
    EXPECT_EQ(left, c.left) << c.input;
  }
}

TEST(ReadLine, WaitsOnANonBlockingInput) {
  Pipe pipe;
  ASSERT_EQ(fcntl(pipe.reader.get(), F_SETFL, O_NONBLOCK), 0);
  std::thread writer([&] {
    // The delay gives ReadLine time to find the pipe empty, so that read fails with EAGAIN and
    // poll has to wait for the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(WriteAll(pipe.writer.get(), "late\n"), 0);
  });
  const LineRead read = ReadLineOf(pipe.reader.get());
  writer.join();
  EXPECT_EQ(read.result, 0);
  EXPECT_EQ(read.taken, "late");
  EXPECT_EQ(read.end, LineEnd::kLineFeed);
}

TEST_F(Interrupts, ReadLineIsNotEndedByASignal) {
  Pipe pipe;
  std::atomic<bool> done{false};
  LineRead read;
  std::thread reader([&] {
    read = ReadLineOf(pipe.reader.get());
    done = true;
  });
  std::thread pester([&] { Pester(reader.native_handle(), done); });
  while (interruptions < 20 && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(WriteAll(pipe.writer.get(), "answer\n"), 0);
  reader.join();
  pester.join();
  EXPECT_EQ(read.result, 0);
  EXPECT_EQ(read.taken, "answer");
}

TEST(ReadLine, GivesTheErrnoOfAFailedRead) {
  LineRead read = ReadLineOf(-1);
  EXPECT_EQ(read.result, EBADF);
  EXPECT_EQ(read.taken, "");
}

TEST(FileDescriptor, ClosesOnceAndHandsOver) {
  Pipe pipe;
  // Keeps the bare number, to ask the system about it after its owner has changed or closed it.
  const int fd = pipe.reader.get();
  FileDescriptor moved(std::move(pipe.reader));
  EXPECT_EQ(pipe.reader.get(), -1);
  EXPECT_EQ(moved.get(), fd);
  // F_GETFD fails on a closed descriptor, so success here shows that the move left it open.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(moved.Close(), 0);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
  EXPECT_EQ(moved.Close(), 0);        // nothing left to close
  FileDescriptor kept(pipe.writer.release());
  EXPECT_EQ(pipe.writer.get(), -1);
  errno = ENOENT;
  { FileDescriptor bad(12345); }  // a failed close in the destructor keeps errno
  EXPECT_EQ(errno, ENOENT);
  // An explicit Close reports the failure that the destructor above kept to itself.
  FileDescriptor stale(12345);
  EXPECT_EQ(stale.Close(), EBADF);
}

}  // namespace
