/*
 * Tests the program title, the message boxes and the folder dialog with Qt Test. A modal call such
 * as BrowseForFolder returns only when its dialog has closed, so the code that inspects and
 * answers the dialog is handed to WhenModal before the call. It copies what it sees into local
 * variables, closes the dialog, and the checks follow once the call has returned. Functions ending
 * in _data supply the rows for the test of the same name.
 */
#include <QDialogButtonBox>
#include <QFile>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "ui/application.h"
#include "ui/folder_dialog.h"
#include "ui/message_box.h"
#include "ui/testing/test_support.h"

// Qt Test columns need a type known to the metatype system, so std::string is declared before its
// first use there.
Q_DECLARE_METATYPE(std::string)

namespace {

struct BoxSeen {
  QString title, text;
  // Differs from the icons the tests expect, as do the 0 buttons and okShown, so a box that never
  // opened fails the checks.
  QMessageBox::Icon icon = QMessageBox::Information;
  int buttons = 0;
  bool okShown = false;
};

// Answers the next message box with "OK" and tells what it showed.
BoxSeen AnswerMessageBox(const std::function<void()>& show) {
  BoxSeen seen;
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    // Taken before the click, which closes the box and lets show() return.
    seen = {box->windowTitle(), box->text(), box->icon(), int(box->buttons().size()),
            box->button(QMessageBox::Ok) != nullptr};
    box->button(QMessageBox::Ok)->click();
  });
  show();
  return seen;
}

QPushButton* FolderDialogButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
  return dialog->findChild<QDialogButtonBox*>()->button(which);
}

}  // namespace

