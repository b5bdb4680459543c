// The modal input box with which a console program asks the user for one answer.
#pragma once

#include <string>

#include "common/bytes.h"

// Asks for one line of text in a small modal dialog with a fixed border, centred
// on the screen: captionUtf8 as its title, promptUtf8 as a word-wrapped label, an
// empty one-line edit of at most 255 characters (masked when masked is true), and
// the buttons "OK" (Enter) and "Cancel" (Esc).
// Returns the text exactly as typed, possibly empty, in the locale's encoding when
// the user confirms; defaultValue on "Cancel", Esc or the close button. The box's
// own copy of the text is wiped before it returns (it may be a password).
// Creates the application object on first use (see EnsureApplication) and throws
// Exception when no display is configured.
Bytes InputBox(const std::string& captionUtf8, const std::string& promptUtf8,
               const Bytes& defaultValue, bool masked);
