// The program's two message boxes: its own message, and the report of a failure.
#pragma once

#include "common/bytes.h"

// Shows text (in the locale's encoding) in a modal box centred on the screen,
// titled with the program's title, with no icon and one "OK" button.
void ShowMessageBox(const Bytes& text);

// The text that the error box shows for a failure's message: the message with "."
// appended, unless it is empty or its last byte is "." or below it (a blank, "!",
// "," or ")").
Bytes ErrorBoxText(const Bytes& message);

// Shows ErrorBoxText(message) in a modal box titled with the program's title, with
// the stop icon and one "OK" button.
void ShowErrorBox(const Bytes& message);
