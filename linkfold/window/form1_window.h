// The main window of linkfold: Button1 and the views Information, Page and Source
// at their designed places, wired to the window's run (Form1), which does the work.
#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "linkfold/window/form1.h"

class MemoView;
class QPlainTextEdit;
class QPushButton;

class Form1Window : public QWidget, private FormShell {
 public:
  explicit Form1Window(CodePage codePage);
  ~Form1Window() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // A close asked for during a run takes effect when the run has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  // FormShell: the dialogs of a run, and the search's chance to repaint.
  Bytes BrowseForFolder(const Bytes& prompt) override;
  void ShowMessage(const Bytes& text) override;
  void ProcessMessages() override;

  // Runs the batch run; a failure ends it in the error box.
  void Button1Clicked();

  QPlainTextEdit* AddView(const char* name, const QRect& place, const QFont& font,
                          Qt::ScrollBarPolicy verticalScrollBar);
  void FitOuterSize();
  void ShowModels();
  void TakeEdits();

  Form1 form_;
  QPushButton* button1_;
  std::array<std::unique_ptr<MemoView>, 3> views_;
  int runDepth_ = 0;
  bool closeRequested_ = false;
};
