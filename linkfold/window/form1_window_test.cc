/*
 * Tests the real window with synthetic mouse and key events on files in a temporary folder. A
 * run's dialogs are modal and block the click that opened them, so a test first sets up its
 * answers with ChooseFolder or AnswerMessageBox and clicks after that; when ClickButton1 returns,
 * the run is over and files and views can be compared at once. Each test function gets a fresh
 * window from init. Later tests cover stopped runs, names the locale cannot decode, a run started
 * inside another and a close during a run.
 */
#include "linkfold/window/form1_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "ui/application.h"
#include "ui/folder_dialog.h"
#include "ui/testing/test_support.h"

namespace {

// One LF and one CR break the lines; the saved page has CR LF for both, and only the file names in
// the links lose their capitals.
const Bytes kCapitalPage = "<html>\n<a href=\"Page.HTM\">x</a>\r<img src=\"Pic.GIF\"></html>";
const Bytes kCapitalPageLowered = "<html>\r\n<a href=\"page.htm\">x</a>\r\n<img src=\"pic.gif\"></html>";
// Y.htm stands behind a zero byte and must not count as a find, so the page stays unsaved with its
// odd breaks. The length is given because a plain literal would end at that byte.
const Bytes kPlainPage = Bytes("<a href=\"page.htm\">\n\rx\0<a href=\"Y.htm\">", 37);

// A temporary site folder whose files are named and written as raw bytes.
class Site {
 public:
  Site() {
    // mkdtemp writes the final name over the six X, so it needs a buffer it may change.
    Bytes pattern = std::filesystem::temp_directory_path().string() + "/site-XXXXXX";
    root_ = mkdtemp(pattern.data());
  }
  ~Site() { std::filesystem::remove_all(root_); }
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  Bytes Path(const Bytes& name = "") const { return root_ + (name.empty() ? "" : "/" + name); }
  // The name goes to the system as raw bytes, so names that are no valid text work too. A failed
  // QVERIFY or QCOMPARE leaves only this function: the test is marked as failed but goes on.
  void Write(const Bytes& name, const Bytes& bytes) const {
    int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
  }
  void MakeFolder(const Bytes& name) const { QCOMPARE(mkdir(Path(name).c_str(), 0755), 0); }
  bool Exists(const Bytes& name) const { return access(Path(name).c_str(), F_OK) == 0; }
  Bytes Read(const Bytes& name) const {
    Bytes bytes;
    int fd = open(Path(name).c_str(), O_RDONLY);
    if (fd < 0) return "(missing)";
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    close(fd);
    return bytes;
  }

 private:
  Bytes root_;
};

// icon starts with a value no test expects, so a box that never came up cannot pass for one that
// did.
struct BoxSeen {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::Information;
};

// Answers the next folder dialog: chooses folder, or cancels when it is empty.
void ChooseFolder(const Bytes& folder) {
  // folder is copied into the lambda, which runs only when the dialog is up, after this function
  // has returned.
  WhenModal<FolderDialog>([folder](FolderDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (folder.empty()) {
      buttons->button(QDialogButtonBox::Cancel)->click();
      return;
    }
    dialog->SelectFolder(QFile::decodeName(QByteArray::fromStdString(folder)));
    buttons->button(QDialogButtonBox::Ok)->click();
  });
}

// Answers the next message box with OK, noting what it showed in seen.
void AnswerMessageBox(BoxSeen* seen) {
  // seen is written during the click, so the caller's BoxSeen has to live until ClickButton1 has
  // returned. It is filled before OK, which closes the box.
  WhenModal<QMessageBox>([seen](QMessageBox* box) {
    *seen = {box->windowTitle(), box->text(), box->icon()};
    box->button(QMessageBox::Ok)->click();
  });
}

// Every line gets its own break, so a and b give "a\nb\n", the text of a view whose last line is
// empty.
QString Lines(std::initializer_list<QString> lines) {
  QString text;
  for (const QString& line : lines) text += line + "\n";
  return text;
}

QString Shown(const Bytes& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

}  // namespace

class Form1WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    window_ = std::make_unique<Form1Window>(CodePage::FromLocale());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanup() { window_.reset(); }

