#include "linkfold/Unit1.h"

#include <exception>

#include "common/locale_text.h"
#include "linkfold/FastHTMLParser.h"
#include "linkfold/move_file.h"
#include "linkfold/page_search.h"
#include "linkfold/site_links.h"
#include "linkfold/tag_rewrite.h"

unsigned char PageChanged = 0;

namespace {

constexpr std::string_view kFolderPrompt = "选择网站目录";
constexpr std::string_view kRenameFailedBefore = "文件";
constexpr std::string_view kRenameFailedAfter = "改名时发生错误，程序停止！";
constexpr std::string_view kFindPrefix = "Find: ";
constexpr std::string_view kBackupSuffix = ".bak";

}  // namespace

TForm1::TForm1(FormShell& shell, CodePage codePage) : shell_(shell), codePage_(codePage) {}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {}

void TForm1::FormDestroy() {}

void TForm1::Button1Click() {
  Bytes folder = shell_.BrowseForFolder(LocaleText(kFolderPrompt));
  if (!folder.empty()) {
    if (folder.back() != '/') folder += '/';
    CollectPages(folder, Page, [this] { shell_.ProcessMessages(); },
                 [this](const Bytes& line) { Information.AppendLine(line); });
  }
  do {
    PageChanged = 0;
    const Bytes page = Page.FirstLine();
    if (IsSymbolicLink(page)) {  // typed into the list, or made a link since the search
      Information.AppendLine(PassedOverLine(page, kSymbolicLinkReason));
      Page.DeleteFirstLine();
      continue;
    }
    Source.LoadFromFile(page, codePage_);
    Parse1();
    if (PageChanged == 1) {
      if (!MoveFileNoReplace(page, page + Bytes(kBackupSuffix))) {
        shell_.ShowMessage(LocaleText(kRenameFailedBefore) + page +
                           LocaleText(kRenameFailedAfter));
        return;
      }
      if (MovedBackALink(page, page + Bytes(kBackupSuffix))) {
        Information.AppendLine(PassedOverLine(page, kSymbolicLinkReason));
        Page.DeleteFirstLine();
        continue;
      }
      if (OnPageMovedAside) OnPageMovedAside(page);
      SavePage(page, page + Bytes(kBackupSuffix));
    }
    Page.DeleteFirstLine();
  } while (!Page.Empty());
}

void TForm1::SavePage(const Bytes& page, const Bytes& backup) {
  try {
    Source.SaveToNewFile(page, backup);
  } catch (const EWriteError& e) {
    // The partial page is removed: the backup becomes the page again, whole, so
    // that a later run takes it up anew.
    if (MoveFileNoReplace(backup, page)) {
      throw EWriteError(e.Message() + "; \"" + page + "\" was moved back from \"" + backup +
                        "\" unchanged");
    }
    throw EWriteError(e.Message() + "; the page's bytes are in \"" + backup + "\"");
  }
}

void TForm1::Parse1() {
  // Source's text stays as it is while the scan runs (OnTag only queues): it is
  // scanned where it stands, without a copy.
  TagRewrite rewrite(codePage_);
  TagRewrite* const outer = rewrite_;
  rewrite_ = &rewrite;
  TFastHTMLParser parser(Source.Text().c_str());
  parser.TagHandler = [this](const Bytes& tag) { OnTag(tag); };
  std::exception_ptr failure;
  try {
    parser.Scan();
  } catch (...) {
    failure = std::current_exception();  // the finds made before it stand, rewrites included
  }
  // The scan is over, whole or cut short: the text becomes the rewritten text.
  rewrite_ = outer;
  if (rewrite.HasWork()) Source.SetText(rewrite.ApplyTo(Source.TakeText()));
  if (failure) std::rethrow_exception(failure);
}

void TForm1::OnTag(const Bytes& tagText) {
  if (!IsCapitalisedLinkTag(tagText)) return;
  PageChanged = 1;
  Information.AppendLine(kFindPrefix, tagText);
  if (rewrite_ != nullptr) {
    rewrite_->Add(tagText);
  } else {
    Bytes text = Source.Text();
    LowerTagOccurrences(text, tagText, codePage_);
    Source.SetText(std::move(text));
  }
}
