/*
 * Keeps a log of renames in which a rename is first written as intended and, once done, as
 * confirmed by its number, so that a run broken off shows what may have happened. LogReader goes
 * through the text line by line, and the first line that does not fit refuses the whole log.
 * RenameLog locks the file, reads the earlier runs with that same parser, cuts off an unfinished
 * last line and then appends. A run's header has to come before its intended lines, and Renamed
 * only confirms what Intending or IntendingTogether announced with the same values. size_ marks
 * the end of the last whole write, to which a failed one is cut back.
 */
#include "namefold/rename_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fd_io.h"

namespace {

constexpr std::string_view kMagic = "#namefold-log";
// Still read, never written: its lines have no keyword and no number and stand for finished
// renames.
constexpr std::string_view kVersion1 = "1";
constexpr std::string_view kVersion = "2";
constexpr std::string_view kIntended = "intended";
constexpr std::string_view kConfirmed = "confirmed";
constexpr std::string_view kDirectoryMark = "directory";

// Shared by the writer and the reader, so both agree on which bytes may stand bare. TAB and LF are
// among those escaped, so no name can split a field or a line. The parameter is unsigned because
// bytes from 0x80 on could be negative as char and would then count as below 0x20.
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c == '%' || c == 0x7F; }

// The field's bytes; false when it holds a byte that should have been escaped or a
// "%" without two hex digits.
bool UnescapeLogField(std::string_view field, Bytes& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c != '%') {
      if (NeedsEscape(c)) return false;
      bytes += field[i];
      continue;
    }
    // Both digits must lie inside the field: "%4" has size 2 and fails at i = 0, "%41" has size 3
    // and passes.
    if (i + 2 >= field.size()) return false;
    const int high = HexDigitValue(field[i + 1]), low = HexDigitValue(field[i + 2]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Empty fields are kept, and even an empty line gives one field, so fields[0] can be read without
// a check. The views point into the line's text, which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// A line number as written: decimal digits without a leading zero; 0 for anything
// else.
std::size_t LineNumber(std::string_view field) {
  // Eighteen digits stay below 2^63, so the sum cannot overflow a 64-bit size_t. Numbers start at
  // 1, which leaves 0 free to mean failure.
  if (field.empty() || field.size() > 18 || field[0] == '0') return 0;
  std::size_t number = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  return number;
}

bool IsName(const Bytes& name) { return !name.empty() && name.find('/') == Bytes::npos; }

// Whether text could be the start of a header cut before its end.
bool BeginsLikeAHeader(std::string_view text) {
  // Covers both cuts: "#name" is a start of the magic word, and "#namefold-log" followed by half a
  // host name starts with it.
  return text.size() <= kMagic.size() ? kMagic.starts_with(text) : text.starts_with(kMagic);
}

// Good for one Parse, which moves the contents out. It keeps a reference to the name and a view
// into the text, so both must outlive it.
class LogReader {
 public:
  explicit LogReader(const std::string& name) : name_(name) {}

  RenameLogContents Parse(std::string_view text, bool mayBeEmpty) {
    // Without a LF rfind gives npos, and adding 1 wraps to 0. For "ab\ncd" it is 3: "cd" is no
    // whole line, so it is not parsed and only sets lastLineCut.
    const std::size_t wholeEnd = text.rfind('\n') + 1;  // 0 without a LF
    contents_.lastLineCut = wholeEnd < text.size();
    if (wholeEnd == 0) {
      // A new file, or one whose first header was cut off while being written, holds no runs yet;
      // the host stays empty.
      if (mayBeEmpty && (text.empty() || BeginsLikeAHeader(text))) return std::move(contents_);
      if (text.empty()) throw ERenameLogError(name_ + ": is empty, not a namefold rename log");
      ++lineNumber_;
      Refuse("not a namefold rename log (no line has an end)");
    }
    for (std::size_t start = 0; start < wholeEnd;) {
      ++lineNumber_;
      const std::size_t end = text.find('\n', start);
      TakeLine(text.substr(start, end - start));
      start = end + 1;
    }
    return std::move(contents_);
  }

 private:
  void TakeLine(std::string_view line) {
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields[0] == kMagic) return TakeHeader(fields);
    if (lineNumber_ == 1) Refuse("not a namefold rename log");
    // Version 1 lines begin with the folder, so they must be taken before the first field is
    // compared with the keywords.
    if (version_ == kVersion1) return TakeVersion1Line(fields);
    if (fields[0] == kIntended) return TakeIntended(fields);
    if (fields[0] == kConfirmed) return TakeConfirmed(fields);
    Damaged();
  }

  void TakeHeader(const std::vector<std::string_view>& fields) {
    if (fields.size() != 5) Refuse("a header of another shape; the log is damaged");
    if (fields[1] != kVersion && fields[1] != kVersion1) {
      Refuse("log format version " + Bytes(fields[1]) + ", this namefold reads versions " +
             Bytes(kVersion1) + " and " + Bytes(kVersion));
    }
    // The version holds for this run only; one log may mix runs of both versions.
    version_ = fields[1];
    Bytes host;
    if (!UnescapeLogField(fields[2], host)) Refuse("a damaged host name");
    if (lineNumber_ > 1 && LowerAscii(host) != LowerAscii(contents_.host)) {
      Refuse("a run on host " + host + " after runs on host " + contents_.host +
             "; one log, one host");
    }
    contents_.host = std::move(host);
    // Confirmed lines count from here, so they cannot reach a rename of an earlier run.
    runStart_ = contents_.renames.size();
  }

  // folder TAB old TAB new [TAB directory], confirmed.
  void TakeVersion1Line(const std::vector<std::string_view>& fields) {
    contents_.renames.push_back(RenameOf(fields, 0));
  }

  void TakeIntended(const std::vector<std::string_view>& fields) {
    // Numbers must run 1, 2, 3 without a gap, so a lost or doubled line shows. A line without a
    // number gives 0, which never matches; this also makes sure that RenameOf finds at least two
    // fields to skip.
    if (LineNumber(fields.size() > 1 ? fields[1] : "") != IntendedInRun() + 1) Damaged();
    contents_.renames.push_back(RenameOf(fields, 2));
    contents_.renames.back().confirmed = false;
  }

  void TakeConfirmed(const std::vector<std::string_view>& fields) {
    const std::size_t number = fields.size() == 2 ? LineNumber(fields[1]) : 0;
    // Confirmations may come in any order, but only for renames already announced in this run.
    if (number == 0 || number > IntendedInRun()) Damaged();
    // With three renames in earlier runs, runStart_ is 3 and "confirmed 2" means renames[4].
    LoggedRename& rename = contents_.renames[runStart_ + number - 1];
    if (rename.confirmed) Damaged();
    rename.confirmed = true;
  }

  // The rename in the fields from first on: folder, old name, new name and maybe the
  // directory mark, nothing more.
  LoggedRename RenameOf(const std::vector<std::string_view>& fields, std::size_t first) {
    LoggedRename rename;
    const std::size_t count = fields.size() - first;
    // The count is tested first, as the later terms read fields that exist only then. The last two
    // terms hold the names to a change of ASCII case: Logo.GIF to logo.gif passes, Logo.GIF to
    // logo.png or to itself does not.
    const bool shaped =
        (count == 3 || (count == 4 && fields[first + 3] == kDirectoryMark)) &&
        UnescapeLogField(fields[first], rename.folder) && !rename.folder.empty() &&
        UnescapeLogField(fields[first + 1], rename.oldName) && IsName(rename.oldName) &&
        UnescapeLogField(fields[first + 2], rename.newName) && IsName(rename.newName) &&
        rename.newName != rename.oldName &&
        LowerAscii(rename.newName) == LowerAscii(rename.oldName);
    if (!shaped) Damaged();
    rename.directory = count == 4;
    return rename;
  }

  std::size_t IntendedInRun() const { return contents_.renames.size() - runStart_; }

  [[noreturn]] void Damaged() const { Refuse("not a rename of namefold; the log is damaged"); }

  [[noreturn]] void Refuse(const Bytes& problem) const {
    throw ERenameLogError(name_ + ": line " + std::to_string(lineNumber_) + ": " + problem);
  }

  const std::string& name_;
  std::size_t lineNumber_ = 0;
  std::string_view version_;  // of the run being read
  std::size_t runStart_ = 0;  // its first rename in contents_
  RenameLogContents contents_;
};

