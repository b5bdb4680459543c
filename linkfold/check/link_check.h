// The link check of a local site: every link of every page and style sheet below
// a folder (the links of link_scan.h that stay on the site) resolved against the
// folder's tree, case-sensitively, as a case-sensitive server will resolve it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "linkfold/codepage.h"

enum class LinkState {
  kFine,       // the target exists with exactly the link's name
  kMissing,    // nothing of that name in any case
  kOtherCase,  // only a name that differs in case exists
};

// The tree below a site's folder, as links see it. Listings are read once each.
class SiteTree {
 public:
  explicit SiteTree(Bytes folder);

  struct Resolution {
    LinkState state = LinkState::kMissing;
    Bytes real;  // for kOtherCase: the target as it exists, relative to the folder
    Bytes path;  // the target the link names, relative to the folder ("" for the
                 // folder itself); never above the folder
  };

  // Resolves the link found in the file at sitePath (relative to the folder, "/"
  // between names). Nothing when the link is not checked: it leaves the site or
  // names the file itself (a pure "#fragment" or "?query", ""). A root-relative
  // link starts at the folder; "%XX" escapes are decoded, and so are the character
  // references "&amp;" "&lt;" "&gt;" "&quot;" "&apos;" "&#N;" "&#xH;" (ASCII only)
  // of a link found inMarkup; ".." stops at the folder.
  // Tabs and line breaks in the link are dropped, as a browser drops them.
  // lowered: resolve against the tree as it stands once every name below the
  // folder is lower case, the page's own folder included: a link is fine when its
  // path, as written and taken from the page's lowered folder, is the lowered path
  // of a name that exists; real is then given in lower case too.
  std::optional<Resolution> Resolve(std::string_view sitePath, std::string_view link,
                                    bool inMarkup, bool lowered);

 private:
  const std::vector<Bytes>& Listing(const Bytes& relativeFolder);
  bool Exists(const Bytes& relativePath) const;
  bool IsFolder(const Bytes& relativePath) const;
  std::optional<Bytes> FindInAnyCase(const std::vector<Bytes>& names, std::size_t from,
                                     const Bytes& realSoFar);
  Bytes Full(const Bytes& relativePath) const;

  Bytes folder_;
  std::map<Bytes, std::vector<Bytes>> listings_;
};

// A symbolic link below a site's folder that CollectLinkFiles sets apart.
struct SiteLink {
  Bytes path;             // relative to the folder
  Bytes target;           // where it leads: absolute, links resolved
  bool toFolder = false;  // a link to a folder outside the site's folder, else a file
};

enum class LinkRule {
  kFollow,      // every link followed, as a web server does (the check)
  kStayInside,  // the runs that write: files that are links and folders outside left alone
};

// The pages and style sheets below folder (every regular file that
// LinkFileKindOf names), relative to it, sorted by name within each folder.
// Links to folders are followed; each real folder is read once. Under kStayInside
// a page or sheet that is a symbolic link is not taken and a link to a folder
// outside folder is not entered, noticed called for each; under kFollow noticed is
// called for each link to a folder outside, which is followed.
// Throws EInOutError when folder cannot be read.
std::vector<Bytes> CollectLinkFiles(const Bytes& folder, LinkRule rule = LinkRule::kFollow,
                                    const std::function<void(const SiteLink&)>& noticed = {});

// Two names in one folder that lower to the same name: only one of them can take
// it, the other keeps its capitals.
struct NamePair {
  Bytes folder;  // relative to the site's folder; "" for the folder itself
  Bytes first, second;
};

// Every such pair below folder (folders included, in name order; a third name of
// the same lowered form pairs with the first).
std::vector<NamePair> FindNamePairs(const Bytes& folder);

// One link that will not resolve.
struct BrokenLink {
  Bytes file;  // the page or sheet, relative to the site's folder
  std::size_t line = 0;  // counted from 1 at each "\n"
  Bytes url;   // as found
  LinkState state = LinkState::kMissing;
  Bytes real;  // for kOtherCase
};

struct CheckCounts {
  std::size_t files = 0;      // pages and sheets read
  std::size_t links = 0;      // links checked
  std::size_t missing = 0;
  std::size_t otherCase = 0;
  std::size_t namePairs = 0;  // only counted with lowered
  std::size_t Broken() const { return missing + otherCase; }
};

struct SiteCheck {
  std::vector<BrokenLink> broken;  // file by file, in text order
  std::vector<NamePair> namePairs; // only with lowered
  CheckCounts counts;
};

// Checks the links of one file's text (kind by its name) found at sitePath;
// appends the broken ones and counts.
void CheckFileLinks(SiteTree& tree, const Bytes& sitePath, const Bytes& text, bool lowered,
                    const CodePage& cp, SiteCheck& result);

// The whole check of the site below folder, each file read as ReadPageBytes reads
// it. Throws EInOutError when folder cannot be read, and what ReadPageBytes throws
// for a file below it.
SiteCheck CheckSite(const Bytes& folder, bool lowered, const CodePage& cp);

// "FOLDER/PAGE:LINE: URL: missing" or "...: exists only as REAL/NAME" (the
// folder as given, then "/" and the file's path below it); no line end.
Bytes FormatBrokenLink(const Bytes& folder, const BrokenLink& link);

// "FOLDER/DIR/Shared: a link to TARGET, outside the folder"
Bytes FormatOutsideLink(const Bytes& folder, const SiteLink& link);

// "FOLDER/DIR/A.htm and a.htm lower to the same name a.htm"
Bytes FormatNamePair(const Bytes& folder, const NamePair& pair);

// "3 files, 12 links checked: 1 missing, 2 in another case" and, lowered,
// ", 1 pair of names that lower alike".
Bytes FormatSummary(const CheckCounts& counts, bool lowered);
