#include "linkfold/memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/system_error.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// The system's description of err without trailing blanks, line breaks and ".".
Bytes ErrorDescription(int err) {
  Bytes text = SystemErrorText(err);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// path made absolute against the current directory, with ".", ".." and repeated
// "/" resolved by name; "" stays "".
Bytes FullPath(const Bytes& path) {
  if (path.empty()) return path;
  Bytes joined = path;
  if (path[0] != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) {
      cwd.resize(cwd.size() * 2);
    }
    joined = Bytes(cwd.data()) + "/" + path;
  }
  std::vector<Bytes> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == Bytes::npos) end = joined.size();
    Bytes part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  Bytes full;
  for (const Bytes& part : parts) full += "/" + part;
  if (full.empty() || joined.back() == '/') full += "/";
  return full;
}

[[noreturn]] void ThrowFileError(const char* what, const Bytes& path, const Bytes& reason) {
  Bytes message = Bytes("Cannot ") + what + " file \"" + FullPath(path) + "\". " + reason;
  if (what[0] == 'o') throw EFOpenError(message);
  throw EFCreateError(message);
}

[[noreturn]] void ThrowFileError(const char* what, const Bytes& path, int err) {
  ThrowFileError(what, path, ErrorDescription(err));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { if (fd_ >= 0) close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; returns the errno of a failed close, 0 on success.
  int Close() {
    int result = close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Gives the open file model's owner and group where this process may (both, else
// the group alone, else neither), then model's permission bits (set-user-ID,
// set-group-ID and sticky are never copied).
void TakeOwnerAndMode(int fd, const struct stat& model) {
  if (fchown(fd, model.st_uid, model.st_gid) != 0) {
    const int ignored = fchown(fd, static_cast<uid_t>(-1), model.st_gid);
    (void)ignored;
  }
  const int ignored = fchmod(fd, model.st_mode & 0777);
  (void)ignored;
}

// Writes text to the open file and closes it; throws EWriteError when it falls short.
void WriteAll(FileDescriptor& file, const Bytes& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(file.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError("Stream write error");
    written += static_cast<std::size_t>(n);
  }
  if (file.Close() != 0) throw EWriteError("Stream write error");
}

constexpr std::string_view kNotRegular = "Not a regular file";

// All bytes of the regular file at path; throws EFOpenError when it cannot be
// opened or read or is no regular file (a device or FIFO could give bytes without
// end or none ever), EOutOfResources when it holds more than limit bytes.
Bytes ReadWholeFile(const Bytes& path, std::size_t limit) {
  // Non-blocking only for the open itself, so that a FIFO without a writer cannot
  // hang the run.
  FileDescriptor file(OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) ThrowFileError("open", path, errno);
  struct stat info {};
  if (fstat(file.get(), &info) != 0) ThrowFileError("open", path, errno);
  if (S_ISDIR(info.st_mode)) ThrowFileError("open", path, EISDIR);
  if (!S_ISREG(info.st_mode)) ThrowFileError("open", path, Bytes(kNotRegular));
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    throw EOutOfResources("Text exceeds memo capacity");
  }
  fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);

  // One byte more than the size tells a file that grew meanwhile.
  Bytes bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > limit) throw EOutOfResources("Text exceeds memo capacity");
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    ssize_t n = read(file.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileError("open", path, errno);
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

Bytes ViewText(std::string_view raw, const CodePage& cp) {
  raw = raw.substr(0, raw.find('\0'));
  Bytes text;
  text.reserve(raw.size() + raw.size() / 16);
  std::size_t i = 0;
  while (i < raw.size()) {
    const unsigned char b = static_cast<unsigned char>(raw[i]);
    if (b == '\r' || b == '\n') {
      text += kLineBreak;
      i += (b == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else if (cp.IsLeadByte(b) && i + 1 < raw.size()) {
      text.append(raw, i, 2);
      i += 2;
    } else {
      // Copy the plain stretch up to the next byte that needs a look.
      std::size_t end = i + 1;
      while (end < raw.size()) {
        const unsigned char c = static_cast<unsigned char>(raw[end]);
        if (c == '\r' || c == '\n' || cp.IsLeadByte(c)) break;
        ++end;
      }
      text.append(raw, i, end - i);
      i = end;
    }
  }
  return text;
}

const Bytes& TMemo::Text() const {
  if (head_ > 0) {
    text_.erase(0, head_);
    head_ = 0;
  }
  return text_;
}

void TMemo::Changed() {
  if (OnChange) OnChange();
}

void TMemo::CheckCapacity(std::size_t size) const {
  if (size > capacity_) throw EOutOfResources("Text exceeds memo capacity");
}

void TMemo::SetText(Bytes text) {
  if (text == Text()) return;
  CheckCapacity(text.size());
  text_ = std::move(text);
  Changed();
}

Bytes TMemo::FirstLine() const {
  std::string_view view(text_);
  view.remove_prefix(head_);
  return Bytes(view.substr(0, view.find(kLineBreak)));
}

int TMemo::LineCount() const {
  std::string_view view(text_);
  view.remove_prefix(head_);
  int count = 0;
  std::size_t start = 0;
  while (start < view.size()) {
    std::size_t br = view.find(kLineBreak, start);
    ++count;
    if (br == std::string_view::npos) break;
    start = br + kLineBreak.size();
  }
  return count;
}

bool TMemo::Empty() const { return Size() == 0; }

void TMemo::DeleteFirstLine() {
  if (Empty()) return;
  std::size_t br = text_.find(kLineBreak, head_);
  head_ = (br == Bytes::npos) ? text_.size() : br + kLineBreak.size();
  // Compact once the dropped front outweighs the rest: amortised O(1) a byte.
  if (head_ * 2 >= text_.size()) Text();
  Changed();
}

void TMemo::AppendLine(std::string_view line) {
  const bool atLineStart =
      Empty() || std::string_view(text_).substr(head_).ends_with(kLineBreak);
  CheckCapacity(Size() + line.size() + kLineBreak.size());
  if (atLineStart) {
    text_.append(line);
    text_.append(kLineBreak);
  } else {
    text_.append(kLineBreak);
    text_.append(line);
  }
  Changed();
}

void TMemo::LoadFromFile(const Bytes& path, const CodePage& cp) {
  Bytes text = ViewText(ReadWholeFile(path, capacity_), cp);
  CheckCapacity(text.size());
  SetText(std::move(text));
}

void TMemo::SaveToFile(const Bytes& path) const {
  FileDescriptor file(OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (file.get() < 0) ThrowFileError("create", path, errno);
  WriteAll(file, Text());
}

void TMemo::SaveToNewFile(const Bytes& path, const Bytes& like) const {
  struct stat model {};
  const bool modelled = lstat(like.c_str(), &model) == 0 && S_ISREG(model.st_mode);
  FileDescriptor file(OpenRetrying(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
      modelled ? 0600 : 0666));
  if (file.get() < 0) ThrowFileError("create", path, errno);
  try {
    if (modelled) TakeOwnerAndMode(file.get(), model);
    WriteAll(file, Text());
  } catch (...) {
    unlink(path.c_str());
    throw;
  }
}

