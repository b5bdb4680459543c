// linkfold: lowers the capitalised links and image references in a site's pages.
// Opens the window; a click on Button1 asks for the site's folder and does the work.

#include <QApplication>

#include <clocale>

#include "ui/form1_window.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  QApplication application(argc, argv);
  Form1Window form1(CodePage::FromLocale());
  form1.show();
  return application.exec();
}
