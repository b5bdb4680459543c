#include "namefold/netrc.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Room enough that a secret is kept on the heap, never inside a string object.
constexpr std::size_t kSecretRoom = 32;

void Wipe(std::optional<Bytes>& secret) {
  if (secret) WipeBytes(*secret);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsSeparator(char c) { return IsBlank(c) || c == '\n'; }

bool SameHost(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

// The tokens of netrc text, one after the other.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // The next token into token, whose old bytes are wiped; false at the end.
  bool Next(Bytes& token) {
    WipeBytes(token);
    token.reserve(kSecretRoom);
    SkipSeparatorsAndComments();
    if (pos_ == text_.size()) return false;
    if (text_[pos_] == '"') {
      ReadQuoted(token);
    } else {
      while (pos_ < text_.size() && !IsSeparator(text_[pos_])) AppendWiping(token, text_[pos_++]);
    }
    return true;
  }

  // Skips a macro's text: the rest of the line, and the lines up to and including
  // the first empty (or blank) one.
  void SkipMacro() {
    SkipLine();
    while (pos_ < text_.size()) {
      std::size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      bool blank = true;
      for (std::size_t i = pos_; i < end; ++i) blank = blank && IsBlank(text_[i]);
      pos_ = end < text_.size() ? end + 1 : end;
      if (blank) break;
    }
    lineStart_ = true;
  }

 private:
  void SkipSeparatorsAndComments() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '#' && lineStart_) {
        SkipLine();
      } else if (c == '\n') {
        lineStart_ = true;
        ++pos_;
      } else if (IsBlank(c)) {
        ++pos_;
      } else {
        lineStart_ = false;
        return;
      }
    }
  }

  void SkipLine() {
    const std::size_t end = text_.find('\n', pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    lineStart_ = true;
  }

  // A token in double quotes; one without its closing quote ends with the text.
  void ReadQuoted(Bytes& token) {
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\\' && pos_ < text_.size()) {
        c = text_[pos_++];
        if (c == 'n') c = '\n';
        if (c == 'r') c = '\r';
        if (c == 't') c = '\t';
      }
      AppendWiping(token, c);
    }
    if (pos_ < text_.size()) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool lineStart_ = true;
};

// One machine or default entry as it is read.
struct Entry {
  bool isDefault = false;
  Bytes machine;
  NetrcLogin given;
};

// Bytes wiped when they go, however the scope ends.
struct WipedBytes {
  ~WipedBytes() { WipeBytes(bytes); }
  Bytes bytes;
};

// field becomes value, in a buffer of its own on the heap; its old bytes are wiped.
void Keep(std::optional<Bytes>& field, const Bytes& value) {
  Wipe(field);
  field.emplace();
  field->reserve(kSecretRoom + value.size());
  field->append(value);
}

bool Fits(const Entry& entry, const std::optional<Bytes>& user) {
  return !user || !entry.given.login || *entry.given.login == *user;
}

// The whole file at fd, read into a buffer that never leaves a copy behind.
Bytes ReadAll(int fd, std::size_t sizeHint, const std::string& path) {
  Bytes text;
  text.reserve(std::max(sizeHint + 1, kSecretRoom));
  for (;;) {
    if (text.size() == text.capacity()) {
      Bytes larger;
      larger.reserve(2 * text.capacity());
      larger.append(text);
      WipeBytes(text);
      text.swap(larger);
    }
    const std::size_t used = text.size();
    text.resize(text.capacity());
    const ssize_t n = read(fd, text.data() + used, text.size() - used);
    const int err = errno;
    text.resize(n > 0 ? used + static_cast<std::size_t>(n) : used);
    if (n == 0) return text;
    if (n < 0 && err != EINTR) {
      WipeBytes(text);
      throw ENetrcError("cannot read netrc file " + path + ": " + std::strerror(err));
    }
  }
}

// An open file descriptor that is closed when it goes.
class File {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

NetrcLogin::~NetrcLogin() {
  Wipe(password);
  Wipe(login);
}

std::string NetrcPath() {
  const char* named = std::getenv("NETRC");
  if (named && *named) return named;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : "";
  }
  return std::string(home) + "/.netrc";
}

NetrcLogin FindNetrcLogin(std::string_view text, std::string_view host,
                          const std::optional<Bytes>& user) {
  Tokens tokens(text);
  WipedBytes token;
  std::optional<Entry> entry;
  std::optional<NetrcLogin> fallback;  // of the first default entry that fits
  // Whether the entry read so far is the one; a default one that fits is kept.
  auto isTheOne = [&] {
    if (!entry || !Fits(*entry, user)) return false;
    if (!entry->isDefault) return SameHost(entry->machine, host);
    if (!fallback) fallback = std::move(entry->given);
    return false;
  };
  while (tokens.Next(token.bytes)) {
    if (token.bytes == "machine" || token.bytes == "default") {
      if (isTheOne()) return std::move(entry->given);
      entry.emplace();
      entry->isDefault = token.bytes == "default";
      if (!entry->isDefault && tokens.Next(token.bytes)) entry->machine = token.bytes;
    } else if (token.bytes == "login" || token.bytes == "password") {
      const bool isLogin = token.bytes == "login";
      if (!tokens.Next(token.bytes)) break;
      if (entry) Keep(isLogin ? entry->given.login : entry->given.password, token.bytes);
    } else if (token.bytes == "account") {
      tokens.Next(token.bytes);
    } else if (token.bytes == "macdef") {
      tokens.Next(token.bytes);
      tokens.SkipMacro();
    }
  }
  if (isTheOne()) return std::move(entry->given);
  return fallback ? std::move(*fallback) : NetrcLogin();
}

NetrcLogin ReadNetrcLogin(const std::string& path, std::string_view host,
                          const std::optional<Bytes>& user) {
  File file(path);
  struct stat status;
  if (file.fd() < 0 || fstat(file.fd(), &status) != 0) {
    throw ENetrcError("cannot open netrc file " + path + ": " + std::strerror(errno));
  }
  if (status.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) {
    throw ENetrcError("cannot use netrc file " + path +
                      ": others may read or write it, and it may hold passwords (chmod 600 it)");
  }
  WipedBytes text;
  text.bytes = ReadAll(file.fd(), static_cast<std::size_t>(status.st_size), path);
  return FindNetrcLogin(text.bytes, host, user);
}
