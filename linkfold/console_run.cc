/*
 * Works a folder from the console in one of three ways: checking links, restoring backups or
 * lowering links. RunWithoutWindow opens the folder first, then checks it under the path as typed,
 * or resolves it to a real path for the two ways that may write. What they find goes through one
 * Report, which turns real paths back into typed ones and picks text or JSON. Replacements pass
 * through a CountingWriter, beneath which a dry run puts a different writer. Failures travel as
 * exceptions to RunWithoutWindow, which prints them and returns 1.
 */
#include "linkfold/console_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>

#include "common/exception.h"
#include "common/file_descriptor.h"
#include "common/json.h"
#include "common/system_error.h"
#include "linkfold/all_links/link_rewrite.h"
#include "linkfold/all_links/thorough_run.h"
#include "linkfold/backups.h"
#include "linkfold/check/link_check.h"
#include "linkfold/memo.h"
#include "linkfold/page_file.h"
#include "linkfold/page_replace.h"
#include "linkfold/page_search.h"
#include "linkfold/site_links.h"
#include "linkfold/tags/page_batch.h"

namespace {

constexpr std::string_view kFailurePrefix = "linkfold: ";
constexpr std::string_view kPassedOverPrefix = "Passed over: ";
constexpr std::size_t kBackupsNamed = 3;

// Writes line and "\n" to out at once; throws when out cannot take them, so that a
// run whose report is lost stops before it changes the file it reports on.
void WriteLine(std::ostream& out, std::string_view line) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.put('\n');
  // Flushing before the test matters: a buffered stream can accept the bytes and fail only when
  // they are passed on, for example on a full disk.
  out.flush();
  if (!out) throw Exception("cannot write to standard output");
}

// "site" becomes "site/", while "site/" and "/" stay as they are. An empty name would become "/",
// so Report does not pass an empty real folder through here.
Bytes WithSlash(const Bytes& folder) { return folder.ends_with('/') ? folder : folder + "/"; }

// The folder's real path: absolute, without links, "." or "..", so that the page
// paths stay valid wherever the page search goes (it changes the current directory).
Bytes RealFolder(const Bytes& folder) {
  // With a null buffer realpath allocates the result itself, so it is copied and then freed here.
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
  // O_DIRECTORY makes the open fail for an ordinary file, so this one call finds a missing folder,
  // a file in its place and a lack of read permission, each with its own errno.
  const FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw Exception("cannot open the folder \"" + folder + "\": " + SystemErrorText(errno));
  }
}

// "1 tag", "2 tags".
Bytes Count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + Bytes(n == 1 ? one : many);
}

// folder as a word the shell takes as it is.
Bytes ShellWord(const Bytes& word) {
  // An empty word needs quotes or it would vanish from the command. Characters outside the list,
  // such as a space, "$" or "~", get the word quoted, since the shell would act on them.
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_./-+,:@%=") == Bytes::npos) {
    return word;
  }
  Bytes quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
  // escaped quote and opens them again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? Bytes("'\\''") : Bytes(1, c);
  return quoted + "'";
}

// One JSON object built a member at a time: {"event":"change","page":"..."}.
class JsonObject {
 public:
  // The closing brace is left off so that Add can append; Text puts it on a copy. Since "event" is
  // already there, each Add may start with a comma.
  explicit JsonObject(std::string_view event) { text_ = "{\"event\":" + JsonString(event); }
  JsonObject& Add(std::string_view name, std::string_view bytes) {
    text_ += "," + JsonString(name) + ":" + JsonString(bytes);
    return *this;
  }
  // Without this overload a string literal would pick the bool one, because pointer to bool is a
  // built-in conversion and is preferred to building a string_view; "reason" would then print as
  // true.
  JsonObject& Add(std::string_view name, const char* text) {
    return Add(name, std::string_view(text));
  }
  JsonObject& Add(std::string_view name, std::size_t number) {
    text_ += "," + JsonString(name) + ":" + std::to_string(number);
    return *this;
  }
  JsonObject& Add(std::string_view name, bool value) {
    text_ += "," + JsonString(name) + ":" + (value ? "true" : "false");
    return *this;
  }
  Bytes Text() const { return text_ + "}"; }

