#include "namefold/walk_plan.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/path.h"
#include "namefold/exclude.h"

namespace {

// Names in a folder: a rename onto one of them would replace its entry.
class TakenNames {
 public:
  explicit TakenNames(const std::vector<ListedEntry>& entries) {
    listed_.reserve(entries.size());
    for (const ListedEntry& entry : entries) listed_.emplace_back(entry.name);
    std::sort(listed_.begin(), listed_.end());
  }
  // The lower-case name of name, taken from now on; none when already taken.
  std::optional<Bytes> Claim(const Bytes& name) {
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
std::optional<PlannedStep::Kind> KindOf(const ListedEntry& entry, const Bytes& relative,
                                        const WalkOptions& options) {
  const Bytes& name = entry.name;
  if (entry.directory && IsDotOrDotDot(name)) return std::nullopt;
  if (!options.excludes.empty() &&
      MatchesAnyPattern(options.excludes, EntryPath(relative, name))) {
    return PlannedStep::Kind::kExcluded;
  }
  if (!entry.directory && !ContainsUpper(name)) return std::nullopt;
  if (name.find('/') != Bytes::npos) return PlannedStep::Kind::kUnsafe;
  return entry.directory ? PlannedStep::Kind::kFolder : PlannedStep::Kind::kFile;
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
  std::vector<PlannedStep*> asked;  // the file of each name
  for (PlannedStep* file : files) {
    if (!file->lower) continue;
    names.push_back(*file->lower);
    asked.push_back(file);
  }
  const std::vector<NameAnswer> answers = transport_.AskNames(names);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i] != NameAnswer::kFree) asked[i]->lower.reset();
  }
}

// Each file's line, in listing order, comes out before the replies to its rename are
// read.
void PipelinedExecutor::CarryFiles(FolderPlan& plan) {
  std::vector<PlannedStep*> files;
  for (PlannedStep& step : plan.steps) {
    if (step.kind == PlannedStep::Kind::kFile) files.push_back(&step);
  }
  AskAbout(files);
  std::vector<std::pair<Bytes, Bytes>> renames;
  std::vector<std::size_t> renamed;  // the file of each rename
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->lower) continue;
    renames.emplace_back(files[i]->name, *files[i]->lower);
    renamed.push_back(i);
  }
  std::size_t written = 0;  // files whose line is out
  auto writeLinesUpTo = [&](std::size_t last) {
    for (; written < files.size() && written <= last; ++written) {
      const PlannedStep& file = *files[written];
      if (file.lower) {
        console_.WriteLine("Changing file name:" + Named(plan.path, file.name));
        ++tally_.renames;
      } else {
        SkipLine(plan.path, file.name, false);
        ++tally_.skipped;
      }
    }
  };
  // A transport may confirm renames after RenameBatch returns: record keeps copies.
  std::function<void(std::size_t)> record = [](std::size_t) {};
  if (options_.recorder) {
    record = [recorder = options_.recorder, path = plan.path, renames](std::size_t i) {
      recorder->Renamed(path, renames[i].first, renames[i].second, false);
    };
  }
  if (options_.recorder && !renames.empty()) {
    options_.recorder->IntendingTogether(plan.path, renames);
  }
  transport_.RenameBatch(renames, [&](std::size_t i) { writeLinesUpTo(renamed[i]); }, record);
  if (!files.empty()) writeLinesUpTo(files.size() - 1);
}

// The dry run: nothing is renamed, the server is still asked.
class DryRunExecutor : public RenameExecutor {
 public:
  using RenameExecutor::RenameExecutor;

 protected:
  void Carry(const Bytes& path, const Bytes& name, bool directory, const Bytes&) override {
    console_.WriteLine(Bytes(directory ? "Would change directory name:"
                                       : "Would change file name:") +
                       Named(path, name));
  }
  bool NeedsFolder() const override { return transport_.CanAskNames(); }
};

}  // namespace

ListedFolder ListFolder(WalkTransport& transport, LineWriter& notes, const Bytes& path) {
  transport.ChangeTo(path);
  ListedFolder folder{transport.List(), false};
  const std::size_t unreadLine = folder.listing.unreadLine;
  const Bytes& cutNotice = folder.listing.cutNotice;
  // What a cut listing left out, the server is asked about before each rename.
  folder.mayRename = unreadLine == 0 && (cutNotice.empty() || transport.CanAskNames());
  if (unreadLine != 0) {
    notes.WriteLine("namefold: " + path + ": listing not fully read (line " +
                    std::to_string(unreadLine) + "), nothing renamed here");
  }
  if (!cutNotice.empty()) {
    notes.WriteLine("namefold: " + path + ": the server cut the listing short (\"" + cutNotice +
                    "\"), " +
                    (folder.mayRename ? "names it did not list are left as they are"
                                      : "nothing renamed here"));
  }
  return folder;
}

