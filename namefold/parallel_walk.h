// The walk shared by several connections to one server, each taking whole folders.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "common/bytes.h"
#include "ftp/idftp.h"
#include "namefold/console.h"
#include "namefold/walk_options.h"
#include "namefold/walk_report.h"

// Makes one more connection, connected and logged in; throws when the server will
// not have it.
using ConnectionMaker = std::function<std::unique_ptr<TIdFTP>()>;

// Up to wanted more connections from makeConnection, one after the other; the first
// that cannot be made ends the making, and notes tells once how many are used of
// 1 + wanted.
std::vector<std::unique_ptr<TIdFTP>> MakeMoreConnections(std::size_t wanted,
                                                         const ConnectionMaker& makeConnection,
                                                         LineWriter& notes);

// The walk under options below path, on first and the more connections at once: each
// connection takes a folder from a shared queue, changes to it by its absolute path,
// lists it and renames its files (WalkOneFolder), and queues its subfolders. Each
// folder's lines reach console together, as one block after an "Entering..." + path
// line, entries named by their full path. With options.directories a folder is
// renamed, from its parent, once every folder below it is done. No CDUP or PWD is
// sent. The first failure of any connection ends the handing out of folders; the
// connections finish their current folder and that failure passes through. Refusals
// are named and passed over as options say (see PassRefusal); an interrupt ends the
// handing out of folders too, and its EInterrupted counts every connection's renames.
WalkTally WalkInParallel(TIdFTP& first, const std::vector<std::unique_ptr<TIdFTP>>& more,
                         LineWriter& console, const Bytes& path, LineWriter& notes,
                         const WalkOptions& options);

// The same walk told to report as events; a folder's events reach report together,
// its kEnter first (the top's with an empty name). No kLeave or kCurrentDir.
WalkTally WalkInParallel(TIdFTP& first, const std::vector<std::unique_ptr<TIdFTP>>& more,
                         WalkReport& report, const Bytes& path, const WalkOptions& options);
