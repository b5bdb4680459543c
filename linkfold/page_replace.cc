/*
 * Swaps a page for its new text in two steps: a rename to the ".bak" name, then a new file under
 * the name this frees. A write that falls short is answered by the opposite rename. The dry run
 * only checks whether the ".bak" name is taken.
 */
#include "linkfold/page_replace.h"

#include "common/locale_text.h"
#include "linkfold/move_file.h"
#include "linkfold/page_file.h"
#include "linkfold/site_links.h"

namespace {

constexpr std::string_view kRenameFailedBefore = "文件";
constexpr std::string_view kRenameFailedAfter = "改名时发生错误，程序停止！";

}  // namespace

Bytes BackupName(const Bytes& page) { return page + Bytes(kBackupSuffix); }

Bytes RenameMessage(const Bytes& page) {
  return LocaleText(kRenameFailedBefore) + page + LocaleText(kRenameFailedAfter);
}

Replaced PageReplacer::Replace(const Bytes& path, std::string_view text) {
  const Bytes backup = BackupName(path);
  if (!MoveFileNoReplace(path, backup)) return Replaced::kCannotMoveAside;
  // The check looks at what was really moved, so a link put there after the search is still
  // noticed before anything is written.
  if (MovedBackALink(path, backup)) return Replaced::kBecameALink;
  if (onMovedAside) onMovedAside(path);
  WriteAnew(path, backup, text);
  return Replaced::kDone;
}

void PageReplacer::WriteAnew(const Bytes& path, const Bytes& backup, std::string_view text) const {
  try {
    SaveNewPageFile(path, backup, text);
  } catch (const EWriteError& e) {
    if (MoveFileNoReplace(backup, path)) {
      throw EWriteError(e.Message() + "; \"" + path + "\" was moved back from \"" + backup +
                        "\" unchanged");
    }
    throw EWriteError(e.Message() + "; the " + Bytes(noun_) + "'s bytes are in \"" + backup + "\"");
  }
}

Replaced DryRunWriter::Replace(const Bytes& path, std::string_view) {
  return NameTaken(BackupName(path)) ? Replaced::kCannotMoveAside : Replaced::kDone;
}
