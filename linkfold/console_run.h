// linkfold without a window (linkfold [OPTION]... FOLDER): the window's run on a
// folder given on the command line, its thorough form, the link check and the
// restore of an earlier run's backups. Needs no display.
#pragma once

#include <ostream>

#include "linkfold/codepage.h"
#include "linkfold/command_line.h"

// Runs what options ask for on options.folder. Paths are shown as FOLDER as given,
// "/" and the path below it.
//
// The runs that write (and their dry runs) stop before anything changes when backups
// of an earlier run are below FOLDER, naming them on err. Each change is a line
// "PAGE:LINE: OLD -> NEW" on out (the tag as found and lowered, or with --all-links
// the link), for a dry run and with verbose; its bytes as they are, but with
// outIsTerminal every control byte as \xHH. A page passed over is a line
// "Passed over: PAGE (why)" on out. A summary line goes to err at the end. With
// json, each of these is one JSON object a line on out (common/json.h), then a
// summary object. The check prints its lines and summary on out, as JSON objects
// with json. --restore puts back what may be put back, naming on err each backup it
// leaves.
//
// Failures go to err as "linkfold: " and one line naming the thing and the cause.
// Returns the exit code: 0 when every page was worked (--check: no broken link and,
// with --lowered, no names that lower alike), 1 after a failure, with backups in the
// way, or a backup --restore left, 2 when --check found something. Changes the
// current directory as the window's page search does.
int RunWithoutWindow(const ConsoleOptions& options, const CodePage& cp, std::ostream& out,
                     std::ostream& err, bool outIsTerminal = false);
