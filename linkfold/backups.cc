/*
 * Finds page backups below a site, records the digests of written pages and puts backups back.
 * RecordWritten appends a line to the record in the page's folder; PlanRestore later reads those
 * records and gives each backup a step, with a refusal where the page on disk does not match.
 * Steps without refusal go to CarryOut, and RemoveSpentRecords follows once the moves are done,
 * since it looks at the disk again to see which folders still hold backups. Paths in steps are
 * relative to the site folder and are joined to it for each file operation.
 */
#include "linkfold/backups.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

#include "common/exception.h"
#include "common/fd_io.h"
#include "common/file_descriptor.h"
#include "common/path.h"
#include "common/system_error.h"
#include "linkfold/link_scan.h"
#include "linkfold/page_file.h"
#include "linkfold/page_replace.h"

namespace {

namespace fs = std::filesystem;

// Keeps the trailing slash, so a name can be appended directly: "docs/a.htm" gives "docs/" and
// "a.htm" gives "".
Bytes FolderOf(const Bytes& path) {
  const std::size_t slash = path.rfind('/');
  return slash == Bytes::npos ? Bytes() : path.substr(0, slash + 1);
}

Bytes Joined(const Bytes& folder, const Bytes& relative) {
  return folder.ends_with('/') ? folder + relative : folder + "/" + relative;
}

// Tests the name under the suffix: "a.htm.bak" counts because "a.htm" is a page. The record ends
// in ".bak" as well, but ".linkfold-sums" is neither page nor sheet, so it is not taken for a
// backup.
bool IsPageBackup(std::string_view name) {
  if (!name.ends_with(kBackupSuffix)) return false;
  name.remove_suffix(kBackupSuffix.size());
  return LinkFileKindOf(name).has_value();
}

// The escape sha256sum writes for c in a name ("\\", "\n", "\r"); "" for none.
std::string_view EscapeOf(char c) {
  return c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : "";
}

// sha256sum's line for name: "\" first and the escapes inside when it holds those.
Bytes RecordLine(std::string_view digest, std::string_view name) {
  Bytes escaped;
  bool marked = false;
  for (const char c : name) {
    const std::string_view escape = EscapeOf(c);
    marked = marked || !escape.empty();
    escaped += escape.empty() ? Bytes(1, c) : Bytes(escape);
  }
  return (marked ? "\\" : "") + Bytes(digest) + "  " + escaped + "\n";
}

// The record's digests by name, the last line for a name winning; lines that are
// not the record's are passed over. None when there is no record; throws when it
// cannot be read.
std::map<Bytes, Bytes> ReadRecord(const Bytes& folder) {
  std::map<Bytes, Bytes> digests;
  const Bytes path = folder + Bytes(kWrittenRecordName);
  // With O_NOFOLLOW a record that is a symbolic link fails to open and throws below, instead of
  // being read from elsewhere.
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  Bytes text;
  if (fd.get() < 0 && errno == ENOENT) return digests;
  const int error = fd.get() < 0 ? errno : ReadAll(fd.get(), text);
  if (error != 0) throw Exception(path + ": cannot read it: " + SystemErrorText(error));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == Bytes::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    const bool marked = line.starts_with('\\');
    if (marked) line.remove_prefix(1);
    // 64 digits, two spaces and at least one byte of name make 67; the name starts at 66.
    if (line.size() < 67 || line.substr(64, 2) != "  ") continue;
    Bytes name;
    for (std::size_t i = 66; i < line.size(); ++i) {
      // Undoes RecordLine's escapes, and only in a marked line: there "a\\b" is read as "a\b",
      // while an unmarked line keeps each backslash as it is.
      if (marked && line[i] == '\\' && i + 1 < line.size()) {
        ++i;
        name += line[i] == 'n' ? '\n' : line[i] == 'r' ? '\r' : line[i];
      } else {
        name += line[i];
      }
    }
    digests[name] = Bytes(line.substr(0, 64));
  }
  return digests;
}

