#include "ui/application.h"

#include <QApplication>
#include <QFileInfo>

#include "common/exception.h"
#include "ui/display.h"

void EnsureApplication() {
  if (QApplication::instance()) return;
  if (!DisplayConfigured()) throw Exception("Cannot show a dialog: no display is set (DISPLAY)");
  // Qt aborts the process when the display named cannot be opened.
  if (!DisplayReachable()) throw Exception("Cannot show a dialog: the display cannot be opened");
  // QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "app";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

QString ProgramTitle(const QString& programPath) {
  QString name = QFileInfo(programPath).fileName();
  name.truncate(name.indexOf('.') < 0 ? name.size() : name.indexOf('.'));
  return name.left(1) + name.mid(1).toLower();
}

QString ProgramTitle() { return ProgramTitle(QCoreApplication::applicationFilePath()); }
