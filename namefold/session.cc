#include "namefold/session.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "ftp/idftp.h"
#include "namefold/rename_log.h"
#include "namefold/undo.h"
#include "namefold/walk.h"

namespace {

const Bytes kTlsOfferedHint =
    "namefold: the server offers TLS, but the password is about to be sent in clear; "
    "--tls would protect it";

const Bytes kPassiveHint =
    "namefold: the server could not open a data connection to this computer "
    "(a router or firewall in between?); --passive may help";

// Runs walk; when it failed because the server could not open an active data
// connection, first tells on a run with options that passive mode may get through.
// The failure goes on unchanged.
template <typename Walk>
WalkTally WithPassiveHint(const RunOptions& options, LineWriter& notes, const TIdFTP& client,
                          Walk walk) {
  try {
    return walk();
  } catch (...) {
    if (options.hints && client.ActiveDataUnreached()) notes.WriteLine(kPassiveHint);
    throw;
  }
}

WalkOptions WalkOptionsOf(const RunOptions& options, RenameRecorder* recorder) {
  WalkOptions walk;
  walk.dryRun = options.dryRun;
  walk.directories = options.directories;
  walk.excludes = options.excludes;
  walk.recorder = recorder;
  walk.pipeline = options.pipeline;
  return walk;
}

Bytes Summary(const RunOptions& options, const WalkTally& tally) {
  if (options.undoFile) {
    return "namefold: renamed back: " + std::to_string(tally.renames) +
           ", undo skipped: " + std::to_string(tally.skipped);
  }
  return "namefold: " + Bytes(options.dryRun ? "renames that would be made: " : "renames made: ") +
         std::to_string(tally.renames) + ", names skipped: " + std::to_string(tally.skipped) +
         ", folders whose listing gave nothing: " + std::to_string(tally.emptyListings);
}

// Server, user and password from the command line where given there, else asked, in
// that order.
void AskWhatIsNotGiven(Prompter& prompter, const RunOptions& options, TIdFTP& client) {
  client.Host = options.host ? *options.host : prompter.Ask(kServerQuestion, false);
  client.Username = options.user ? *options.user : prompter.Ask(kUserQuestion, false);
  const char* password = options.passwordEnv ? std::getenv(options.passwordEnv->c_str()) : nullptr;
  client.Password = password ? Bytes(password) : prompter.Ask(kPasswordQuestion, true);
}

}  // namespace

void RunSession(Prompter& prompter, LineWriter& console, int inputFd, std::uint16_t port,
                const RunOptions& options, LineWriter& notes) {
  // A log to undo is read, and a log to write opened, before anything is asked or sent.
  std::optional<RenameLogContents> undo;
  if (options.undoFile) undo = ReadRenameLog(*options.undoFile);
  std::unique_ptr<RenameLog> log;
  if (options.logFile) log = std::make_unique<RenameLog>(*options.logFile);

  auto client = std::make_unique<TIdFTP>();
  AskWhatIsNotGiven(prompter, options, *client);
  if (undo) CheckLogHost(*undo, client->Host, *options.undoFile);
  if (log) log->WriteHeader(client->Host, client->Username, std::time(nullptr));
  client->Port = options.port.value_or(port);
  client->ReadTimeout = 30000;
  client->ConnectTimeout = 30000;
  client->DataTimeout = options.dataTimeoutMs;
  client->Passive = options.passive;
  client->UseTLS = options.tls;
  client->CaFile = options.caFile.value_or("");
  if (options.hints) {
    client->OnTlsOfferedButUnused = [&notes] { notes.WriteLine(kTlsOfferedHint); };
  }
  client->Connect();
  const WalkTally tally = WithPassiveHint(options, notes, *client, [&] {
    return undo ? UndoRenames(*client, console, *undo, log.get())
                : WalkDirectory(*client, console, options.start, notes,
                                WalkOptionsOf(options, log.get()));
  });
  client->Disconnect();
  client.reset();
  if (options.dryRun || options.logFile || options.undoFile) notes.WriteLine(Summary(options, tally));
  ReadConsoleLine(inputFd);
}
