// linkfold without a window (linkfold [OPTION]... FOLDER): the window's run on a
// folder given on the command line, its thorough form and the link check, with the
// finds on standard output and the failures on standard error. Needs no display.
#pragma once

#include <ostream>

#include "linkfold/codepage.h"
#include "linkfold/command_line.h"

// Runs what options ask for on options.folder. Each line of the window's Information
// view (or of the check) goes to out as it comes, its bytes unchanged, ended by "\n";
// the window's rename message (a ".bak" already there) and any failure go to err and
// end the run. Returns the exit code: 0 when every page was worked (--check: no
// broken link and, with --lowered, no names that lower alike), 1 after a failure or
// the rename message, 2 when --check found something. Changes the current directory
// as the window's page search does.
int RunWithoutWindow(const ConsoleOptions& options, const CodePage& cp, std::ostream& out,
                     std::ostream& err);
