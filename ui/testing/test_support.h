// Helpers for the Qt Test suites of the window and its dialogs.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <functional>
#include <type_traits>

// Once a modal Dialog is open, calls answer with it from within the dialog's own
// event loop; the answer is expected to close it. Gives up after about ten seconds.
template <class Dialog = QWidget>
void WhenModal(std::type_identity_t<std::function<void(Dialog*)>> answer, int triesLeft = 1000) {
  QTimer::singleShot(10, [answer, triesLeft] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget()))
      answer(dialog);
    else if (triesLeft > 0)
      WhenModal<Dialog>(answer, triesLeft - 1);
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
