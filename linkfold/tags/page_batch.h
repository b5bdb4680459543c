// The tag run (the window's run, and linkfold FOLDER): in each page of a list, every
// link or image tag that holds a capital is lowered, and a changed page is put in
// place of the old one through a page writer (page_replace.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "linkfold/codepage.h"
#include "linkfold/memo.h"
#include "linkfold/page_file.h"

class PageWriter;

// Each line a run reports, in two pieces (head + tail) so that a huge tag is never
// copied to make its line: "Find: " + the tag, or "Passed over: PAGE (why)" whole.
using ReportLine = std::function<void(std::string_view head, std::string_view tail)>;

// Scans source's text and lowers every link or image tag that holds a capital
// (IsCapitalisedLinkTag), reporting each find as "Find: " + the tag. The text is
// scanned where it stands and set once, after the scan; a failure of report ends
// the scan and escapes, the finds made before it applied. True iff a tag was found.
bool LowerPageTags(TMemo& source, const CodePage& cp, const ReportLine& report);

// The same for one tag on its own, as found in the page: lowers every occurrence of
// tag in source's text at once. True iff tag was one to lower.
bool LowerPageTag(TMemo& source, const Bytes& tag, const CodePage& cp, const ReportLine& report);

class PageBatch {
 public:
  struct Outcome {
    std::vector<Bytes> changed;       // the pages replaced (a dry run: to be), in order
    std::optional<Bytes> stoppedAt;   // the page that could not be moved aside
  };

  PageBatch(const CodePage& cp, PageWriter& writer, ReportLine report)
      : codePage_(cp), writer_(writer), report_(std::move(report)) {}

  // How a page's bytes are read (a run that must leave no trace sets ReadPageBytes).
  std::function<Bytes(const Bytes& path, std::size_t limit)> read = LoadPageFile;

  // Works list (one page path a line) from the top: each page is read into source,
  // its tags lowered, and when it changed, replaced by the writer; its line is then
  // removed. The first line is always worked, so that an empty list fails to open
  // the page "". A page that is a symbolic link (typed into the list, or made a link
  // since) is passed over with "Passed over: PAGE (a symbolic link)", as is one the
  // writer finds had become a link. Stops at a page the writer cannot move aside,
  // which stays the list's first line. Any failure escapes, leaving the list at the
  // page that failed.
  Outcome Run(TMemo& list, TMemo& source);

 private:
  CodePage codePage_;
  PageWriter& writer_;
  ReportLine report_;
};
