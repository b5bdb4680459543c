/*
 * Pins the exact argument order of the ssh command, first with only a host and then with every
 * optional part set, and the log's host prefix.
 */
#include "namefold/sftp_session.h"

#include <gtest/gtest.h>

namespace {

TEST(SftpSessionTest, SshIsRunWithForwardingsOffAndTheHostAfterTheOptions) {
  RunOptions options;
  options.host = "example.org";
  EXPECT_EQ(SshCommandLine(options),
            (std::vector<std::string>{"ssh", "-o", "ForwardAgent=no", "-o", "ForwardX11=no", "-o",
                                      "ClearAllForwardings=yes", "-s", "--", "example.org",
                                      "sftp"}));
  // The host set above stays in place, so only the front of the expected command changes.
  options.user = "bob";
  options.port = 2222;
  // The argument with a space must come through as one element, neither split nor quoted.
  options.sshCommand = {"/opt/ssh", "-F", "my config"};
  EXPECT_EQ(SshCommandLine(options),
            (std::vector<std::string>{"/opt/ssh", "-F", "my config", "-p", "2222", "-l", "bob",
                                      "-o", "ForwardAgent=no", "-o", "ForwardX11=no", "-o",
                                      "ClearAllForwardings=yes", "-s", "--", "example.org",
                                      "sftp"}));
  EXPECT_EQ(SftpLogHost("example.org"), "sftp://example.org");
}

}  // namespace
