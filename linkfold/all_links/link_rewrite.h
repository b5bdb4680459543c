// The thorough rewrite: every link of a page or style sheet (see link_scan.h) that
// stays on the site gets its path lowered; everything else stays byte for byte.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "linkfold/codepage.h"
#include "linkfold/link_scan.h"

struct LinkRewrite {
  Bytes text;                // the rewritten file
  std::vector<Bytes> finds;  // each link lowered, as found, in text order
  std::vector<std::size_t> offsets;  // where each find starts in text
  bool Changed() const { return !finds.empty(); }
};

// text with the path of every relative or root-relative link lowered: only bytes
// 'A'..'Z' before the link's first "?" or "#" change. The two hex digits of a
// percent escape, a character reference inside a tag ("&Eacute;", "&#X2F;") and
// the second byte of a double-byte character keep their bytes.
LinkRewrite RewriteAllLinks(Bytes text, LinkFileKind kind, const CodePage& cp);

// True iff the lowering of link would change a byte (inMarkup as in LinkSpan).
bool LinkHasCapital(std::string_view link, bool inMarkup, const CodePage& cp);
