// A walk against its own scripted server, for the walk's tests: the server accepts
// bob's login, the test scripts the walk's steps, plays the run and reads back the
// commands that came after the login.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "ftp/errors.h"
#include "ftp/idftp.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "namefold/testing/recorded_lines.h"

// A listing's commands, PORT without its arguments.
inline const std::vector<Bytes> kWalkListing = {"TYPE A", "PORT", "LIST", "TYPE I"};

inline std::vector<Bytes> Join(std::initializer_list<std::vector<Bytes>> parts) {
  std::vector<Bytes> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ScriptedWalk {
 public:
  // greeting and moreFeatures: the server's, as ScriptedFtpServer::AcceptLogin takes them.
  explicit ScriptedWalk(const Bytes& greeting = "Scripted server ready.",
                        const Bytes& moreFeatures = "") {
    server.AcceptLogin("bob", "secret", greeting, moreFeatures);
    client.Settings.Host = "127.0.0.1";
    client.Settings.Port = server.Port();
    client.Settings.Username = "bob";
    client.Password = "secret";
    client.Settings.ReadTimeout = 2000;
    client.Settings.DataTimeout = 2000;
  }

  // CWD path and its listing.
  void ServeDirectory(const Bytes& path, const Bytes& listing) {
    server.Expect("CWD " + path, "250 Directory successfully changed.").ServeListing(listing);
  }
  // CDUP, then PWD answered with pwdReply.
  void ServeStepUp(const Bytes& pwdReply) {
    server.Expect("CDUP", "250 Directory successfully changed.").Expect("PWD", pwdReply);
  }
  // CDUP, then PWD naming directory.
  void ServeStepUpTo(const Bytes& directory) {
    ServeStepUp("257 \"" + directory + "\" is current");
  }

  // Runs body on the connected client; returns what it threw ("" when nothing).
  template <typename Body>
  std::string Play(Body body) {
    server.Start();
    client.Connect();
    std::string failure;
    try {
      body();
    } catch (const Exception& e) {
      failure = std::string(e.ClassName()) + ": " + e.Message();
    }
    client.Disconnect();
    server.Finish();
    return failure;
  }

  // The commands after the login (USER, PASS, FEAT, TYPE I, SYST), PORT arguments cut.
  std::vector<Bytes> Commands() const {
    const std::size_t loginCommands = 5;
    std::vector<Bytes> commands = server.Commands();
    commands.erase(commands.begin(),
                   commands.begin() + std::min(loginCommands, commands.size()));
    for (Bytes& c : commands) {
      if (c.rfind("PORT ", 0) == 0) c = "PORT";
    }
    return commands;
  }

  ftptest::ScriptedFtpServer server;
  TIdFTP client;
  RecordedLines console;
};
