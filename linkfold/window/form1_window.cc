/*
 * Puts the run on the screen. The run changes only models; ShowModels copies them into the views
 * and TakeEdits brings typed text back, so edits are taken before the run goes on and models are
 * shown before each dialog or event call. The window is itself the FormShell the run asks for
 * dialogs. A run can start inside another while events are processed, which is why runs are
 * counted.
 */
#include "linkfold/window/form1_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "common/exception.h"
#include "linkfold/window/memo_view.h"
#include "ui/folder_dialog.h"
#include "ui/message_box.h"

namespace {

// The window's outer size and place, frame included, in pixels.
constexpr QSize kOuterSize(688, 562);
constexpr QPoint kOuterPosition(270, 122);

// Pixels, unlike points, do not grow with the screen's resolution; the hint picks another sans
// serif font where the family is missing.
QFont SansFont(const char* family, int pixels) {
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

Form1Window::Form1Window(CodePage codePage) : form_(*this, codePage) {
  setObjectName("Form1");
  setWindowTitle("Form1");
  QPalette buttonFace = palette();
  // The widget is filled with the Window colour, so that role takes the button's.
  buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
  setPalette(buttonFace);
  setAutoFillBackground(true);
  setFont(SansFont("Tahoma", 11));
  move(kOuterPosition);
  resize(kOuterSize);

  button1_ = new QPushButton("Button1", this);
  button1_->setObjectName("Button1");
  button1_->setGeometry(576, 96, 97, 49);
  connect(button1_, &QPushButton::clicked, this, &Form1Window::Button1Clicked);

  QPlainTextEdit* information = AddView("Information", {8, 343, 665, 176},
                                        SansFont("Arial", 11), Qt::ScrollBarAlwaysOn);
  QPlainTextEdit* page = AddView("Page", {8, 8, 561, 217}, font(), Qt::ScrollBarAlwaysOn);
  QPlainTextEdit* source = AddView("Source", {8, 232, 665, 105},
                                   SansFont("Arial", 12), Qt::ScrollBarAlwaysOff);
  setTabOrder(button1_, information);
  setTabOrder(information, page);
  setTabOrder(page, source);

  views_ = {std::make_unique<MemoView>(form_.Information, *information),
            std::make_unique<MemoView>(form_.Page, *page),
            std::make_unique<MemoView>(form_.Source, *source)};
}

// Defined here, where MemoView is a complete type; the header only declares it, and views_ has to
// delete its views.
Form1Window::~Form1Window() = default;

void Form1Window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The frame's size is known only once the window is on the screen.
  QTimer::singleShot(0, this, &Form1Window::FitOuterSize);
}

void Form1Window::closeEvent(QCloseEvent* event) {
  if (runDepth_ > 0) {
    closeRequested_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

Bytes Form1Window::BrowseForFolder(const Bytes& prompt) {
  ShowModels();
  return ::BrowseForFolder(prompt, this);
}

void Form1Window::ShowMessage(const Bytes& text) {
  ShowModels();
  ShowMessageBox(text);
}

void Form1Window::ProcessMessages() {
  ShowModels();
  QCoreApplication::processEvents();
  TakeEdits();
}

void Form1Window::Button1Clicked() {
  Bytes failure;
  bool failed = false;
  ++runDepth_;
  try {
    TakeEdits();
    form_.ClickButton1();
  } catch (const Exception& e) {
    failed = true;
    failure = e.Message();
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  }
  --runDepth_;
  ShowModels();
  if (failed) ShowErrorBox(failure);
  // Only the outermost run, back at depth 0, carries out a close asked for meanwhile; an inner one
  // would close the window under the run around it.
  if (runDepth_ == 0 && closeRequested_) close();
}

QPlainTextEdit* Form1Window::AddView(const char* name, const QRect& place, const QFont& font,
                                     Qt::ScrollBarPolicy verticalScrollBar) {
  auto* view = new QPlainTextEdit(this);
  view->setObjectName(name);
  view->setGeometry(place);
  view->setFont(font);
  view->setVerticalScrollBarPolicy(verticalScrollBar);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view->setTabChangesFocus(true);
  return view;
}

void Form1Window::FitOuterSize() {
  // resize counts the inside only: with a frame of 4 pixels left, right and below and 24 above, it
  // gets 680 by 534. Without a window handle the frame counts as zero.
  QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  resize(kOuterSize.shrunkBy(frame));
  move(kOuterPosition);
}

void Form1Window::ShowModels() {
  for (auto& view : views_) view->ShowModel();
}

void Form1Window::TakeEdits() {
  for (auto& view : views_) view->TakeEdits();
}
