/*
 * Tests the input box by opening it for real and answering it from a timer callback inside its own
 * event loop. Qt Test runs the slots in the order of declaration, and that order matters: the
 * first two need a process without an application object, the third creates it, and the later ones
 * use it. The environment variables are shared by the whole process, so the failure tests leave
 * behind a platform on which the later boxes can open.
 */
#include "ui/input_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "common/exception.h"
#include "ui/application.h"
#include "ui/testing/test_support.h"

namespace {

QLineEdit* EditOf(QWidget* dialog) { return dialog->findChild<QLineEdit*>(); }

// Shows an input box, lets act answer it, and returns what it returned.
Bytes AnswerInputBox(std::function<void(QWidget*)> act, const Bytes& defaultValue = "default",
                     bool masked = false) {
  // Must be scheduled before InputBox, which blocks until the dialog closes. The act has to close
  // the dialog, or the call does not return. Timers need the application object, so the tests that
  // answer a box come after the one that creates it.
  WhenModal(act);
  return InputBox("请输入服务器地址", "请输入服务器地址", defaultValue, masked);
}

}  // namespace

// Runs without an application object at first, as a console program does.
class InputBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void FailsWithoutADisplay() {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // All three variables must go, since DisplayConfigured is true as soon as one of them is set.
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY_THROWS_EXCEPTION(Exception, InputBox("a", "a", "", false));
    // Falls back to "offscreen" when no platform was set, because DISPLAY and WAYLAND_DISPLAY stay
    // unset for the rest of the run.
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? "offscreen" : platform);
  }

  // A display that is named but not there (no X server on :99) is no display: the
  // box fails with the tools' own failure instead of Qt ending the process.
  void FailsWhenTheDisplayCannotBeOpened() {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // With these values DisplayConfigured is true but DisplayReachable is false: "xcb" needs a
    // server, skips the Wayland trial and leaves only the X connection to :99.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", ":99");
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY_THROWS_EXCEPTION(Exception, InputBox("a", "a", "", false));
    qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? "offscreen" : platform);
  }

  void CreatesTheApplicationOnceForTheProcess() {
    // Also shows that the two failed calls before this test left no application object behind.
    QVERIFY(!QApplication::instance());
    EnsureApplication();
    QCoreApplication* first = QApplication::instance();
    QVERIFY(qobject_cast<QApplication*>(first));
    EnsureApplication();
    QCOMPARE(QApplication::instance(), first);
  }

  void ShowsTheTextAsTitleAndLabelWithAnEmptyEdit() {
    QString title, label, edit;
    bool wraps = false, modal = false, fixedSize = false, centred = false;
    // The callback only collects values, and the checks follow once the box is closed. A failing
    // QVERIFY returns from the function it stands in, so inside the callback it would skip the
    // Escape key and leave the box open.
    AnswerInputBox([&](QWidget* dialog) {
      title = dialog->windowTitle();
      label = dialog->findChild<QLabel*>()->text();
      wraps = dialog->findChild<QLabel*>()->wordWrap();
      edit = EditOf(dialog)->text();
      modal = dialog->isModal();
      fixedSize = dialog->minimumSize() == dialog->maximumSize();
      QPoint screenCentre = dialog->screen()->availableGeometry().center();
      // Allows two pixels in total, as centres in whole pixels are rounded for even sizes.
      centred = (dialog->frameGeometry().center() - screenCentre).manhattanLength() <= 2;
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QCOMPARE(title, QString("请输入服务器地址"));
    QCOMPARE(label, QString("请输入服务器地址"));
    QVERIFY(wraps);
    QCOMPARE(edit, QString());
    QVERIFY(modal);
    QVERIFY(fixedSize);
    QVERIFY(centred);
  }

  void ReturnsTheTypedTextOnOk_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pressEnter");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("enter") << "ftp.example.org" << true << QByteArray("ftp.example.org");
    QTest::newRow("ok button") << " spaced  " << false << QByteArray(" spaced  ");
    // The expected bytes are the UTF-8 of the source literal, so this row needs a locale whose
    // charset TextCodec takes as UTF-8.
    QTest::newRow("chinese in the locale's encoding") << "用户" << true << QByteArray("用户");
    // AnswerInputBox passes "default" as the default value, so an empty result proves that OK
    // returned the edit's own text.
    QTest::newRow("empty, not the default") << "" << true << QByteArray("");
  }

  void ReturnsTheTypedTextOnOk() {
    QFETCH(QString, typed);
    QFETCH(bool, pressEnter);
    QFETCH(QByteArray, answer);
    Bytes result = AnswerInputBox([&](QWidget* dialog) {
      TypeText(EditOf(dialog), typed);
      if (pressEnter)
        QTest::keyClick(EditOf(dialog), Qt::Key_Return);
      else
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(QByteArray::fromStdString(result), answer);
  }

  void ReturnsTheDefaultWhenCancelled_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("cancel button") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("close button") << 2;
  }

  void ReturnsTheDefaultWhenCancelled() {
    QFETCH(int, how);
    Bytes result = AnswerInputBox([&](QWidget* dialog) {
      // Text is typed before each way of cancelling, so a box that returned it instead of
      // "default" would fail the test.
      QTest::keyClicks(EditOf(dialog), "typed");
      if (how == 0) dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
      if (how == 1) QTest::keyClick(EditOf(dialog), Qt::Key_Escape);
      if (how == 2) dialog->close();
    });
    QCOMPARE(result, Bytes("default"));
  }

  void MasksThePasswordOnlyWhenAsked() {
    QLineEdit::EchoMode plain{}, masked{};
    Bytes answer = AnswerInputBox([&](QWidget* dialog) {
      masked = EditOf(dialog)->echoMode();
      QTest::keyClicks(EditOf(dialog), "s3cret");
      QTest::keyClick(EditOf(dialog), Qt::Key_Return);
    }, "", true);
    AnswerInputBox([&](QWidget* dialog) {
      plain = EditOf(dialog)->echoMode();
      dialog->close();
    });
    QCOMPARE(masked, QLineEdit::Password);
    QCOMPARE(plain, QLineEdit::Normal);
    QCOMPARE(answer, Bytes("s3cret"));
  }

  void TakesAtMost255Characters() {
    Bytes answer = AnswerInputBox([&](QWidget* dialog) {
      // The edit stops at its maximum length: of 300 keys the first 255 are kept and the last 45
      // have no effect.
      QTest::keyClicks(EditOf(dialog), QString(300, 'x'));
      QTest::keyClick(EditOf(dialog), Qt::Key_Return);
    });
    QCOMPARE(answer, Bytes(255, 'x'));
  }
};

int main(int argc, char** argv) {
  // TextCodec::ForLocale asks the C library for the charset, which follows the environment only
  // after this call. No QApplication is made here, unlike in UI_TEST_MAIN, because the first tests
  // need its absence.
  std::setlocale(LC_ALL, "");
  InputBoxTest suite;
  int failures = QTest::qExec(&suite, argc, argv);
  // The application that InputBox made lives until the process ends; ending it here
  // lets the leak checker see the font caches it frees.
  delete QApplication::instance();
  return failures;
}
#include "input_box_test.moc"
