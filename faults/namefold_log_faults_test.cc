// namefold's rename log on a disk that fills up during the run: the real program, its
// log on a tiny tmpfs in a mount namespace of its own, against a scripted server.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fd_io.h"
#include "common/testing/real_environment.h"
#include "ftp/testing/listing_lines.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "namefold/rename_log.h"
#include "namefold/testing/in_child.h"

namespace {

using ftptest::FileLine;
using ftptest::ScriptedFtpServer;

// Runs namefold with args, nothing to ask (no terminal), the password in the
// environment; returns its exit code, standard output and standard error.
std::string RunNamefold(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int input = open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("NAMEFOLD_TEST_PASSWORD", "pw", 1);
    std::vector<char*> argv{const_cast<char*>(NAMEFOLD_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(NAMEFOLD_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Bytes output, errors;
  EXPECT_EQ(ReadAll(out[0], output), 0);
  EXPECT_EQ(ReadAll(err[0], errors), 0);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128) + "\nout: " +
         output + "\nerr: " + errors;
}

// An earlier run's log of exactly size bytes, whole lines.
Bytes EarlierLog(std::size_t size) {
  Bytes log = "#namefold-log\t1\t127.0.0.1\tbob\t2026-01-01T00:00:00Z\n";
  while (log.size() < size) {
    const std::size_t length = std::min<std::size_t>(40, (size - log.size() - 4) / 2);
    const Bytes rest(length - 1, 'a');
    log += "/\tX" + rest + "\tx" + rest + "\n";
  }
  return log;
}

// The log's page has room for the run's header but not for its first intended line:
// that line is cut back, the run ends naming the log and the cause before the rename
// is sent (and before its "Changing" line), and the log holds whole lines only, which
// an undo reads without a word.
TEST(NamefoldLogFaults, AFullDiskEndsTheRunBeforeTheRenameAndTheLogKeepsWholeLines) {
  const std::string mountPoint = ::testing::TempDir() + "namefold_log_faults_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
  const std::string log = mountPoint + "/run.log";
  const std::size_t header = 51;  // "#namefold-log\t2\t127.0.0.1\tbob\t<time>\n"
  const Bytes earlier = EarlierLog(4096 - header - 20);
  const std::string result = InChild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return "skip: no mount namespace here (" + std::string(std::strerror(errno)) + ")";
    }
    std::ofstream(log, std::ios::binary) << earlier;
    {
      std::ofstream filler(mountPoint + "/filler", std::ios::binary);
      const Bytes block(4096, 'f');
      while (filler.write(block.data(), block.size()) && filler.flush()) {
      }
    }
    ScriptedFtpServer server;
    server.Send("220 ready\r\n")
        .Expect("FEAT", "211 No features")
        .Expect("USER bob", "331 pw")
        .Expect("PASS pw", "230 ok")
        .Expect("FEAT", "211 No features")
        .Expect("TYPE I", "200 ok")
        .Expect("SYST", "215 UNIX Type: L8")
        .Expect("CWD /", "250 ok")
        .ServeListing(FileLine("A Long Page Name.HTM"));
    server.Start();
    const std::string run =
        RunNamefold({"--active", "--start", "/", "--log", log, "-u", "bob", "--password-env",
                     "NAMEFOLD_TEST_PASSWORD", "-p", std::to_string(server.Port()), "127.0.0.1"});
    server.Finish();
    std::ifstream in(log, std::ios::binary);
    const Bytes text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const RenameLogContents contents = ParseRenameLog(text, "log");
    return run + "\nlast command: " + server.Commands().back() + ", " +
           std::to_string(server.Problems().size()) + " problems\nlog: " +
           std::to_string(text.size()) + " bytes, " + std::to_string(contents.renames.size()) +
           " renames" + (contents.lastLineCut ? ", the last line cut" : "") +
           (text.starts_with(earlier) ? "" : ", the earlier runs changed");
  });
  rmdir(mountPoint.c_str());
  if (result.rfind("skip: ", 0) == 0) SKIP_UNLESS_REQUIRED(result);
  EXPECT_EQ(result, "exit 1\nout: \nerr: namefold: cannot write log " + log +
                        ": No space left on device\n\nlast command: TYPE I, 0 problems\n"
                        "log: 4076 bytes, 48 renames");
}

}  // namespace
