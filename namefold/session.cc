#include "namefold/session.h"

#include <ctime>
#include <memory>
#include <optional>

#include "ftp/idftp.h"
#include "namefold/rename_log.h"
#include "namefold/undo.h"
#include "namefold/walk.h"

namespace {

WalkOptions WalkOptionsOf(const RunOptions& options, RenameRecorder* recorder) {
  WalkOptions walk;
  walk.dryRun = options.dryRun;
  walk.directories = options.directories;
  walk.excludes = options.excludes;
  walk.recorder = recorder;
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

}  // namespace

void RunSession(Prompter& prompter, LineWriter& console, int inputFd, std::uint16_t port,
                const RunOptions& options, LineWriter& notes) {
  // A log to undo is read, and a log to write opened, before anything is asked or sent.
  std::optional<RenameLogContents> undo;
  if (options.undoFile) undo = ReadRenameLog(*options.undoFile);
  std::unique_ptr<RenameLog> log;
  if (options.logFile) log = std::make_unique<RenameLog>(*options.logFile);

  auto client = std::make_unique<TIdFTP>();
  client->Host = prompter.Ask(kServerQuestion, false);
  client->Username = prompter.Ask(kUserQuestion, false);
  client->Password = prompter.Ask(kPasswordQuestion, true);
  if (undo) CheckLogHost(*undo, client->Host, *options.undoFile);
  if (log) log->WriteHeader(client->Host, client->Username, std::time(nullptr));
  client->Port = port;
  client->ReadTimeout = 30000;
  client->ConnectTimeout = 30000;
  client->Connect();
  const WalkTally tally =
      undo ? UndoRenames(*client, console, *undo, log.get())
           : WalkDirectory(*client, console, options.start, notes, WalkOptionsOf(options, log.get()));
  client->Disconnect();
  client.reset();
  if (options.dryRun || options.logFile || options.undoFile) notes.WriteLine(Summary(options, tally));
  ReadConsoleLine(inputFd);
}
