// namefold: lowers the names of the files on an FTP server, asking for the server,
// user and password first. Any failure ends it with a report on standard error.
#include <sys/prctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

#include "common/exception.h"
#include "namefold/command_line.h"
#include "namefold/console.h"
#include "namefold/dialog_prompter.h"
#include "namefold/interrupt.h"
#include "namefold/prompt.h"
#include "namefold/redirects.h"
#include "namefold/session.h"
#include "ui/display.h"

namespace {

// Exit status of a run that went through but passed something over (--keep-going),
// or of --verify when a run would still rename something.
constexpr int kExitNotAllDone = 3;
// Exit status of a run stopped by Ctrl-C or SIGTERM, as a shell reports SIGINT.
constexpr int kExitInterrupted = 130;

// On the plain run dialogs when a display a person sees can be opened, else (and on
// the command line) questions on the terminal.
std::unique_ptr<Prompter> MakePrompter(const RunOptions& options) {
  if (!options.commandLine && VisibleDisplayReachable()) return std::make_unique<DialogPrompter>();
  return std::make_unique<TerminalPrompter>();
}

// --redirects: the rules from the log on standard output, what was left out on
// standard error. Connects nowhere.
int PrintRedirects(const RunOptions& options) {
  try {
    const RenameLogContents log = ReadRenameLog(*options.logFile, "log");
    const RedirectRules rules = WriteRedirects(log, options.webRoot.value_or("/"),
                                               *RedirectFormatNamed(*options.redirects));
    if (rules.unconfirmed > 0) {
      std::cerr << "namefold: renames left out, never confirmed (they may not have been made): "
                << rules.unconfirmed << "\n";
    }
    if (rules.outside > 0) {
      std::cerr << "namefold: renamed entries left out, outside the web root "
                << options.webRoot.value_or("/") << ": " << rules.outside << "\n";
    }
    if (!(std::cout << rules.text << std::flush)) {
      std::cerr << "namefold: cannot write the rules to standard output\n";
      return 1;
    }
    return 0;
  } catch (const ENamedFileError& e) {
    ReportFileProblem(e.Message());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  RunOptions options;
  if (auto exitCode = HandleCommandLine(argc, argv, std::cout, std::cerr, options)) {
    return *exitCode;
  }
  if (options.commandLine) {
    StandardOutput().SetLineEnd("\n");
    StandardError().SetLineEnd("\n");
    if (isatty(STDERR_FILENO) == 1) options.statusFd = STDERR_FILENO;
  }
  if (options.redirects) return PrintRedirects(options);
  // The password is in memory during the login: no core dump may carry it to disk.
  prctl(PR_SET_DUMPABLE, 0);
  std::signal(SIGPIPE, SIG_IGN);  // a closed peer or pipe is reported as a failed write
  std::setlocale(LC_CTYPE, "");
  const char* program = argc > 0 ? argv[0] : "namefold";
  try {
    std::unique_ptr<Prompter> prompter = MakePrompter(options);
    const WalkTally tally = RunSession(*prompter, StandardOutput(), STDIN_FILENO, 21, options);
    StandardOutput().Flush();
    const bool notAllDone = tally.passed > 0 || (options.walk.verify && tally.renames > 0);
    return notAllDone ? kExitNotAllDone : 0;
  } catch (const ENamedFileError& e) {
    ReportFileProblem(e.Message());
  } catch (const ENoAnswer& e) {
    ReportFileProblem(e.Message());
  } catch (const EInterrupted& e) {
    ReportFileProblem(e.Message());
    return kExitInterrupted;
  } catch (const Exception& e) {
    ReportFailure(program, e.ClassName(), e.Address(), e.Message());
  } catch (const std::exception& e) {
    ReportFailure(program, "Exception", 0, e.what());
  }
  return 1;
}
