// The window's run without a display: its three views' models, by the views' names,
// and what a click on Button1 does with them: the folder asked for, its pages put
// in the Page list, then the tag run (tags/page_batch.h) worked on that list,
// reporting into Information, each page shown in Source.
#pragma once

#include <functional>

#include "common/bytes.h"
#include "linkfold/codepage.h"
#include "linkfold/memo.h"
#include "linkfold/page_replace.h"
#include "linkfold/tags/page_batch.h"

// What the run needs of the window system.
class FormShell {
 public:
  virtual ~FormShell() = default;
  // The modal folder dialog; "" on cancel. Prompt and result in the locale's encoding.
  virtual Bytes BrowseForFolder(const Bytes& prompt) = 0;
  // The modal message box (no icon, one OK).
  virtual void ShowMessage(const Bytes& text) = 0;
  // Processes pending window events; called before each descent of the page search.
  virtual void ProcessMessages() = 0;
};

class Form1 {
 public:
  Form1(FormShell& shell, const CodePage& codePage);
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // The models of the views Information, Page and Source.
  TMemo Information, Page, Source;

  // Button1's run: asks for the site's folder (a cancel leaves the list as it is),
  // appends its pages to Page (CollectPages), then works the list as PageBatch::Run
  // does, the pages written by a PageReplacer. Where the run stops at a page that
  // cannot be moved aside, the rename message is shown. Any other failure escapes as
  // an Exception, leaving the list at the page that failed.
  void ClickButton1();

  // Called with a page's path right after it was moved aside to its ".bak" name,
  // before it is written anew (for tests of what may happen in that moment).
  void OnPageMovedAside(std::function<void(const Bytes& page)> hook);

 private:
  FormShell& shell_;
  PageReplacer writer_;
  PageBatch batch_;
};
