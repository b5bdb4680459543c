#include "namefold/session.h"

#include <memory>

#include "ftp/idftp.h"
#include "namefold/walk.h"

void RunSession(Prompter& prompter, LineWriter& console, int inputFd, std::uint16_t port) {
  auto client = std::make_unique<TIdFTP>();
  client->Host = prompter.Ask(kServerQuestion, false);
  client->Username = prompter.Ask(kUserQuestion, false);
  client->Password = prompter.Ask(kPasswordQuestion, true);
  client->Port = port;
  client->ReadTimeout = 30000;
  client->ConnectTimeout = 30000;
  client->Connect();
  WalkDirectory(*client, console, "/");
  client->Disconnect();
  client.reset();
  ReadConsoleLine(inputFd);
}
