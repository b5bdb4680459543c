// The remote tree walk: every entry that is not a directory and whose name holds a
// capital A-Z is renamed to its lower-case name, directory by directory.
#pragma once

#include "common/bytes.h"
#include "common/exception.h"
#include "ftp/idftp.h"
#include "namefold/console.h"
#include "namefold/walk_options.h"
#include "namefold/walk_report.h"
#include "namefold/walk_transport.h"

// The walk cannot go on safely: the server is not where the walk needs it, or the
// tree goes deeper than a path can.
DECLARE_EXCEPTION_CLASS(EWalkError, Exception);

// The longest directory path the walk builds.
inline constexpr std::size_t kMaxWalkPathLength = 4096;

// path + "/" + name, the path of a subdirectory the walk enters; EWalkError when that
// is longer than kMaxWalkPathLength.
Bytes ChildPath(const Bytes& path, const Bytes& name);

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
// of each rename the server confirmed. Refusals are named and passed over as options
// say (see PassRefusal); a folder passed over is neither walked nor renamed, and the
// server is back in its parent. At an interrupt (see interrupt.h) the walk stops before
// its next step with EInterrupted. Returns what was counted.
WalkTally WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path, LineWriter& notes,
                        const WalkOptions& options);

// The walk under options over transport: the same lines, checks and renames.
WalkTally WalkDirectory(WalkTransport& transport, LineWriter& console, const Bytes& path,
                        LineWriter& notes, const WalkOptions& options);

// The walk under options over transport, told to report as events (the lines above
// are PlainReport's): the top folder's kEnter and kLeave have an empty name.
WalkTally WalkDirectory(WalkTransport& transport, WalkReport& report, const Bytes& path,
                        const WalkOptions& options);
