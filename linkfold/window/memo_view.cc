#include "linkfold/window/memo_view.h"

#include <QPlainTextEdit>
#include <QTextCursor>

MemoView::MemoView(TMemo& memo, QPlainTextEdit& widget)
    : memo_(memo), widget_(widget), codec_(TextCodec::ForLocale()) {
  memo_.OnChange = [this] { modelChanged_ = true; };
  QObject::connect(widget_.document(), &QTextDocument::contentsChange, &widget_,
                   [this](int, int removed, int added) {
                     if (!updating_ && (removed > 0 || added > 0)) userEdited_ = true;
                   });
  modelChanged_ = true;
  ShowModel();
}

MemoView::~MemoView() { memo_.OnChange = nullptr; }

void MemoView::ShowModel() {
  if (!modelChanged_) return;
  modelChanged_ = false;
  const Bytes& text = memo_.Text();
  bool grewAfterLineBreak = !shown_.empty() && shown_.back() == '\n' &&
                            text.size() > shown_.size() && text.starts_with(shown_);
  if (grewAfterLineBreak)
    AppendToWidget(std::string_view(text).substr(shown_.size()));
  else if (text != shown_)
    ReplaceWidgetText(text);
  shown_ = text;
}

void MemoView::TakeEdits() {
  if (!userEdited_) return;
  QString typed = widget_.document()->toRawText();
  typed.replace(QChar::ParagraphSeparator, "\r\n").replace(QChar::LineSeparator, "\r\n");
  memo_.SetText(codec_.Encode(typed));
  userEdited_ = false;
  modelChanged_ = false;
  shown_ = memo_.Text();
}

void MemoView::ReplaceWidgetText(const Bytes& text) {
  updating_ = true;
  widget_.setPlainText(Display(text));
  updating_ = false;
}

void MemoView::AppendToWidget(std::string_view tail) {
  updating_ = true;
  QTextCursor end(widget_.document());
  end.movePosition(QTextCursor::End);
  end.insertText(Display(tail));
  updating_ = false;
}

QString MemoView::Display(std::string_view bytes) const {
  return codec_.Decode(bytes).replace("\r\n", "\n");
}
