// The rename log: each rename written to the disk before it is sent and confirmed once
// the server made it, so that a run can be taken back (see undo.h) however it ended.
//
// The file is text of lines ended by LF; runs may be appended to one file, all made
// on one host. A run starts with a header line
//   #namefold-log TAB 2 TAB host TAB user TAB time (UTC, 2026-01-31T12:00:00Z)
// where host is the FTP server's name, or for a run over SFTP "sftp://" and the name
// (user empty when ssh chose it), so that the runs of a log are all of one scheme.
// Before a rename is sent, its intended line:
//   intended TAB n TAB folder TAB old name TAB new name               (a file)
//   intended TAB n TAB folder TAB old name TAB new name TAB directory  (a directory)
// where n counts the run's intended lines from 1 and folder is the path the walk
// changed to before the rename. Once the server confirmed rename n:
//   confirmed TAB n
// An intended line without its confirmed line is a rename that was sent, or about to
// be, when the run ended: it may or may not have been made.
// Version 1 runs (still read) hold only confirmed renames, one line each:
//   folder TAB old name TAB new name [TAB directory]
// In every field the bytes 0x00-0x20, "%" and 0x7F are written as "%" and two
// upper-case hex digits.
//
// Durability: intended lines reach the disk (fdatasync) before their renames are
// sent, those of renames sent together in one write and one sync. Confirmed lines
// are written at once but not synced on their own: one lost to a crash leaves an
// intended line, which undo handles alike.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/exception.h"
#include "common/file_descriptor.h"
#include "namefold/walk_options.h"

// A log that is not a namefold log, is damaged, or does not fit the run.
DECLARE_EXCEPTION_CLASS(ERenameLogError, ENamedFileError);

// field with the bytes 0x00-0x20, "%" and 0x7F as %XX.
Bytes EscapeLogField(std::string_view field);

struct LoggedRename {
  Bytes folder;
  Bytes oldName;
  Bytes newName;
  bool directory = false;
  bool confirmed = true;  // false: only its intended line was written
};

struct RenameLogContents {
  Bytes host;  // the host that every run of the log was made on; empty for no run
  std::vector<LoggedRename> renames;  // in the order they were intended
  bool lastLineCut = false;  // bytes after the last LF were left out
};

// Reads a whole log; name (as "undo log run.log") names it in failures. A last line
// without its end (cut by a full disk or a crash) is left out and told by
// lastLineCut. Throws ERenameLogError, naming the line, for a first line that is not
// a header, a line of another shape or version, an intended line out of turn, a
// confirmed line of no intended one (or confirmed twice), a rename that changes more
// than the case of A-Z (the log of an undo renames back to capitals), or runs made on
// different hosts; and for a text without a whole line when !mayBeEmpty.
RenameLogContents ParseRenameLog(std::string_view text, const std::string& name,
                                 bool mayBeEmpty = false);
// ParseRenameLog over the log at fileName, named in failures as what + " " + fileName;
// ENamedFileError when it cannot be opened or read.
RenameLogContents ReadRenameLog(const std::string& fileName, std::string_view what = "undo log");

// Throws ERenameLogError naming both hosts unless the log was made on host (A-Z and
// a-z taken as the same). name: as for ParseRenameLog.
void CheckLogHost(const RenameLogContents& log, const Bytes& host, const std::string& name);

// A log file open for appending a run.
class RenameLog : public RenameRecorder {
 public:
  // Opens fileName for appending, created (mode 0600) when missing, never through a
  // symbolic link, and reads the runs already in it. A last line without its end is
  // cut off (see LastLineWasCut). Throws ENamedFileError when the file cannot be
  // opened, read, or is being written by another run, ERenameLogError when it holds
  // something other than a rename log.
  explicit RenameLog(const std::string& fileName);
  ~RenameLog() override;

  // Whether opening cut off a last line that had no end.
  bool LastLineWasCut() const { return lastLineCut_; }
  // Throws ERenameLogError naming both hosts when the runs already in the log were
  // made on another host than host.
  void CheckHost(const Bytes& host) const;

  // Appends the header of a run; the password is never part of it.
  void WriteHeader(const Bytes& host, const Bytes& user, std::time_t time);
  // Append the intended lines and wait until they are on the disk.
  void Intending(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                 bool directory) override;
  void IntendingTogether(const Bytes& folder,
                         const std::vector<std::pair<Bytes, Bytes>>& renames) override;
  // Appends the confirmed line of the rename's intended line (none for a rename not
  // intended).
  void Renamed(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
               bool directory) override;
  // Every failed write throws ENamedFileError, the log cut back to its last whole line.

 private:
  using RenameKey = std::tuple<Bytes, Bytes, Bytes, bool>;

  Bytes IntendedLine(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                     bool directory);
  void Append(const Bytes& lines);
  void Sync();

  std::string fileName_;
  FileDescriptor fd_;
  off_t size_ = 0;  // what the file holds, all whole lines
  Bytes host_;      // of the runs already in it; empty for none
  bool lastLineCut_ = false;
  std::size_t intended_ = 0;  // intended lines of this run
  std::map<RenameKey, std::deque<std::size_t>> unconfirmed_;  // their numbers
};
