#include "linkfold/console_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>

#include "common/exception.h"
#include "common/file_descriptor.h"
#include "common/system_error.h"
#include "linkfold/all_links/thorough_run.h"
#include "linkfold/check/link_check.h"
#include "linkfold/memo.h"
#include "linkfold/page_file.h"
#include "linkfold/page_replace.h"
#include "linkfold/page_search.h"
#include "linkfold/site_links.h"
#include "linkfold/tags/page_batch.h"

namespace {

constexpr std::string_view kFailurePrefix = "linkfold: ";

// Writes head, tail and "\n" to out at once; throws when out cannot take them, so
// that a run whose report is lost stops before it changes the file it reports on.
void WriteLine(std::ostream& out, std::string_view head, std::string_view tail = "") {
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  out.put('\n');
  out.flush();
  if (!out) throw Exception("cannot write to standard output");
}

// The folder's real path: absolute, without links, "." or "..", so that the page
// paths stay valid wherever the page search goes (it changes the current directory).
Bytes RealFolder(const Bytes& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    throw Exception("cannot find the folder \"" + folder + "\": " + SystemErrorText(errno));
  }
  Bytes path(real);
  std::free(real);
  return path;
}

// Throws with a message that names folder when it is no folder this process can list.
void CheckFolder(const Bytes& folder) {
  const FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw Exception("cannot open the folder \"" + folder + "\": " + SystemErrorText(errno));
  }
}

// The window's run on folder (absolute); the page where it stopped. A dry run reads
// without a trace and writes nothing.
std::optional<Bytes> LowerTags(const Bytes& folder, bool dryRun, const CodePage& cp,
                               std::ostream& out) {
  TMemo list, source;
  // The search as the window makes it, so that a site without pages is no failure.
  CollectPages(folder.ends_with('/') ? folder : folder + "/", list, {},
               [&out](const Bytes& line) { WriteLine(out, line); });
  if (list.Empty()) return std::nullopt;
  PageReplacer replacer;
  DryRunWriter dryRunWriter;
  const ReportLine report = [&out](std::string_view head, std::string_view tail) {
    WriteLine(out, head, tail);
  };
  PageBatch batch(cp, dryRun ? static_cast<PageWriter&>(dryRunWriter) : replacer, report);
  if (dryRun) batch.read = ReadPageBytes;
  return batch.Run(list, source).stoppedAt;
}

std::optional<Bytes> LowerAllLinks(const Bytes& folder, bool dryRun, const CodePage& cp,
                                   std::ostream& out) {
  ThoroughRun run;
  run.codePage = cp;
  run.report = [&out](const Bytes& line) { WriteLine(out, line); };
  PageReplacer replacer("file");
  DryRunWriter dryRunWriter;
  return run.Run(folder, dryRun ? static_cast<PageWriter&>(dryRunWriter) : replacer);
}

// The link check of folder (as given), printed as it goes; the exit code.
int CheckLinks(const Bytes& folder, bool lowered, const CodePage& cp, std::ostream& out) {
  SiteCheck check;
  SiteTree tree(folder);
  const Bytes base = folder.ends_with('/') ? folder : folder + "/";
  const auto leaving = [&](const SiteLink& link) { WriteLine(out, FormatOutsideLink(folder, link)); };
  for (const Bytes& file : CollectLinkFiles(folder, LinkRule::kFollow, leaving)) {
    CheckFileLinks(tree, file, ReadPageBytes(base + file, kPageLimit), lowered, cp,
                   check);
    for (const BrokenLink& link : check.broken) WriteLine(out, FormatBrokenLink(folder, link));
    check.broken.clear();
  }
  if (lowered) {
    check.namePairs = FindNamePairs(folder);
    check.counts.namePairs = check.namePairs.size();
    for (const NamePair& pair : check.namePairs) WriteLine(out, FormatNamePair(folder, pair));
  }
  WriteLine(out, FormatSummary(check.counts, lowered));
  return check.counts.Broken() > 0 || check.counts.namePairs > 0 ? 2 : 0;
}

int Fail(std::ostream& err, std::string_view message, bool prefixed) {
  if (prefixed) err << kFailurePrefix;
  err << message << '\n' << std::flush;
  return 1;
}

}  // namespace

int RunWithoutWindow(const ConsoleOptions& options, const CodePage& cp, std::ostream& out,
                     std::ostream& err) {
  try {
    CheckFolder(options.folder);
    if (options.check) return CheckLinks(options.folder, options.lowered, cp, out);
    const Bytes folder = RealFolder(options.folder);
    const std::optional<Bytes> stoppedAt = options.allLinks
                                               ? LowerAllLinks(folder, options.dryRun, cp, out)
                                               : LowerTags(folder, options.dryRun, cp, out);
    return stoppedAt ? Fail(err, RenameMessage(*stoppedAt), false) : 0;
  } catch (const Exception& e) {
    return Fail(err, e.Message(), true);
  } catch (const std::exception& e) {
    return Fail(err, e.what(), true);
  }
}
