// Takes the picture of the linkfold window for the README: opens the window, runs
// it once over the site folder given, and saves the window's look after the run.
//   linkfold_screenshot SITE_FOLDER OUTPUT.png

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <clocale>
#include <cstdio>

#include "linkfold/window/form1_window.h"
#include "ui/folder_dialog.h"
#include "ui/testing/test_support.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SITE_FOLDER OUTPUT.png\n", argv[0]);
    return 2;
  }
  const QString site = QFile::decodeName(argv[1]);
  const QString output = QFile::decodeName(argv[2]);
  Form1Window window(CodePage::FromLocale());
  window.show();
  WhenModal<FolderDialog>([site](FolderDialog* dialog) {
    dialog->SelectFolder(site);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  int status = 1;
  QTimer::singleShot(500, &window, [&] {
    window.findChild<QPushButton*>("Button1")->click();
    QApplication::processEvents();
    status = window.grab().save(output) ? 0 : 1;
    window.close();
  });
  application.exec();
  return status;
}