 private:
  Bytes text_;
};

// Line numbers of offsets met in increasing order in one text: "\n" counted once.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  std::size_t LineAt(std::size_t offset) {
    if (offset < counted_) counted_ = 0, line_ = 1;
    for (; counted_ < offset && counted_ < text_.size(); ++counted_) {
      if (text_[counted_] == '\n') ++line_;
    }
    return line_;
  }

 private:
  std::string_view text_;
  std::size_t counted_ = 0, line_ = 1;
};

// What a run reports, in the form the command line asked for.
class Report {
 public:
  Report(const ConsoleOptions& options, const Bytes& realFolder, std::ostream& out,
         std::ostream& err, bool outIsTerminal)
      : options_(options), typedBase_(WithSlash(options.folder)),
        realBase_(realFolder.empty() ? Bytes() : WithSlash(realFolder)), out_(out), err_(err),
        terminal_(outIsTerminal) {}

  const Bytes& Folder() const { return options_.folder; }

  // path (absolute below the real folder, or relative to it) as the user gave it.
  Bytes Shown(const Bytes& path) const {
    // An empty path stands for the folder itself.
    if (path.empty()) return options_.folder;
    // Both bases end in a slash, so the match stops at a folder name: with the real base
    // "/srv/site/", "/srv/site/a.htm" typed as "site" shows as "site/a.htm", while
    // "/srv/site2/a.htm" is left alone.
    if (!realBase_.empty() && path.starts_with(realBase_)) {
      return typedBase_ + path.substr(realBase_.size());
    }
    if (!path.starts_with('/')) return typedBase_ + path;
    return path;
  }

  // Every mention of the real folder in a failure's text put as the user gave it.
  Bytes ShownInText(Bytes text) const {
    // With the root as real folder the base is a bare "/", which would match each slash in the
    // message.
    if (realBase_.empty() || realBase_ == "/") return text;
    for (std::size_t at = 0; (at = text.find(realBase_, at)) != Bytes::npos;) {
      text.replace(at, realBase_.size(), typedBase_);
      // Going on behind the inserted text keeps it from being searched again. For "/srv/" typed as
      // "/srv/." the replacement "/srv/./" contains the real base, and the loop would not end.
      at += typedBase_.size();
    }
    return text;
  }

  void Change(const Bytes& page, std::size_t line, std::string_view before,
              std::string_view after) {
    // Counted before the choice of output, because a run without -v prints no line for the change
    // but still reports the total.
    ++changes_;
    if (options_.json) {
      return Json(JsonObject("change").Add("page", Shown(page)).Add("line", line)
                      .Add("old", before).Add("new", after).Add("dry_run", options_.dryRun));
    }
    if (options_.dryRun || options_.verbose) {
      Text(Shown(page) + ":" + std::to_string(line) + ": " + Bytes(before) + " -> " + Bytes(after));
    }
  }

  // line: "Passed over: PATH (why)" as the runs give it.
  void PassedOver(std::string_view line) {
    line.remove_prefix(std::min(line.size(), kPassedOverPrefix.size()));
    // 18 is the length of " (a symbolic link)". This form is measured from the end of the line, so
    // a path that itself contains " (a link to " is not cut short there.
    std::size_t open = line.ends_with(" (a symbolic link)") ? line.size() - 18
                                                            : line.find(" (a link to ");
    // Without a known reason at the end the whole line is taken as the path and the reason stays
    // empty.
    if (open == std::string_view::npos || !line.ends_with(')')) open = line.size();
    const Bytes path = Shown(Bytes(line.substr(0, open)));
    // The reason loses two characters in front, " (", and the ")" behind. For "a/b (a symbolic
    // link)", open is 3 and the size 21, which leaves 15 characters from position 5: "a symbolic
    // link".
    const std::string_view why =
        open == line.size() ? "" : line.substr(open + 2, line.size() - open - 3);
    if (options_.json) return Json(JsonObject("passed-over").Add("path", path).Add("reason", why));
    Text(Bytes(kPassedOverPrefix) + path + " (" + Bytes(why) + ")");
  }

