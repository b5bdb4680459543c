// JSON strings made from byte strings, for the programs' --json lines.
#pragma once

#include <string_view>

#include "common/bytes.h"

// bytes as one JSON string literal, quotes included. Valid UTF-8 passes as it is,
// with '"' and '\' escaped, and the bytes 0x00-0x1F and 0x7F as \b \f \n \r \t or
// \u00XX. Each byte of a sequence that is not valid UTF-8 (a stray continuation byte,
// a cut sequence, an overlong form, a surrogate, past U+10FFFF) becomes the lone
// surrogate \udcXX, XX its value (0x80-0xFF), as Python's "surrogateescape" reads
// bytes: a reader gets the bytes back with
//   json.loads(line)["page"].encode("utf-8", "surrogateescape").
// The line stays valid JSON either way.
Bytes JsonString(std::string_view bytes);
