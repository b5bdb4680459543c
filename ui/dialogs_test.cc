#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "ui/application.h"
#include "ui/folder_dialog.h"
#include "ui/message_box.h"
#include "ui/test_support.h"

Q_DECLARE_METATYPE(std::string)

namespace {

struct BoxSeen {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::Information;
  int buttons = 0;
  bool okShown = false;
};

// Answers the next message box with "OK" and tells what it showed.
BoxSeen AnswerMessageBox(const std::function<void()>& show) {
  BoxSeen seen;
  WhenModal<QMessageBox>([&](QMessageBox* box) {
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

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void TitlesTheProgramAfterItsFileName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/linkfold" << "linkfold";
    QTest::newRow("capitals after the first lowered") << "/opt/LINKFOLD" << "Linkfold";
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
