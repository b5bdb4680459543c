/*
 * Hands each question to InputBox and returns its answer unchanged.
 */
#include "namefold/dialog_prompter.h"

#include "ui/input_box.h"

Bytes DialogPrompter::Ask(const std::string& textUtf8, bool masked) {
  return InputBox(textUtf8, textUtf8, Bytes(), masked);
}
