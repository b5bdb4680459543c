// The thorough rewrite's readers on hostile pages and style sheets: the link scanner
// (ForEachLink) and its CSS reader. The first input byte picks the code page
// (single-byte, 936 or Shift_JIS) and the kind (page or sheet); the rest is the file.
// Checked: every link lies inside the text, in text order, without blanks around
// it; the rewrite changes only bytes A-Z inside the paths of the links it reports,
// each to its lower-case form; a second rewrite changes nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "fuzz/fuzz_check.h"
#include "linkfold/all_links/link_rewrite.h"
#include "linkfold/codepage.h"
#include "linkfold/link_scan.h"

namespace {

CodePage PickCodePage(std::uint8_t choice) {
  switch (choice % 3) {
    case 1: return CodePage::Cp936();
    case 2: return CodePage::FromCharset("Shift_JIS");
    default: return CodePage::SingleByte();
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CodePage cp = PickCodePage(data[0]);
  const LinkFileKind kind = (data[0] / 3) % 2 == 0 ? LinkFileKind::kPage : LinkFileKind::kStyleSheet;
  const Bytes text(reinterpret_cast<const char*>(data + 1), size - 1);

  // Where the bytes that may change lie: the local path of each link.
  std::vector<bool> mayChange(text.size(), false);
  std::size_t previousEnd = 0;
  bool firstLink = true;
  ForEachLink(text, kind, cp, [&](const LinkSpan& span) {
    FUZZ_CHECK(span.size > 0 && span.offset + span.size <= text.size());
    FUZZ_CHECK(firstLink || span.offset >= previousEnd);
    FUZZ_CHECK(!IsBlank(text[span.offset]) && !IsBlank(text[span.offset + span.size - 1]));
    firstLink = false;
    previousEnd = span.offset + span.size;
    const std::string_view link = std::string_view(text).substr(span.offset, span.size);
    if (const auto path = LocalLinkPath(link, span.inMarkup)) {
      for (std::size_t i = 0; i < path->size(); ++i) mayChange[span.offset + i] = true;
    }
  });

  const LinkRewrite once = RewriteAllLinks(text, kind, cp);
  FUZZ_CHECK(once.text.size() == text.size());
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (once.text[i] == text[i]) continue;
    changed = true;
    FUZZ_CHECK(mayChange[i]);
    FUZZ_CHECK(text[i] >= 'A' && text[i] <= 'Z' && once.text[i] == text[i] + 0x20);
  }
  FUZZ_CHECK(changed == once.Changed());
  // Each find is where it says, in text order, and lowered there in the new text
  // (the command line's PAGE:LINE: OLD -> NEW).
  FUZZ_CHECK(once.offsets.size() == once.finds.size());
  for (std::size_t i = 0; i < once.finds.size(); ++i) {
    FUZZ_CHECK(i == 0 || once.offsets[i] >= once.offsets[i - 1] + once.finds[i - 1].size());
    FUZZ_CHECK(text.compare(once.offsets[i], once.finds[i].size(), once.finds[i]) == 0);
    FUZZ_CHECK(LowerAscii(once.finds[i]) ==
               LowerAscii(std::string_view(once.text).substr(once.offsets[i], once.finds[i].size())));
  }
  FUZZ_CHECK(!RewriteAllLinks(once.text, kind, cp).Changed());
  return 0;
}
