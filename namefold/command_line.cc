/*
 * Turns the arguments of namefold into RunOptions, or into an exit code when the program should
 * stop at once. The option scan checks each value by itself and stores it; once the options are
 * used up, the HOST or address is taken, combinations are checked and the defaults that depend on
 * the whole command line are filled in. That order matters: the checks must see what the user
 * asked for, before defaults are mixed in. The conflict helpers return a message, empty when
 * nothing is wrong, and the caller turns it into a refusal.
 */
#include "namefold/command_line.h"

#include <getopt.h>

#include <cstdlib>
#include <string>

#include "common/program_info.h"
#include "namefold/redirects.h"
#include "namefold/server_address.h"

namespace {

constexpr std::string_view kProgram = "namefold";
// Passed along with each refusal, while the longer kHelp is printed for --help. Both texts are
// kept by hand, so a change to kOptions or to a value's range has to be carried over to them.
constexpr std::string_view kUsage =
    "usage: namefold [-h|--help] [--version] [-n|--dry-run] [--log FILE] [--directories]\n"
    "                [--exclude|--iexclude PATTERN]... [--start PATH] [--pipeline]\n"
    "                [-k|--keep-going]\n"
    "                [--connections N] [OUTPUT]... [CONNECTION]... [HOST|ftp://ADDRESS]\n"
    "       namefold [-n|--dry-run] [--log FILE] [--directories]\n"
    "                [--exclude|--iexclude PATTERN]... [--start PATH] [--pipeline]\n"
    "                [--ssh-command CMD] [OUTPUT]... sftp://[USER@]HOST[:PORT][/PATH]\n"
    "       namefold --verify [--directories] [--exclude|--iexclude PATTERN]...\n"
    "                [--start PATH]\n"
    "                [--connections N] [OUTPUT]... [CONNECTION]... [HOST|ADDRESS]\n"
    "       namefold --undo FILE [--log FILE] [OUTPUT]... [CONNECTION]... [HOST|ADDRESS]\n"
    "       namefold --redirects apache|nginx --log FILE [--web-root PATH]\n"
    "OUTPUT: [-q|--quiet] [-v|--verbose] [--json]\n"
    "CONNECTION: [-u|--user NAME] [--password-env VAR] [--netrc] [-p|--port N]\n"
    "            [--active|--passive] [--tls|--no-tls] [--ca-file FILE]\n";
constexpr std::string_view kHelp =
    "Usage: namefold [OPTION]... [HOST]\n"
    "  or:  namefold [OPTION]... ftp://[USER@]HOST[:PORT]\n"
    "  or:  namefold [OPTION]... sftp://[USER@]HOST[:PORT][/PATH]\n"
    "Lowers the names of the files on an FTP or SFTP server.\n"
    "\n"
    "Asks for the server address, the user name and the password (in input boxes\n"
    "when a display is available, else on the terminal), logs in on port 21, walks\n"
    "the whole tree from the login folder and renames every entry that is not a directory and whose\n"
    "name holds a capital A-Z to the same name in lower case, reporting each step on\n"
    "standard output. What HOST and the connection options give is not asked.\n"
    "Without any argument it asks everything, ends its lines with CR LF, opens the\n"
    "data connections actively, walks from / and waits for Enter at the end.\n"
    "\n"
    "  -n, --dry-run          walk as a real run would, but rename nothing: each\n"
    "                         \"Changing file name:\" line reads \"Would change file\n"
    "                         name:\"\n"
    "      --verify           rename nothing, ask nothing: list on standard output\n"
    "                         each name that still holds a capital, with the reason\n"
    "                         (\"Left: /Img/Logo.GIF (logo.gif exists)\"); exit 3\n"
    "                         when a run would still rename something\n"
    "      --log FILE         append each rename to FILE before it is sent, and\n"
    "                         confirm it once the server made it, for --undo\n"
    "      --undo FILE        rename back what the log FILE holds, newest first,\n"
    "                         skipping names taken again or gone\n"
    "      --directories      lower the names of directories too, each after its\n"
    "                         content (use it before linkfold)\n"
    "      --exclude PATTERN  leave out every entry whose path from the top matches\n"
    "                         PATTERN (\"*\" stops at \"/\", \"**\" does not), case\n"
    "                         by case; repeatable. A pattern that matched nothing\n"
    "                         is told at the end\n"
    "      --iexclude PATTERN as --exclude, with A-Z and a-z taken as the same\n"
    "      --start PATH       walk from PATH instead of the login folder (what PWD\n"
    "                         says after the login)\n"
    "      --pipeline         send the renames of each folder's files together, not\n"
    "                         one by one, each after the last reply: much faster\n"
    "                         over a slow link; some old servers cannot take\n"
    "                         several commands at once\n"
    "  -k, --keep-going       pass over an entry the server will not rename and a\n"
    "                         folder it will not open or list, telling each on\n"
    "                         standard error, and go on (exit status 3); a lost\n"
    "                         connection still ends the run\n"
    "      --connections N    walk with N connections at once (1-16), each taking\n"
    "                         whole folders; each folder's lines come as one block,\n"
    "                         naming entries by their full path\n"
    "      --redirects FORMAT\n"
    "                         with --log FILE: connect nowhere, write on standard\n"
    "                         output the rules that send each old address the log\n"
    "                         renamed to its new one (301); FORMAT: apache (for the\n"
    "                         site's .htaccess) or nginx (inside its server block)\n"
    "      --web-root PATH    with --redirects: the server folder that is the\n"
    "                         site's root (default /)\n"
    "\n"
    "Output (each line names the entry by its full path; a summary line follows on\n"
    "standard error):\n"
    "  -q, --quiet            tell only renames, failures and the summary\n"
    "  -v, --verbose          add the Entering/Exiting/Current Dir lines\n"
    "      --json             one JSON object per line on standard output instead\n"
    "                         of the lines (see namefold(1) for the events)\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "Connection (for most hosts: namefold HOST):\n"
    "  -u, --user NAME        log in as NAME\n"
    "      --password-env VAR\n"
    "                         take the password from the environment variable VAR\n"
    "      --netrc            take user and password for HOST from ~/.netrc (or\n"
    "                         $NETRC), which no one but its owner may read or write\n"
    "  -p, --port N           connect to port N instead of 21\n"
    "      --passive          open the data connections from here (through routers\n"
    "                         and firewalls); the default\n"
    "      --active           let the server open the data connections (PORT/EPRT)\n"
    "      --tls              encrypt the connection, password and names included,\n"
    "                         or stop; without it TLS is used whenever the server\n"
    "                         offers it, its certificate checked all the same\n"
    "      --no-tls           never encrypt (the password goes in clear)\n"
    "      --ca-file FILE     trust the certificates in FILE too\n"
    "\n"
    "SFTP (for most hosts with SSH only: namefold sftp://user@host/~/public_html):\n"
    "  OpenSSH's ssh carries the session, so keys, the agent, known_hosts and\n"
    "  ~/.ssh/config are ssh's own, and ssh asks for a password itself. /PATH is\n"
    "  a folder from the root, /~/PATH one in the home folder; without it the walk\n"
    "  starts in the home folder. -u and -p work as for FTP; the other connection\n"
    "  options are FTP's alone. Names are renamed with the plain RENAME only\n"
    "  (never posix-rename, which replaces a file), each new name looked up first.\n"
    "      --ssh-command CMD  run CMD instead of ssh (split into words as a shell\n"
    "                         would, but no shell runs it)\n"
    "\n"
    "Exit status: 0 after a complete run, 1 after a failure (reported on standard\n"
    "error), 2 for a wrong command line, 3 when --keep-going passed anything over\n"
    "or, with --verify, when something is left that a run would rename, 130 when\n"
    "stopped by Ctrl-C (SIGINT) or SIGTERM.\n"
    "The manual page namefold(1) tells more.\n";

// The values getopt_long returns. An option with a short letter mostly uses that letter as its
// value, so both spellings reach the same case; the others start at 256, above any character. An
// enumerator without a value continues from the one before it: one added right after kPortOption
// ('p') would become 'q' and collide with kQuietOption. New long-only options therefore belong at
// the end of a numbered run.
enum Option {
  kHelpOption = 'h',
  kVersionOption = 256,
  kDryRunOption,
  kLogOption,
  kUndoOption,
  kDirectoriesOption,
  kExcludeOption,
  kStartOption,
  kUserOption = 'u',
  kPortOption = 'p',
  kPasswordEnvOption = 300,
  kNetrcOption,
  kPassiveOption,
  kTlsOption,
  kCaFileOption,
  kPipelineOption,
  kConnectionsOption,
  kRedirectsOption,
  kWebRootOption,
  kActiveOption,
  kNoTlsOption,
  kKeepGoingOption = 'k',
  kQuietOption = 'q',
  kVerboseOption = 'v',
  // The letter has its own value beside kDryRunOption; the switch handles both in one branch.
  kDryRunShortOption = 'n',
  kVerifyOption = 400,
  kJsonOption,
  kIexcludeOption,
  kSshCommandOption,
};

// The null flag pointers make getopt_long return the last field of the row. The row of zeros ends
// the table and must stay last. getopt_long also accepts unambiguous beginnings, such as --dry for
// --dry-run, so a new name can make a shortened form that worked before ambiguous.
constexpr option kOptions[] = {
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {"dry-run", no_argument, nullptr, kDryRunOption},
    {"verify", no_argument, nullptr, kVerifyOption},
    {"quiet", no_argument, nullptr, kQuietOption},
    {"verbose", no_argument, nullptr, kVerboseOption},
    {"json", no_argument, nullptr, kJsonOption},
    {"log", required_argument, nullptr, kLogOption},
    {"undo", required_argument, nullptr, kUndoOption},
    {"directories", no_argument, nullptr, kDirectoriesOption},
    {"exclude", required_argument, nullptr, kExcludeOption},
    {"iexclude", required_argument, nullptr, kIexcludeOption},
    {"start", required_argument, nullptr, kStartOption},
    {"user", required_argument, nullptr, kUserOption},
    {"password-env", required_argument, nullptr, kPasswordEnvOption},
    {"netrc", no_argument, nullptr, kNetrcOption},
    {"port", required_argument, nullptr, kPortOption},
    {"passive", no_argument, nullptr, kPassiveOption},
    {"active", no_argument, nullptr, kActiveOption},
    {"no-tls", no_argument, nullptr, kNoTlsOption},
    {"tls", no_argument, nullptr, kTlsOption},
    {"ca-file", required_argument, nullptr, kCaFileOption},
    {"pipeline", no_argument, nullptr, kPipelineOption},
    {"connections", required_argument, nullptr, kConnectionsOption},
    {"redirects", required_argument, nullptr, kRedirectsOption},
    {"web-root", required_argument, nullptr, kWebRootOption},
    {"keep-going", no_argument, nullptr, kKeepGoingOption},
    {"ssh-command", required_argument, nullptr, kSshCommandOption},
    {nullptr, 0, nullptr, 0},
};

// Gives back the exit code for the caller to return straight away; it does not end the program
// itself.
int Refuse(std::ostream& err, const std::string& problem) {
  return RefuseCommandLine(err, kProgram, problem, kUsage);
}

// Takes the file of option, which may be given once; the exit code when it cannot.
std::optional<int> TakeFile(std::optional<std::string>& file, std::string_view option,
                            const char* value, std::ostream& err) {
  // A second file is refused instead of replacing the first, so no log name is dropped silently.
  // An empty result means the file was taken and the scan can go on.
  if (file) return Refuse(err, std::string(option) + " given twice");
  // Reached by "--log=" or an empty quoted argument, which getopt_long accepts as a value.
  if (*value == '\0') return Refuse(err, std::string(option) + " needs a file name");
  file = value;
  return std::nullopt;
}

// A number of connections 1-16 in decimal digits only; 0 for anything else.
std::size_t ConnectionCount(std::string_view text) {
  // Two digits are enough for 16, so "08" gives 8 while "016" is refused for its length. 0 can
  // stand for failure because it is no valid count itself.
  if (text.empty() || text.size() > 2) return 0;
  std::size_t count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  // Two digits reach up to 99: "16" passes, "17" gives 0.
  return count <= 16 ? count : 0;
}

// A port number 1-65535 in decimal digits only.
std::optional<std::uint16_t> PortNumber(std::string_view text) {
  // Five digits give at most 99999, which fits the 32-bit sum without overflow. Leading zeros pass
  // within that length: "00021" is port 21.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Tested before narrowing to 16 bits, where 65536 would wrap to 0 and 65557 to 21.
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// The server of a HOST argument: an IPv6 literal may come in brackets.
Bytes HostOfArgument(std::string_view argument) {
  // "[::1]" becomes "::1". The size test leaves "[]" as it stands, so brackets with nothing
  // between them do not turn into an empty host.
  if (argument.size() > 2 && argument.front() == '[' && argument.back() == ']') {
    argument = argument.substr(1, argument.size() - 2);
  }
  return Bytes(argument);
}

// What is wrong with the connection options, or "" when nothing.
std::string ConnectionConflict(const RunOptions& options) {
  // The .netrc entry is chosen by host, so the host must be known from the command line and not
  // asked for later.
  if (options.netrc && !options.host) return "--netrc needs a HOST";
  // getenv gives null only for a variable that is not set; one set to an empty value passes.
  if (options.passwordEnv && !std::getenv(options.passwordEnv->c_str())) {
    return "environment variable '" + *options.passwordEnv + "' is not set";
  }
  return "";
}

// What is wrong with --redirects and --web-root, or "" when nothing. --redirects
// reads a log and connects nowhere.
std::string RedirectsConflict(const RunOptions& options) {
  // Must come before the return below, which ends the check for runs without --redirects.
  if (options.webRoot && !options.redirects) return "--web-root needs --redirects";
  if (!options.redirects) return "";
  if (!options.logFile) return "--redirects needs --log FILE, the log to read";
  if (options.host) return "--redirects connects nowhere: no HOST";
  // Passive is true here only if --passive was given, because HandleCommandLine fills in its
  // default after this check. --active and --no-tls are not stored in RunOptions, so they cannot
  // be seen here and are refused by the caller.
  const bool connection = options.user || options.passwordEnv || options.netrc ||
                          options.port || options.connection.Passive ||
                          options.connection.UseTLS || !options.connection.CaFile.empty();
  // Relies on the caller having set verbosity from --quiet and --verbose already.
  const bool output = options.json || options.verbosity != Verbosity::kNormal;
  const bool run = output || options.walk.verify || options.walk.dryRun ||
                   options.walk.directories ||
                   !options.walk.excludes.empty() || !options.walk.iexcludes.empty() ||
                   options.start || options.undoFile ||
                   options.walk.pipeline || options.walk.keepGoing ||
                   options.connections > 1;
  if (connection || run) return "--redirects takes only --log and --web-root";
  return "";
}

// What is wrong with options that each are right, or "" when nothing.
std::string Conflict(const RunOptions& options) {
  // The --redirects check goes first so that its message wins: "--redirects apache --log FILE
  // --netrc" is told that --redirects takes only --log and --web-root, not that --netrc needs a
  // HOST, which --redirects would refuse in turn.
  if (std::string conflict = RedirectsConflict(options); !conflict.empty()) return conflict;
  if (std::string conflict = ConnectionConflict(options); !conflict.empty()) return conflict;
  if (options.walk.verify) {
    if (options.walk.dryRun) return "--verify renames nothing already: no --dry-run";
    if (options.logFile) return "--verify renames nothing: no --log";
    if (options.undoFile) return "--verify cannot be combined with --undo";
  }
  // What follows concerns --undo alone. It works from a log instead of walking the tree, so
  // options that shape the walk are refused rather than ignored. --log is let through: an undo run
  // may write a log of its own.
  if (!options.undoFile) return "";
  if (options.walk.dryRun) return "--undo cannot be combined with --dry-run";
  if (options.walk.directories) return "--undo cannot be combined with --directories";
  if (!options.walk.excludes.empty()) return "--undo cannot be combined with --exclude";
  if (!options.walk.iexcludes.empty()) return "--undo cannot be combined with --iexclude";
  if (options.start) return "--undo cannot be combined with --start";
  if (options.connections > 1) return "--undo cannot be combined with --connections";
  if (options.walk.keepGoing) return "--undo cannot be combined with --keep-going";
  return "";
}

// Takes an ftp:// or sftp:// address into options; what is wrong with it, or "".
std::string TakeAddress(std::string_view argument, RunOptions& options) {
  ServerAddress address;
  // The parser reports a bad address by throwing; the exception ends here and becomes a message
  // like those of the other checks.
  try {
    address = ParseServerAddress(argument);
  } catch (const EAddressError& e) {
    return "address '" + std::string(argument) + "': " + e.Message();
  }
  if (address.user && options.user) return "a user both in the address and in --user";
  if (address.port && options.port) return "a port both in the address and in --port";
  options.sftp = address.sftp;
  options.host = address.host;
  // Copied only when the address has one, so that a name from --user is not wiped by an address
  // without a user. The port is treated likewise.
  if (address.user) options.user = address.user;
  if (address.port) options.port = address.port;
  options.sftpPath = address.path;
  return "";
}

// What is wrong with options for an SFTP run, or "" when nothing. ftpOnly: the first
// FTP-only option given, or null.
std::string SftpConflict(const RunOptions& options, const char* ftpOnly) {
  if (!options.sftp) {
    return options.sshCommand.empty() ? "" : "--ssh-command needs an sftp:// address";
  }
  // Only the first such option is named, even if several were given.
  if (ftpOnly) return std::string(ftpOnly) + " is for FTP; an sftp:// address goes through ssh";
  return "";
}

// path without its final slashes ("/" stays).
Bytes WithoutFinalSlashes(Bytes path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// An empty result means options is ready and the run can start; a number is the exit code to end
// with, after help, version or a refusal. On a refusal options may be partly filled and should not
// be used. The loop handles one option per turn, and the work on the command line as a whole sits
// in the -1 case, reached when getopt_long finds no more options. getopt_long normally moves other
// arguments behind the options, so "namefold host -n" works like "namefold -n host".
std::optional<int> HandleCommandLine(int argc, char** argv, std::ostream& out,
                                     std::ostream& err, RunOptions& options) {
  opterr = 0;  // the refusal below says what is wrong
  // In glibc 0, unlike 1, also resets the scanner's inner state, such as a half-read group like
  // -nq left by an earlier call that returned in the middle of the scan.
  optind = 0;  // a fresh scan
  // Kept apart from connection.Passive, whose false cannot tell "--active given" from "nothing
  // given". noTls is separate for the same reason.
  bool active = false;  // --active: the plain run's PORT/EPRT
  bool noTls = false;   // --no-tls: not even when the server offers it
  // Both are collected first, because Verbosity holds one value and the conflict between them
  // would be lost.
  bool quiet = false;
  bool verbose = false;
  const char* ftpOnly = nullptr;  // the first option that only FTP knows
  // Whether the server is FTP or SFTP is known only after the scan, so FTP-only options are noted
  // here and judged later by SftpConflict. The pointer is kept, not the text, so name must outlive
  // the scan, as the string literals passed here do.
  auto ftpOption = [&ftpOnly](const char* name) {
    if (!ftpOnly) ftpOnly = name;
  };
  for (;;) {
    // The leading ':' in the option string makes a missing value come back as ':' instead of '?',
    // which lets the two get different messages. A letter followed by ':' takes a value.
    switch (getopt_long(argc, argv, ":hku:p:nqv", kOptions, nullptr)) {
      case -1:
        if (optind < argc && IsServerAddress(argv[optind])) {
          if (std::string problem = TakeAddress(argv[optind++], options); !problem.empty()) {
            return Refuse(err, problem);
          }
        } else if (optind < argc && *argv[optind] != '\0') {
          options.host = HostOfArgument(argv[optind++]);
        }
        // Catches a second host, and also an empty argument, which was not taken above and is
        // reported as unexpected argument ''.
        if (optind < argc) {
          return RefuseCommandLine(err, kProgram,
                                   "unexpected argument '" + std::string(argv[optind]) + "'",
                                   kUsage);
        }
        // A run without any argument is the plain, asking run and differs in several defaults; a
        // single option is enough to leave it.
        options.hints = argc > 1;
        options.commandLine = argc > 1;
        if (std::string conflict = SftpConflict(options, ftpOnly); !conflict.empty()) {
          return Refuse(err, conflict);
        }
        if (active && options.connection.Passive) {
          return Refuse(err, "--active and --passive cannot go together");
        }
        if (noTls && options.connection.UseTLS) {
          return Refuse(err, "--tls and --no-tls cannot go together");
        }
        // A CA file serves only to check a TLS certificate, which --no-tls rules out.
        if (noTls && !options.connection.CaFile.empty()) {
          return Refuse(err, "--ca-file cannot go with --no-tls");
        }
        if (quiet && verbose) return Refuse(err, "--quiet and --verbose cannot go together");
        // Has to be set before Conflict is called, since RedirectsConflict reads it to notice
        // --quiet and --verbose.
        options.verbosity = quiet     ? Verbosity::kQuiet
                            : verbose ? Verbosity::kVerbose
                                      : Verbosity::kNormal;
        if (options.json && (quiet || verbose)) {
          return Refuse(err, "--json tells every event: no --quiet or --verbose");
        }
        // These two live only in local variables, so RedirectsConflict cannot see them; the
        // message is the same as its own.
        if ((active || noTls) && options.redirects) {
          return Refuse(err, "--redirects takes only --log and --web-root");
        }
        if (std::string conflict = Conflict(options); !conflict.empty()) {
          return RefuseCommandLine(err, kProgram, conflict, kUsage);
        }
        // Set only after the conflict checks, which read Passive as "--passive was given".
        // "namefold host" ends up passive, while "namefold --active host" and a bare "namefold"
        // end up active.
        options.connection.Passive = options.commandLine && !active;
        // With --tls encryption is demanded, not merely used when offered, so this stays false.
        // "namefold host" gives true; --tls, --no-tls and a run without arguments give false.
        options.connection.TlsWhenOffered =
            options.commandLine && !options.connection.UseTLS && !noTls;
        return std::nullopt;
      // Returns in the middle of the scan, so what follows --help is not looked at, while a bad
      // option before it is still refused first.
      case kHelpOption:
        return PrintInfo(out, kHelp);
      case kVersionOption:
        return PrintInfo(out, VersionText(kProgram));
      case kDryRunOption:
      case kDryRunShortOption:
        options.walk.dryRun = true;
        break;
      case kVerifyOption:
        options.walk.verify = true;
        break;
      case kQuietOption:
        quiet = true;
        break;
      case kVerboseOption:
        verbose = true;
        break;
      case kJsonOption:
        options.json = true;
        break;
      case kLogOption:
        // TakeFile gives a value only on refusal; without one the file is stored and the scan goes
        // on.
        if (auto exitCode = TakeFile(options.logFile, "--log", optarg, err)) return exitCode;
        break;
      case kUndoOption:
        if (auto exitCode = TakeFile(options.undoFile, "--undo", optarg, err)) return exitCode;
        break;
      case kDirectoriesOption:
        options.walk.directories = true;
        break;
      case kExcludeOption:
        // Each --exclude adds a pattern instead of replacing the last one. Only an empty pattern
        // is refused here.
        if (*optarg == '\0') return Refuse(err, "--exclude needs a pattern");
        options.walk.excludes.emplace_back(optarg);
        break;
      case kIexcludeOption:
        if (*optarg == '\0') return Refuse(err, "--iexclude needs a pattern");
        options.walk.iexcludes.emplace_back(optarg);
        break;
      case kStartOption:
        // Comparing the first character refuses a relative path and an empty value alike.
        if (*optarg != '/') return Refuse(err, "--start needs a path from the root, as /www");
        // "/www//" is stored as "/www", and "/" stays "/".
        options.start = WithoutFinalSlashes(optarg);
        break;
      case kUserOption:
        if (*optarg == '\0') return Refuse(err, "--user needs a name");
        // Unlike --log, a repeated --user is no error: the last one counts.
        options.user = Bytes(optarg);
        break;
      case kPasswordEnvOption:
        ftpOption("--password-env");
        // Only the name is checked here; whether the variable is set is left to
        // ConnectionConflict.
        if (*optarg == '\0') return Refuse(err, "--password-env needs a variable name");
        options.passwordEnv = optarg;
        break;
      case kNetrcOption:
        ftpOption("--netrc");
        options.netrc = true;
        break;
      case kPortOption:
        // Assigned before the test, but an invalid number leads straight to a refusal, so no run
        // starts with the port silently dropped.
        options.port = PortNumber(optarg);
        if (!options.port) return Refuse(err, "--port needs a number from 1 to 65535");
        break;
      case kPassiveOption:
        ftpOption("--passive");
        // Notes the request for the conflict checks; the final value is worked out at the end of
        // the scan.
        options.connection.Passive = true;
        break;
      case kActiveOption:
        ftpOption("--active");
        active = true;
        break;
      case kNoTlsOption:
        ftpOption("--no-tls");
        noTls = true;
        break;
      case kTlsOption:
        ftpOption("--tls");
        options.connection.UseTLS = true;
        break;
      case kCaFileOption:
        ftpOption("--ca-file");
        if (*optarg == '\0') return Refuse(err, "--ca-file needs a file name");
        options.connection.CaFile = optarg;
        break;
      case kPipelineOption:
        options.walk.pipeline = true;
        break;
      case kKeepGoingOption:
        ftpOption("--keep-going");
        options.walk.keepGoing = true;
        break;
      case kConnectionsOption:
        ftpOption("--connections");
        // 0 is ConnectionCount's answer to anything but 1 to 16, so "0", "17" and "4x" are all
        // refused below.
        options.connections = ConnectionCount(optarg);
        if (options.connections == 0) {
          return Refuse(err, "--connections needs a number from 1 to 16");
        }
        break;
      case kRedirectsOption:
        if (options.redirects) return Refuse(err, "--redirects given twice");
        // The name is checked during the scan, but options keeps the text itself, so it has to be
        // looked up again where the rules are written.
        if (!RedirectFormatNamed(optarg)) return Refuse(err, "--redirects needs apache or nginx");
        options.redirects = optarg;
        break;
      case kWebRootOption:
        if (*optarg != '/') {
          return Refuse(err, "--web-root needs a path from the root, as /public_html");
        }
        options.webRoot = Bytes(optarg);
        break;
      case kSshCommandOption:
        // The value is split into words here, so a command that cannot be split is refused before
        // any connection is tried.
        try {
          options.sshCommand = SplitCommandWords(optarg);
        } catch (const EAddressError& e) {
          return Refuse(err, "--ssh-command: " + e.Message());
        }
        break;
      case ':':
        return Refuse(err, "option '" + RefusedOption(argv) + "' needs a value");
      // getopt_long returns '?' for an unknown option, an ambiguous shortened name, or a value
      // given to an option that takes none, as in "--quiet=1".
      default:
        return RefuseCommandLine(err, kProgram,
                                 "invalid option '" + RefusedOption(argv) + "'", kUsage);
    }
  }
}
