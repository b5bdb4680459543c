// What a user can change about the walk, and what the walk counts for the summary.
// The defaults are the plain walk.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "common/bytes.h"

class PatternMatches;

// Hears of each rename before it is sent and once the server has confirmed it, so
// that a run cut off between the two still leaves a trace of what may have been done.
class RenameRecorder {
 public:
  virtual ~RenameRecorder() = default;
  // Before the RNFR of the rename goes out. folder: the path the walk changed to
  // before the rename.
  virtual void Intending(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                         bool directory) = 0;
  // Before the write that sends renames (old name, new name) of files in folder
  // together; by default Intending for each, in order.
  virtual void IntendingTogether(const Bytes& folder,
                                 const std::vector<std::pair<Bytes, Bytes>>& renames) {
    for (const auto& [oldName, newName] : renames) Intending(folder, oldName, newName, false);
  }
  // Once its RNTO got 250.
  virtual void Renamed(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                       bool directory) = 0;
};

struct WalkOptions {
  // Send no RNFR/RNTO; "Would change ..." instead of "Changing ..." lines.
  bool dryRun = false;
  // Lower directories' names too, each after its content has been walked.
  bool directories = false;
  // Shell patterns (see MatchesPathPattern) for paths from the top to leave out,
  // matched as they are (excludes) or with A-Z and a-z taken as the same (iexcludes).
  std::vector<Bytes> excludes;
  std::vector<Bytes> iexcludes;
  // Told of each pattern that matched; none when null.
  PatternMatches* excludeMatches = nullptr;
  // Told of every rename before it is sent and once it is confirmed; none when null.
  RenameRecorder* recorder = nullptr;
  // Send the renames of a directory's files together (TIdFTP::RenameTogether), before
  // its subdirectories are walked. Nothing changes in a dry run.
  bool pipeline = false;
  // Name each refused command that ends the walk or is passed over in a line on the
  // notes first: "namefold: /Pics: RNFR refused: 550 Permission denied", the path with
  // one slash; a top folder given by --start (startGiven) that cannot be entered as
  // "namefold: --start /www: 550 Failed to change directory".
  bool nameRefusals = false;
  bool startGiven = false;
  // Pass over a refused RNFR or RNTO, and a folder below the top whose CWD or LIST is
  // refused (a 450 or 55x reply): its line is told, it is counted in passed, and the
  // walk goes on. Anything else (a lost connection, a time limit, TLS, a reply that
  // breaks the protocol) still ends the walk.
  bool keepGoing = false;
  // --verify: change nothing, ask nothing; tell of each name that holds a capital
  // still (WalkEvent::kLeft) and why.
  bool verify = false;
};

struct WalkTally {
  std::size_t renames = 0;       // made, or in a dry run to be made
  std::size_t skipped = 0;       // names whose lower-case form was taken
  std::size_t emptyListings = 0;  // directories whose listing gave no entries
  std::size_t folders = 0;        // directories listed
  std::size_t left = 0;           // --verify: names with a capital a run leaves as they are
  std::size_t passed = 0;         // refusals passed over (keepGoing)
};

inline void AddTally(WalkTally& sum, const WalkTally& more) {
  sum.renames += more.renames;
  sum.skipped += more.skipped;
  sum.emptyListings += more.emptyListings;
  sum.passed += more.passed;
  sum.folders += more.folders;
  sum.left += more.left;
}
