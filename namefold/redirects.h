// Server rules that send the old addresses of the files and folders a rename log
// renamed to their new ones with a permanent redirect (301).
//
// The log's runs are taken in order and composed: an entry renamed in one run and
// renamed again in a later one (a folder lowered after its files, a rename taken back
// by --undo) has one rule, from the address it had before its first rename to the one
// it has after the last; an entry that ends where it started has none. Only confirmed
// renames count. Every address is a path below the site's root (the server folder
// webRoot); entries outside it are left out.
//
// Rules for files come first, then folders, the deepest first, so that a file renamed
// inside a renamed folder goes straight to its own new name. A folder's rule sends the
// folder and everything below it; the part after the folder is passed on as the
// browser sent it. Patterns match the path as the server decodes it, every byte
// escaped as the format needs; new addresses are percent-encoded as browsers send them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "namefold/rename_log.h"

enum class RedirectFormat {
  kApache,  // a block for the .htaccess in the site's root (mod_rewrite)
  kNginx,   // lines to include inside the site's server block
};

// The format called name ("apache", "nginx"), or nothing.
std::optional<RedirectFormat> RedirectFormatNamed(std::string_view name);

struct RedirectRules {
  Bytes text;                   // the rules, one or two lines each, ended by LF
  std::size_t rules = 0;        // old addresses sent on
  std::size_t unconfirmed = 0;  // renames left out: intended, never confirmed
  std::size_t outside = 0;      // renamed entries left out: not below webRoot
};

// The rules for log. webRoot: the server path of the site's root ("/", "/public_html").
RedirectRules WriteRedirects(const RenameLogContents& log, std::string_view webRoot,
                             RedirectFormat format);

// path (bytes, "/" kept) percent-encoded as a browser sends it in a request: every
// byte but A-Z a-z 0-9 and "-._~/!*()+,=:@&" as "%" and two upper-case hex digits.
Bytes PercentEncodePath(std::string_view path);
