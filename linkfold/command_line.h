// linkfold's command line. Without arguments linkfold opens its window; with a FOLDER
// it works that folder without a window (console_run.h).
#pragma once

#include <optional>
#include <ostream>
#include <string>

// What a run without a window is asked to do.
struct ConsoleOptions {
  std::string folder;     // FOLDER as given
  bool dryRun = false;    // --dry-run: find and report, write nothing
  bool allLinks = false;  // --all-links: the thorough rewrite of pages and style sheets
  bool check = false;     // --check: check the links, change nothing
  bool lowered = false;   // --lowered (with --check): as the site stands once names are lowered
  bool restore = false;   // --restore: put the backups of an earlier run back
  bool verbose = false;   // -v: a line for each change a run that writes makes
  bool json = false;      // --json: one JSON object a line on standard output
};

struct CommandLine {
  std::optional<int> exitCode;          // set: end at once with this code
  std::optional<ConsoleOptions> console;  // set: work a folder without a window
  // neither set: open the window
};

// Handles the command line before anything of Qt exists, so that it needs no display:
// -h/--help and --version print to out; a wrong command line puts what is wrong and
// a usage line on err. The exit code is then 0; 2 for a wrong command line; 1 when
// out cannot be written. Options without FOLDER, --lowered without --check, --check
// with --all-links or --dry-run, --restore with --check or --all-links, and more
// than one FOLDER are wrong.
CommandLine HandleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);
