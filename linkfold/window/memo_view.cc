/*
 * Keeps a byte model and a text widget in step through two flags: the model's change callback
 * marks the widget stale, the document's change signal marks a user edit. Neither copies anything
 * at once; ShowModel and TakeEdits do that when called. Both then record the size and fingerprint
 * of the text, by which the next ShowModel tells unchanged, grown and different text apart.
 */
#include "linkfold/window/memo_view.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>
#include <string>

MemoView::MemoView(TMemo& memo, QPlainTextEdit& widget)
    : memo_(memo), widget_(widget), codec_(TextCodec::ForLocale()) {
  memo_.OnChange = [this] { modelChanged_ = true; };
  QObject::connect(widget_.document(), &QTextDocument::contentsChange, &widget_,
                   [this](int, int removed, int added) {
                     if (!updating_ && (removed > 0 || added > 0)) userEdited_ = true;
                   });
  // Counts as changed, so text the model already holds is shown at once.
  modelChanged_ = true;
  ShowModel();
}

MemoView::~MemoView() { memo_.OnChange = nullptr; }

namespace {

std::size_t Fingerprint(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

void MemoView::ShowModel() {
  if (!modelChanged_) return;
  modelChanged_ = false;
  const std::string_view text = memo_.Text();
  // With "one\r\n" shown and "one\r\ntwo\r\n" in the model, the first 5 bytes still match and only
  // "two\r\n" is appended. Without a line break before it, the tail would continue a shown line,
  // whose full length Display could not see.
  const bool grewAfterLineBreak = shownEndsInLineBreak_ && text.size() > shownSize_ &&
                                  IsShown(text.substr(0, shownSize_));
  if (grewAfterLineBreak)
    AppendToWidget(text.substr(shownSize_));
  else if (!IsShown(text))
    ReplaceWidgetText(text);
  Remember(text);
}

void MemoView::TakeEdits() {
  if (!userEdited_) return;
  QString typed = widget_.document()->toRawText();
  typed.replace(QChar::ParagraphSeparator, "\r\n").replace(QChar::LineSeparator, "\r\n");
  memo_.SetText(codec_.Encode(typed));
  userEdited_ = false;
  // Cleared after SetText, since a change reported by that call is already in the widget.
  modelChanged_ = false;
  Remember(memo_.Text());
}

void MemoView::Remember(std::string_view text) {
  shownSize_ = text.size();
  shownFingerprint_ = Fingerprint(text);
  shownEndsInLineBreak_ = text.ends_with('\n');
}

bool MemoView::IsShown(std::string_view text) const {
  return text.size() == shownSize_ && Fingerprint(text) == shownFingerprint_;
}

void MemoView::ReplaceWidgetText(std::string_view text) {
  bool cut = false;
  const QString shown = Display(text, cut);
  // Keeps the contentsChange handler from taking this change for a user edit.
  updating_ = true;
  widget_.setPlainText(shown);
  updating_ = false;
  SetCut(cut);
}

void MemoView::AppendToWidget(std::string_view tail) {
  bool cut = false;
  const QString shown = Display(tail, cut);
  updating_ = true;
  QTextCursor end(widget_.document());
  end.movePosition(QTextCursor::End);
  end.insertText(shown);
  updating_ = false;
  // A line cut earlier is still in the widget, so a whole tail must not make it editable again.
  SetCut(cut_ || cut);
}

void MemoView::SetCut(bool cut) {
  if (cut == cut_) return;
  cut_ = cut;
  widget_.setReadOnly(cut);
}

QString MemoView::Display(std::string_view bytes, bool& cut) const {
  Bytes shortened;
  std::size_t from = 0;  // bytes[from..] not yet taken into shortened
  for (std::size_t begin = 0; begin < bytes.size();) {
    const std::size_t next = std::min(bytes.find('\n', begin), bytes.size());
    const std::size_t end = next > begin && bytes[next - 1] == '\r' ? next - 1 : next;
    // A line of 16384 bytes is shown whole; one of 16385 is cut, with 1 byte noted as not shown.
    if (end - begin > kLongestShownLine) {
      const std::size_t kept = begin + kLongestShownLine;
      shortened.append(bytes.substr(from, kept - from));
      shortened += " [... " + std::to_string(end - kept) + " more bytes of this line not shown]";
      // Stops before the line break, so the next append carries it over.
      from = end;
    }
    begin = next + 1;
  }
  cut = from > 0;
  if (!cut) return codec_.Decode(bytes).replace("\r\n", "\n");
  shortened.append(bytes.substr(from));
  return codec_.Decode(shortened).replace("\r\n", "\n");
}
