// The remote tree walk: every entry that is not a directory and whose name holds a
// capital A-Z is renamed to its lower-case name, directory by directory.
#pragma once

#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/exception.h"
#include "ftp/idftp.h"
#include "namefold/console.h"
#include "namefold/walk_options.h"

// The walk cannot go on safely: the server is not where the walk needs it, or the
// tree goes deeper than a path can.
DECLARE_EXCEPTION_CLASS(EWalkError, Exception);

// The longest directory path the walk builds.
inline constexpr std::size_t kMaxWalkPathLength = 4096;

// Walks the directory path on the server, then every subdirectory below it as
// path + "/" + name, and writes "Entering...", "Exiting....", "Changing file name:",
// "Skipping file name:" and "Current Dir" lines on console. Directories keep their
// names and symbolic links are not followed. A rename that would land on a name
// already in the directory (listed there, or taken by an earlier rename) is skipped,
// and so is one whose new name the server, asked right before it (TIdFTP::ProbeName),
// does not say is free; a server that cannot be asked is not.
// Below the root the walk ends with CDUP, leaving the parent current. Any failure
// passes through.
// What the walk leaves alone for safety it tells on notes, one line each:
// - a directory whose listing was not read whole gets no rename at all (its
//   subdirectories that were read are still walked);
// - a directory whose listing the server says it cut (TIdFTP::ListingCutNotice), its
//   words quoted: where the server can be asked, its listed names are renamed as
//   elsewhere; where it cannot, it gets no rename at all;
// - an entry whose name holds "/" is neither entered nor renamed.
// It stops with EWalkError when, after a CDUP, a PWD reply naming a Unix-style path
// ("/...", repeated slashes read as one) names another directory than the parent, and
// before entering a directory whose path would be longer than kMaxWalkPathLength.
void WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path,
                   LineWriter& notes = StandardError());

// The walk under options: a dry run sends no RNFR/RNTO and writes "Would change file
// name:" (or "directory name:") lines instead, keeping the name-taken check (the
// server asked too) as if the renames had been made; with directories, each directory holding a capital is
// renamed ("Changing directory name:") from its parent after its own walk; an entry
// whose path from the top ("Img/Logo.GIF") matches an exclude pattern gives the line
// "Excluding:" + that path and is neither entered nor renamed; the recorder hears
// of each rename the server confirmed. Returns what was counted.
WalkTally WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path, LineWriter& notes,
                        const WalkOptions& options);

// The steps of a walk shared by several connections, each a whole directory.
struct SubfolderToWalk {
  Bytes path;      // its path on the server
  Bytes relative;  // its path from the top
  Bytes name;
  bool rename;                 // its own name is to be lowered once it is walked
  std::optional<Bytes> lower;  // when rename: none when that name is taken
};

// Changes to path, lists it and renames (or, dry, tells of) its files as the walk
// under options does, lines naming each entry by its full path (path + "/" + name);
// does not enter the subdirectories but returns them, in listing order, with what
// then becomes of their names (decided with the same name-taken check). Adds what it
// counted to tally.
std::vector<SubfolderToWalk> WalkOneFolder(TIdFTP& ftp, LineWriter& console, const Bytes& path,
                                           const Bytes& relative, LineWriter& notes,
                                           const WalkOptions& options, WalkTally& tally);

// Changes to parent and renames the walked subfolder (or writes its skip or dry-run
// line), the line naming it by its full path.
void RenameWalkedFolder(TIdFTP& ftp, LineWriter& console, const Bytes& parent,
                        const SubfolderToWalk& subfolder, const WalkOptions& options,
                        WalkTally& tally);
