// linkfold's command line: -h/--help and --version. Without arguments linkfold opens
// its window.
#pragma once

#include <optional>
#include <ostream>

// Handles the command line before anything of Qt exists, so that it needs no display:
// -h/--help and --version print to out; an unknown option or any other argument puts
// what is wrong and a usage line on err. Returns the exit code then (0; 2 for a wrong
// command line; 1 when out cannot be written), or nothing when linkfold should open
// its window.
std::optional<int> HandleCommandLine(int argc, char** argv, std::ostream& out,
                                     std::ostream& err);
