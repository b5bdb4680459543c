// The link check's URL resolution (SiteTree::Resolve) on hostile links, against a
// small site whose folder stands beside files of the same names outside it. The
// first input byte picks the page the link is found in, whether it was found in
// markup and whether the lowered tree is asked; the rest is the link. Checked: the
// path resolved never leaves the folder (no ".." name, and what exists there lies
// below the folder), and a link reported fine names a file that exists there.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/bytes.h"
#include "fuzz/fuzz_check.h"
#include "linkfold/check/link_check.h"

namespace {

namespace fs = std::filesystem;

// root/site holds the site; root itself holds the same names, which no link from
// the site may reach.
struct Site {
  Site() {
    std::string pattern = (fs::temp_directory_path() / "linkfold-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    for (const std::string& base : {root, root + "/site"}) {
      fs::create_directories(base + "/Sub/Deep");
      for (const char* name : {"index.htm", "Outside.htm", "Sub/page.htm", "Sub/Deep/A.htm", "a b.htm"}) {
        std::ofstream(base + "/" + name) << "x";
      }
    }
    folder = fs::canonical(root + "/site").string();
  }
  ~Site() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string root, folder;
};

bool HasDotDotName(const Bytes& path) {
  return path == ".." || path.starts_with("../") || path.ends_with("/..") ||
         path.find("/../") != Bytes::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Site site;
  static SiteTree tree(site.folder);
  if (size == 0) return 0;
  static const char* const kPages[] = {"index.htm", "Sub/page.htm", "Sub/Deep/A.htm", "SUB/Page.htm"};
  const char* page = kPages[data[0] % 4];
  const bool inMarkup = (data[0] >> 2) & 1;
  const bool lowered = (data[0] >> 3) & 1;
  const Bytes link(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto resolution = tree.Resolve(page, link, inMarkup, lowered);
  if (!resolution) return 0;
  FUZZ_CHECK(!HasDotDotName(resolution->path));
  FUZZ_CHECK(!resolution->path.starts_with('/'));
  const std::string full = resolution->path.empty() ? site.folder : site.folder + "/" + resolution->path;
  std::error_code error;
  const fs::path real = fs::canonical(full, error);
  if (!error) {
    const std::string r = real.string();
    FUZZ_CHECK(r == site.folder || r.starts_with(site.folder + "/"));
  }
  if (resolution->state == LinkState::kFine && !lowered) {
    struct stat info {};
    FUZZ_CHECK(stat(full.c_str(), &info) == 0);
  }
  return 0;
}
