#include "linkfold/command_line.h"

#include <getopt.h>

#include <string>

#include "common/program_info.h"

namespace {

constexpr std::string_view kProgram = "linkfold";
constexpr std::string_view kUsage = "usage: linkfold [-h|--help] [--version]\n";
constexpr std::string_view kHelp =
    "Usage: linkfold [OPTION]\n"
    "Lowers the capitalised links and image references in a web site's pages.\n"
    "\n"
    "Opens a window. Click Button1 and choose the site's folder: in every .htm and\n"
    ".html page below it, each <a href= and <img src= tag that holds a capital A-Z\n"
    "is lowered; a changed page is first renamed to its name with .bak appended,\n"
    "then written anew. An existing .bak file stops the run with a message.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when the window is closed, 2 for a wrong command line.\n"
    "The manual page linkfold(1) tells more.\n";

enum Option { kHelpOption = 'h', kVersionOption = 256 };

constexpr option kOptions[] = {
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

std::optional<int> HandleCommandLine(int argc, char** argv, std::ostream& out,
                                     std::ostream& err) {
  opterr = 0;  // the refusal below says what is wrong
  optind = 0;  // a fresh scan
  for (;;) {
    switch (getopt_long(argc, argv, "h", kOptions, nullptr)) {
      case -1:
        if (optind < argc) {
          return RefuseCommandLine(err, kProgram,
                                   "unexpected argument '" + std::string(argv[optind]) + "'",
                                   kUsage);
        }
        return std::nullopt;
      case kHelpOption:
        return PrintInfo(out, kHelp);
      case kVersionOption:
        return PrintInfo(out, VersionText(kProgram));
      default:
        return RefuseCommandLine(err, kProgram,
                                 "invalid option '" + RefusedOption(argv) + "'", kUsage);
    }
  }
}