FolderPlan PlanFolder(const Bytes& path, const Bytes& relative, ListedFolder folder,
                      const WalkOptions& options) {
  FolderPlan plan{path, relative, folder.listing.entries.empty(), {}};
  std::vector<ListedEntry>& entries = folder.listing.entries;
  std::vector<std::size_t> entryOf;  // the entry of each step
  {
    TakenNames taken(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::optional<PlannedStep::Kind> kind = KindOf(entries[i], relative, options);
      if (!kind) continue;
      PlannedStep step{*kind, {}, false, std::nullopt};
      if (*kind == PlannedStep::Kind::kFile) {
        if (!folder.mayRename) continue;
        step.rename = true;
        step.lower = taken.Claim(entries[i].name);
      } else if (*kind == PlannedStep::Kind::kFolder) {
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

Bytes EntryPath(const Bytes& relative, const Bytes& name) {
  return relative.empty() ? name : relative + "/" + name;
}

void TellStep(const FolderPlan& plan, const PlannedStep& step, LineWriter& console,
              LineWriter& notes) {
  if (step.kind == PlannedStep::Kind::kExcluded) {
    console.WriteLine("Excluding:" + EntryPath(plan.relative, step.name));
  } else if (step.kind == PlannedStep::Kind::kUnsafe) {
    notes.WriteLine("namefold: " + plan.path + ": \"" + step.name + "\" holds \"/\", left alone");
  }
}

RenameExecutor::RenameExecutor(WalkTransport& transport, LineWriter& console,
                               const WalkOptions& options, WalkTally& tally, bool fullPaths)
    : transport_(transport),
      console_(console),
      options_(options),
      tally_(tally),
      fullPaths_(fullPaths) {}

void RenameExecutor::CarryFiles(FolderPlan& plan) {
  for (const PlannedStep& step : plan.steps) {
    if (step.kind == PlannedStep::Kind::kFile) CarryOne(plan.path, step.name, false, step.lower);
  }
}

void RenameExecutor::CarryOne(const Bytes& path, const Bytes& name, bool directory,
                              const std::optional<Bytes>& lower) {
  if (!lower || !ServerHasFree(*lower)) {
    SkipLine(path, name, directory);
    ++tally_.skipped;
    return;
  }
  Carry(path, name, directory, *lower);
  ++tally_.renames;
}

void RenameExecutor::CarryOneIn(const Bytes& path, const Bytes& name, bool directory,
                                const std::optional<Bytes>& lower) {
  // The server is asked about the new name in the folder, in a dry run too.
  if (lower && NeedsFolder()) transport_.ChangeTo(path);
  CarryOne(path, name, directory, lower);
}

void RenameExecutor::Carry(const Bytes& path, const Bytes& name, bool directory,
                           const Bytes& lower) {
  if (options_.recorder) options_.recorder->Intending(path, name, lower, directory);
  console_.WriteLine(Bytes(directory ? "Changing directory name:" : "Changing file name:") +
                     Named(path, name));
  transport_.Rename(name, lower);
  if (options_.recorder) options_.recorder->Renamed(path, name, lower, directory);
}

bool RenameExecutor::ServerHasFree(const Bytes& lower) {
  return !transport_.CanAskNames() || transport_.AskName(lower) == NameAnswer::kFree;
}

void RenameExecutor::SkipLine(const Bytes& path, const Bytes& name, bool directory) {
  console_.WriteLine(Bytes(directory ? "Skipping directory name:" : "Skipping file name:") +
                     Named(path, name));
}

Bytes RenameExecutor::Named(const Bytes& path, const Bytes& name) const {
  return fullPaths_ ? path + "/" + name : name;
}

std::unique_ptr<RenameExecutor> MakeRenameExecutor(WalkTransport& transport, LineWriter& console,
                                                   const WalkOptions& options, WalkTally& tally,
                                                   bool fullPaths) {
  if (options.dryRun) {
    return std::make_unique<DryRunExecutor>(transport, console, options, tally, fullPaths);
  }
  if (options.pipeline) {
    return std::make_unique<PipelinedExecutor>(transport, console, options, tally, fullPaths);
  }
  return std::make_unique<RenameExecutor>(transport, console, options, tally, fullPaths);
}
