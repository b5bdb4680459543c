#include "namefold/command_line.h"

#include <getopt.h>

#include <string>

#include "common/program_info.h"

namespace {

constexpr std::string_view kProgram = "namefold";
constexpr std::string_view kUsage = "usage: namefold [-h|--help] [--version]\n";
constexpr std::string_view kHelp =
    "Usage: namefold [OPTION]\n"
    "Lowers the names of the files on an FTP server.\n"
    "\n"
    "Asks for the server address, the user name and the password (in input boxes\n"
    "when a display is available, else on the terminal), logs in on port 21, walks\n"
    "the whole tree from / and renames every entry that is not a directory and whose\n"
    "name holds a capital A-Z to the same name in lower case, reporting each step on\n"
    "standard output. At the end it waits for Enter.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status: 0 after a complete run, 1 after a failure (reported on standard\n"
    "error), 2 for a wrong command line.\n"
    "The manual page namefold(1) tells more.\n";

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