// Gives the reason to leave a backup alone, or nothing when it may replace the page. The cheap
// tests come first, so a page without a record is refused before its bytes are read.
std::optional<Bytes> RefusalOf(const Bytes& page, const std::map<Bytes, Bytes>& record) {
  struct stat info {};
  // lstat, so that a link now under the page's name is refused rather than judged by its target.
  if (lstat(page.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;  // nothing there to keep
    return Bytes("cannot be examined: ") + SystemErrorText(errno);
  }
  if (!S_ISREG(info.st_mode)) return Bytes("no regular file now");
  const auto recorded = record.find(Bytes(BaseName(page)));
  if (recorded == record.end()) return Bytes("no record of what linkfold wrote to it");
  if (Sha256Hex(ReadPageBytes(page, kPageLimit)) != recorded->second) {
    return Bytes("changed since linkfold wrote it");
  }
  return std::nullopt;
}

// Adds the backups of folder/relative and below (relative ends in "/" unless "").
void AddBackups(const fs::path& folder, const Bytes& relative, std::vector<Bytes>& backups) {
  const fs::path here = relative.empty() ? folder : folder / relative.substr(0, relative.size() - 1);
  std::error_code error;
  fs::directory_iterator entries(here, error), end;
  for (; !error && entries != end; entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    const Bytes name = entry.path().filename().string();
    // Comes before is_directory, which follows links and would lead the recursion out of the
    // folder or round in a loop.
    if (entry.is_symlink(error)) continue;
    if (entry.is_directory(error)) {
      AddBackups(folder, relative + name + "/", backups);
    } else if (entry.is_regular_file(error) && IsPageBackup(name)) {
      backups.push_back(relative + name);
    }
  }
  // Reached with an error when the folder could not be opened or a step to its next entry failed;
  // a partial list is not returned as if it were whole.
  if (error) {
    throw Exception("cannot read the folder \"" + here.string() + "\": " +
                    SystemErrorText(error.value()));
  }
}

}  // namespace

std::vector<Bytes> FindBackups(const Bytes& folder) {
  std::vector<Bytes> backups;
  AddBackups(folder, "", backups);
  // Directory order is unspecified; sorting makes the plan the same from run to run.
  std::sort(backups.begin(), backups.end());
  return backups;
}

Bytes Sha256Hex(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  Bytes hex;
  // Two digits for each byte, leading zero included (0x0a gives "0a"), so the result has the 64
  // characters that ReadRecord expects.
  for (const uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

// Appending keeps the earlier lines; a page written twice has two, and ReadRecord lets the later
// one win.
void RecordWritten(const Bytes& page, std::string_view text) {
  const Bytes record = FolderOf(page) + Bytes(kWrittenRecordName);
  const FileDescriptor fd(
      open(record.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  const int error = fd.get() < 0 ? errno
                                 : WriteAll(fd.get(), RecordLine(Sha256Hex(text), BaseName(page)));
  if (error != 0) {
    throw Exception(record + ": cannot record what was written to " + page + ": " +
                    SystemErrorText(error) + "; the run stopped there");
  }
}

std::vector<RestoreStep> PlanRestore(const Bytes& folder) {
  std::vector<RestoreStep> steps;
  // Each folder's record is read once, even when it turns out empty.
  std::map<Bytes, std::map<Bytes, Bytes>> records;  // by folder
  for (const Bytes& backup : FindBackups(folder)) {
    // "docs/a.htm.bak" becomes the page "docs/a.htm", whose record lies in the site's "docs/".
    RestoreStep step{backup, backup.substr(0, backup.size() - kBackupSuffix.size()), {}};
    const Bytes pageFolder = FolderOf(Joined(folder, step.page));
    if (!records.contains(pageFolder)) records[pageFolder] = ReadRecord(pageFolder);
    step.refusal = RefusalOf(Joined(folder, step.page), records[pageFolder]);
    steps.push_back(std::move(step));
  }
  return steps;
}

// rename replaces the page in one step and uses up the backup. The refusal is not looked at here,
// so the caller must pass over refused steps.
void CarryOut(const Bytes& folder, const RestoreStep& step) {
  const Bytes backup = Joined(folder, step.backup);
  if (rename(backup.c_str(), Joined(folder, step.page).c_str()) != 0) {
    throw Exception(backup + ": cannot put it back over " + Joined(folder, step.page) + ": " +
                    SystemErrorText(errno));
  }
}

void RemoveSpentRecords(const Bytes& folder, const std::vector<RestoreStep>& steps) {
  std::set<Bytes> kept, touched;
  for (const RestoreStep& step : steps) touched.insert(FolderOf(step.page));
  for (const Bytes& backup : FindBackups(folder)) kept.insert(FolderOf(backup));
  for (const Bytes& relative : touched) {
    // A backup left here, such as a refused one, still needs the record for a later restore.
    if (kept.contains(relative)) continue;
    const Bytes record = Joined(folder, relative + Bytes(kWrittenRecordName));
    // A missing record is no failure: a backup whose page was gone is put back without one.
    if (unlink(record.c_str()) != 0 && errno != ENOENT) {
      throw Exception(record + ": cannot remove it: " + SystemErrorText(errno));
    }
  }
}
