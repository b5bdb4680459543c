// The window system of Button1's run (FormShell), faked for tests and benchmarks:
// the folder dialog answers with folder ("" = cancelled), every prompt and message is
// kept, and each call to process window events is counted and runs beforeDescent
// when one is set.
#pragma once

#include <functional>
#include <vector>

#include "common/bytes.h"
#include "linkfold/window/form1.h"

class FakeShell : public FormShell {
 public:
  Bytes folder;
  std::vector<Bytes> prompts, messages;
  int processed = 0;
  std::function<void()> beforeDescent;  // the page search is about to enter a folder

  Bytes BrowseForFolder(const Bytes& prompt) override {
    prompts.push_back(prompt);
    return folder;
  }
  void ShowMessage(const Bytes& text) override { messages.push_back(text); }
  void ProcessMessages() override {
    ++processed;
    if (beforeDescent) beforeDescent();
  }
};
