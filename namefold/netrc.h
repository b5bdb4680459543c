// The login for a host kept in the user's netrc file (machine, login, password and
// default entries, as other FTP clients read them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/exception.h"

// A netrc file that cannot be used: missing, unreadable, or open to others.
DECLARE_EXCEPTION_CLASS(ENetrcError, ENamedFileError);

// What an entry gives; either may be missing. The password is wiped when the
// object goes.
struct NetrcLogin {
  NetrcLogin() = default;
  NetrcLogin(NetrcLogin&&) = default;
  NetrcLogin& operator=(NetrcLogin&&) = default;
  ~NetrcLogin();

  std::optional<Bytes> login;
  std::optional<Bytes> password;
};

// The netrc file: $NETRC when set and not empty, else .netrc in the home directory
// ($HOME, else the one of the password database).
std::string NetrcPath();

// The login netrc text gives for host. Tokens are separated by blanks and line ends;
// a token in double quotes may hold blanks, "\"" and "\\" (and "\n", "\r", "\t" for
// those bytes); a line whose first non-blank byte is "#" is a comment; a macdef
// block, up to its first empty line, is skipped. The first "machine" entry whose
// name is host (in any case of its letters) counts, else the first "default" entry;
// with user, only an entry whose login is user or that has no login counts. Empty
// when none does.
NetrcLogin FindNetrcLogin(std::string_view text, std::string_view host,
                          const std::optional<Bytes>& user);

// FindNetrcLogin over the file at path. Throws ENetrcError, naming path and the
// cause, when it cannot be opened or read, or when its group or others may read or
// write it (it may hold passwords). The file's text is wiped once read.
NetrcLogin ReadNetrcLogin(const std::string& path, std::string_view host,
                          const std::optional<Bytes>& user);
