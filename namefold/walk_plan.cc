/*
 * Lists a folder, plans a step for its entries and carries the steps out, giving names with
 * capitals their lower-case form. ListFolder reads the folder and settles whether renames are
 * allowed there, PlanFolder turns the listing into steps and reserves the new names, and the
 * executor picked by MakeRenameExecutor acts on them. The executors share one transport, report,
 * set of options and tally. Names go to the transport without a path, so the folder must be its
 * current one before a name is asked about or renamed. A refused reply goes to PassRefusal, which
 * decides whether the walk goes on.
 */
#include "namefold/walk_plan.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/path.h"
#include "namefold/exclude.h"
#include "namefold/interrupt.h"

namespace {

// Names in a folder: a rename onto one of them would replace its entry.
class TakenNames {
 public:
  // Keeps views into entries, so the entries must outlive this object and their names must not be
  // moved or changed meanwhile. Sorted for the binary search in Holds.
  explicit TakenNames(const std::vector<ListedEntry>& entries) {
    listed_.reserve(entries.size());
    for (const ListedEntry& entry : entries) listed_.emplace_back(entry.name);
    std::sort(listed_.begin(), listed_.end());
  }
  // The lower-case name of name, taken from now on; none when already taken.
  std::optional<Bytes> Claim(const Bytes& name) {
    // First come, first served: of "Read.ME" and "READ.me" the first gets "read.me" and the second
    // gets none. A name already in lower case finds itself in the listing, so callers claim only
    // for names with a capital.
    Bytes lower = LowerAscii(name);
    if (Holds(lower)) return std::nullopt;
    added_.insert(lower);
    return lower;
  }

 private:
  bool Holds(std::string_view name) const {
    return std::binary_search(listed_.begin(), listed_.end(), name) || added_.count(name) != 0;
  }

  std::vector<std::string_view> listed_;  // views of the entries' names
  std::set<Bytes, std::less<>> added_;
};

// The kind of step entry gets; none when the walk passes it by without a word.
// pattern: set to the exclude pattern matched.
std::optional<PlannedStep::Kind> KindOf(const ListedEntry& entry, const Bytes& relative,
                                        const WalkOptions& options, Bytes& pattern) {
  const Bytes& name = entry.name;
  if (entry.directory && IsDotOrDotDot(name)) return std::nullopt;
  // Excludes are tried before the test for capitals, so an excluded entry becomes a step even when
  // its name is already in lower case. The case-sensitive patterns come first; the others are
  // tried only when none of those match.
  if (!options.excludes.empty() || !options.iexcludes.empty()) {
    const Bytes path = EntryPath(relative, name);
    const Bytes* matched = MatchingPattern(options.excludes, path);
    const bool anyCase = !matched;
    if (anyCase) matched = MatchingPatternInAnyCase(options.iexcludes, path);
    if (matched) {
      if (options.excludeMatches) options.excludeMatches->Matched(anyCase, *matched);
      pattern = *matched;
      return PlannedStep::Kind::kExcluded;
    }
  }
  // A folder with a lower-case name still becomes a step, unlike such a file: it counts as a
  // subfolder though it needs no rename.
  if (!entry.directory && !ContainsUpper(name)) return std::nullopt;
  if (name.find('/') != Bytes::npos) return PlannedStep::Kind::kUnsafe;
  return entry.directory ? PlannedStep::Kind::kFolder : PlannedStep::Kind::kFile;
}

// Why the server's answer about a name keeps a rename from being made.
Why WhyNot(NameAnswer answer) {
  if (answer == NameAnswer::kFree) return Why::kNone;
  // An answer that is neither free nor taken also keeps the rename from being made.
  return answer == NameAnswer::kTaken ? Why::kServerHasName : Why::kServerCannotTell;
}

// A free lower-case name in the pipelined executor: asked about and renamed together.
class PipelinedExecutor : public RenameExecutor {
 public:
  using RenameExecutor::RenameExecutor;
  bool Batches() const override { return true; }
  void CarryFiles(FolderPlan& plan) override;

 private:
  // Those of files whose new name the server, asked, does not say is free lose it.
  void AskAbout(const std::vector<PlannedStep*>& files);
};

void PipelinedExecutor::AskAbout(const std::vector<PlannedStep*>& files) {
  if (!transport_.CanAskNames()) return;
  std::vector<Bytes> names;
  // Kept beside names because files without a new name are left out: with files 0, 1 and 2 and
  // none for 1, the second answer belongs to file 2.
  std::vector<PlannedStep*> asked;  // the file of each name
  for (PlannedStep* file : files) {
    if (!file->lower) continue;
    names.push_back(*file->lower);
    asked.push_back(file);
  }
  const std::vector<NameAnswer> answers = transport_.AskNames(names);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i] != NameAnswer::kFree) {
      // Without lower, CarryFiles leaves the file out of the batch and tells it as skipped, with
      // the reason set here in place of the planned kNameTaken.
      asked[i]->lower.reset();
      asked[i]->skipWhy = WhyNot(answers[i]);
    }
  }
}