  void Restore(const RestoreStep& step) {
    if (options_.json) {
      return Json(JsonObject("restore").Add("backup", Shown(step.backup))
                      .Add("page", Shown(step.page)).Add("dry_run", options_.dryRun));
    }
    if (options_.dryRun || options_.verbose) Text(Shown(step.backup) + " -> " + Shown(step.page));
  }

  // The caller must have seen that step.refusal is set, since it is dereferenced here. In text
  // form a refusal is printed without -v too, on standard error.
  void Refused(const RestoreStep& step) {
    if (options_.json) {
      Json(JsonObject("refused").Add("backup", Shown(step.backup)).Add("page", Shown(step.page))
               .Add("reason", *step.refusal));
    }
    Failure(Shown(step.page) + ": not restored (" + *step.refusal + "); its backup " +
            Shown(step.backup) + " stays");
  }

  void WriteSummary(std::size_t pages, bool allLinks) {
    if (options_.json) {
      Json(JsonObject("summary").Add("changes", changes_).Add("pages", pages)
               .Add("dry_run", options_.dryRun));
    }
    const Bytes what = allLinks ? Count(changes_, "link", "links") + " in " + Count(pages, "file", "files")
                                : Count(changes_, "tag", "tags") + " in " + Count(pages, "page", "pages");
    // Failure serves for the summary as well: it only adds the program's prefix and writes to
    // standard error, which keeps standard output to the lines about single changes.
    Failure(options_.dryRun ? "would change " + what
                            : "changed " + what + (pages > 0 ? ", each old one kept as .bak" : ""));
  }

  void WriteRestoreSummary(std::size_t restored, std::size_t refused) {
    if (options_.json) {
      Json(JsonObject("summary").Add("restored", restored).Add("refused", refused)
               .Add("dry_run", options_.dryRun));
    }
    Failure(Bytes(options_.dryRun ? "would restore " : "restored ") +
            Count(restored, "page", "pages") + ", " + std::to_string(refused) + " refused");
  }

  // The check's lines, or its JSON objects.
  void Broken(const Bytes& folder, const BrokenLink& link) {
    if (!options_.json) return WriteLine(out_, FormatBrokenLink(folder, link));
    JsonObject event("broken");
    event.Add("file", Shown(link.file)).Add("line", link.line).Add("link", link.url)
        .Add("state", link.state == LinkState::kMissing ? "missing" : "other-case");
    // Another spelling to point at exists only in this state; for a missing file the member is
    // left out.
    if (link.state == LinkState::kOtherCase) event.Add("exists_as", link.real);
    Json(event);
  }
  void Outside(const Bytes& folder, const SiteLink& link) {
    if (!options_.json) return WriteLine(out_, FormatOutsideLink(folder, link));
    Json(JsonObject("outside-link").Add("path", Shown(link.path)).Add("target", link.target));
  }
  void Pair(const Bytes& folder, const NamePair& pair) {
    if (!options_.json) return WriteLine(out_, FormatNamePair(folder, pair));
    Json(JsonObject("name-pair").Add("folder", Shown(pair.folder)).Add("first", pair.first)
             .Add("second", pair.second));
  }
  void CheckSummary(const CheckCounts& counts, bool lowered) {
    if (!options_.json) return WriteLine(out_, FormatSummary(counts, lowered));
    JsonObject event("summary");
    event.Add("files", counts.files).Add("links", counts.links).Add("missing", counts.missing)
        .Add("other_case", counts.otherCase);
    // Pairs are looked for only with --lowered, so without it the member is left out instead of
    // reporting a 0 that was not checked.
    if (lowered) event.Add("name_pairs", counts.namePairs);
    Json(event);
  }

