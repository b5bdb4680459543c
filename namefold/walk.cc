#include "namefold/walk.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "namefold/walk_plan.h"

Bytes ChildPath(const Bytes& path, const Bytes& name) {
  Bytes childPath = path + "/" + name;
  if (childPath.size() > kMaxWalkPathLength) {
    throw EWalkError("Directory path longer than " + std::to_string(kMaxWalkPathLength) +
                     " bytes: " + childPath);
  }
  return childPath;
}

namespace {

// path with repeated slashes read as one and without a final slash (but "/").
Bytes FolderName(std::string_view path) {
  Bytes folder;
  for (char c : path) {
    if (c != '/' || folder.empty() || folder.back() != '/') folder += c;
  }
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The path the walk built path from.
Bytes ParentPath(const Bytes& path) {
  return path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
}

// A folder being walked: its plan, and the step to take next.
struct Frame {
  FolderPlan plan;
  std::size_t next = 0;
};

// A walk under its options, from its top, one folder at a time: a folder's steps in
// listing order, each subfolder walked where its step comes (the pipelined executor's
// tells and file renames all come first), then CDUP. The folders being walked are a
// stack, not a recursion, so that no depth can exhaust the call stack.
class Walk {
 public:
  Walk(WalkTransport& transport, LineWriter& console, LineWriter& notes,
       const WalkOptions& options)
      : transport_(transport),
        console_(console),
        notes_(notes),
        executor_(MakeRenameExecutor(transport, console, options, tally_, false)),
        options_(options) {}

  WalkTally Run(const Bytes& path);

 private:
  void Enter(const Bytes& path, const Bytes& relative);
  void HintSubfolders(const FolderPlan& plan);
  void TakeStep(Frame& frame);
  void Leave();
  void StepUp(const Bytes& path);

  WalkTransport& transport_;
  LineWriter& console_;
  LineWriter& notes_;
  WalkTally tally_;
  std::unique_ptr<RenameExecutor> executor_;
  const WalkOptions& options_;
  std::vector<Frame> stack_;
};

WalkTally Walk::Run(const Bytes& path) {
  Enter(path, "");
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    if (frame.next == frame.plan.steps.size()) {
      Leave();
    } else {
      TakeStep(frame);
    }
  }
  return tally_;
}

void Walk::Enter(const Bytes& path, const Bytes& relative) {
  ListedFolder listed = ListFolder(transport_, notes_, path);
  stack_.push_back({PlanFolder(path, relative, std::move(listed), options_)});
  FolderPlan& plan = stack_.back().plan;
  if (plan.emptyListing) ++tally_.emptyListings;
  HintSubfolders(plan);
  if (!executor_->Batches()) return;
  for (const PlannedStep& step : plan.steps) TellStep(plan, step, console_, notes_);
  executor_->CarryFiles(plan);
}

// The folders plan will enter, in order, for the transport to list ahead (a path
// too long is left for the walk to stop at).
void Walk::HintSubfolders(const FolderPlan& plan) {
  std::vector<Bytes> subfolders;
  for (const PlannedStep& step : plan.steps) {
    if (step.kind != PlannedStep::Kind::kFolder) continue;
    Bytes childPath = plan.path + "/" + step.name;
    if (childPath.size() <= kMaxWalkPathLength) subfolders.push_back(std::move(childPath));
  }
  if (!subfolders.empty()) transport_.WillList(subfolders);
}

void Walk::TakeStep(Frame& frame) {
  const FolderPlan& plan = frame.plan;
  const PlannedStep& step = plan.steps[frame.next++];
  if (step.kind == PlannedStep::Kind::kFolder) {
    const Bytes childPath = ChildPath(plan.path, step.name);
    console_.WriteLine("Entering..." + step.name);
    Enter(childPath, EntryPath(plan.relative, step.name));  // frame may move now
  } else if (!executor_->Batches()) {
    TellStep(plan, step, console_, notes_);
    if (step.kind == PlannedStep::Kind::kFile) {
      executor_->CarryOne(plan.path, step.name, false, step.lower);
    }
  }
}

// The top folder is done: CDUP, and in its parent its step ends, with its own rename
// only now, so that every path used inside it stayed valid.
void Walk::Leave() {
  if (stack_.back().plan.path != "/") StepUp(stack_.back().plan.path);
  stack_.pop_back();
  if (stack_.empty()) return;
  const FolderPlan& parent = stack_.back().plan;
  const PlannedStep& step = parent.steps[stack_.back().next - 1];
  console_.WriteLine("Exiting...." + step.name);
  if (step.rename) executor_->CarryOne(parent.path, step.name, true, step.lower);
}

// CDUP and PWD. Stops the walk when the PWD reply names a Unix-style path other
// than the parent's; replies in another syntax (VMS, some Windows servers) cannot be
// compared.
void Walk::StepUp(const Bytes& path) {
  const Bytes reported = transport_.ChangeUp();
  console_.WriteLine("Current Dir" + reported);
  if (reported.empty() || reported.front() != '/') return;
  const Bytes expected = FolderName(ParentPath(path));
  if (FolderName(reported) == expected) return;
  throw EWalkError("The server is in " + reported + " after CDUP, not in " + expected +
                   "; stopped before renaming in the wrong directory");
}

}  // namespace

void WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path, LineWriter& notes) {
  WalkDirectory(ftp, console, path, notes, WalkOptions());
}

WalkTally WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path, LineWriter& notes,
                        const WalkOptions& options) {
  FtpWalkTransport transport(ftp);
  return WalkDirectory(transport, console, path, notes, options);
}

WalkTally WalkDirectory(WalkTransport& transport, LineWriter& console, const Bytes& path,
                        LineWriter& notes, const WalkOptions& options) {
  return Walk(transport, console, notes, options).Run(path);
}
