// What the walk does in one folder, decided once from its listing, and the executors
// that carry the renames out: one by one, pipelined, or (a dry run) not at all.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "ftp/errors.h"
#include "namefold/console.h"
#include "namefold/walk_options.h"
#include "namefold/walk_report.h"
#include "namefold/walk_transport.h"

// One entry of a folder the walk does something about, in listing order.
struct PlannedStep {
  enum class Kind {
    kExcluded,  // matches an exclude pattern: "Excluding:" told, left alone
    kUnsafe,    // its name holds "/": told on notes, left alone
    kFile,      // a file to lower
    kFolder,    // a folder to walk (and, with rename, to lower after its walk)
  };
  Kind kind = Kind::kFolder;
  Bytes name;
  bool rename = false;         // kFolder: its own name is lowered after its walk
  std::optional<Bytes> lower;  // kFile, or kFolder with rename: none when taken
  Bytes pattern;               // kExcluded: the pattern it matches
  Why skipWhy = Why::kNameTaken;  // why lower is none: taken, or what the server said
};

struct FolderPlan {
  Bytes path;      // as the walk changes to it
  Bytes relative;  // from the top ("" for the top itself)
  bool emptyListing = false;
  bool mayRename = true;  // false: the listing was not read whole
  std::vector<PlannedStep> steps;
};

struct ListedFolder {
  FolderListing listing;
  bool mayRename;  // false where no rename may be made at all
};

// Changes to path and lists it. A listing not read whole, or cut short by a server
// that cannot be asked about names, may hide the very name a rename would replace:
// it gets no rename at all. report hears of either (kNotReadWhole).
ListedFolder ListFolder(WalkTransport& transport, WalkReport& report, const Bytes& path);

// The plan of a folder from its listing: dot entries and files without a capital
// left out; then excluded entries, then unsafe names; every other file (where
// mayRename, or with options.verify) and folder gets a step. Each lower-case name is checked in listing order
// against the listed names and those claimed before it; a folder is renamed where
// options ask for directories, mayRename holds and its name holds a capital.
FolderPlan PlanFolder(const Bytes& path, const Bytes& relative, ListedFolder folder,
                      const WalkOptions& options);

// path + "/" + name (path alone when name is empty) with repeated slashes read as
// one and no final slash: "/Pics" for "/" and "Pics".
Bytes ServerPath(const Bytes& path, const Bytes& name = {});

// The line naming a refused command about path: "namefold: /Pics: RNFR refused: 550
// Permission denied" (path with one slash, the reply's first line without its full stop).
Bytes RefusalLine(const EIdReplyRFCError& refusal, const Bytes& path);

// A refused command of the walk about path (a folder, or an entry in it), top when
// about the folder the walk started in: with options.nameRefusals its line goes to
// notes. Returns true, counting it in tally.passed, where options.keepGoing passes it:
// below the top, a refused CWD, LIST, RNFR or RNTO with a 450 or 55x reply. False
// when the refusal must end the walk.
bool PassRefusal(const EIdReplyRFCError& refusal, const Bytes& path, bool top,
                 const WalkOptions& options, WalkReport& report, WalkTally& tally);

// relative + "/" + name, or name at the top.
Bytes EntryPath(const Bytes& relative, const Bytes& name);

// Tells report that plan's folder is listed (kListed), with its subfolders to walk.
void TellListed(const FolderPlan& plan, WalkReport& report);

// Tells report of an excluded or unsafe step (kExcluded, kUnsafe); nothing for
// other steps.
void TellStep(const FolderPlan& plan, const PlannedStep& step, WalkReport& report);

// Carries out planned renames in the current folder, adding to tally. A rename goes
// only where a lower-case name was planned and the server, where it can be asked,
// says that name is free right before; otherwise report hears of the skip and why.
class RenameExecutor {
 public:
  RenameExecutor(WalkTransport& transport, WalkReport& report, const WalkOptions& options,
                 WalkTally& tally);
  virtual ~RenameExecutor() = default;

  // True when CarryFiles sends a folder's renames together.
  virtual bool Batches() const { return false; }
  // TellStep, where the executor tells of steps so.
  virtual void Tell(const FolderPlan& plan, const PlannedStep& step) {
    TellStep(plan, step, report_);
  }
  // The renames of plan's files, in listing order.
  virtual void CarryFiles(FolderPlan& plan);
  // One rename of name in folder path, the current folder.
  virtual void CarryOne(const Bytes& path, const Bytes& name, bool directory,
                        const std::optional<Bytes>& lower);
  // CarryOne, with path made current first where the rename needs it.
  void CarryOneIn(const Bytes& path, const Bytes& name, bool directory,
                  const std::optional<Bytes>& lower);

 protected:
  // The rename itself, its lower-case name found free; false when it was refused and
  // passed over (see PassRefusal).
  virtual bool Carry(const Bytes& path, const Bytes& name, bool directory, const Bytes& lower);
  // Whether the rename of a free name needs its folder current.
  virtual bool NeedsFolder() const { return true; }
  // Why::kNone when the server, where it can be asked, says lower is free; else why not.
  Why ServerWhyNot(const Bytes& lower);
  void TellSkip(const Bytes& path, const Bytes& name, bool directory, Why why);
  void TellRename(const Bytes& path, const Bytes& name, bool directory, const Bytes& lower);

  WalkTransport& transport_;
  WalkReport& report_;
  const WalkOptions& options_;
  WalkTally& tally_;
};

// The executor options ask for: --verify's, which renames and asks nothing and tells
// of each name left with a capital (kLeft) as the folder is listed; a dry run's, which sends no rename and writes
// "Would change ..." lines; the pipelined one, which asks about and renames a
// folder's files together, each file's line out before the answer to its rename is
// read; or the one-by-one one.
std::unique_ptr<RenameExecutor> MakeRenameExecutor(WalkTransport& transport, WalkReport& report,
                                                   const WalkOptions& options, WalkTally& tally);
