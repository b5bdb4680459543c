#include "namefold/parallel_walk.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "namefold/interrupt.h"
#include "namefold/walk.h"
#include "namefold/walk_plan.h"
#include "namefold/walk_transport.h"

std::vector<std::unique_ptr<TIdFTP>> MakeMoreConnections(std::size_t wanted,
                                                         const ConnectionMaker& makeConnection,
                                                         LineWriter& notes) {
  std::vector<std::unique_ptr<TIdFTP>> made;
  while (made.size() < wanted) {
    try {
      made.push_back(makeConnection());
    } catch (const std::exception& e) {
      Bytes why = e.what();
      while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
      notes.WriteLine("namefold: the server took " + std::to_string(made.size() + 1) + " of " +
                      std::to_string(wanted + 1) + " connections (" + why +
                      "); going on with those");
      break;
    }
  }
  return made;
}

namespace {

// A recorder for several threads: one call at a time.
class SerialRecorder : public RenameRecorder {
 public:
  explicit SerialRecorder(RenameRecorder& inner) : inner_(inner) {}
  void Intending(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                 bool directory) override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_.Intending(folder, oldName, newName, directory);
  }
  void IntendingTogether(const Bytes& folder,
                         const std::vector<std::pair<Bytes, Bytes>>& renames) override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_.IntendingTogether(folder, renames);
  }
  void Renamed(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
               bool directory) override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_.Renamed(folder, oldName, newName, directory);
  }

 private:
  RenameRecorder& inner_;
  std::mutex mutex_;
};

// A folder of the walk: walked, then (once all below it are done) maybe renamed.
struct Folder {
  Bytes path;      // its path on the server
  Bytes relative;  // its path from the top
  PlannedStep self;  // its step in its parent's plan (never renamed for the top)
  std::shared_ptr<Folder> parent;  // none for the top
  std::size_t pendingSubfolders = 0;
};

// Changes to folder's path, lists it, tells of its excluded and unsafe entries and
// renames its files as executor does; returns its subfolders, in listing order, or
// none when its CWD or LIST was refused and passed over (see PassRefusal).
std::optional<std::vector<std::shared_ptr<Folder>>> WalkOneFolder(
    WalkTransport& transport, RenameExecutor& executor, const std::shared_ptr<Folder>& folder,
    WalkReport& report, const WalkOptions& options, WalkTally& tally) {
  std::optional<ListedFolder> listed;
  try {
    listed = ListFolder(transport, report, folder->path);
  } catch (const EIdReplyRFCError& refusal) {
    if (!PassRefusal(refusal, folder->path, !folder->parent, options, report, tally)) throw;
    return std::nullopt;
  }
  FolderPlan plan = PlanFolder(folder->path, folder->relative, std::move(*listed), options);
  ++tally.folders;
  if (plan.emptyListing) ++tally.emptyListings;
  TellListed(plan, report);
  for (const PlannedStep& step : plan.steps) executor.Tell(plan, step);
  executor.CarryFiles(plan);
  std::vector<std::shared_ptr<Folder>> subfolders;
  for (PlannedStep& step : plan.steps) {
    if (step.kind != PlannedStep::Kind::kFolder) continue;
    auto child = std::make_shared<Folder>();
    child->path = ChildPath(plan.path, step.name);
    child->relative = EntryPath(plan.relative, step.name);
    child->self = std::move(step);
    child->parent = folder;
    subfolders.push_back(std::move(child));
  }
  return subfolders;
}

struct Job {
  std::shared_ptr<Folder> folder;
  bool renameStep;  // the folder's own rename in its parent, else its walk
};

class ParallelWalk {
 public:
  ParallelWalk(WalkReport& report, const WalkOptions& options, std::size_t connections)
      : report_(report), options_(options), active_(connections) {
    if (options.recorder) {
      recorder_.emplace(*options.recorder);
      options_.recorder = &*recorder_;
    }
  }

  void Start(const Bytes& path) {
    auto top = std::make_shared<Folder>();
    top->path = path;
    queue_.push_back({top, false});
  }

