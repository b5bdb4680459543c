// Binds a text view's byte model (TMemo) to the widget that shows it: the model's
// bytes are decoded with the locale's encoding for display, and what the user
// types goes back to the model as bytes in that encoding, lines ending in CR LF.
#pragma once

#include "common/bytes.h"
#include "linkfold/memo.h"
#include "ui/text_codec.h"

class QPlainTextEdit;

class MemoView {
 public:
  MemoView(TMemo& memo, QPlainTextEdit& widget);
  ~MemoView();
  MemoView(const MemoView&) = delete;
  MemoView& operator=(const MemoView&) = delete;

  // Brings the widget up to date with the model, if the model changed since.
  // A model that only grew at the end after a line break gets the new part
  // appended, so the user's cursor and scroll position stay.
  void ShowModel();

  // Hands the user's edits since the last call to the model. The model is only
  // rewritten from the widget after an edit, so bytes the display cannot show
  // exactly (lone CRs and LFs) stay as they are until the user edits the view.
  void TakeEdits();

 private:
  void ReplaceWidgetText(const Bytes& text);
  void AppendToWidget(std::string_view tail);
  QString Display(std::string_view bytes) const;

  TMemo& memo_;
  QPlainTextEdit& widget_;
  TextCodec codec_;
  Bytes shown_;  // the model's text as the widget last got it
  bool modelChanged_ = false;
  bool userEdited_ = false;
  bool updating_ = false;
};
