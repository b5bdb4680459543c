// The tools' own messages, written in UTF-8, as the user's locale shows text.
#pragma once

#include <string_view>

#include "common/bytes.h"

// utf8 in the encoding of the locale's character type (LC_CTYPE); see TextInCharset.
Bytes LocaleText(std::string_view utf8);

// utf8 in the iconv character set charset ("GBK", "UTF-8", ...). Where charset cannot
// hold all of it exactly (a character it lacks, or one it could only approximate),
// or is unknown, utf8 itself: a message is shown whole or in its own bytes, never
// changed.
Bytes TextInCharset(std::string_view utf8, const char* charset);
