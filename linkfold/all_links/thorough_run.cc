/*
 * Gathers the files of a folder, then rewrites their links one file at a time. Run takes the whole
 * list before the first write and hands each path to WorkFile, which reads, rewrites and, when
 * something changed, has the writer replace the file. A path returned by WorkFile ends the run;
 * nullopt lets it go on.
 */
#include "linkfold/all_links/thorough_run.h"

#include "common/path.h"
#include "linkfold/all_links/link_rewrite.h"
#include "linkfold/check/link_check.h"
#include "linkfold/link_scan.h"
#include "linkfold/page_file.h"
#include "linkfold/page_replace.h"
#include "linkfold/site_links.h"

std::optional<Bytes> ThoroughRun::Run(const Bytes& folder, PageWriter& writer) const {
  const Bytes base = folder.ends_with('/') ? folder : folder + "/";
  const auto passedOver = [&](const SiteLink& link) {
    report(PassedOverLine(base + link.path,
                          link.toFolder ? OutsideLinkReason(link.target) : Bytes(kSymbolicLinkReason)));
  };
  for (const Bytes& file : CollectLinkFiles(folder, LinkRule::kStayInside, passedOver)) {
    if (std::optional<Bytes> stop = WorkFile(base + file, writer)) return stop;
  }
  return std::nullopt;
}

std::optional<Bytes> ThoroughRun::WorkFile(const Bytes& path, PageWriter& writer) const {
  if (IsSymbolicLink(path)) {  // made a link since the search
    report(PassedOverLine(path, kSymbolicLinkReason));
    return std::nullopt;
  }
  const LinkFileKind kind = LinkFileKindOf(BaseName(path)).value_or(LinkFileKind::kPage);
  LinkRewrite rewrite = RewriteAllLinks(ReadPageBytes(path, kPageLimit), kind, codePage);
  if (!rewrite.Changed()) return std::nullopt;
  if (rewritten) {
    rewritten(path, rewrite);
  } else {
    for (const Bytes& find : rewrite.finds) report(Bytes(kFindPrefix) + find);
  }
  // Only a file that cannot be moved aside stops the run. One that has become a link is reported,
  // and the next file follows.
  switch (writer.Replace(path, rewrite.text)) {
    case Replaced::kCannotMoveAside:
      return path;
    case Replaced::kBecameALink:
      report(PassedOverLine(path, kSymbolicLinkReason));
      break;
    case Replaced::kDone:
      break;
  }
  return std::nullopt;
}
