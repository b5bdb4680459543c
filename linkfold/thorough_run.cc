/*
 * Rewrites the links in the files of a folder, keeping the former bytes of each changed file
 * beside it under a ".bak" name. Run collects the files and hands them one by one to WorkFile,
 * which reads, rewrites, reports the finds and saves. A non-empty string from WorkFile is a
 * message that ends the run and goes back to the caller; an empty one means go on.
 */
#include "linkfold/thorough_run.h"

#include "linkfold/link_check.h"
#include "linkfold/link_rewrite.h"
#include "linkfold/link_scan.h"
#include "linkfold/memo.h"
#include "linkfold/move_file.h"
#include "linkfold/page_file.h"
#include "linkfold/site_links.h"

namespace {

constexpr std::string_view kFindPrefix = "Find: ";
constexpr std::string_view kBackupSuffix = ".bak";

// Writes text as a new file at path, modelled on backup; when the write falls
// short, backup becomes path again, whole. As the window's run saves a page.
void SaveAnew(const Bytes& path, const Bytes& backup, Bytes text) {
  TMemo file;
  file.SetText(std::move(text));
  // A failed write leaves as EWriteError in either case, with a message that says under which name
  // the old bytes now are.
  try {
    file.SaveToNewFile(path, backup);
  } catch (const EWriteError& e) {
    if (MoveFileNoReplace(backup, path)) {
      throw EWriteError(e.Message() + "; \"" + path + "\" was moved back from \"" + backup +
                        "\" unchanged");
    }
    throw EWriteError(e.Message() + "; the file's bytes are in \"" + backup + "\"");
  }
}

std::string_view NameOf(const Bytes& path) {
  // Without a "/" rfind gives npos, and npos + 1 is 0, so the whole path is the name. The view
  // points into path.
  return std::string_view(path).substr(path.rfind('/') + 1);
}

}  // namespace

Bytes ThoroughRun::Run(const Bytes& folder) const {
  const Bytes base = folder.ends_with('/') ? folder : folder + "/";
  const auto passedOver = [&](const SiteLink& link) {
    report(PassedOverLine(base + link.path,
                          link.toFolder ? OutsideLinkReason(link.target) : Bytes(kSymbolicLinkReason)));
  };
  for (const Bytes& file : CollectLinkFiles(folder, LinkRule::kStayInside, passedOver)) {
    Bytes stop = WorkFile(base + file);
    if (!stop.empty()) return stop;
  }
  return "";
}

Bytes ThoroughRun::WorkFile(const Bytes& path) const {
  if (IsSymbolicLink(path)) {  // made a link since the search
    report(PassedOverLine(path, kSymbolicLinkReason));
    return "";
  }
  const LinkFileKind kind = LinkFileKindOf(NameOf(path)).value_or(LinkFileKind::kPage);
  LinkRewrite rewrite =
      RewriteAllLinks(ReadPageBytes(path, TMemo::kDefaultCapacity), kind, codePage);
  for (const Bytes& find : rewrite.finds) report(Bytes(kFindPrefix) + find);
  if (!rewrite.Changed()) return "";
  const Bytes backup = path + Bytes(kBackupSuffix);
  // A dry run ends before anything is moved, but still gives the message for a backup name already
  // in use.
  if (dryRun) return NameTaken(backup) ? renameMessage(path) : "";
  // Moving without replacing keeps an earlier backup intact, and the new text is written only once
  // the old bytes have their second name.
  if (!MoveFileNoReplace(path, backup)) return renameMessage(path);
  if (MovedBackALink(path, backup)) {
    report(PassedOverLine(path, kSymbolicLinkReason));
    return "";
  }
  if (onMovedAside) onMovedAside(path);
  SaveAnew(path, backup, std::move(rewrite.text));
  return "";
}
