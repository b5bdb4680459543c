// Page loading on hostile bytes: the first input byte picks the code page
// (single-byte, 936 or Shift_JIS), the rest is the page file. The loaded text must
// be the file's bytes with every line break made CR LF (a lead byte taken together
// with the byte after it) and nothing from the first NUL on; saving it and loading
// again must give the same text when no lead byte is involved.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "linkfold/codepage.h"
#include "linkfold/memo.h"

namespace {

CodePage PickCodePage(std::uint8_t choice) {
  switch (choice % 3) {
    case 1: return CodePage::Cp936();
    case 2: return CodePage::FromCharset("Shift_JIS");
    default: return CodePage::SingleByte();
  }
}

// The loading rule as stated: first the line breaks, then the cut at the first NUL.
Bytes LoadedText(const Bytes& raw, const CodePage& cp) {
  Bytes text;
  std::size_t i = 0;
  while (i < raw.size()) {
    const unsigned char b = static_cast<unsigned char>(raw[i]);
    if (cp.IsLeadByte(b) && i + 1 < raw.size()) {
      text.append(raw, i, 2);
      i += 2;
    } else if (b == '\r' || b == '\n') {
      text += "\r\n";
      i += (b == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else {
      text += raw[i++];
    }
  }
  return text.substr(0, text.find('\0'));
}

const std::string& ScratchFile() {
  static const std::string path = [] {
    std::string pattern = "/tmp/page-load-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    FUZZ_CHECK(fd >= 0);
    close(fd);
    std::atexit([] { std::remove(ScratchFile().c_str()); });
    return pattern;
  }();
  return path;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  FUZZ_CHECK(std::fclose(file) == 0);
}

bool HasLeadByte(const Bytes& text, const CodePage& cp) {
  for (char c : text) {
    if (cp.IsLeadByte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CodePage cp = PickCodePage(data[0]);
  const Bytes raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  WriteFile(ScratchFile(), raw);

  TMemo view;
  view.LoadFromFile(ScratchFile(), cp);
  const Bytes loaded = view.Text();
  FUZZ_CHECK(loaded == LoadedText(raw, cp));

  view.SaveToFile(ScratchFile());
  view.LoadFromFile(ScratchFile(), cp);
  if (!HasLeadByte(loaded, cp)) FUZZ_CHECK(view.Text() == loaded);
  return 0;
}
