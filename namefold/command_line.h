// namefold's command line: -h/--help and --version. Without arguments namefold runs
// its session.
#pragma once

#include <optional>
#include <ostream>

// Handles the command line before the session starts: -h/--help and --version print
// to out; an unknown option or any other argument puts what is wrong and a usage
// line on err. Returns the exit code then (0; 2 for a wrong command line; 1 when out
// cannot be written), or nothing when namefold should run.
std::optional<int> HandleCommandLine(int argc, char** argv, std::ostream& out,
                                     std::ostream& err);