  void Failure(std::string_view message) {
    err_ << kFailurePrefix << message << '\n' << std::flush;
  }

 private:
  void Json(const JsonObject& event) { WriteLine(out_, event.Text()); }

  void Text(Bytes line) {
    // A pipe or a file gets the bytes unchanged. WriteLine adds the line break afterwards, so that
    // one is not turned into \x0a.
    if (terminal_) line = Visible(line);
    WriteLine(out_, line);
  }

  // line with every control byte as \xHH, for a terminal.
  static Bytes Visible(std::string_view line) {
    static constexpr char kHex[] = "0123456789abcdef";
    Bytes shown;
    for (const char c : line) {
      // The conversion comes first because char may be signed, and a byte from 0x80 up would then
      // be negative and pass for a control byte. As it is, such bytes go through unchanged and
      // UTF-8 names stay readable; 0x1B comes out as \x1b.
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
      } else {
        shown += c;
      }
    }
    return shown;
  }

  // Held by reference, so the options must outlive the report.
  const ConsoleOptions& options_;
  Bytes typedBase_, realBase_;
  std::ostream& out_;
  std::ostream& err_;
  bool terminal_;
  std::size_t changes_ = 0;
};

// The writer a run asks to replace its pages, counting them; the runs that write
// record what they wrote beside the backups (backups.h).
class CountingWriter : public PageWriter {
 public:
  CountingWriter(PageWriter& writer, bool record) : writer_(writer), record_(record) {}

  Replaced Replace(const Bytes& path, std::string_view text) override {
    const Replaced replaced = writer_.Replace(path, text);
    // errno is kept at once, because later calls may overwrite it before LowerLinks words the
    // message.
    if (replaced == Replaced::kCannotMoveAside) moveError = errno;
    if (replaced == Replaced::kDone) {
      ++pages;
      // Recorded only after the page has been replaced, so a failed replacement leaves no record
      // of text that was not written. A dry run passes record as false, since recording would
      // itself write into the site.
      if (record_) RecordWritten(path, text);
    }
    return replaced;
  }

  std::size_t pages = 0;
  int moveError = 0;  // why the last page could not be moved aside

 private:
  PageWriter& writer_;
  bool record_;
};

// The window's run on folder (absolute); the page where it stopped.
std::optional<Bytes> LowerTags(const Bytes& folder, const CodePage& cp, PageWriter& writer,
                               bool dryRun, Report& report) {
  TMemo list, source;
  // The search as the window makes it, so that a site without pages is no failure.
  CollectPages(WithSlash(folder), list, {}, [&](const Bytes& line) { report.PassedOver(line); });
  if (list.Empty()) return std::nullopt;
  // Each find is a tag of the page in source, which stays as loaded while its tags
  // are found; the tags come in text order.
  std::optional<LineCounter> lines;
  // Where the search for the next tag begins, just behind the last one, so that equal tags get
  // their own lines: with the 11 bytes of <IMG SRC=A> at offsets 0 and 40, the first find moves
  // this to 11 and the second is then found at 40.
  std::size_t searchFrom = 0;
  const ReportLine find = [&](std::string_view head, std::string_view tail) {
    if (head != kFindPrefix) return report.PassedOver(Bytes(head) + Bytes(tail));
    const std::string_view text = source.Text();
    if (!lines) lines.emplace(text);
    std::size_t at = text.find(tail, searchFrom);
    if (at == std::string_view::npos) at = text.find(tail);
    searchFrom = at == std::string_view::npos ? searchFrom : at + tail.size();
    report.Change(list.FirstLine(), lines->LineAt(at == std::string_view::npos ? 0 : at), tail,
                  LowerAscii(tail));
  };
  PageBatch batch(cp, writer, find);
  const auto read = dryRun ? ReadPageBytes : LoadPageFile;
  // Reading a page is the sign that a new one begins, so the state of the last page is dropped
  // here: its line counter views the old text, and its search position means nothing in the new
  // one.
  batch.read = [&](const Bytes& path, std::size_t limit) {
    Bytes bytes = read(path, limit);
    lines.reset();
    searchFrom = 0;
    return bytes;
  };
  return batch.Run(list, source).stoppedAt;
}

