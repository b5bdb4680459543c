/*
 * Drives a MemoView with a real model and widget, changing one side by model calls or simulated
 * keys and then comparing the other. Between the two stands an explicit ShowModel or TakeEdits,
 * since the view moves nothing by itself after construction. The cases cover byte-exact round
 * trips, appending against replacing, and the read-only state of a cut line.
 */
#include "linkfold/window/memo_view.h"

#include <QPlainTextEdit>
#include <QTest>

#include "ui/testing/test_support.h"

namespace {

// An undecodable byte is shown as a lone low surrogate that still holds its value: 0xE9 becomes
// U+DCE9, which can be encoded back to the same byte.
QString Escaped(char16_t byte) { return QString(QChar(char16_t(0xDC00 + byte))); }

}  // namespace

class MemoViewTest : public QObject {
  Q_OBJECT

 private slots:
  void ShowsTheModelWhenAsked() {
    TMemo memo;
    QPlainTextEdit widget;
    MemoView view(memo, widget);
    memo.SetText("first\r\ncaf\xe9\r\n选择");
    // SetText has only marked the widget stale; it stays empty until ShowModel.
    QCOMPARE(widget.toPlainText(), QString());
    view.ShowModel();
    QCOMPARE(widget.toPlainText(), "first\ncaf" + Escaped(0xE9) + "\n选择");
  }

  void GivesTypedTextToTheModelWithCrLf() {
    TMemo memo;
    QPlainTextEdit widget;
    MemoView view(memo, widget);
    QTest::keyClicks(&widget, "/site/a.htm");
    QTest::keyClick(&widget, Qt::Key_Return);
    TypeText(&widget, "/site/选择.htm");
    QCOMPARE(memo.Text(), Bytes());
    view.TakeEdits();
    QCOMPARE(memo.Text(), Bytes("/site/a.htm\r\n/site/选择.htm"));
  }

  void LeavesAnUneditedModelAsItIs() {
    const Bytes text = "lone CR\rlone LF\nLF CR\n\r\xff\xfe end";
    TMemo memo;
    QPlainTextEdit widget;
    MemoView view(memo, widget);
    memo.SetText(text);
    view.ShowModel();
    // No edit was made, so this returns early and the mixed line breaks are not rewritten as CR
    // LF.
    view.TakeEdits();
    QCOMPARE(memo.Text(), text);
  }

  void KeepsUndecodableBytesThroughAnEdit() {
    TMemo memo;
    QPlainTextEdit widget;
    MemoView view(memo, widget);
    memo.SetText("/site/caf\xe9.htm\r\n/site/\xb0\xa1\xff.html");
    view.ShowModel();
    widget.moveCursor(QTextCursor::End);
    // Typing and deleting a character leaves the text as it was but still counts as an edit, so
    // the model is rebuilt from the widget and the odd bytes must survive encoding.
    QTest::keyClicks(&widget, "x");
    QTest::keyClick(&widget, Qt::Key_Backspace);
    QTest::keyClick(&widget, Qt::Key_Return);
    view.TakeEdits();
    QCOMPARE(memo.Text(), Bytes("/site/caf\xe9.htm\r\n/site/\xb0\xa1\xff.html\r\n"));
  }

  void AppendsNewLinesWithoutMovingTheCursor() {
    TMemo memo;
    QPlainTextEdit widget;
    MemoView view(memo, widget);
    memo.AppendLine("one");
    view.ShowModel();
    QTextCursor cursor = widget.textCursor();
    cursor.setPosition(2);
    widget.setTextCursor(cursor);
    memo.AppendLine("two");
    memo.AppendLine("three");
    view.ShowModel();
    QCOMPARE(widget.toPlainText(), QString("one\ntwo\nthree\n"));
    QCOMPARE(widget.textCursor().position(), 2);
    // The text no longer starts with what was shown, so this time the widget's text is replaced,
    // not appended to.
    memo.DeleteFirstLine();
    view.ShowModel();
    QCOMPARE(widget.toPlainText(), QString("two\nthree\n"));
    // The view's own updates must not have counted as edits.
    view.TakeEdits();
    QCOMPARE(memo.Text(), Bytes("two\r\nthree\r\n"));
  }

  // A line too long to lay out (a page that is one huge tag) is shown cut with a
  // note; the model keeps it whole, and the widget takes no edit while it shows it.
  void ShowsAHugeLineCutAndTakesNoEditOfIt() {
    const std::size_t longest = MemoView::kLongestShownLine;
    // 15 + 3 * 16384 + 1 = 49168 bytes, of which 32784 are not shown.
    const Bytes huge = "Find: <A HREF=x" + Bytes(3 * longest, '<') + ">";
    TMemo memo;
    QPlainTextEdit widget;
    MemoView view(memo, widget);
    memo.AppendLine("short");
    memo.AppendLine(huge);
    view.ShowModel();
    const QString shown = widget.toPlainText();
    const QString cut = QString::fromLatin1(huge.substr(0, longest)) + " [... " +
                        QString::number(huge.size() - longest) + " more bytes of this line not shown]";
    QCOMPARE(shown, "short\n" + cut + "\n");
    QVERIFY(widget.isReadOnly());
    QTest::keyClicks(&widget, "typed");
    view.TakeEdits();
    QCOMPARE(memo.Text(), "short\r\n" + huge + "\r\n");

    memo.AppendLine("after");  // appended below the cut line
    view.ShowModel();
    QCOMPARE(widget.toPlainText(), "short\n" + cut + "\nafter\n");
    memo.SetText("a line of " + Bytes(longest - 10, 'x'));  // as long as may be shown
    view.ShowModel();
    QCOMPARE(widget.toPlainText(), QString::fromLatin1(memo.Text()));
    // Replacing the text with one that has no cut line makes the widget editable again.
    QVERIFY(!widget.isReadOnly());
  }

  void TakesEditsMadeAfterAnAppend() {
    TMemo memo;
    QPlainTextEdit widget;
    MemoView view(memo, widget);
    memo.AppendLine("one");
    view.ShowModel();
    widget.moveCursor(QTextCursor::End);
    QTest::keyClicks(&widget, "two");
    view.TakeEdits();
    // The edited text does not end in a line break, so the next ShowModel replaces the whole text
    // instead of appending.
    memo.AppendLine("three");
    view.ShowModel();
    QCOMPARE(widget.toPlainText(), QString("one\ntwo\nthree"));
    QCOMPARE(memo.Text(), Bytes("one\r\ntwo\r\nthree"));
  }
};

UI_TEST_MAIN(MemoViewTest)
#include "memo_view_test.moc"
