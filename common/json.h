// JSON text for byte strings that need not be UTF-8 (names and replies from a server,
// page text): one reversible rule shared by every --json output.
#pragma once

#include <string_view>

#include "common/bytes.h"

// bytes as a JSON string, quotes included. Valid UTF-8 stays as it is, with '"',
// '\' and the control characters (below 0x20, and 0x7F) escaped as JSON asks
// ("\n", "\u001b", ...). Each byte that is not part of valid UTF-8 (a stray
// continuation byte, a cut or overlong sequence, a surrogate, above U+10FFFF)
// becomes "\udcXX", XX its value in hex: a lone low surrogate, which valid UTF-8 can
// never hold, so that JsonBytes(text) decodes back to exactly bytes by the rule
// "a lone U+DC80..U+DCFF is the byte 0x80..0xFF" (Python: json.loads(line) then
// .encode("utf-8", "surrogateescape")).
Bytes JsonString(std::string_view bytes);