Bytes UtcTime(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

[[noreturn]] void FileFailure(std::string_view what, const std::string& fileName, int error) {
  throw ENamedFileError(Bytes(what) + " " + fileName + ": " + std::strerror(error));
}

// Why opening fileName without following a link failed.
[[noreturn]] void OpenFailure(const std::string& fileName, int error) {
  struct stat status;
  // ELOOP also comes from too many links among the folders of the path; lstat tells whether the
  // file itself is the link.
  if (error == ELOOP && lstat(fileName.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    throw ENamedFileError("cannot open log " + fileName +
                          ": it is a symbolic link, which namefold does not follow");
  }
  FileFailure("cannot open log", fileName, error);
}

}  // namespace

// The inverse of UnescapeLogField: "a b%" becomes "a%20b%25". Bytes above 0x7F stay as they are,
// so names keep their own encoding.
Bytes EscapeLogField(std::string_view field) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Bytes escaped;
  escaped.reserve(field.size());
  for (char c : field) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (NeedsEscape(byte)) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

RenameLogContents ParseRenameLog(std::string_view text, const std::string& name,
                                 bool mayBeEmpty) {
  return LogReader(name).Parse(text, mayBeEmpty);
}

// Takes no lock and changes nothing: an unfinished last line is left out and noted in lastLineCut.
RenameLogContents ReadRenameLog(const std::string& fileName, std::string_view what) {
  const FileDescriptor file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) FileFailure("cannot open " + Bytes(what), fileName, errno);
  Bytes text;
  if (const int error = ReadAll(file.get(), text)) {
    FileFailure("cannot read " + Bytes(what), fileName, error);
  }
  return ParseRenameLog(text, Bytes(what) + " " + fileName);
}

