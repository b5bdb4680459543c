// linkfold: lowers the capitalised links and image references in a site's pages.
// Opens the window; a click on Button1 asks for the site's folder and does the work.
// With a FOLDER on the command line it works that folder without a window.

#include <unistd.h>

#include <QApplication>

#include <csignal>
#include <clocale>
#include <cstdio>
#include <iostream>

#include "linkfold/command_line.h"
#include "linkfold/console_run.h"
#include "linkfold/window/form1_window.h"
#include "ui/display.h"

int main(int argc, char** argv) {
  const CommandLine commandLine = HandleCommandLine(argc, argv, std::cout, std::cerr);
  if (commandLine.exitCode) return *commandLine.exitCode;
  std::setlocale(LC_ALL, "");
  // A file-size limit reached while a page is saved is a failed write, not the end.
  std::signal(SIGXFSZ, SIG_IGN);
  if (commandLine.console) {
    return RunWithoutWindow(*commandLine.console, CodePage::FromLocale(), std::cout, std::cerr,
                            isatty(STDOUT_FILENO) == 1);
  }
  // Qt aborts when its display cannot be opened; say so and end instead.
  if (!DisplayReachable()) {
    std::fputs("linkfold: cannot open the display\n", stderr);
    return 1;
  }
  QApplication application(argc, argv);
  Form1Window form1(CodePage::FromLocale());
  form1.show();
  return application.exec();
}
