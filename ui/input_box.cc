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

  QString Answer() const { return edit_->text(); }

 private:
  QLineEdit* edit_;
};

}  // namespace

Bytes InputBox(const std::string& captionUtf8, const std::string& promptUtf8,
               const Bytes& defaultValue, bool masked) {
  EnsureApplication();
  InputDialog dialog(QString::fromStdString(captionUtf8), QString::fromStdString(promptUtf8), masked);
  if (dialog.exec() != QDialog::Accepted) return defaultValue;
  return TextCodec::ForLocale().Encode(dialog.Answer());
}
