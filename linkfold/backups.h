// The backups that the runs which write leave below a site (PAGE.bak), the record of
// what a run wrote, and putting the backups back (linkfold --restore FOLDER).
//
// A run that writes a page appends the page's SHA-256 digest, as written, to the
// record in the page's folder, in the format of sha256sum ("HEX  NAME"; a name that
// holds "\", CR or LF is written with those escaped and the line starts with "\"),
// so that "sha256sum -c .linkfold-sums.bak" in that folder checks the pages. The record is named so that it ends in ".bak" too: whatever leaves the
// backups out of an upload leaves it out as well. A backup is put back over its page
// only when the page's digest is the one last recorded for it, that is when nobody
// changed the page since the run wrote it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"

// The record's name in each folder that holds backups.
inline constexpr std::string_view kWrittenRecordName = ".linkfold-sums.bak";

// Every backup below folder, relative to it and sorted: each regular file (not a
// symbolic link) named NAME.bak whose NAME is the name of a page or style sheet
// (.htm .html .shtml .xhtml in any case, .css). Folders that are symbolic links are
// not entered. Throws Exception naming a folder that cannot be read.
std::vector<Bytes> FindBackups(const Bytes& folder);

// The SHA-256 digest of bytes in lower-case hex.
Bytes Sha256Hex(std::string_view bytes);

// Appends the digest of text, just written as page, to the record of the page's
// folder (created with mode 0644, never through a link). Throws Exception naming
// the record when it cannot be written.
void RecordWritten(const Bytes& page, std::string_view text);

// What --restore does with one backup.
struct RestoreStep {
  Bytes backup;  // relative to the folder, as FindBackups gives it
  Bytes page;    // backup without ".bak"
  // Why the backup stays where it is; nothing when it may be put back: the page is
  // missing, or its digest is the one last recorded for it.
  std::optional<Bytes> refusal;
};

// A step for each backup below folder, in FindBackups' order. Reads every page
// that has a backup (throws what ReadPageBytes throws) and the records (throws
// Exception naming one that is there but cannot be read).
std::vector<RestoreStep> PlanRestore(const Bytes& folder);

// Moves the step's backup over its page (a step without refusal). Then, once no
// backup is left in a folder that held one, removes the folder's record. Throws
// Exception naming the file when a rename or removal fails.
void CarryOut(const Bytes& folder, const RestoreStep& step);
void RemoveSpentRecords(const Bytes& folder, const std::vector<RestoreStep>& steps);
