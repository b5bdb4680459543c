/*
 * Scans the arguments with getopt_long into a ConsoleOptions and turns the outcome into one of
 * three answers: an exit code, a folder to work, or neither. Help, version and an unknown option
 * end the scan where they stand. The remaining options just set flags, and whether these go
 * together is judged once, by ProblemOf, after the last argument has been read. A refusal or an
 * information text is printed here, before the answer is returned, so the caller has only the exit
 * code left to act on.
 */
#include "linkfold/command_line.h"

#include <getopt.h>

#include <string>

#include "common/program_info.h"

namespace {

constexpr std::string_view kProgram = "linkfold";
constexpr std::string_view kUsage =
    "usage: linkfold [-h|--help] [--version]\n"
    "       linkfold [-n|--dry-run] [-v] [--json] [--all-links] FOLDER\n"
    "       linkfold --check [--lowered] [--json] FOLDER\n"
    "       linkfold --restore [-n|--dry-run] [-v] [--json] FOLDER\n";
constexpr std::string_view kHelp =
    "Usage: linkfold [OPTION]... [FOLDER]\n"
    "Lowers the capitalised links and image references in a web site's pages.\n"
    "\n"
    "What most users need, a preview first:\n"
    "  linkfold --dry-run --all-links ~/site   # what would change, line by line\n"
    "  linkfold --all-links ~/site             # change it; old pages kept as .bak\n"
    "\n"
    "Without FOLDER it opens a window. Click Button1 and choose the site's folder: in\n"
    "every .htm and .html page below it, each <a href= and <img src= tag that holds a\n"
    "capital A-Z is lowered; a changed page is first renamed to its name with .bak\n"
    "appended, then written anew. An existing .bak file stops the run with a message.\n"
    "\n"
    "With FOLDER it does the same without a window and prints a summary on standard\n"
    "error. A changed page is written with CR LF line ends throughout and without\n"
    "whatever followed a NUL byte, exactly as the window writes it. Backups of an\n"
    "earlier run below FOLDER stop it before anything changes: put them back with\n"
    "--restore, or remove them.\n"
    "\n"
    "  -n, --dry-run    change nothing: print each change a run would make as\n"
    "                   PAGE:LINE: OLD -> NEW (on a terminal, control bytes as \\xHH)\n"
    "  -v, --verbose    print those lines for the changes a run makes, too\n"
    "      --all-links  the thorough rewrite instead of the two tag forms: the path of\n"
    "                   every link that stays on the site (href, src, srcset, url(),\n"
    "                   @import, ...) in .htm .html .shtml .xhtml pages (any case) and\n"
    "                   .css sheets; every other byte stays as it was, line ends and\n"
    "                   NUL bytes included; .bak files as above\n"
    "      --restore    put every PAGE.bak below FOLDER back over its page and remove\n"
    "                   it; a page changed since linkfold wrote it is left with its\n"
    "                   backup, and named (each folder's .linkfold-sums.bak holds the\n"
    "                   SHA-256 of what linkfold wrote)\n"
    "      --check      change nothing: check every link of every page and sheet\n"
    "                   against the files below FOLDER, case-sensitively, one line per\n"
    "                   broken link, then a summary\n"
    "      --lowered    with --check: check as the site will stand once every name is\n"
    "                   lowered, and list the names that would lower alike\n"
    "      --json       one JSON object a line on standard output for each change,\n"
    "                   restore, page passed over or broken link, then a summary\n"
    "                   object; bytes that are not UTF-8 come as \\udcXX\n"
    "  -h, --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "\n"
    "Leave the .bak files out of an upload: lftp mirror -R --exclude-glob '*.bak',\n"
    "rsync --exclude='*.bak'.\n"
    "\n"
    "Exit status: 0 when every page was worked (or the window is closed; with --check:\n"
    "no broken link), 1 for a failure, backups of an earlier run in the way, or a\n"
    "backup --restore left in place, 2 for a wrong command line or, with --check, a\n"
    "broken link or names that lower alike.\n"
    "The manual page linkfold(1) tells more.\n";

// These are the values getopt_long returns. Options without a short letter count up from 256,
// above the range of a byte, so none can equal a letter such as 'h' or the '?' of a refused
// option. -n and --dry-run have separate values and meet again in the switch; -h and -v share
// theirs with the long form.
enum Option {
  kHelpOption = 'h',
  kVersionOption = 256,
  kDryRunOption,
  kAllLinksOption,
  kCheckOption,
  kLoweredOption,
  kRestoreOption,
  kJsonOption,
  kVerboseOption = 'v',
  kDryRunShortOption = 'n',
};

// The null flag pointers make getopt_long return the last column instead of storing it.
// no_argument has "--check=yes" refused, and the row of zeros ends the table, which is passed
// without a length.
constexpr option kOptions[] = {
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {"dry-run", no_argument, nullptr, kDryRunOption},
    {"all-links", no_argument, nullptr, kAllLinksOption},
    {"check", no_argument, nullptr, kCheckOption},
    {"lowered", no_argument, nullptr, kLoweredOption},
    {"restore", no_argument, nullptr, kRestoreOption},
    {"json", no_argument, nullptr, kJsonOption},
    {"verbose", no_argument, nullptr, kVerboseOption},
    {nullptr, 0, nullptr, 0},
};

CommandLine Exit(int code) { return {code, std::nullopt}; }

// The FOLDER and the options that go with it, or what is wrong with them.
std::optional<std::string> ProblemOf(const ConsoleOptions& options, bool anyOption,
                                     int folders, char** rest) {
  // rest points at the first FOLDER, so rest[1] is the second one and exists only when folders is
  // at least 2.
  if (folders > 1) return "more than one FOLDER ('" + std::string(rest[1]) + "')";
  // No FOLDER is fine only when no option was given either, which opens the window. This stands
  // before the tests of combinations, so "--check --lowered" alone is told "missing FOLDER"; past
  // this line there is exactly one FOLDER.
  if (folders == 0) return anyOption ? std::optional<std::string>("missing FOLDER") : std::nullopt;
  if (options.lowered && !options.check) return "--lowered goes only with --check";
  if (options.check && options.allLinks) return "--check goes without --all-links";
  if (options.check && options.dryRun) return "--check goes without --dry-run (it writes nothing)";
  if (options.restore && options.check) return "--restore goes without --check";
  if (options.restore && options.allLinks) return "--restore goes without --all-links";
  return std::nullopt;
}

}  // namespace