void CheckLogHost(const RenameLogContents& log, const Bytes& host, const std::string& name) {
  if (LowerAscii(log.host) == LowerAscii(host)) return;  // host names know no case
  throw ERenameLogError(name + " was written for host " + log.host + ", not for host " + host);
}

RenameLog::RenameLog(const std::string& fileName)
    : fileName_(fileName),
      fd_(open(fileName.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
  if (fd_.get() < 0) OpenFailure(fileName, errno);
  // The lock comes before the reading, so no other run can append between the reading and the cut
  // below. It lasts as long as the descriptor is open, and a second run fails at once instead of
  // waiting.
  if (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw ENamedFileError("cannot open log " + fileName + ": another namefold run is writing it");
    }
    FileFailure("cannot open log", fileName, errno);
  }
  struct stat status;
  if (fstat(fd_.get(), &status) != 0) FileFailure("cannot open log", fileName, errno);
  if (!S_ISREG(status.st_mode)) return;  // a device or pipe holds no earlier runs
  Bytes text;
  if (const int error = ReadAll(fd_.get(), text)) FileFailure("cannot read log", fileName, error);
  // An empty text is allowed because open may just have created the file. A damaged log throws
  // here, before anything is added to it.
  const RenameLogContents earlier = ParseRenameLog(text, "log " + fileName, true);
  host_ = earlier.host;
  size_ = static_cast<off_t>(text.rfind('\n') + 1);
  lastLineCut_ = earlier.lastLineCut;
  // If the rest stayed, the next header would be joined to it and the log could no longer be read.
  if (lastLineCut_ && ftruncate(fd_.get(), size_) != 0) {
    FileFailure("cannot cut the unfinished last line of log", fileName, errno);
  }
}

