// The server given as an address on the command line, and the command that carries
// SFTP, split as a shell would split it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/exception.h"

// An address or a command that cannot be used; the message says why.
DECLARE_EXCEPTION_CLASS(EAddressError, Exception);

struct ServerAddress {
  bool sftp = false;  // sftp://, else ftp://
  Bytes host;         // without brackets
  std::optional<Bytes> user;
  std::optional<std::uint16_t> port;
  // As curl reads it: "" for the login's home folder (no path, or "/~"), "/dir" for
  // the absolute folder, "dir" for a folder in the home folder ("/~/dir"); without
  // final slashes ("/" stays).
  Bytes path;
};

// Whether argument is an address (sftp:// or ftp://, in any case) rather than a host.
bool IsServerAddress(std::string_view argument);

// sftp://[USER@]HOST[:PORT][/PATH] or ftp://[USER@]HOST[:PORT][/], percent-decoded.
// Throws EAddressError for a password in it, an empty host, a port outside 1-65535,
// a user or host that begins with "-" or holds a control byte, a blank or "/", a NUL
// in the path, a bad "%" escape, or a path in an ftp:// address.
ServerAddress ParseServerAddress(std::string_view argument);

// text split into words as a POSIX shell splits a simple command, without running
// one: blanks separate, '...' keeps everything, "..." keeps all but \" \\ \$ \` and
// a backslash-newline, a backslash outside quotes keeps the next byte. No expansion
// of any kind. Throws EAddressError for an unterminated quote or no word at all.
std::vector<std::string> SplitCommandWords(std::string_view text);
