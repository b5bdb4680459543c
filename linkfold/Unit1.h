// The main window's logic without a display: the batch run over the page list, the
// scan of one page and the lowering of its capitalised link and image tags.
#pragma once

#include <functional>
#include <string_view>

#include "common/bytes.h"
#include "linkfold/codepage.h"
#include "linkfold/memo.h"

class TagRewrite;

// Set to 1 by OnTag when a page has a tag to lower; the batch run clears it before
// each page.
extern unsigned char PageChanged;

// What the form needs of the window system.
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

class TForm1 {
 public:
  TForm1(FormShell& shell, CodePage codePage);
  ~TForm1();

  TMemo Information, Page, Source;

  void FormCreate();
  void FormDestroy();

  // The batch run: asks for the site's folder, appends its pages to Page, then
  // works the list from the top until it is empty. A page that is a symbolic link
  // is not worked: Information says "Passed over: PAGE (a symbolic link)". Stops with the rename message
  // when a page cannot be moved aside to its ".bak" name. A changed page is
  // written as a new file (never through a link nor over a file that appeared
  // meanwhile) with the mode, owner and group of its ".bak"; when the write falls
  // short, the ".bak" is moved back to the page's name. Any other failure escapes
  // as an Exception, leaving the list at the page that failed.
  void Button1Click();

  // Called with a page's path right after it was moved aside to its ".bak" name,
  // before it is written anew (for tests of what may happen in that moment).
  std::function<void(const Bytes& page)> OnPageMovedAside;

  // Scans the text of Source and lowers every link or image tag that holds a
  // capital, logging each find in Information and setting PageChanged. Source's
  // text is set once, after the scan.
  void Parse1();

  // Handles one tag as found in the page: when it holds "<a href=" or "<img src="
  // (in any case) and a capital, logs "Find: " + tagText, sets PageChanged and
  // lowers every occurrence of tagText in Source.
  void OnTag(const Bytes& tagText);

 private:
  void SavePage(const Bytes& page, const Bytes& backup);

  FormShell& shell_;
  CodePage codePage_;
  TagRewrite* rewrite_ = nullptr;  // the open rewrite while Parse1 scans
};
