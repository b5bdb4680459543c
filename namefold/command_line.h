// namefold's command line: -h/--help, --version and the options of a run.
#pragma once

#include <optional>
#include <ostream>

#include "namefold/run_options.h"

// Handles the command line before the session starts: -h/--help and --version print
// to out; an unknown option, an option without its value, options that cannot go
// together or any other argument put what is wrong and the usage on err. Returns
// the exit code then (0; 2 for a wrong command line; 1 when out cannot be written),
// or nothing when namefold should run as options (filled in) tell.
std::optional<int> HandleCommandLine(int argc, char** argv, std::ostream& out,
                                     std::ostream& err, RunOptions& options);
