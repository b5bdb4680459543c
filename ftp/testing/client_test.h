// What tests of the client against the scripted server share: a client set to log in
// to it, and the catch of what an action throws.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "ftp/errors.h"
#include "ftp/idftp.h"
#include "ftp/testing/scripted_ftp_server.h"

namespace ftptest {

// Runs action and returns the class name and message of what it threw ("" if nothing).
inline std::pair<std::string, Bytes> Failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return {e.ClassName(), e.Message()};
  }
  return {"", ""};
}

// A client that logs in as bob with "secret" to the scripted server on 127.0.0.1,
// waiting at most timeoutMs for any reply or data.
class ScriptedClientTest : public ::testing::Test {
 protected:
  explicit ScriptedClientTest(int timeoutMs = 2000) {
    client.Settings.Host = "127.0.0.1";
    client.Settings.Port = server.Port();
    client.Settings.Username = "bob";
    client.Password = "secret";
    client.Settings.ReadTimeout = timeoutMs;
    client.Settings.DataTimeout = timeoutMs;
  }

  // Plays the script against Connect() and returns what it threw, if anything.
  std::pair<std::string, Bytes> ConnectFailure() {
    server.Start();
    return Failure([this] { client.Connect(); });
  }

  // Ends the session and checks that the server saw exactly the script.
  void FinishExpecting(const std::vector<Bytes>& commands) {
    client.Disconnect();
    server.Finish();
    EXPECT_THAT(server.Problems(), ::testing::IsEmpty());
    EXPECT_THAT(server.Commands(), ::testing::ElementsAreArray(commands));
  }

  ScriptedFtpServer server;
  TIdFTP client;
};

}  // namespace ftptest