  // Takes jobs until none is left or one failed (an interrupt too).
  void Work(TIdFTP& ftp) {
    while (std::optional<Job> job = Take()) {
      try {
        StopIfInterrupted(ServerPath(job->folder->path), 0);
        Do(ftp, *job);
      } catch (...) {
        Fail(std::current_exception());
      }
    }
  }

  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }
  const WalkTally& Tally() const { return tally_; }

 private:
  std::optional<Job> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    --active_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return failure_ || !queue_.empty() || active_ == 0; });
    if (failure_ || queue_.empty()) return std::nullopt;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++active_;
    return job;
  }

  void Fail(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = failure;
    changed_.notify_all();
  }

  void Do(TIdFTP& ftp, const Job& job) {
    HeldEvents events;
    WalkTally tally;
    Folder& folder = *job.folder;
    std::optional<std::vector<std::shared_ptr<Folder>>> subfolders;
    FtpWalkTransport transport(ftp);
    const std::unique_ptr<RenameExecutor> executor =
        MakeRenameExecutor(transport, events, options_, tally);
    try {
      if (job.renameStep) {
        executor->CarryOneIn(folder.parent->path, folder.self.name, true, folder.self.lower);
      } else {
        WalkEvent enter;
        enter.folder = folder.path;
        enter.name = folder.self.name;
        enter.directory = true;
        events.Tell(enter);
        subfolders = WalkOneFolder(transport, *executor, job.folder, events, options_, tally);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      events.ReplayTo(report_);
      AddTally(tally_, tally);  // what was made before the failure, for an interrupt's count
      throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    events.ReplayTo(report_);
    AddTally(tally_, tally);
    if (job.renameStep) {
      Done(job.folder);
      return;
    }
    if (!subfolders) {  // passed over, its own rename too
      Done(job.folder);
      changed_.notify_all();
      return;
    }
    folder.pendingSubfolders = subfolders->size();
    for (std::shared_ptr<Folder>& child : *subfolders) queue_.push_back({std::move(child), false});
    if (subfolders->empty()) Walked(job.folder);
    changed_.notify_all();
  }

  // Every folder below folder is done: its own rename is next, if it has one.
  void Walked(const std::shared_ptr<Folder>& folder) {
    if (folder->self.rename) {
      queue_.push_back({folder, true});
    } else {
      Done(folder);
    }
  }

  void Done(const std::shared_ptr<Folder>& folder) {
    const std::shared_ptr<Folder>& parent = folder->parent;
    if (parent && --parent->pendingSubfolders == 0) Walked(parent);
  }

  WalkReport& report_;
  WalkOptions options_;
  std::optional<SerialRecorder> recorder_;

  std::mutex mutex_;  // guards all below, and the lines written
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::size_t active_;  // connections at a job, or about to ask for one
  std::exception_ptr failure_;
  WalkTally tally_;
};

}  // namespace

WalkTally WalkInParallel(TIdFTP& first, const std::vector<std::unique_ptr<TIdFTP>>& more,
                         LineWriter& console, const Bytes& path, LineWriter& notes,
                         const WalkOptions& options) {
  PlainReport report(console, notes, true);
  return WalkInParallel(first, more, report, path, options);
}

WalkTally WalkInParallel(TIdFTP& first, const std::vector<std::unique_ptr<TIdFTP>>& more,
                         WalkReport& report, const Bytes& path, const WalkOptions& options) {
  ParallelWalk walk(report, options, 1 + more.size());
  walk.Start(path);
  std::vector<std::thread> workers;
  for (const std::unique_ptr<TIdFTP>& ftp : more) {
    workers.emplace_back([&walk, &ftp] { walk.Work(*ftp); });
  }
  walk.Work(first);
  for (std::thread& worker : workers) worker.join();
  try {
    walk.RethrowFailure();
  } catch (const EInterrupted& e) {
    throw EInterrupted(e.Folder(), walk.Tally().renames);  // the renames of every connection
  }
  return walk.Tally();
}