// Each file's line, in listing order, comes out before the replies to its rename are
// read. A refusal passed over ends its batch; the renames after it that were not
// confirmed go out again in another.
void PipelinedExecutor::CarryFiles(FolderPlan& plan) {
  std::vector<PlannedStep*> files;
  for (PlannedStep& step : plan.steps) {
    if (step.kind == PlannedStep::Kind::kFile) files.push_back(&step);
  }
  AskAbout(files);
  std::vector<std::pair<Bytes, Bytes>> renames;
  // Turns an index into renames back to one into files. With files A, B, C, D and no new name for
  // B, the renames are A, C, D and fileOf is 0, 2, 3.
  std::vector<std::size_t> fileOf;  // the file of each rename
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->lower) continue;
    renames.emplace_back(files[i]->name, *files[i]->lower);
    fileOf.push_back(i);
  }
  std::size_t written = 0;  // files whose line is out
  // written lives on between calls, so each line comes out once however often this is called.
  // Skipped files lying before last get their lines on the way, which keeps the listing order.
  auto writeLinesUpTo = [&](std::size_t last) {
    for (; written < files.size() && written <= last; ++written) {
      const PlannedStep& file = *files[written];
      if (file.lower) {
        TellRename(plan.path, file.name, false, *file.lower);
        ++tally_.renames;
      } else {
        TellSkip(plan.path, file.name, false, file.skipWhy);
        ++tally_.skipped;
      }
    }
  };
  // A transport may confirm renames after RenameBatch returns (SFTP reads the answers
  // while the walk goes on): what record needs is kept with it.
  struct Confirmations {
    std::vector<bool> confirmed;
    std::vector<std::pair<Bytes, Bytes>> renames;
    Bytes path;
  };
  // Shared with the record callbacks, which may run after this function has returned and its
  // locals are gone. It holds its own copies of the renames and the path for that reason.
  auto done = std::make_shared<Confirmations>(
      Confirmations{std::vector<bool>(renames.size(), false), renames, plan.path});
  // Holds indexes into renames, while the transport counts within the batch: place b of a batch is
  // rename pending[b]. After a refusal the two numberings differ.
  std::vector<std::size_t> pending(renames.size());  // renames still to send, in order
  for (std::size_t i = 0; i < pending.size(); ++i) pending[i] = i;
  while (!pending.empty()) {
    std::vector<std::pair<Bytes, Bytes>> batch;
    for (std::size_t i : pending) batch.push_back(renames[i]);
    // Recorded before anything is sent; renames that go out again after a refusal are recorded
    // again with their new batch.
    if (options_.recorder) options_.recorder->IntendingTogether(plan.path, batch);
    std::size_t checked = 0;  // the rename whose replies were read last
    auto checking = [&](std::size_t b) {
      checked = pending[b];
      writeLinesUpTo(fileOf[checked]);
    };
    std::function<void(std::size_t)> record =
        [done, sent = pending, recorder = options_.recorder](std::size_t b) {
          done->confirmed[sent[b]] = true;
          if (!recorder) return;
          const auto& [oldName, newName] = done->renames[sent[b]];
          recorder->Renamed(done->path, oldName, newName, false);
        };
    try {
      transport_.RenameBatch(batch, checking, record);
      break;
    } catch (const EIdReplyRFCError& refusal) {
      // checked names the rename whose reply was being read, so the refusal is told against that
      // file's path.
      if (!PassRefusal(refusal, ServerPath(plan.path, renames[checked].first), false, options_,
                       report_, tally_)) {
        throw;
      }
      --tally_.renames;  // counted when its line was written
      std::vector<std::size_t> rest;
      for (std::size_t i : pending) {
        // Renames up to checked are settled. If C, rename 1 of A, C, D, is refused, only D goes
        // out again, or nothing if D was already confirmed.
        if (i > checked && !done->confirmed[i]) rest.push_back(i);
      }
      pending = std::move(rest);
    }
  }
  // Writes the lines of files after the last rename, or of all files when there was nothing to
  // rename. The test keeps size() - 1 from wrapping round when there are no files.
  if (!files.empty()) writeLinesUpTo(files.size() - 1);
}