  void StandsAtItsDesignedPlaceWithItsSettings() {
    QCOMPARE(window_->windowTitle(), QString("Form1"));
    // Waits, because the window takes its final size only from a timer after it was shown.
    QTRY_COMPARE(window_->frameGeometry(), QRect(270, 122, 688, 562));
    // Under an application palette whose Window and Button differ, the window's
    // background is the button face.
    const QPalette original = QApplication::palette();
    QPalette distinct = original;
    distinct.setColor(QPalette::Window, Qt::darkRed);
    distinct.setColor(QPalette::Button, Qt::darkGreen);
    QApplication::setPalette(distinct);
    const QColor background = Form1Window(CodePage::FromLocale()).palette().color(QPalette::Window);
    // Put back before the comparison: a failed QCOMPARE returns at once and would leave the odd
    // palette to the tests that follow.
    QApplication::setPalette(original);
    QCOMPARE(background, QColor(Qt::darkGreen));
    QCOMPARE(window_->font().family(), QString("Tahoma"));
    QCOMPARE(window_->font().pixelSize(), 11);
    QCOMPARE(Button1()->text(), QString("Button1"));
  }

  void KeepsEveryControlInPlace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("Button1") << "Button1" << QRect(576, 96, 97, 49);
    QTest::newRow("Information") << "Information" << QRect(8, 343, 665, 176);
    QTest::newRow("Page") << "Page" << QRect(8, 8, 561, 217);
    QTest::newRow("Source") << "Source" << QRect(8, 232, 665, 105);
  }

  void KeepsEveryControlInPlace() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    auto* control = window_->findChild<QWidget*>(name);
    QCOMPARE(control->geometry(), place);
    // No layout moves the controls, so another window size must leave them where they are.
    window_->resize(900, 300);
    QTRY_COMPARE(window_->size(), QSize(900, 300));
    QCOMPARE(control->geometry(), place);
  }

  void SetsUpTheViews_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("verticalScrollBar");
    QTest::newRow("Information") << "Information" << "Arial" << 11 << true;
    QTest::newRow("Page") << "Page" << "Tahoma" << 11 << true;
    QTest::newRow("Source") << "Source" << "Arial" << 12 << false;
  }

  void SetsUpTheViews() {
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(bool, verticalScrollBar);
    QPlainTextEdit* view = View(name);
    QCOMPARE(view->font().family(), family);
    QCOMPARE(view->font().pixelSize(), pixels);
    QCOMPARE(view->verticalScrollBarPolicy(),
             verticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(!view->isReadOnly());
    QCOMPARE(view->toPlainText(), QString());
    view->setFocus();
    QTest::keyClicks(view, "a");
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, "b");
    QCOMPARE(view->toPlainText(), QString("a\nb"));
  }

  void TabsThroughTheControlsInOrder() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    Button1()->setFocus();
    QStringList order{QApplication::focusWidget()->objectName()};
    // Four steps over four controls come back to Button1. A view that took Tab as text would hold
    // the focus and break the order.
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, QStringList({"Button1", "Information", "Page", "Source", "Button1"}));
  }

  void RunsOverAChosenSite() {
    Site site;
    site.Write("index.htm", kCapitalPage);
    site.Write("plain.htm", kPlainPage);
    site.MakeFolder("sub");
    site.Write("sub/Other.html", "<A HREF=\"B.htm\">");
    site.Write("notes.txt", "<a href=\"X.htm\">");
    ChooseFolder(site.Path());
    ClickButton1();

    QCOMPARE(site.Read("index.htm.bak"), kCapitalPage);
    QCOMPARE(site.Read("index.htm"), kCapitalPageLowered);
    QCOMPARE(site.Read("sub/Other.html.bak"), Bytes("<A HREF=\"B.htm\">"));
    QCOMPARE(site.Read("sub/Other.html"), Bytes("<a href=\"b.htm\">"));
    QCOMPARE(site.Read("plain.htm"), kPlainPage);
    QVERIFY(!site.Exists("plain.htm.bak"));
    QCOMPARE(site.Read("notes.txt"), Bytes("<a href=\"X.htm\">"));
    QCOMPARE(View("Page")->toPlainText(), QString());
    QStringList finds = View("Information")->toPlainText().split('\n', Qt::SkipEmptyParts);
    // The order of finds follows the search, so both sides are compared sorted; capitals sort
    // before small letters, which puts the find in capitals first.
    finds.sort();
    QCOMPARE(finds, QStringList({"Find: <A HREF=\"B.htm\">", "Find: <a href=\"Page.HTM\">",
                                 "Find: <img src=\"Pic.GIF\">"}));
  }

  // A page that is one tag of a megabyte: saved whole, its find logged whole in the
  // model, and shown cut in the views, which then take no edit.
  void RunsOverAPageThatIsOneHugeTag() {
    Site site;
    // 9 bytes, 1048576 times "<" and the closing ">" make 1048586 bytes, without a break in
    // between.
    const Bytes tag = "<A HREF=x" + Bytes(1 << 20, '<') + ">";
    site.Write("dense.htm", "<A HREF=Page.htm>x</A>\r\n" + tag + "\r\n");
    ChooseFolder(site.Path());
    ClickButton1();

    QCOMPARE(site.Read("dense.htm"), "<a href=page.htm>x</A>\r\n" + LowerAscii(tag) + "\r\n");
    const QStringList finds = View("Information")->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(finds.size(), 2);
    QCOMPARE(finds[0], QString("Find: <A HREF=Page.htm>"));
    QVERIFY(finds[1].startsWith("Find: <A HREF=x<<<"));
    QVERIFY(finds[1].endsWith(" more bytes of this line not shown]"));
    QVERIFY(finds[1].size() < 20000);
    // An edit taken from a view that shows cut text would put the cut text into the model, so the
    // views with the long line are read-only. Page is empty by now and stays editable.
    QVERIFY(View("Information")->isReadOnly());
    QVERIFY(View("Source")->isReadOnly());
    QVERIFY(!View("Page")->isReadOnly());
  }

  void RunsOverASiteWhosePathIsTypedIntoTheDialog() {
    Site site;
    site.MakeFolder("sub");
    site.Write("sub/index.htm", kCapitalPage);
    site.Write("other.htm", kCapitalPage);
    WhenModal<FolderDialog>([&](FolderDialog* dialog) {
      // Straight into the dialog as it opens: its path field has the focus.
      // As a window manager does for a new modal dialog, when the platform has not.
      dialog->activateWindow();
      // Rejecting ends the dialog's event loop; without it the click below would wait for ever.
      // QFAIL leaves only the lambda.
      if (!QTest::qWaitFor([dialog] { return dialog->isActiveWindow(); })) {
        dialog->reject();
        QFAIL("the dialog never became the active window");
      }
      TypeText(QApplication::focusWidget(), Shown(site.Path("sub")));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    ClickButton1();

    QCOMPARE(site.Read("sub/index.htm.bak"), kCapitalPage);
    QCOMPARE(site.Read("sub/index.htm"), kCapitalPageLowered);
    QCOMPARE(site.Read("other.htm"), kCapitalPage);
    QVERIFY(!site.Exists("other.htm.bak"));
    QCOMPARE(View("Page")->toPlainText(), QString());
  }

  void WorksTheTypedListWhenTheDialogIsCancelled() {
    Site site;
    site.Write("a.htm", "<a href=\"A.htm\">");
    site.Write("b.htm", "<a href=\"B.htm\">");
    site.Write("c.htm", "<a href=\"C.htm\">");
    // b comes before a, and the log further down shows that the typed order is kept. c.htm is not
    // listed and stays as it is.
    TypeIntoPage({Shown(site.Path("b.htm")), Shown(site.Path("a.htm"))});
    ChooseFolder("");
    ClickButton1();

    QCOMPARE(site.Read("a.htm"), Bytes("<a href=\"a.htm\">"));
    QCOMPARE(site.Read("b.htm"), Bytes("<a href=\"b.htm\">"));
    QCOMPARE(site.Read("c.htm"), Bytes("<a href=\"C.htm\">"));
    QCOMPARE(View("Page")->toPlainText(), QString());
    QCOMPARE(View("Information")->toPlainText(),
             Lines({"Find: <a href=\"B.htm\">", "Find: <a href=\"A.htm\">"}));
    QCOMPARE(View("Source")->toPlainText(), QString("<a href=\"a.htm\">"));
  }

  void StopsAtAPageWhoseBackupExists() {
    Site site;
    site.Write("a.htm", "<a href=\"A.htm\">");
    site.Write("a.htm.bak", "older");
    site.Write("b.htm", "<a href=\"B.htm\">");
    TypeIntoPage({Shown(site.Path("a.htm")), Shown(site.Path("b.htm"))});
    BoxSeen seen;
    // Both answers are set up in advance, each for its own kind of dialog: the cancelled folder
    // dialog comes first, then the rename message.
    ChooseFolder("");
    AnswerMessageBox(&seen);
    ClickButton1();

    QCOMPARE(seen.text, "文件" + Shown(site.Path("a.htm")) + "改名时发生错误，程序停止！");
    QCOMPARE(seen.title, ProgramTitle());
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    // Each path was typed with a Return, hence the empty last line; the run stopped at the first
    // page, so the list is whole.
    QCOMPARE(View("Page")->toPlainText(), Lines({Shown(site.Path("a.htm")), Shown(site.Path("b.htm"))}));
    QCOMPARE(site.Read("a.htm"), Bytes("<a href=\"A.htm\">"));
    QCOMPARE(site.Read("a.htm.bak"), Bytes("older"));
    QCOMPARE(site.Read("b.htm"), Bytes("<a href=\"B.htm\">"));
    // The new text is in Source before the page is moved aside, so it shows although nothing was
    // saved.
    QCOMPARE(View("Source")->toPlainText(), QString("<a href=\"a.htm\">"));
    QCOMPARE(View("Information")->toPlainText(), Lines({"Find: <a href=\"A.htm\">"}));

    QCOMPARE(unlink(site.Path("a.htm.bak").c_str()), 0);
    ChooseFolder("");
    ClickButton1();
    QCOMPARE(site.Read("a.htm"), Bytes("<a href=\"a.htm\">"));
    QCOMPARE(site.Read("b.htm"), Bytes("<a href=\"b.htm\">"));
    QCOMPARE(View("Page")->toPlainText(), QString());
  }

  void ShowsAnOpenFailureAndStaysUsable() {
    Site site;
    site.Write("a.htm", "<a href=\"A.htm\">");
    TypeIntoPage({Shown(site.Path("missing.htm")), Shown(site.Path("a.htm"))});
    BoxSeen seen;
    ChooseFolder("");
    AnswerMessageBox(&seen);
    ClickButton1();

    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.title, ProgramTitle());
    // The system's own words follow the quoted name and depend on the locale, so only the start
    // and the closing full stop are compared.
    QVERIFY2(seen.text.startsWith("Cannot open file \"" + Shown(site.Path("missing.htm")) + "\". "),
             qPrintable(seen.text));
    QVERIFY(seen.text.endsWith("."));
    QCOMPARE(View("Page")->toPlainText(),
             Lines({Shown(site.Path("missing.htm")), Shown(site.Path("a.htm"))}));

    // With the page in place, though without a tag to change, the run gets past it to a.htm.
    site.Write("missing.htm", "no tags");
    ChooseFolder("");
    ClickButton1();
    QCOMPARE(site.Read("a.htm"), Bytes("<a href=\"a.htm\">"));
    QCOMPARE(View("Page")->toPlainText(), QString());
  }

  void ShowsTheOpenFailureOfAnEmptyList() {
    BoxSeen seen;
    ChooseFolder("");
    AnswerMessageBox(&seen);
    ClickButton1();
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QVERIFY2(seen.text.startsWith("Cannot open file \"\". "), qPrintable(seen.text));
    QCOMPARE(View("Page")->toPlainText(), QString());
  }

  void CarriesANameTheLocaleCannotDecodeFromSearchToRun() {
    Site site;
    // A 0xE9 followed by a dot is not valid UTF-8. The name must reach the file system with the
    // same byte, though a view may be unable to show it.
    site.Write("caf\xe9.htm", "<a href=\"A.htm\">");
    ChooseFolder(site.Path());
    ClickButton1();
    QCOMPARE(site.Read("caf\xe9.htm.bak"), Bytes("<a href=\"A.htm\">"));
    QCOMPARE(site.Read("caf\xe9.htm"), Bytes("<a href=\"a.htm\">"));
  }

  void CarriesSuchANameThroughAnEditOfThePageList() {
    Site site;
    site.MakeFolder("found");
    site.Write("found/caf\xe9.htm", "<a href=\"A.htm\">");
    site.Write("blocked.htm", "<a href=\"B.htm\">");
    site.Write("blocked.htm.bak", "older");
    // Typed first, so it is worked before the page the search appends and stops the run while that
    // page is still listed.
    TypeIntoPage({Shown(site.Path("blocked.htm"))});
    BoxSeen seen;
    ChooseFolder(site.Path("found"));
    AnswerMessageBox(&seen);
    ClickButton1();
    QCOMPARE(site.Read("found/caf\xe9.htm"), Bytes("<a href=\"A.htm\">"));

    QPlainTextEdit* page = View("Page");
    // Typing a letter and removing it makes the view edited while its text stays the same, so the
    // next click takes the list back from an edited view; the undecodable byte has to survive that
    // way back.
    page->moveCursor(QTextCursor::End);
    QTest::keyClicks(page, "x");
    QTest::keyClick(page, Qt::Key_Backspace);
    QCOMPARE(unlink(site.Path("blocked.htm.bak").c_str()), 0);
    ChooseFolder("");
    ClickButton1();
    QCOMPARE(site.Read("found/caf\xe9.htm.bak"), Bytes("<a href=\"A.htm\">"));
    QCOMPARE(site.Read("found/caf\xe9.htm"), Bytes("<a href=\"a.htm\">"));
    QCOMPARE(page->toPlainText(), QString());
  }

  void StartsARunInsideTheSearchWhenClickedMeanwhile() {
    Site site;
    site.Write("a.htm", "<a href=\"A.htm\">");
    site.MakeFolder("sub");
    site.Write("sub/b.htm", "<a href=\"B.htm\">");
    int dialogs = 0;
    WhenModal<FolderDialog>([&](FolderDialog* dialog) {
      ++dialogs;
      dialog->SelectFolder(Shown(site.Path()));
      // Handled when the search lets the window process its events.
      QTimer::singleShot(0, this, [&] {
        WhenModal<FolderDialog>([&](FolderDialog* inner) {
          ++dialogs;
          inner->reject();
        });
        Button1()->click();
      });
      dialog->accept();
    });
    ClickButton1();
    QCOMPARE(dialogs, 2);
    QCOMPARE(site.Read("a.htm"), Bytes("<a href=\"a.htm\">"));
    QCOMPARE(site.Read("sub/b.htm"), Bytes("<a href=\"b.htm\">"));
    QCOMPARE(View("Page")->toPlainText(), QString());
    // One find for each page: neither run worked a page that the other had finished.
    QCOMPARE(View("Information")->toPlainText().count("Find: "), 2);
  }

  void ClosesOnlyWhenTheRunHasEnded() {
    Site site;
    site.Write("a.htm", "<a href=\"A.htm\">");
    bool openDuringRun = false;
    WhenModal<FolderDialog>([&](FolderDialog* dialog) {
      // Inside the dialog the run is still open, so the close is refused and only remembered. The
      // visibility is kept in a flag, since a failed check in the lambda would leave only the
      // lambda.
      window_->close();
      openDuringRun = window_->isVisible();
      dialog->SelectFolder(Shown(site.Path()));
      dialog->accept();
    });
    ClickButton1();
    QVERIFY(openDuringRun);
    QVERIFY(!window_->isVisible());
    QCOMPARE(site.Read("a.htm"), Bytes("<a href=\"a.htm\">"));
  }

 private:
  QPushButton* Button1() const { return window_->findChild<QPushButton*>("Button1"); }
  QPlainTextEdit* View(const QString& name) const {
    return window_->findChild<QPlainTextEdit*>(name);
  }
  void ClickButton1() const { QTest::mouseClick(Button1(), Qt::LeftButton); }
  void TypeIntoPage(std::initializer_list<QString> paths) const {
    // Return after each path leaves an empty last line, which causes no pass.
    for (const QString& path : paths) {
      QTest::keyClicks(View("Page"), path);
      QTest::keyClick(View("Page"), Qt::Key_Return);
    }
  }

  std::unique_ptr<Form1Window> window_;
};

UI_TEST_MAIN(Form1WindowTest)
#include "form1_window_test.moc"
