#include "linkfold/tags/page_batch.h"

#include <exception>
#include <utility>

#include "linkfold/page_replace.h"
#include "linkfold/site_links.h"
#include "linkfold/tags/html_scanner.h"
#include "linkfold/tags/tag_rewrite.h"

bool LowerPageTags(TMemo& source, const CodePage& cp, const ReportLine& report) {
  // The text stays as it is while the scan runs (the finds are only queued): it is
  // scanned where it stands, without a copy.
  struct Finds {
    const ReportLine& report;
    TagRewrite rewrite;
    bool found = false;
  } finds{report, TagRewrite(cp)};
  HtmlScanner scanner(source.Text().c_str());
  // One pointer captured: the scanner copies its handler for each tag, and a handler
  // this small is copied without an allocation.
  scanner.TagHandler = [state = &finds](const Bytes& tag) {
    if (!IsCapitalisedLinkTag(tag)) return;
    state->found = true;
    state->report(kFindPrefix, tag);
    state->rewrite.Add(tag);
  };
  std::exception_ptr failure;
  try {
    scanner.Scan();
  } catch (...) {
    failure = std::current_exception();  // the finds made before it stand, rewrites included
  }
  // The scan is over, whole or cut short: the text becomes the rewritten text.
  if (finds.rewrite.HasWork()) source.SetText(finds.rewrite.ApplyTo(source.TakeText()));
  if (failure) std::rethrow_exception(failure);
  return finds.found;
}

bool LowerPageTag(TMemo& source, const Bytes& tag, const CodePage& cp, const ReportLine& report) {
  if (!IsCapitalisedLinkTag(tag)) return false;
  report(kFindPrefix, tag);
  Bytes text = source.Text();
  LowerTagOccurrences(text, tag, cp);
  source.SetText(std::move(text));
  return true;
}

PageBatch::Outcome PageBatch::Run(TMemo& list, TMemo& source) {
  Outcome outcome;
  do {
    const Bytes page = list.FirstLine();
    if (IsSymbolicLink(page)) {
      report_(PassedOverLine(page, kSymbolicLinkReason), "");
      list.DeleteFirstLine();
      continue;
    }
    source.Load(read(page, source.Capacity()), codePage_);
    if (LowerPageTags(source, codePage_, report_)) {
      switch (writer_.Replace(page, source.Text())) {
        case Replaced::kCannotMoveAside:
          outcome.stoppedAt = page;
          return outcome;
        case Replaced::kBecameALink:
          report_(PassedOverLine(page, kSymbolicLinkReason), "");
          list.DeleteFirstLine();
          continue;
        case Replaced::kDone:
          outcome.changed.push_back(page);
          break;
      }
    }
    list.DeleteFirstLine();
  } while (!list.Empty());
  return outcome;
}
