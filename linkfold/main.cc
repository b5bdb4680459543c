// linkfold: lowers the capitalised links and image references in a site's pages.
// Opens the window; a click on Button1 asks for the site's folder and does the work.

#include <QApplication>

#include <clocale>
#include <iostream>

#include "linkfold/command_line.h"
#include "ui/form1_window.h"

int main(int argc, char** argv) {
  if (auto exitCode = HandleCommandLine(argc, argv, std::cout, std::cerr)) return *exitCode;
  std::setlocale(LC_ALL, "");
  QApplication application(argc, argv);
  Form1Window form1(CodePage::FromLocale());
  form1.show();
  return application.exec();
}
