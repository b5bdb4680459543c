// What both programs say about themselves (the sitecase version), and the pieces
// their command lines share.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

// The version of sitecase, set in one place: the project() line of the top CMakeLists.txt.
std::string_view SitecaseVersion();

// A program's --version text: "<program> (sitecase) <version>\n".
std::string VersionText(std::string_view program);

// Writes text (help or version) to out. The exit code after it: 0, or 1 when out
// could not take it.
int PrintInfo(std::ostream& out, std::string_view text);

// Writes "<program>: <problem>\n" and the usage line to err. The exit code of a
// wrong command line: 2.
int RefuseCommandLine(std::ostream& err, std::string_view program,
                      std::string_view problem, std::string_view usage);

// The option getopt_long has just refused (returned '?' for), as it was typed:
// "--bogus", "--version=1" or "-x".
std::string RefusedOption(char** argv);