RenameLog::~RenameLog() {
  fdatasync(fd_.get());  // the confirmed lines since the last sync; nothing else to do
}

void RenameLog::CheckHost(const Bytes& host) const {
  // An empty host means that no earlier run was found, so any host may start the log.
  if (!host_.empty()) CheckLogHost({host_, {}}, host, "log " + fileName_);
}

// Not synced by itself; the sync of the first intended line takes the header along.
void RenameLog::WriteHeader(const Bytes& host, const Bytes& user, std::time_t time) {
  Append(Bytes(kMagic) + "\t" + Bytes(kVersion) + "\t" + EscapeLogField(host) + "\t" +
         EscapeLogField(user) + "\t" + UtcTime(time) + "\n");
  host_ = host;
}

void RenameLog::Intending(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                          bool directory) {
  Append(IntendedLine(folder, oldName, newName, directory));
  // The line must be on disk before the caller renames: after a crash the log may name a rename
  // that never happened, but does not lack one that did.
  Sync();
}

// One write and one sync serve the whole batch, and a failed write leaves none of its lines.
void RenameLog::IntendingTogether(const Bytes& folder,
                                  const std::vector<std::pair<Bytes, Bytes>>& renames) {
  Bytes lines;
  for (const auto& [oldName, newName] : renames) {
    lines += IntendedLine(folder, oldName, newName, false);
  }
  Append(lines);
  Sync();
}

void RenameLog::Renamed(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                        bool directory) {
  // All four values must equal those announced; a rename not found is passed over without a line.
  // If the same one was announced more than once, the oldest number is confirmed first.
  const auto numbers = unconfirmed_.find({folder, oldName, newName, directory});
  if (numbers == unconfirmed_.end()) return;
  const std::size_t number = numbers->second.front();
  numbers->second.pop_front();
  // Empty queues are removed, so front() above always has a number to give.
  if (numbers->second.empty()) unconfirmed_.erase(numbers);
  // Left to a later sync: if a crash loses this line, the rename merely counts as unconfirmed.
  Append(Bytes(kConfirmed) + "\t" + std::to_string(number) + "\n");
}

// The next intended line, its number kept for the rename's confirmed line.
Bytes RenameLog::IntendedLine(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                              bool directory) {
  // Counted up first, so the first number is 1, as TakeIntended demands.
  const std::size_t number = ++intended_;
  unconfirmed_[{folder, oldName, newName, directory}].push_back(number);
  Bytes line = Bytes(kIntended) + "\t" + std::to_string(number) + "\t" + EscapeLogField(folder) +
               "\t" + EscapeLogField(oldName) + "\t" + EscapeLogField(newName);
  if (directory) line += "\t" + Bytes(kDirectoryMark);
  return line + "\n";
}

// Writes lines whole or, cutting back what part of them was written, not at all.
void RenameLog::Append(const Bytes& lines) {
  if (const int error = WriteAll(fd_.get(), lines)) {
    // size_ still marks the end before this write, and the write's own error was kept aside, so
    // ftruncate cannot hide it.
    if (ftruncate(fd_.get(), size_) != 0) {
      // A device or pipe cannot be cut back; nothing of a line stays in it either.
    }
    FileFailure("cannot write log", fileName_, error);
  }
  size_ += static_cast<off_t>(lines.size());
}

void RenameLog::Sync() {
  // EINVAL means that the descriptor cannot be synced, as with a pipe or some devices, and is no
  // failure of the log.
  if (fdatasync(fd_.get()) != 0 && errno != EINVAL) FileFailure("cannot write log", fileName_, errno);
}
