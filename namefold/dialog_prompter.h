// Asks namefold's questions in modal input boxes, for when a display is available.
#pragma once

#include "namefold/prompt.h"

// Each question is shown as the box's title and as its label; the answer starts
// empty, and Cancel, Esc or closing the box give the empty answer.
class DialogPrompter : public Prompter {
 public:
  Bytes Ask(const std::string& textUtf8, bool masked) override;
};
