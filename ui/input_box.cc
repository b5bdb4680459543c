#include "ui/input_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/application.h"
#include "ui/text_codec.h"

namespace {

constexpr int kMaxLength = 255;
constexpr int kEditWidth = 300;

class InputDialog : public QDialog {
 public:
  InputDialog(const QString& caption, const QString& prompt, bool masked)
      : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                             Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    auto* label = new QLabel(prompt);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    edit_ = new QLineEdit;
    edit_->setMaxLength(kMaxLength);
    edit_->setMinimumWidth(kEditWidth);
    if (masked) edit_->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }

  // The typed text, taken out of the edit box: the box keeps no copy of it.
  QString TakeAnswer() {
    QString answer = edit_->text();
    edit_->setText(QString());  // clears the box and its undo history
    return answer;
  }

 private:
  QLineEdit* edit_;
};

// Overwrites the characters of text, which must be the only holder of its buffer.
void Wipe(QString& text) {
  if (text.isEmpty()) return;
  QChar* characters = text.data();  // the sole holder: no copy is made here
  volatile char16_t* units = reinterpret_cast<volatile char16_t*>(characters);
  for (qsizetype i = 0; i < text.size(); ++i) units[i] = 0;
  text.clear();
}

}  // namespace

Bytes InputBox(const std::string& captionUtf8, const std::string& promptUtf8,
               const Bytes& defaultValue, bool masked) {
  EnsureApplication();
  InputDialog dialog(QString::fromStdString(captionUtf8), QString::fromStdString(promptUtf8), masked);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  QString answer = dialog.TakeAnswer();
  Bytes typed = accepted ? TextCodec::ForLocale().Encode(answer) : defaultValue;
  Wipe(answer);
  return typed;
}
