// The rename log: one line for each rename the server has confirmed, written to the
// disk at once, so that a run can be taken back (see undo.h).
//
// The file is text of lines ended by LF. A run starts with a header line
//   #namefold-log TAB 1 TAB host TAB user TAB time (UTC, 2026-01-31T12:00:00Z)
// and goes on with one line per rename:
//   folder TAB old name TAB new name            (a file)
//   folder TAB old name TAB new name TAB directory  (a directory)
// where folder is the path the walk changed to before the rename. In every field the
// bytes 0x00-0x20, "%" and 0x7F are written as "%" and two upper-case hex digits.
// Runs may be appended to one file.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/file_descriptor.h"
#include "common/exception.h"
#include "namefold/walk_options.h"

// A log that is not a namefold log, is damaged, or does not fit the run.
DECLARE_EXCEPTION_CLASS(ERenameLogError, Exception);

// field with the bytes 0x00-0x20, "%" and 0x7F as %XX.
Bytes EscapeLogField(std::string_view field);

struct LoggedRename {
  Bytes folder;
  Bytes oldName;
  Bytes newName;
  bool directory = false;
};

struct RenameLogContents {
  Bytes host;  // the host that every run of the log was made on
  std::vector<LoggedRename> renames;  // oldest first
};

// Reads a whole log. Throws ERenameLogError, naming fileName and the line, for an
// empty file, a first line that is not a header, a line of another shape, a rename
// that changes more than the case of A-Z (the log of an undo renames back to
// capitals), runs made on different hosts, or a last line without its end;
// EInOutError when the file cannot be read.
RenameLogContents ParseRenameLog(std::string_view text, const std::string& fileName);
RenameLogContents ReadRenameLog(const std::string& fileName);

// Throws ERenameLogError naming both hosts unless the log was made on host (A-Z and
// a-z taken as the same).
void CheckLogHost(const RenameLogContents& log, const Bytes& host, const std::string& fileName);

// A log file open for appending, created (mode 0600) when missing.
class RenameLog : public RenameRecorder {
 public:
  // Throws EInOutError when the file cannot be opened for writing.
  explicit RenameLog(const std::string& fileName);

  // Appends the header of a run; the password is never part of it.
  void WriteHeader(const Bytes& host, const Bytes& user, std::time_t time);
  // Not written yet: the log holds confirmed renames only.
  void Intending(const Bytes&, const Bytes&, const Bytes&, bool) override {}
  // Appends the rename's line and waits until it is on the disk. A failed write
  // throws EInOutError.
  void Renamed(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
               bool directory) override;

 private:
  void WriteDurably(const Bytes& line);

  FileDescriptor fd_;
};
