// Binds a text view's byte model (TMemo) to the widget that shows it: the model's
// bytes are decoded with the locale's encoding for display, and what the user
// types goes back to the model as bytes in that encoding, lines ending in CR LF.
// A line longer than kLongestShownLine bytes (a page that is one huge tag) is shown
// cut, with a note of how many bytes are not shown, and the widget is read-only
// while it shows such a line, so that no edit can cut the model.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/bytes.h"
#include "linkfold/memo.h"
#include "ui/text_codec.h"

class QPlainTextEdit;

class MemoView {
 public:
  static constexpr std::size_t kLongestShownLine = 16 * 1024;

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
  void ReplaceWidgetText(std::string_view text);
  void AppendToWidget(std::string_view tail);
  // bytes decoded for display, long lines cut; cut tells whether one was.
  QString Display(std::string_view bytes, bool& cut) const;
  void SetCut(bool cut);
  void Remember(std::string_view text);
  bool IsShown(std::string_view text) const;

  TMemo& memo_;
  QPlainTextEdit& widget_;
  TextCodec codec_;
  // The model's text as the widget last got it, by size and fingerprint (not a
  // copy, which a huge page would make costly).
  std::size_t shownSize_ = 0;
  std::size_t shownFingerprint_ = 0;
  bool shownEndsInLineBreak_ = false;
  bool cut_ = false;  // the widget shows a line cut
  bool modelChanged_ = false;
  bool userEdited_ = false;
  bool updating_ = false;
};
