// The rename log reader over a damaged log. It must not crash; what it takes must be
// renames namefold makes; the renames it read, written again as a version 2 run,
// read back equal; and a cut last line reads as if it were not there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "namefold/rename_log.h"

namespace {

bool Same(const RenameLogContents& a, const RenameLogContents& b) {
  if (a.host != b.host || a.renames.size() != b.renames.size()) return false;
  for (std::size_t i = 0; i < a.renames.size(); ++i) {
    const LoggedRename &x = a.renames[i], &y = b.renames[i];
    if (x.folder != y.folder || x.oldName != y.oldName || x.newName != y.newName ||
        x.directory != y.directory || x.confirmed != y.confirmed) {
      return false;
    }
  }
  return true;
}

// The log as one version 2 run, written as the documented format says.
Bytes Rewritten(const RenameLogContents& log) {
  Bytes text = "#namefold-log\t2\t" + EscapeLogField(log.host) + "\tbob\t2026-01-01T00:00:00Z\n";
  for (std::size_t i = 0; i < log.renames.size(); ++i) {
    const LoggedRename& r = log.renames[i];
    const std::string number = std::to_string(i + 1);
    text += "intended\t" + number + "\t" + EscapeLogField(r.folder) + "\t" +
            EscapeLogField(r.oldName) + "\t" + EscapeLogField(r.newName) +
            (r.directory ? "\tdirectory\n" : "\n");
    if (r.confirmed) text += "confirmed\t" + number + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RenameLogContents log;
  try {
    log = ParseRenameLog(text, "log");
  } catch (const ERenameLogError&) {
    return 0;
  }
  for (const LoggedRename& r : log.renames) {
    FUZZ_CHECK(!r.folder.empty());
    FUZZ_CHECK(!r.oldName.empty() && r.oldName.find('/') == Bytes::npos);
    FUZZ_CHECK(r.oldName != r.newName && LowerAscii(r.oldName) == LowerAscii(r.newName));
  }
  const RenameLogContents again = ParseRenameLog(Rewritten(log), "log");
  FUZZ_CHECK(Same(again, log) && !again.lastLineCut);
  FUZZ_CHECK(Same(ParseRenameLog(text, "log", true), log));
  if (log.lastLineCut) {
    const RenameLogContents whole = ParseRenameLog(text.substr(0, text.rfind('\n') + 1), "log");
    FUZZ_CHECK(Same(whole, log) && !whole.lastLineCut);
  }
  return 0;
}