// The dry run: nothing is renamed, the server is still asked.
class DryRunExecutor : public RenameExecutor {
 public:
  using RenameExecutor::RenameExecutor;

 protected:
  // Only the sending is replaced: CarryOne still asks the server first, and true makes it count
  // the rename as if made.
  bool Carry(const Bytes& path, const Bytes& name, bool directory, const Bytes& lower) override {
    TellRename(path, name, directory, lower);
    return true;
  }
  // With no rename sent, the current folder matters only for questions about names.
  bool NeedsFolder() const override { return transport_.CanAskNames(); }
};

// --verify: nothing renamed, nothing asked; each name left with a capital told, with
// whether a run would rename it.
class VerifyExecutor : public RenameExecutor {
 public:
  using RenameExecutor::RenameExecutor;
  bool Batches() const override { return true; }
  void Tell(const FolderPlan&, const PlannedStep&) override {}
  void CarryFiles(FolderPlan& plan) override {
    // Takes all kinds of step, folders and excluded entries too, which is why Tell and CarryOne
    // have nothing left to do.
    for (const PlannedStep& step : plan.steps) TellLeft(plan, step);
  }
  void CarryOne(const Bytes&, const Bytes&, bool, const std::optional<Bytes>&) override {}

 protected:
  bool NeedsFolder() const override { return false; }

 private:
  void TellLeft(const FolderPlan& plan, const PlannedStep& step);
};

void VerifyExecutor::TellLeft(const FolderPlan& plan, const PlannedStep& step) {
  using Kind = PlannedStep::Kind;
  // Excluded entries and folders can be steps with names already in lower case; these are not left
  // over.
  if (!ContainsUpper(step.name)) return;
  WalkEvent event;
  event.kind = WalkEvent::Kind::kLeft;
  event.folder = plan.path;
  event.name = step.name;
  event.directory = step.kind == Kind::kFolder;
  if (step.kind == Kind::kExcluded) {
    event.why = Why::kExcluded;
    event.detail = step.pattern;
  } else if (step.kind == Kind::kUnsafe) {
    event.why = Why::kSlashInName;
  } else if (step.kind == Kind::kFolder && !options_.directories) {
    event.why = Why::kNoDirectories;
  } else if (!plan.mayRename) {
    event.why = Why::kFolderNotReadWhole;
  } else if (step.lower) {
    event.why = Why::kWouldRename;
    event.detail = *step.lower;
  } else {
    event.why = Why::kNameTaken;
    event.detail = LowerAscii(step.name);
  }
  ++(event.why == Why::kWouldRename ? tally_.renames : tally_.left);
  report_.Tell(event);
}

}  // namespace

ListedFolder ListFolder(WalkTransport& transport, WalkReport& report, const Bytes& path) {
  // List takes no path, so the folder has to be made current first.
  transport.ChangeTo(path);
  ListedFolder folder{transport.List(), false};
  const std::size_t unreadLine = folder.listing.unreadLine;
  const Bytes& cutNotice = folder.listing.cutNotice;
  // What a cut listing left out, the server is asked about before each rename.
  folder.mayRename = unreadLine == 0 && (cutNotice.empty() || transport.CanAskNames());
  // Told even when renames may go on, as with a cut listing on a server that can be asked. An
  // unread line rules renames out in any case, since the name on it is unknown.
  if (unreadLine != 0 || !cutNotice.empty()) {
    WalkEvent event;
    event.kind = WalkEvent::Kind::kNotReadWhole;
    event.folder = path;
    event.unreadLine = unreadLine;
    event.cutNotice = cutNotice;
    event.mayRename = folder.mayRename;
    report.Tell(event);
  }
  return folder;
}

