#include "namefold/rename_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fd_io.h"
#include "common/system_error.h"

namespace {

constexpr std::string_view kMagic = "#namefold-log";
constexpr std::string_view kVersion = "1";
constexpr std::string_view kDirectoryMark = "directory";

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
    if (i + 2 >= field.size()) return false;
    const int high = HexDigitValue(field[i + 1]), low = HexDigitValue(field[i + 2]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

bool IsName(const Bytes& name) { return !name.empty() && name.find('/') == Bytes::npos; }

class LogReader {
 public:
  explicit LogReader(const std::string& fileName) : fileName_(fileName) {}

  RenameLogContents Parse(std::string_view text) {
    if (text.empty()) throw ERenameLogError(fileName_ + ": is empty, not a namefold rename log");
    for (std::size_t start = 0; start < text.size();) {
      ++lineNumber_;
      const std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) Refuse("the last line has no end; the log is damaged");
      TakeLine(text.substr(start, end - start));
      start = end + 1;
    }
    return std::move(contents_);
  }

 private:
  void TakeLine(std::string_view line) {
    const std::vector<std::string_view> fields = SplitFields(line);
    if (!fields.empty() && fields[0] == kMagic) return TakeHeader(fields);
    if (lineNumber_ == 1) Refuse("not a namefold rename log");
    LoggedRename rename;
    const bool shaped =
        (fields.size() == 3 || (fields.size() == 4 && fields[3] == kDirectoryMark)) &&
        UnescapeLogField(fields[0], rename.folder) && !rename.folder.empty() &&
        UnescapeLogField(fields[1], rename.oldName) && IsName(rename.oldName) &&
        UnescapeLogField(fields[2], rename.newName) && IsName(rename.newName) &&
        rename.newName != rename.oldName &&
        LowerAscii(rename.newName) == LowerAscii(rename.oldName);
    if (!shaped) Refuse("not a rename of namefold; the log is damaged");
    rename.directory = fields.size() == 4;
    contents_.renames.push_back(std::move(rename));
  }

  void TakeHeader(const std::vector<std::string_view>& fields) {
    if (fields.size() != 5) Refuse("a header of another shape; the log is damaged");
    if (fields[1] != kVersion) {
      Refuse("log format version " + Bytes(fields[1]) + ", this namefold reads version " +
             Bytes(kVersion));
    }
    Bytes host;
    if (!UnescapeLogField(fields[2], host)) Refuse("a damaged host name");
    if (lineNumber_ > 1 && LowerAscii(host) != LowerAscii(contents_.host)) {
      Refuse("a run on host " + host + " after runs on host " + contents_.host +
             "; one log, one host");
    }
    contents_.host = std::move(host);
  }

  [[noreturn]] void Refuse(const Bytes& problem) const {
    throw ERenameLogError(fileName_ + ": line " + std::to_string(lineNumber_) + ": " + problem);
  }

  const std::string& fileName_;
  std::size_t lineNumber_ = 0;
  RenameLogContents contents_;
};

Bytes UtcTime(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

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

RenameLogContents ParseRenameLog(std::string_view text, const std::string& fileName) {
  return LogReader(fileName).Parse(text);
}

RenameLogContents ReadRenameLog(const std::string& fileName) {
  const FileDescriptor file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw EInOutError(SystemErrorFromErrno(errno));
  Bytes text;
  if (const int error = ReadAll(file.get(), text)) throw EInOutError(SystemErrorFromErrno(error));
  return ParseRenameLog(text, fileName);
}

void CheckLogHost(const RenameLogContents& log, const Bytes& host, const std::string& fileName) {
  if (LowerAscii(log.host) == LowerAscii(host)) return;  // host names know no case
  throw ERenameLogError("The log " + fileName + " was written for host " + log.host +
                        ", not for host " + host);
}

RenameLog::RenameLog(const std::string& fileName)
    : fd_(open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)) {
  if (fd_.get() < 0) throw EInOutError(SystemErrorFromErrno(errno));
}

void RenameLog::WriteHeader(const Bytes& host, const Bytes& user, std::time_t time) {
  WriteDurably(Bytes(kMagic) + "\t" + Bytes(kVersion) + "\t" + EscapeLogField(host) + "\t" +
               EscapeLogField(user) + "\t" + UtcTime(time) + "\n");
}

void RenameLog::Renamed(const Bytes& folder, const Bytes& oldName, const Bytes& newName,
                        bool directory) {
  Bytes line = EscapeLogField(folder) + "\t" + EscapeLogField(oldName) + "\t" +
               EscapeLogField(newName);
  if (directory) line += "\t" + Bytes(kDirectoryMark);
  WriteDurably(line + "\n");
}

void RenameLog::WriteDurably(const Bytes& line) {
  if (const int error = WriteAll(fd_.get(), line)) throw EInOutError(SystemErrorFromErrno(error));
  if (fdatasync(fd_.get()) != 0) throw EInOutError(SystemErrorFromErrno(errno));
}
