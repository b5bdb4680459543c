#include "linkfold/console_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "common/exception.h"
#include "common/locale_text.h"
#include "common/system_error.h"
#include "linkfold/Unit1.h"
#include "linkfold/link_check.h"
#include "linkfold/page_file.h"
#include "linkfold/page_search.h"
#include "linkfold/site_links.h"
#include "linkfold/thorough_run.h"

namespace {

constexpr std::string_view kFailurePrefix = "linkfold: ";
constexpr std::string_view kRenameFailedBefore = "文件";
constexpr std::string_view kRenameFailedAfter = "改名时发生错误，程序停止！";
constexpr std::string_view kBackupSuffix = ".bak";

// The shell of a run that asks nobody: the folder has been searched already, so the
// folder dialog is "cancelled"; the rename message is kept for standard error.
class ConsoleShell : public FormShell {
 public:
  Bytes BrowseForFolder(const Bytes&) override { return ""; }
  void ShowMessage(const Bytes& text) override { message = text; }
  void ProcessMessages() override {}

  Bytes message;
};

// Writes line and "\n" to out at once; throws when out cannot take them, so that a
// run whose report is lost stops before it changes the file it reports on.
void WriteLine(std::ostream& out, std::string_view line) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.put('\n');
  out.flush();
  if (!out) throw Exception("cannot write to standard output");
}

// Sends each line appended to view (each ends in CR LF there) to out as it comes;
// a line sent is dropped from view, which nobody shows.
void ForwardLines(TMemo& view, std::ostream& out) {
  view.OnChange = [&view, &out, dropping = false]() mutable {
    if (dropping) return;
    std::string_view added = view.Text();
    if (added.ends_with("\r\n")) added.remove_suffix(2);
    WriteLine(out, added);
    dropping = true;
    view.SetText("");
    dropping = false;
  };
}

Bytes RenameMessage(const Bytes& page) {
  return LocaleText(kRenameFailedBefore) + page + LocaleText(kRenameFailedAfter);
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
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw Exception("cannot open the folder \"" + folder + "\": " + SystemErrorText(errno));
  }
  close(fd);
}

// The window's dry run: each page loaded and scanned as the window does it, nothing
// moved or written. "" or the rename message where the run would stop.
Bytes PreviewPages(TForm1& form, const CodePage& cp) {
  while (!form.Page.Empty()) {
    PageChanged = 0;
    const Bytes page = form.Page.FirstLine();
    if (IsSymbolicLink(page)) {
      form.Information.AppendLine(PassedOverLine(page, kSymbolicLinkReason));
      form.Page.DeleteFirstLine();
      continue;
    }
    form.Source.SetText(IntoViewText(ReadPageBytes(page, form.Source.Capacity()), cp));
    form.Parse1();
    if (PageChanged == 1 && NameTaken(page + Bytes(kBackupSuffix))) return RenameMessage(page);
    form.Page.DeleteFirstLine();
  }
  return "";
}

// The window's run on folder (absolute): "" or the rename message where it stopped.
Bytes LowerTags(const Bytes& folder, bool dryRun, const CodePage& cp, std::ostream& out) {
  ConsoleShell shell;
  TForm1 form(shell, cp);
  ForwardLines(form.Information, out);
  // The search as Button1Click makes it, so that a site without pages is no failure.
  CollectPages(folder.ends_with('/') ? folder : folder + "/", form.Page, [] {},
               [&form](const Bytes& line) { form.Information.AppendLine(line); });
  if (form.Page.Empty()) return "";
  if (dryRun) return PreviewPages(form, cp);
  form.Button1Click();
  return shell.message;
}

Bytes LowerAllLinks(const Bytes& folder, bool dryRun, const CodePage& cp, std::ostream& out) {
  ThoroughRun run;
  run.codePage = cp;
  run.dryRun = dryRun;
  run.report = [&out](const Bytes& line) { WriteLine(out, line); };
  run.renameMessage = RenameMessage;
  return run.Run(folder);
}

// The link check of folder (as given), printed as it goes; the exit code.
int CheckLinks(const Bytes& folder, bool lowered, const CodePage& cp, std::ostream& out) {
  SiteCheck check;
  SiteTree tree(folder);
  const Bytes base = folder.ends_with('/') ? folder : folder + "/";
  const auto leaving = [&](const SiteLink& link) { WriteLine(out, FormatOutsideLink(folder, link)); };
  for (const Bytes& file : CollectLinkFiles(folder, LinkRule::kFollow, leaving)) {
    CheckFileLinks(tree, file, ReadPageBytes(base + file, TMemo::kDefaultCapacity), lowered, cp,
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
    const Bytes stop = options.allLinks ? LowerAllLinks(folder, options.dryRun, cp, out)
                                        : LowerTags(folder, options.dryRun, cp, out);
    return stop.empty() ? 0 : Fail(err, stop, false);
  } catch (const Exception& e) {
    return Fail(err, e.Message(), true);
  } catch (const std::exception& e) {
    return Fail(err, e.what(), true);
  }
}