FolderPlan PlanFolder(const Bytes& path, const Bytes& relative, ListedFolder folder,
                      const WalkOptions& options) {
  // Whether the folder is empty comes from the listing, not the steps: a folder holding only
  // lower-case files has no steps but is not empty.
  FolderPlan plan{path, relative, folder.listing.entries.empty(), folder.mayRename, {}};
  std::vector<ListedEntry>& entries = folder.listing.entries;
  std::vector<std::size_t> entryOf;  // the entry of each step
  {
    // Built from the whole listing before any claim, so a lower-case or excluded name further down
    // also blocks a rename onto it.
    TakenNames taken(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Bytes pattern;
      const std::optional<PlannedStep::Kind> kind =
          KindOf(entries[i], relative, options, pattern);
      if (!kind) continue;
      // The name stays empty until taken is gone. kNameTaken is the reason that holds when Claim
      // gives no name.
      PlannedStep step{*kind, {}, false, std::nullopt, std::move(pattern), Why::kNameTaken};
      if (*kind == PlannedStep::Kind::kFile) {
        // Where renames are ruled out, files get no step, except under verify, which tells them as
        // kFolderNotReadWhole.
        if (!folder.mayRename && !options.verify) continue;
        step.rename = folder.mayRename;
        if (step.rename) step.lower = taken.Claim(entries[i].name);
      } else if (*kind == PlannedStep::Kind::kFolder) {
        // A folder that is not to be renamed keeps its step, with rename false and no new name.
        step.rename = options.directories && folder.mayRename && ContainsUpper(entries[i].name);
        if (step.rename) step.lower = taken.Claim(entries[i].name);
      }
      plan.steps.push_back(std::move(step));
      entryOf.push_back(i);
    }
  }
  // The names move only now: taken held views of them.
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    plan.steps[i].name = std::move(entries[entryOf[i]].name);
  }
  return plan;
}

Bytes ServerPath(const Bytes& path, const Bytes& name) {
  // An empty name stands for the folder itself. With path "/" and name "a" the joined text is
  // "//a", which is why it goes through OneSlash.
  return OneSlash(name.empty() ? path : path + "/" + name);
}

namespace {

// The first line of a refused reply, code first, without a final full stop:
// "550 Permission denied".
Bytes RefusedReply(const EIdReplyRFCError& refusal) {
  const Bytes& message = refusal.Message();
  // Without a line end, find gives npos and substr takes the whole message.
  Bytes text = message.substr(0, message.find("\r\n"));
  if (!text.empty() && text.back() == '.') text.pop_back();
  return std::to_string(refusal.ErrorCode()) + " " + text;
}

bool Passable(const EIdReplyRFCError& refusal) {
  const Bytes& command = refusal.Command();
  const int code = refusal.ErrorCode();
  const bool walkCommand =
      command == "CWD" || command == "LIST" || command == "RNFR" || command == "RNTO";
  // So a 550 to RNFR can be passed over, while 421, sent when the server closes the connection,
  // cannot, nor can any refusal of another command.
  return walkCommand && (code == 450 || (code >= 550 && code <= 553));
}

}  // namespace

Bytes RefusalLine(const EIdReplyRFCError& refusal, const Bytes& path) {
  const Bytes& command = refusal.Command();
  // Gives, for example, "namefold: /pub/A: RNFR refused: 550 Permission denied"; the middle part
  // falls away when the refusal names no command.
  return "namefold: " + ServerPath(path) + ": " +
         (command.empty() ? Bytes() : command + " refused: ") + RefusedReply(refusal);
}

bool PassRefusal(const EIdReplyRFCError& refusal, const Bytes& path, bool top,
                 const WalkOptions& options, WalkReport& report, WalkTally& tally) {
  // Told before the decision below, so a refusal that ends the run is reported as well.
  if (options.nameRefusals) {
    WalkEvent event;
    event.kind = WalkEvent::Kind::kRefused;
    event.folder = path;
    event.detail = top && options.startGiven && refusal.Command() == "CWD"
                       ? "namefold: --start " + path + ": " + RefusedReply(refusal)
                       : RefusalLine(refusal, path);
    report.Tell(event);
  }
  // On false the callers here throw the refusal on. Only refusals passed over are counted.
  if (top || !options.keepGoing || !Passable(refusal)) return false;
  ++tally.passed;
  return true;
}

Bytes EntryPath(const Bytes& relative, const Bytes& name) {
  // At the top of the walk relative is empty and the name stands alone, without a leading slash.
  // Exclude patterns are matched against this path.
  return relative.empty() ? name : relative + "/" + name;
}

void TellListed(const FolderPlan& plan, WalkReport& report) {
  WalkEvent event;
  event.kind = WalkEvent::Kind::kListed;
  event.folder = plan.path;
  event.directory = true;
  for (const PlannedStep& step : plan.steps) {
    // Excluded and unsafe folders have other kinds and are not counted.
    if (step.kind == PlannedStep::Kind::kFolder) ++event.subfolders;
  }
  report.Tell(event);
}