std::optional<Bytes> LowerAllLinks(const Bytes& folder, const CodePage& cp, PageWriter& writer,
                                   Report& report) {
  ThoroughRun run;
  run.codePage = cp;
  run.report = [&](const Bytes& line) { report.PassedOver(line); };
  run.rewritten = [&](const Bytes& path, const LinkRewrite& rewrite) {
    LineCounter lines(rewrite.text);
    for (std::size_t i = 0; i < rewrite.finds.size(); ++i) {
      // finds and offsets run in parallel, and the offsets count in the rewritten text. The new
      // spelling is cut from there with the length of the old one, which relies on lowering not
      // changing a link's length.
      const std::size_t at = rewrite.offsets[i];
      report.Change(path, lines.LineAt(at), rewrite.finds[i],
                    std::string_view(rewrite.text).substr(at, rewrite.finds[i].size()));
    }
  };
  return run.Run(folder, writer);
}

// Throws, naming the first few, when backups of an earlier run are below folder.
void RefuseEarlierBackups(const Bytes& folder, const Report& report) {
  const std::vector<Bytes> backups = FindBackups(folder);
  if (backups.empty()) return;
  Bytes named;
  // With five backups the message names three and ends with "and 2 more (5 in all)"; with three or
  // fewer it names them without a count.
  for (std::size_t i = 0; i < backups.size() && i < kBackupsNamed; ++i) {
    named += (i > 0 ? ", " : "") + report.Shown(backups[i]);
  }
  if (backups.size() > kBackupsNamed) {
    named += " and " + std::to_string(backups.size() - kBackupsNamed) + " more (" +
             std::to_string(backups.size()) + " in all)";
  }
  const bool one = backups.size() == 1;
  // Failure puts the program's prefix before the first line only, so the second line of this
  // message carries its own.
  throw Exception(
      Bytes(one ? "a backup from an earlier run is in the way: "
                : "backups from an earlier run are in the way: ") +
      named + "\n" + Bytes(kFailurePrefix) + "nothing was changed; put " +
      (one ? "it" : "them") + " back with 'linkfold --restore " + ShellWord(report.Folder()) +
      "' (preview with --dry-run), or remove " + (one ? "it" : "them") + " to keep the " +
      (one ? "page as it is" : "pages as they are"));
}

int LowerLinks(const ConsoleOptions& options, const CodePage& cp, Report& report,
               const Bytes& folder) {
  // Comes before a writer exists, and holds for a dry run too, which therefore stops wherever the
  // real run would.
  RefuseEarlierBackups(folder, report);
  PageReplacer replacer(options.allLinks ? "file" : "page");
  DryRunWriter dryRunWriter;
  // The cast gives both branches the type PageWriter&; two different derived classes have no
  // common type the conditional could choose by itself. The writer keeps a reference, so both
  // candidates are declared before it and live as long.
  CountingWriter writer(options.dryRun ? static_cast<PageWriter&>(dryRunWriter) : replacer,
                        !options.dryRun);
  const std::optional<Bytes> stoppedAt =
      options.allLinks ? LowerAllLinks(folder, cp, writer, report)
                       : LowerTags(folder, cp, writer, options.dryRun, report);
  if (stoppedAt) {
    const Bytes backup = BackupName(*stoppedAt);
    // Earlier backups were ruled out at the start, so a taken name here appeared since then.
    // Otherwise the reason is the errno the writer kept.
    const Bytes why = NameTaken(backup) ? Bytes("a backup from an earlier run is in the way")
                                        : Bytes(SystemErrorText(writer.moveError));
    report.Failure(report.Shown(*stoppedAt) + ": cannot move it aside to " + report.Shown(backup) +
                   ": " + why + "; the run stopped there");
    return 1;
  }
  report.WriteSummary(writer.pages, options.allLinks);
  return 0;
}

