#include "namefold/walk.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/path.h"
#include "namefold/interrupt.h"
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
  Walk(WalkTransport& transport, WalkReport& report, const WalkOptions& options)
      : transport_(transport),
        report_(report),
        executor_(MakeRenameExecutor(transport, report, options, tally_)),
        options_(options) {}

  WalkTally Run(const Bytes& path);

 private:
  void Enter(const Bytes& path, const Bytes& relative);
  void HintSubfolders(const FolderPlan& plan);
  void TakeStep(Frame& frame);
  void Leave();
  void StepUp(const Bytes& path);
  void TellPassage(WalkEvent::Kind kind, const Bytes& path, const Bytes& name);

  WalkTransport& transport_;
  WalkReport& report_;
  WalkTally tally_;
  std::unique_ptr<RenameExecutor> executor_;
  const WalkOptions& options_;
  std::vector<Frame> stack_;
};

void Walk::TellPassage(WalkEvent::Kind kind, const Bytes& path, const Bytes& name) {
  WalkEvent event;
  event.kind = kind;
  event.folder = path;
  event.name = name;
  event.directory = true;
  report_.Tell(event);
}

WalkTally Walk::Run(const Bytes& path) {
  TellPassage(WalkEvent::Kind::kEnter, path, "");
  Enter(path, "");
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    StopIfInterrupted(ServerPath(frame.plan.path), tally_.renames);
    if (frame.next == frame.plan.steps.size()) {
      Leave();
    } else {
      TakeStep(frame);
    }
  }
  return tally_;
}

// A folder whose CWD or LIST was refused and passed over gets no frame: the server
// is back in the folder the walk was in.
void Walk::Enter(const Bytes& path, const Bytes& relative) {
  const bool top = stack_.empty();
  std::optional<ListedFolder> listed;
  try {
    listed = ListFolder(transport_, report_, path);
  } catch (const EIdReplyRFCError& refusal) {
    if (!PassRefusal(refusal, path, top, options_, report_, tally_)) throw;
    if (refusal.Command() != "CWD") transport_.ChangeTo(stack_.back().plan.path);
    return;
  }
  stack_.push_back({PlanFolder(path, relative, std::move(*listed), options_)});
  FolderPlan& plan = stack_.back().plan;
  ++tally_.folders;
  if (plan.emptyListing) ++tally_.emptyListings;
  TellListed(plan, report_);
  HintSubfolders(plan);
  if (!executor_->Batches()) return;
  for (const PlannedStep& step : plan.steps) executor_->Tell(plan, step);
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
    TellPassage(WalkEvent::Kind::kEnter, childPath, step.name);
    Enter(childPath, EntryPath(plan.relative, step.name));  // frame may move now
    // A folder passed over is left alone, its own rename too.
  } else if (!executor_->Batches()) {
    executor_->Tell(plan, step);
    if (step.kind == PlannedStep::Kind::kFile) {
      executor_->CarryOne(plan.path, step.name, false, step.lower);
    }
  }
}

// The top folder is done: CDUP, and in its parent its step ends, with its own rename
// only now, so that every path used inside it stayed valid.
void Walk::Leave() {
  const Bytes path = stack_.back().plan.path;
  if (path != "/") StepUp(path);
  stack_.pop_back();
  if (stack_.empty()) {
    TellPassage(WalkEvent::Kind::kLeave, path, "");
    return;
  }
  const FolderPlan& parent = stack_.back().plan;
  const PlannedStep& step = parent.steps[stack_.back().next - 1];
  TellPassage(WalkEvent::Kind::kLeave, path, step.name);
  if (step.rename) executor_->CarryOne(parent.path, step.name, true, step.lower);
}

// CDUP and PWD. Stops the walk when the PWD reply names a Unix-style path other
// than the parent's; replies in another syntax (VMS, some Windows servers) cannot be
// compared.
void Walk::StepUp(const Bytes& path) {
  const Bytes reported = transport_.ChangeUp();
  WalkEvent event;
  event.kind = WalkEvent::Kind::kCurrentDir;
  event.name = reported;
  report_.Tell(event);
  if (reported.empty() || reported.front() != '/') return;
  const Bytes expected = OneSlash(ParentPath(path));
  if (OneSlash(reported) == expected) return;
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
  PlainReport report(console, notes, false);
  return WalkDirectory(transport, report, path, options);
}

WalkTally WalkDirectory(WalkTransport& transport, WalkReport& report, const Bytes& path,
                        const WalkOptions& options) {
  return Walk(transport, report, options).Run(path);
}
