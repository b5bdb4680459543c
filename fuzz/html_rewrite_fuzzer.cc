// The tag scanner and the tag rewrite on hostile pages. The first input byte picks
// the code page (single-byte, 936 or Shift_JIS) and whether every tag with a capital
// is lowered or only the capitalised link and image tags; the rest is the page.
// The fast rewrite (tags queued, then applied to the page at once), the
// one-tag-at-a-time rule and the rule as written here must give the same text, and
// LowerPageTags must give it too.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "fuzz/fuzz_check.h"
#include "linkfold/codepage.h"
#include "linkfold/memo.h"
#include "linkfold/tags/html_scanner.h"
#include "linkfold/tags/page_batch.h"
#include "linkfold/tags/tag_rewrite.h"

namespace {

CodePage PickCodePage(std::uint8_t choice) {
  switch (choice % 3) {
    case 1: return CodePage::Cp936();
    case 2: return CodePage::FromCharset("Shift_JIS");
    default: return CodePage::SingleByte();
  }
}

// Scans page and checks that the reports, in order, are the page's first bytes:
// text runs without "<", tags from "<" to ">". Returns the tags.
std::vector<Bytes> ScanTags(const Bytes& page) {
  Bytes reported;
  std::vector<Bytes> tags;
  HtmlScanner parser(page.c_str());
  parser.TextHandler = [&](const Bytes& run) {
    FUZZ_CHECK(!run.empty());
    FUZZ_CHECK(run.find('<') == Bytes::npos);
    reported += run;
  };
  parser.TagHandler = [&](const Bytes& tag) {
    FUZZ_CHECK(tag.size() >= 2 && tag.front() == '<' && tag.back() == '>');
    reported += tag;
    tags.push_back(tag);
  };
  parser.Scan();
  const std::string_view scanned(page.c_str());
  FUZZ_CHECK(scanned.substr(0, reported.size()) == reported);
  return tags;
}

std::size_t LeadBytesBefore(const Bytes& text, std::size_t position, const CodePage& cp) {
  std::size_t leads = 0;
  while (leads < position &&
         cp.IsLeadByte(static_cast<unsigned char>(text[position - leads - 1]))) {
    ++leads;
  }
  return leads;
}

// The replacement as the rule states it: leftmost first, on a character boundary
// (an even count of lead bytes just before), resuming after a replaced occurrence
// or one byte further.
void LowerAsWritten(Bytes& text, const Bytes& tag, const CodePage& cp) {
  std::size_t i = 0;
  while (i + tag.size() <= text.size()) {
    if (text.compare(i, tag.size(), tag) == 0 && LeadBytesBefore(text, i, cp) % 2 == 0) {
      for (std::size_t k = i; k < i + tag.size(); ++k) {
        if (text[k] >= 'A' && text[k] <= 'Z') text[k] += 0x20;
      }
      i += tag.size();
    } else {
      ++i;
    }
  }
}

void CheckOnlyCapitalsLowered(const Bytes& before, const Bytes& after) {
  FUZZ_CHECK(before.size() == after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    FUZZ_CHECK(before[i] == after[i] || (before[i] >= 'A' && before[i] <= 'Z' &&
                                         after[i] == before[i] + 0x20));
  }
}

void CheckLowerPageTags(const Bytes& page, const CodePage& cp, const Bytes& expected) {
  TMemo source;
  source.SetText(page);
  LowerPageTags(source, cp, [](std::string_view, std::string_view) {});
  FUZZ_CHECK(source.Text() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CodePage cp = PickCodePage(data[0]);
  const bool everyTag = (data[0] & 0x80) != 0;
  const Bytes page(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<Bytes> lowered;
  for (const Bytes& tag : ScanTags(page)) {
    if (everyTag ? ContainsUpper(tag) : IsCapitalisedLinkTag(tag)) lowered.push_back(tag);
  }

  TagRewrite queued(cp);
  Bytes naive = page;
  Bytes asWritten = page;
  for (const Bytes& tag : lowered) {
    queued.Add(tag);
    LowerTagOccurrences(naive, tag, cp);
    LowerAsWritten(asWritten, tag, cp);
  }
  FUZZ_CHECK(naive == asWritten);
  const Bytes result = queued.ApplyTo(page);
  FUZZ_CHECK(result == naive);
  CheckOnlyCapitalsLowered(page, result);
  if (!everyTag) CheckLowerPageTags(page, cp, result);
  return 0;
}