int RestoreBackups(const ConsoleOptions& options, Report& report, const Bytes& folder) {
  const std::vector<RestoreStep> steps = PlanRestore(folder);
  std::size_t restored = 0, refused = 0;
  for (const RestoreStep& step : steps) {
    // A refused step does not end the run: the others are still restored, and the refusal shows in
    // the exit code, 1 instead of 0.
    if (step.refusal) {
      report.Refused(step);
      ++refused;
      continue;
    }
    // Reported before it is carried out: if the line cannot be written, the exception leaves this
    // page and its backup untouched.
    report.Restore(step);
    if (!options.dryRun) CarryOut(folder, step);
    ++restored;
  }
  // Waits until the steps are through; an exception from one of them skips it, and the records
  // stay for another attempt.
  if (!options.dryRun) RemoveSpentRecords(folder, steps);
  report.WriteRestoreSummary(restored, refused);
  return refused > 0 ? 1 : 0;
}

// The link check of folder (as given), printed as it goes; the exit code.
int CheckLinks(const Bytes& folder, bool lowered, const CodePage& cp, Report& report) {
  SiteCheck check;
  SiteTree tree(folder);
  const Bytes base = WithSlash(folder);
  const auto leaving = [&](const SiteLink& link) { report.Outside(folder, link); };
  for (const Bytes& file : CollectLinkFiles(folder, LinkRule::kFollow, leaving)) {
    CheckFileLinks(tree, file, ReadPageBytes(base + file, kPageLimit), lowered, cp, check);
    for (const BrokenLink& link : check.broken) report.Broken(folder, link);
    // The list is emptied after printing, or the next file would print these links again. The
    // totals in check.counts are left to add up over the files.
    check.broken.clear();
  }
  if (lowered) {
    check.namePairs = FindNamePairs(folder);
    check.counts.namePairs = check.namePairs.size();
    for (const NamePair& pair : check.namePairs) report.Pair(folder, pair);
  }
  report.CheckSummary(check.counts, lowered);
  // Two kinds of finding give 2: broken links, and names that would lower alike. A failure leaves
  // by exception instead and ends as 1, so a script can tell the two apart.
  return check.counts.Broken() > 0 || check.counts.namePairs > 0 ? 2 : 0;
}

}  // namespace

int RunWithoutWindow(const ConsoleOptions& options, const CodePage& cp, std::ostream& out,
                     std::ostream& err, bool outIsTerminal) {
  // Has no real folder to translate, so it serves the check, which works on the path as typed, and
  // the failures met before the real path is known.
  Report plain(options, "", out, err, outIsTerminal);
  try {
    CheckFolder(options.folder);
    if (options.check) return CheckLinks(options.folder, options.lowered, cp, plain);
    const Bytes folder = RealFolder(options.folder);
    Report report(options, folder, out, err, outIsTerminal);
    // The inner try is needed because report is gone once an exception reaches the outer handlers,
    // and only report can put the typed folder back into a message that names the real one.
    try {
      return options.restore ? RestoreBackups(options, report, folder)
                             : LowerLinks(options, cp, report, folder);
    } catch (const Exception& e) {
      report.Failure(report.ShownInText(e.Message()));
      return 1;
    } catch (const std::exception& e) {
      report.Failure(report.ShownInText(e.what()));
      return 1;
    }
  } catch (const Exception& e) {
    plain.Failure(e.Message());
  } catch (const std::exception& e) {
    plain.Failure(e.what());
  }
  // Reached only from the two handlers above; the other ways out return their own code.
  return 1;
}