void TellStep(const FolderPlan& plan, const PlannedStep& step, WalkReport& report) {
  WalkEvent event;
  event.folder = plan.path;
  event.name = step.name;
  event.directory = step.kind == PlannedStep::Kind::kFolder;
  if (step.kind == PlannedStep::Kind::kExcluded) {
    event.kind = WalkEvent::Kind::kExcluded;
    event.why = Why::kExcluded;
    event.detail = step.pattern;
    event.relative = EntryPath(plan.relative, step.name);
  } else if (step.kind == PlannedStep::Kind::kUnsafe) {
    event.kind = WalkEvent::Kind::kUnsafe;
    event.why = Why::kSlashInName;
  } else {
    // Files and folders are told when they are carried, by TellRename or TellSkip.
    return;
  }
  report.Tell(event);
}

RenameExecutor::RenameExecutor(WalkTransport& transport, WalkReport& report,
                               const WalkOptions& options, WalkTally& tally)
    : transport_(transport), report_(report), options_(options), tally_(tally) {}

void RenameExecutor::CarryFiles(FolderPlan& plan) {
  for (const PlannedStep& step : plan.steps) {
    if (step.kind != PlannedStep::Kind::kFile) continue;
    // Checked before each file, so a stop falls between two renames and not between the recorder's
    // two notes on one.
    StopIfInterrupted(ServerPath(plan.path), tally_.renames);
    CarryOne(plan.path, step.name, false, step.lower);
  }
}

void RenameExecutor::CarryOne(const Bytes& path, const Bytes& name, bool directory,
                              const std::optional<Bytes>& lower) {
  // Without a planned name the server is not asked. Otherwise the folder must already be current,
  // since the question and the rename carry bare names.
  const Why why = lower ? ServerWhyNot(*lower) : Why::kNameTaken;
  if (why != Why::kNone) {
    TellSkip(path, name, directory, why);
    ++tally_.skipped;
    return;
  }
  // False means a refusal was passed over, which PassRefusal has already counted.
  if (Carry(path, name, directory, *lower)) ++tally_.renames;
}

void RenameExecutor::CarryOneIn(const Bytes& path, const Bytes& name, bool directory,
                                const std::optional<Bytes>& lower) {
  // The server is asked about the new name in the folder, in a dry run too.
  if (lower && NeedsFolder()) transport_.ChangeTo(path);
  CarryOne(path, name, directory, lower);
}

bool RenameExecutor::Carry(const Bytes& path, const Bytes& name, bool directory,
                           const Bytes& lower) {
  // Intending comes before the rename is sent and Renamed only after it succeeds, so a refused
  // rename leaves the first without the second. The line is told before sending too, and so
  // precedes any refusal.
  if (options_.recorder) options_.recorder->Intending(path, name, lower, directory);
  TellRename(path, name, directory, lower);
  try {
    transport_.Rename(name, lower);
  } catch (const EIdReplyRFCError& refusal) {
    if (!PassRefusal(refusal, ServerPath(path, name), false, options_, report_, tally_)) throw;
    return false;
  }
  if (options_.recorder) options_.recorder->Renamed(path, name, lower, directory);
  return true;
}

Why RenameExecutor::ServerWhyNot(const Bytes& lower) {
  // When the server cannot be asked, the claim made from the listing is all there is to go by.
  return transport_.CanAskNames() ? WhyNot(transport_.AskName(lower)) : Why::kNone;
}

void RenameExecutor::TellSkip(const Bytes& path, const Bytes& name, bool directory, Why why) {
  WalkEvent event;
  event.kind = WalkEvent::Kind::kSkip;
  event.folder = path;
  event.name = name;
  event.directory = directory;
  event.why = why;
  // Worked out afresh, because a skipped step no longer holds a new name, or never got one.
  event.detail = LowerAscii(name);
  report_.Tell(event);
}

void RenameExecutor::TellRename(const Bytes& path, const Bytes& name, bool directory,
                                const Bytes& lower) {
  WalkEvent event;
  event.kind = WalkEvent::Kind::kRename;
  event.folder = path;
  event.name = name;
  event.newName = lower;
  event.directory = directory;
  event.dryRun = options_.dryRun;
  report_.Tell(event);
}

std::unique_ptr<RenameExecutor> MakeRenameExecutor(WalkTransport& transport, WalkReport& report,
                                                   const WalkOptions& options, WalkTally& tally) {
  // The order decides when several options are set: verify wins over a dry run, and both win over
  // the pipeline, so neither of them ever sends a batch of renames.
  if (options.verify) return std::make_unique<VerifyExecutor>(transport, report, options, tally);
  if (options.dryRun) return std::make_unique<DryRunExecutor>(transport, report, options, tally);
  if (options.pipeline) {
    return std::make_unique<PipelinedExecutor>(transport, report, options, tally);
  }
  return std::make_unique<RenameExecutor>(transport, report, options, tally);
}
