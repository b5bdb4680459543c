/*
 * Turns a click into one run: the chosen folder's pages join the Page list, the batch works that
 * list, and a page that stopped it is named in a message.
 */
#include "linkfold/window/form1.h"

#include <utility>

#include "common/locale_text.h"
#include "linkfold/page_search.h"

namespace {

constexpr std::string_view kFolderPrompt = "选择网站目录";

}  // namespace

Form1::Form1(FormShell& shell, const CodePage& codePage)
    : shell_(shell),
      batch_(codePage, writer_,
             [this](std::string_view head, std::string_view tail) { Information.AppendLine(head, tail); }) {}

void Form1::ClickButton1() {
  Bytes folder = shell_.BrowseForFolder(LocaleText(kFolderPrompt));
  if (!folder.empty()) {
    // Closes the folder with a slash, as in "/site" to "/site/"; "/" stays as it is.
    if (folder.back() != '/') folder += '/';
    CollectPages(folder, Page, [this] { shell_.ProcessMessages(); },
                 [this](const Bytes& line) { Information.AppendLine(line); });
  }
  const PageBatch::Outcome outcome = batch_.Run(Page, Source);
  if (outcome.stoppedAt) shell_.ShowMessage(RenameMessage(*outcome.stoppedAt));
}

void Form1::OnPageMovedAside(std::function<void(const Bytes& page)> hook) {
  writer_.onMovedAside = std::move(hook);
}
