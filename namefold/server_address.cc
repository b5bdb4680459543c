#include "namefold/server_address.h"

namespace {

constexpr std::string_view kSftpScheme = "sftp://";
constexpr std::string_view kFtpScheme = "ftp://";

// Only text is lowered, so start must be given in lower case, as both scheme constants are.
bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && LowerAscii(text.substr(0, start.size())) == start;
}

// Decodes once, from left to right: "a%2Fb" gives "a/b" (2 * 16 + 15 = 47), and "%2541" gives
// "%41", which is not decoded again.
Bytes PercentDecoded(std::string_view text, const char* what) {
  Bytes decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must lie within the text, so a "%" or "%4" at its end gives -1 and is refused.
    const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) throw EAddressError(Bytes("a bad % escape in the ") + what);
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// A user or host goes to ssh as an argument: it may not look like an option nor hold
// what a command line or a login cannot carry.
void CheckArgumentWord(const Bytes& word, const char* what) {
  if (word.empty()) throw EAddressError(Bytes("an empty ") + what);
  if (word.front() == '-') throw EAddressError(Bytes("a ") + what + " that begins with \"-\"");
  for (char c : word) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes; as
    // unsigned they are let through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '/') {
      throw EAddressError(Bytes("a ") + what + " holding a blank, a control byte or \"/\"");
    }
  }
}

// At most five digits keep the sum below 100000, far from overflow. Leading zeros are accepted, so
// "00022" is 22, while "0" and "70000" give no port.
std::optional<std::uint16_t> PortOf(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// "[v6]", "[v6]:port", "host", "host:port"
void TakeHostAndPort(std::string_view text, ServerAddress& address) {
  std::string_view host = text;
  std::string_view port;
  // Tells "host:" from "host": both leave port empty, but the first is refused for its missing
  // number.
  bool hasPort = false;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) throw EAddressError("a \"[\" without its \"]\"");
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') throw EAddressError("bytes after the \"]\" of the host");
      port = rest.substr(1);
      hasPort = true;
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    // The last colon splits, so an IPv6 address needs its brackets: "[::1]:2222" gives host "::1"
    // and port 2222.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    hasPort = true;
  }
  address.host = PercentDecoded(host, "host");
  CheckArgumentWord(address.host, "host");
  if (hasPort) {
    address.port = PortOf(port);
    if (!address.port) throw EAddressError("a port that is not a number from 1 to 65535");
  }
}

Bytes WithoutFinalSlashes(Bytes path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The path after the host, as curl reads it.
Bytes FolderOf(std::string_view path) {
  // The "~" is matched before decoding. "/~/a/b/" gives the relative "a/b" and "/a/b/" gives
  // "/a/b", but "/%7E/a" is the absolute "/~/a". A bare home folder gives the same empty path as
  // an address without one.
  if (path == "/~" || path == "/~/") return "";
  if (path.starts_with("/~/")) {
    Bytes inHome = WithoutFinalSlashes(PercentDecoded(path.substr(3), "path"));
    return inHome == "/" ? "" : inHome;
  }
  return WithoutFinalSlashes(PercentDecoded(path, "path"));
}

}  // namespace

bool IsServerAddress(std::string_view argument) {
  return StartsWithNoCase(argument, kSftpScheme) || StartsWithNoCase(argument, kFtpScheme);
}

ServerAddress ParseServerAddress(std::string_view argument) {
  ServerAddress address;
  address.sftp = StartsWithNoCase(argument, kSftpScheme);
  std::string_view rest = argument.substr(address.sftp ? kSftpScheme.size() : kFtpScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  std::string_view hostPart = authority;
  // The last "@" splits, so a user name may hold one itself: "a@b@host" is user "a@b".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    // Looked for before decoding, so a user name with a colon of its own can still be given with
    // %3A.
    if (user.find(':') != std::string_view::npos) {
      throw EAddressError("a password in the address (it would show in the process list); "
                          "leave it out to be asked for it");
    }
    address.user = PercentDecoded(user, "user");
    CheckArgumentWord(*address.user, "user");
    hostPart = authority.substr(at + 1);
  }
  TakeHostAndPort(hostPart, address);
  if (!address.sftp) {
    if (!path.empty() && path != "/") {
      throw EAddressError("a path in an ftp:// address; use --start PATH");
    }
    return address;
  }
  address.path = FolderOf(path);
  if (address.path.find('\0') != Bytes::npos) throw EAddressError("a NUL byte in the path");
  return address;
}

// Splits much as a POSIX shell does with quotes and backslashes, but expands nothing: "$" and "*"
// stay as they are. For example, ssh -i "my key" becomes the three words ssh, -i and my key.
std::vector<std::string> SplitCommandWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that a pair of quotes with nothing between them still
  // makes a word.
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i == text.size()) throw EAddressError("a backslash at the end of the command");
      if (text[i] != '\n') word += text[i];
    } else if (c == '\'') {
      // Nothing is special between single quotes, not even a backslash, so the text is copied
      // whole up to the next one.
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) throw EAddressError("an unterminated ' in the command");
      word.append(text.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == text.size()) throw EAddressError("an unterminated \" in the command");
        if (text[i] == '"') break;
        // Between double quotes a backslash escapes only these five characters and otherwise stays
        // in the word. A backslash before LF drops both, joining the lines.
        if (text[i] == '\\' && i + 1 < text.size() &&
            std::string_view("\"\\$`\n").find(text[i + 1]) != std::string_view::npos) {
          if (text[++i] != '\n') word += text[i];
        } else {
          word += text[i];
        }
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) throw EAddressError("an empty command");
  return words;
}
