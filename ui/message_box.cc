/*
 * Decodes a message from the locale's encoding and shows it as plain text in a modal box, blocking
 * until the user closes it.
 */
#include "ui/message_box.h"

#include <QMessageBox>

#include "ui/application.h"
#include "ui/text_codec.h"

namespace {

void ShowBox(QMessageBox::Icon icon, const Bytes& text) {
  QMessageBox box(icon, ProgramTitle(), TextCodec::ForLocale().Decode(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

void ShowMessageBox(const Bytes& text) { ShowBox(QMessageBox::NoIcon, text); }

Bytes ErrorBoxText(const Bytes& message) {
  // The cast keeps bytes from 0x80 up, such as the end of a UTF-8 character, from counting as
  // negative and so below ".". "Disk full" gains a full stop; "Failed!" stays as it is.
  if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
  return message + ".";
}

void ShowErrorBox(const Bytes& message) { ShowBox(QMessageBox::Critical, ErrorBoxText(message)); }
