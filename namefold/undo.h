// Taking back the renames of a rename log.
#pragma once

#include "ftp/idftp.h"
#include "namefold/console.h"
#include "namefold/rename_log.h"
#include "namefold/walk_options.h"
#include "namefold/walk_report.h"
#include "namefold/walk_transport.h"

// Renames each entry of log back, newest first, confirmed or only intended (the
// listing shows whether an intended one was made): changes to its folder (by the path
// the log holds), and, when its folder's listing (taken once for a run of entries in
// the same folder) shows the new name and not the old one, and the server, where it
// can be asked (TIdFTP::ProbeName), says the old name is free, writes "Restoring file
// name:" (or "directory name:") + old name and renames new to old; otherwise writes
// "Skipping undo:" + old name. A folder whose listing was not read whole gets only
// skips, and so does one the server says it cut where the server cannot be asked. The
// recorder hears of each rename back before it is sent and once it is made. Any
// failure passes through; a refused command is first named on notes, when given, as
// the walk names it ("namefold: /Img/logo.gif: RNFR refused: 550 Permission denied").
// Returns the renames made back and the entries skipped.
WalkTally UndoRenames(TIdFTP& ftp, LineWriter& console, const RenameLogContents& log,
                      RenameRecorder* recorder = nullptr, LineWriter* notes = nullptr);

// The same, told to report as events (kRestore: name is the old name, newName the
// one renamed back from; kUndoSkip with its reason; kRefused with nameRefusals).
WalkTally UndoRenames(TIdFTP& ftp, WalkReport& report, const RenameLogContents& log,
                      RenameRecorder* recorder = nullptr, bool nameRefusals = false);

// UndoRenames over transport: the same checks, events and renames (ChangeTo, List,
// AskName and Rename).
WalkTally UndoRenames(WalkTransport& transport, WalkReport& report, const RenameLogContents& log,
                      RenameRecorder* recorder = nullptr, bool nameRefusals = false);
