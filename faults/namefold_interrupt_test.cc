// Ctrl-C on the command line: the real namefold program on a pseudo-terminal, against a
// scripted server that sends it SIGINT (or SIGTERM) while it awaits the reply to an
// RNFR. The pair is finished, nothing more is sent, the log is left whole, one line
// says where it stopped, and the exit status is 130.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/testing/listing_lines.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "namefold/rename_log.h"
#include "namefold/testing/namefold_run.h"

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ftptest::FileLine;
using ftptest::ScriptedFtpServer;

Bytes FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(NamefoldInterrupt, ASignalBetweenRnfrAndRntoEndsTheRunAfterThePairWithTheLogWhole) {
  setenv("NAMEFOLD_TEST_PASSWORD", "pw", 1);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string log = ::testing::TempDir() + "namefold_interrupt_" +
                            std::to_string(getpid()) + "_" + std::to_string(signal) + ".log";
    unlink(log.c_str());
    pid_t namefold = -1;
    ScriptedFtpServer server;
    server.Send("220 ready\r\n")
        .Expect("FEAT", "211 No features")
        .Expect("USER bob", "331 pw")
        .Expect("PASS pw", "230 ok")
        .Expect("FEAT", "211 No features")
        .Expect("TYPE I", "200 ok")
        .Expect("SYST", "215 UNIX Type: L8")
        .Expect("CWD /Img", "250 ok")
        .ServeListing(FileLine("Logo.GIF") + FileLine("Photo.JPG"))
        .Expect("RNFR Logo.GIF")
        .Do([&] { kill(namefold, signal); })
        .Send("350 ok\r\n")
        .Expect("RNTO logo.gif", "250 ok");
    server.Start();
    const std::vector<std::string> args = {
        "--active", "--start", "/Img", "--log", log, "-u", "bob", "--password-env",
        "NAMEFOLD_TEST_PASSWORD", "-p", std::to_string(server.Port()), "127.0.0.1"};
    NamefoldRun run(NAMEFOLD_BINARY, "", {}, args);
    namefold = run.Pid();
    const int exitCode = run.WaitForExit(std::chrono::seconds(20));
    server.Finish();
    EXPECT_EQ(exitCode, 130) << run.Describe();
    EXPECT_THAT(server.Problems(), IsEmpty());  // nothing after the pair
    EXPECT_EQ(server.Commands().back(), "RNTO logo.gif");
    EXPECT_EQ(run.err, "namefold: interrupted in /Img; 1 renamed so far\n") << run.Describe();
    EXPECT_THAT(run.out, EndsWith("Changing file name:/Img/Logo.GIF\n"));
    const RenameLogContents contents = ParseRenameLog(FileText(log), "log");
    EXPECT_FALSE(contents.lastLineCut);
    ASSERT_EQ(contents.renames.size(), 1u);
    EXPECT_EQ(contents.renames[0].oldName, "Logo.GIF");
    EXPECT_TRUE(contents.renames[0].confirmed);
    unlink(log.c_str());
  }
}

}  // namespace
