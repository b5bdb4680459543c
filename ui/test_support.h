// Helpers for the Qt Test suites of the window and its dialogs.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <functional>

// Once a modal dialog is open, calls answer with it from within the dialog's own
// event loop; the answer is expected to close it.
inline void WhenModal(std::function<void(QWidget*)> answer) {
  QTimer::singleShot(10, [answer] {
    if (QWidget* modal = QApplication::activeModalWidget())
      answer(modal);
    else
      WhenModal(answer);
  });
}

// Types text into widget key by key; unlike QTest::keyClicks it takes any character.
inline void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// Runs a suite on the offscreen platform under the environment's locale.
#define UI_TEST_MAIN(Suite)                              \
  int main(int argc, char** argv) {                      \
    std::setlocale(LC_ALL, "");                          \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))  \
      qputenv("QT_QPA_PLATFORM", "offscreen");           \
    QApplication application(argc, argv);                \
    Suite suite;                                         \
    return QTest::qExec(&suite, argc, argv);             \
  }