CommandLine HandleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  opterr = 0;  // the refusal below says what is wrong
  optind = 0;  // a fresh scan
  ConsoleOptions options;
  bool anyOption = false;
  for (;;) {
    // The GNU scan moves operands behind the options, so "site --all-links" works like
    // "--all-links site", and after "--" even "-site" is a FOLDER. An unambiguous beginning of a
    // long option is accepted too: "--dry" means "--dry-run".
    const int option = getopt_long(argc, argv, "hnv", kOptions, nullptr);
    switch (option) {
      case -1: {
        const int folders = argc - optind;
        // The combinations are judged only now, with the scan at its end, so the order of the
        // options does not matter: "--lowered --check" passes although --lowered came first.
        if (auto problem = ProblemOf(options, anyOption, folders, argv + optind)) {
          return Exit(RefuseCommandLine(err, kProgram, *problem, kUsage));
        }
        // Both members stay unset, which asks for the window.
        if (folders == 0) return {};
        options.folder = argv[optind];
        return {std::nullopt, options};
      }
      // Returning from inside the scan leaves later arguments unread: "--help --bogus" prints the
      // help, while "--bogus --help" is refused.
      case kHelpOption:
        return Exit(PrintInfo(out, kHelp));
      case kVersionOption:
        return Exit(PrintInfo(out, VersionText(kProgram)));
      case kDryRunOption:
      case kDryRunShortOption:
        // anyOption is set along with each flag, because ProblemOf needs it to tell "linkfold
        // --dry-run" from a call without arguments. A new option that leaves it out would open the
        // window when its FOLDER is missing.
        options.dryRun = anyOption = true;
        break;
      case kAllLinksOption:
        options.allLinks = anyOption = true;
        break;
      case kCheckOption:
        options.check = anyOption = true;
        break;
      case kLoweredOption:
        options.lowered = anyOption = true;
        break;
      case kRestoreOption:
        options.restore = anyOption = true;
        break;
      case kJsonOption:
        options.json = anyOption = true;
        break;
      case kVerboseOption:
        options.verbose = anyOption = true;
        break;
      // getopt_long returns '?' for an unknown letter, an unknown or ambiguous long option, and a
      // value given to an option that takes none.
      default:
        return Exit(RefuseCommandLine(err, kProgram,
                                      "invalid option '" + RefusedOption(argv) + "'", kUsage));
    }
  }
}