// Qt Test runs the private slots. As the Q_OBJECT class is in a .cc file, its moc code is included
// at the end.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void TitlesTheProgramAfterItsFileName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/linkfold" << "linkfold";
    QTest::newRow("capitals after the first lowered") << "/opt/LINKFOLD" << "Linkfold";
    // The dot in the folder does not count: the file name NameFold.tar.gz is taken first, cut to
    // NameFold, and lowered after the N.
    QTest::newRow("cut at the first dot") << "/a.b/NameFold.tar.gz" << "Namefold";
    QTest::newRow("dot first") << "/x/.hidden" << "";
    QTest::newRow("letters beyond ascii") << "/x/éCOLE.EXE" << "école";
    QTest::newRow("no folder") << "Tool" << "Tool";
  }

  void TitlesTheProgramAfterItsFileName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ProgramTitle(path), title);
  }

  // The rows fit a comparison of the last byte with '.' (0x2e): space, '!', ')', ',' and the line
  // feed are lower and get nothing, while '/' (0x2f) is higher and gets a full stop.
  void EndsTheErrorTextWithAFullStop_data() {
    QTest::addColumn<std::string>("message");
    QTest::addColumn<std::string>("shown");
    QTest::newRow("empty") << std::string() << std::string();
    QTest::newRow("word") << std::string("File not found") << std::string("File not found.");
    QTest::newRow("full stop") << std::string("Done.") << std::string("Done.");
    QTest::newRow("blank") << std::string("x ") << std::string("x ");
    QTest::newRow("exclamation") << std::string("x!") << std::string("x!");
    QTest::newRow("comma") << std::string("x,") << std::string("x,");
    QTest::newRow("parenthesis") << std::string("(x)") << std::string("(x)");
    QTest::newRow("line break") << std::string("x\r\n") << std::string("x\r\n");
    QTest::newRow("slash is above the full stop") << std::string("/tmp/") << std::string("/tmp/.");
    // The last byte, 0x87, counts as higher only when taken as unsigned.
    QTest::newRow("high byte") << std::string("\xe6\x96\x87") << std::string("\xe6\x96\x87.");
  }

  void EndsTheErrorTextWithAFullStop() {
    QFETCH(std::string, message);
    QFETCH(std::string, shown);
    QCOMPARE(ErrorBoxText(message), shown);
  }

  void ShowsItsOwnMessageWithoutIcon() {
    BoxSeen seen = AnswerMessageBox([] { ShowMessageBox("文件/x/a.htm改名时发生错误，程序停止！"); });
    QCOMPARE(seen.title, ProgramTitle());
    QCOMPARE(seen.text, QString("文件/x/a.htm改名时发生错误，程序停止！"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, 1);
    QVERIFY(seen.okShown);
  }

  void ShowsAFailureWithTheStopIcon() {
    BoxSeen seen = AnswerMessageBox([] { ShowErrorBox("Cannot open file \"/x/\xff.htm\". No such file"); });
    QCOMPARE(seen.title, ProgramTitle());
    // The byte 0xff is no valid UTF-8 and is expected as the lone surrogate 0xDC00 + 0xFF. The
    // full stop is added to the end of the text.
    QCOMPARE(seen.text, QString("Cannot open file \"/x/") + QChar(0xDCFF) + ".htm\". No such file.");
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, 1);
    QVERIFY(seen.okShown);
  }

  void FolderDialogShowsThePromptAndConfirmsOnlyAFolder() {
    QTemporaryDir site;
    QFile page(site.filePath("index.htm"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    QString prompt;
    // Each starts as the opposite of what is expected, so the checks fail if the lambda never ran.
    bool okAtStart = true, okOnFile = true, okOnFolder = false;
    WhenModal<FolderDialog>([&](FolderDialog* dialog) {
      prompt = dialog->findChild<QLabel*>()->text();
      okAtStart = FolderDialogButton(dialog, QDialogButtonBox::Ok)->isEnabled();
      dialog->SelectFolder(site.filePath("index.htm"));
      okOnFile = FolderDialogButton(dialog, QDialogButtonBox::Ok)->isEnabled();
      dialog->SelectFolder(site.path());
      okOnFolder = FolderDialogButton(dialog, QDialogButtonBox::Ok)->isEnabled();
      FolderDialogButton(dialog, QDialogButtonBox::Ok)->click();
    });
    Bytes chosen = BrowseForFolder("选择网站目录");
    QCOMPARE(prompt, QString("选择网站目录"));
    QVERIFY(!okAtStart);
    QVERIFY(!okOnFile);
    QVERIFY(okOnFolder);
    QCOMPARE(QByteArray::fromStdString(chosen), QFile::encodeName(site.path()));
  }

  void FolderDialogTakesATypedPathAndEnter() {
    QTemporaryDir site;
    QVERIFY(QDir(site.path()).mkdir("sub"));
    QFile page(site.filePath("index.htm"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    struct Step { QString typed; bool ok; };
    QList<Step> steps;
    bool focusInField = false, openAfterEnter = false;
    WhenModal<FolderDialog>([&](FolderDialog* dialog) {
      QLineEdit* field = dialog->PathField();
      dialog->activateWindow();  // as a window manager does, when the platform has not
      // Focus is looked at only after the window is active, since no widget has it before.
      focusInField = QTest::qWaitFor([dialog] { return dialog->isActiveWindow(); }) &&
                     QApplication::focusWidget() == field;
      QPushButton* ok = FolderDialogButton(dialog, QDialogButtonBox::Ok);
      // Text is added to what the field holds, so the steps build on each other: the site, then
      // site/su, site/sub/ and site/sub/../index.htm.
      auto typeAndLook = [&](const QString& text) {
        TypeText(field, text);
        steps.append({field->text(), ok->isEnabled()});
      };
      typeAndLook(site.path());                    // a folder: selected as typed
      typeAndLook("/su");                          // no such folder (yet)
      typeAndLook("b/");                           // the subfolder, with a final "/"
      typeAndLook("../index.htm");                 // a file is no folder
      field->selectAll();
      typeAndLook("relative");                     // no full path
      QTest::keyClick(field, Qt::Key_Return);      // OK unavailable: Enter does nothing
      openAfterEnter = dialog->isVisible();
      field->clear();
      typeAndLook(site.path() + "/sub/..");        // back at the site
      QTest::keyClick(field, Qt::Key_Return);
    });
    const Bytes chosen = BrowseForFolder("选择网站目录");
    // These come before steps is indexed: if the lambda never ran, both are false and the test
    // returns here.
    QVERIFY(focusInField);
    QVERIFY(openAfterEnter);
    const QList<bool> okSeen = {steps[0].ok, steps[1].ok, steps[2].ok, steps[3].ok, steps[4].ok,
                                steps[5].ok};
    QCOMPARE(okSeen, QList<bool>({true, false, true, false, false, true}));
    QCOMPARE(steps[2].typed, site.path() + "/sub/");  // the field keeps what was typed
    // The path typed ended in /sub/.., but the folder itself is returned, without the detour.
    QCOMPARE(QByteArray::fromStdString(chosen), QFile::encodeName(site.path()));
  }

  void FolderDialogFillsThePathFieldFromTheTree() {
    QTemporaryDir site;
    QString shown;
    WhenModal<FolderDialog>([&](FolderDialog* dialog) {
      dialog->SelectFolder(site.path());
      shown = dialog->PathField()->text();
      // Closes the dialog without a choice; this test looks only at the field.
      dialog->reject();
    });
    BrowseForFolder("选择网站目录");
    QCOMPARE(shown, site.path());
  }

  void FolderDialogGivesNothingWhenCancelled_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("cancel button") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("close button") << 2;
  }

  void FolderDialogGivesNothingWhenCancelled() {
    QFETCH(int, how);
    QTemporaryDir site;
    WhenModal<FolderDialog>([&](FolderDialog* dialog) {
      // A folder is selected first, so an empty result comes from cancelling and not from having
      // nothing to return.
      dialog->SelectFolder(site.path());
      if (how == 0) FolderDialogButton(dialog, QDialogButtonBox::Cancel)->click();
      if (how == 1) QTest::keyClick(dialog, Qt::Key_Escape);
      if (how == 2) dialog->close();
    });
    QCOMPARE(BrowseForFolder("选择网站目录"), Bytes());
  }
};

UI_TEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
