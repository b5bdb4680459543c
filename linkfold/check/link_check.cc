/*
 * Checks the links of a site against the files on disk. CheckSite collects the pages and sheets
 * through WalkFolders, and CheckFileLinks passes each link of a file to SiteTree::Resolve, which
 * turns it into a path below the site and looks for it, first as written and then in any case. One
 * SiteTree serves the whole check, so folder listings are read once and shared between files. With
 * lowered set, links are judged as if the site's names had been lowered, and names that would then
 * collide are gathered too. The Format functions turn the results into lines of text.
 */
#include "linkfold/check/link_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "common/exception.h"
#include "common/file_descriptor.h"
#include "common/path.h"
#include "common/system_error.h"
#include "linkfold/link_scan.h"
#include "linkfold/page_file.h"
#include "linkfold/site_links.h"

namespace {

// An empty side adds no slash: the top folder is "", and its files must come out as "a.htm", not
// "/a.htm".
Bytes Join(const Bytes& folder, std::string_view name) {
  if (folder.empty()) return Bytes(name);
  if (name.empty()) return folder;
  if (folder.back() == '/') return folder + Bytes(name);
  return folder + "/" + Bytes(name);
}

// "%41.htm" gives "A.htm". A "%" without two hex digits after it stays as it is, so "100%" is
// unchanged.
Bytes PercentDecoded(std::string_view s) {
  Bytes result;
  result.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 && HexDigitValue(s[i + 2]) >= 0) {
      result += static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
      i += 2;
    } else {
      result += s[i];
    }
  }
  return result;
}

// The character of the reference at s[i] (see CharacterReferenceAt), when it is
// one of the few that stand for an ASCII byte.
std::optional<char> ReferencedByte(std::string_view reference) {
  static const std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& [name, byte] : kNamed) {
    if (reference == name) return byte;
  }
  // The shortest numeric reference is four bytes, as in "&#0;".
  if (reference.size() < 4 || reference[1] != '#') return std::nullopt;
  const bool hex = reference[2] == 'x' || reference[2] == 'X';
  unsigned value = 0;
  // Cuts off the lead and the last byte: "&#x41;" leaves "41", read as 65, the letter A; "&#65;"
  // leaves "65" and gives the same.
  const std::string_view digits = reference.substr(hex ? 3 : 2, reference.size() - (hex ? 4 : 3));
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    const int digit = hex ? HexDigitValue(c) : (IsAsciiDigit(c) ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    // Stopping inside the loop also keeps value small, so a long row of digits cannot overflow it.
    if (value >= 0x80) return std::nullopt;
  }
  return static_cast<char>(value);
}

// One pass, with the output not read again: "&amp;lt;" becomes "&lt;" and stays so. A reference
// that ReferencedByte does not know is copied byte by byte.
Bytes ReferencesDecoded(std::string_view s) {
  Bytes result;
  result.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t size = CharacterReferenceAt(s, i);
    const std::optional<char> byte = size > 0 ? ReferencedByte(s.substr(i, size)) : std::nullopt;
    if (byte) {
      result += *byte;
      i += size;
    } else {
      result += s[i++];
    }
  }
  return result;
}

// Splits s at each "/" and calls piece(name) for each part.
template <typename Fn>
void ForEachPiece(std::string_view s, Fn piece) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = s.find('/', begin);
    piece(s.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
    if (slash == std::string_view::npos) return;
    begin = slash + 1;
  }
}

// The names of the folders that lead to the file at sitePath, top first.
std::vector<Bytes> FolderNames(std::string_view sitePath) {
  std::vector<Bytes> names;
  const std::size_t slash = sitePath.rfind('/');
  // A file at the top has no folders; without this test the piece loop would not see that.
  if (slash != std::string_view::npos) {
    ForEachPiece(sitePath.substr(0, slash), [&](std::string_view n) { names.emplace_back(n); });
  }
  return names;
}

// url as a browser reads it: every tab and line break dropped.
Bytes WithoutTabsAndLineBreaks(Bytes url) {
  std::erase_if(url, [](char c) { return c == '\t' || c == '\r' || c == '\n'; });
  return url;
}

// Device and inode together tell whether two paths lead to the same folder; the ordering lets
// std::set hold them.
struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

// Calls visit(relativeFolder, names sorted, listing fd, subfolders) for each real
// folder below folder, each once, parents first; visit fills subfolders with the
// names to enter. Folders reached through links come last, so that a folder is
// named by its own path where the site holds it. Throws EInOutError when folder
// itself cannot be read.
template <typename Fn>
void WalkFolders(const Bytes& folder, Fn visit) {
  std::set<FolderId> seen;
  std::vector<Bytes> pending{""}, linked;
  bool first = true;
  while (!pending.empty() || !linked.empty()) {
    // Links wait until the real folders are used up. If "a" links to "z", "z" is visited under its
    // own name first and "a" is then dropped as seen.
    if (pending.empty()) {
      pending.push_back(std::move(linked.front()));
      linked.erase(linked.begin());
    }
    const Bytes relative = std::move(pending.back());
    pending.pop_back();
    const Bytes full = Join(folder, relative);
    DirectoryListing listing(full.c_str());
    if (!listing) {
      // Only the top folder's failure is an error; a folder further down that cannot be opened is
      // left out.
      if (first) throw EInOutError(SystemErrorFromErrno(errno));
      continue;
    }
    first = false;
    struct stat self {};
    // Taken from the open folder itself. Besides sparing a second visit, this ends the walk when
    // links form a circle.
    if (fstat(dirfd(listing.get()), &self) != 0 || !seen.insert({self.st_dev, self.st_ino}).second) {
      continue;
    }
    std::vector<Bytes> names;
    while (const dirent* entry = readdir(listing.get())) {
      const std::string_view name = entry->d_name;
      if (!IsDotOrDotDot(name)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<Bytes> subfolders;
    visit(relative, names, dirfd(listing.get()), subfolders);
    // Depth first in name order: the last pushed is taken first.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
      struct stat info {};
      // Asks about the entry itself, not its target, to choose the list it waits in.
      const bool isLink = fstatat(dirfd(listing.get()), it->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(info.st_mode);
      (isLink ? linked : pending).push_back(Join(relative, *it));
    }
  }
}

// Follows links, as IsRegularFileAt does, so a link to a folder counts as one; IsLinkAt is the
// test that tells them apart. Names are looked up from the open folder.
bool IsFolderAt(int dirFd, const Bytes& name) {
  struct stat info {};
  return fstatat(dirFd, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

bool IsLinkAt(int dirFd, const Bytes& name) {
  struct stat info {};
  return fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

bool IsRegularFileAt(int dirFd, const Bytes& name) {
  struct stat info {};
  return fstatat(dirFd, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Trailing slashes go, since Full adds its own; a lone "/" is kept.
SiteTree::SiteTree(Bytes folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

Bytes SiteTree::Full(const Bytes& relativePath) const {
  return relativePath.empty() ? folder_ : folder_ + "/" + relativePath;
}

// stat follows links, so a dangling link counts as not there, and so does a path that cannot be
// examined.
bool SiteTree::Exists(const Bytes& relativePath) const {
  struct stat info {};
  return stat(Full(relativePath).c_str(), &info) == 0;
}

bool SiteTree::IsFolder(const Bytes& relativePath) const {
  struct stat info {};
  return stat(Full(relativePath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads a folder on the first request and answers later ones from listings_. A folder that cannot
// be opened is kept as an empty list, so nothing is found in it.
const std::vector<Bytes>& SiteTree::Listing(const Bytes& relativeFolder) {
  auto [it, added] = listings_.try_emplace(relativeFolder);
  if (!added) return it->second;
  DirectoryListing listing(Full(relativeFolder).c_str());
  if (listing) {
    while (const dirent* entry = readdir(listing.get())) {
      const std::string_view name = entry->d_name;
      if (!IsDotOrDotDot(name)) it->second.emplace_back(name);
    }
    std::sort(it->second.begin(), it->second.end());
  }
  return it->second;
}

// The first existing path whose names equal names[from..] in any case, below
// realSoFar; names that match exactly are tried first.
std::optional<Bytes> SiteTree::FindInAnyCase(const std::vector<Bytes>& names, std::size_t from,
                                             const Bytes& realSoFar) {
  if (from == names.size()) return realSoFar;
  const Bytes wanted = LowerAscii(names[from]);
  // Collected in full before going deeper, because the calls below may add to listings_.
  std::vector<Bytes> candidates;
  for (const Bytes& name : Listing(realSoFar)) {
    if (name.size() != wanted.size() || LowerAscii(name) != wanted) continue;
    if (name == names[from]) {
      // With both "Img" and "img" on disk, a link to "Img" tries "Img" first.
      candidates.insert(candidates.begin(), name);
    } else {
      candidates.push_back(name);
    }
  }
  for (const Bytes& candidate : candidates) {
    const Bytes path = Join(realSoFar, candidate);
    // A name with more names after it has to be a folder.
    if (from + 1 < names.size() && !IsFolder(path)) continue;
    // A dead end falls back to the next candidate: if "Img" lacks the file but "img" holds it, the
    // path through "img" is found.
    if (auto found = FindInAnyCase(names, from + 1, path)) return found;
  }
  return std::nullopt;
}

// Builds the list of names the link leads to, starting from the page's folder, and looks it up.
// Returns nothing for a link without a local path, which the caller does not count. From
// "docs/a.htm" the link "../Img/A.GIF" gives "docs", drops it at "..", and ends as "Img/A.GIF".
std::optional<SiteTree::Resolution> SiteTree::Resolve(std::string_view sitePath,
                                                      std::string_view link, bool inMarkup,
                                                      bool lowered) {
  // References belong to the markup around the link, so they are decoded before the link is read
  // as a URL.
  const Bytes decoded = WithoutTabsAndLineBreaks(inMarkup ? ReferencesDecoded(link) : Bytes(link));
  const std::optional<std::string_view> path = LocalLinkPath(decoded, false);
  if (!path || path->empty()) return std::nullopt;
  std::vector<Bytes> names;
  if (!path->starts_with('/')) {
    // Lowered, the page itself stands in its folder's lowered path.
    for (Bytes& name : FolderNames(sitePath)) names.push_back(lowered ? LowerAscii(name) : std::move(name));
  }
  bool impossible = false;
  ForEachPiece(*path, [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      // At the top of the site ".." has nothing to drop and stays there.
      if (!names.empty()) names.pop_back();
      return;
    }
    // Decoded only after the split, so that "%2F" does not act as a separator.
    Bytes name = PercentDecoded(piece);
    // No file name can hold a slash or a NUL, and a NUL would cut the path short in stat.
    if (name.find('/') != Bytes::npos || name.find('\0') != Bytes::npos) impossible = true;
    // Checked again because "%2e%2e" turns into ".." only by decoding.
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      return;
    }
    if (name != ".") names.push_back(std::move(name));
  });
  Resolution result;
  if (impossible) return result;
  Bytes joined;
  for (const Bytes& name : names) joined = Join(joined, name);
  result.path = joined;
  std::optional<Bytes> real;
  if (Exists(joined)) {
    real = joined;
  } else {
    // Also needed with lowered set: the folder names are then lowered already, while the disk may
    // still hold them with capitals.
    real = FindInAnyCase(names, 0, "");
  }
  if (!real) return result;
  if (lowered) {
    // Any capital left in the path would miss the lowered name: "Img/A.GIF" is reported with
    // "img/a.gif" as real, while "img/a.gif" is fine although the disk still has "Img/A.GIF".
    if (ContainsUpper(joined)) {
      result.state = LinkState::kOtherCase;
      result.real = LowerAscii(*real);
    } else {
      result.state = LinkState::kFine;
    }
  } else if (*real == joined) {
    result.state = LinkState::kFine;
  } else {
    result.state = LinkState::kOtherCase;
    result.real = *real;
  }
  return result;
}

// Returns paths relative to folder, in the order of the walk. Links are reported through noticed,
// which may be empty: folder links when they lead outside, file links only when the rule leaves
// them out.
std::vector<Bytes> CollectLinkFiles(const Bytes& folder, LinkRule rule,
                                    const std::function<void(const SiteLink&)>& noticed) {
  // Link targets are resolved in full, so the folder must be as well, or a site reached through a
  // link would seem to lie outside itself.
  const Bytes realFolder = RealPath(folder);
  auto notice = [&](const Bytes& path, Bytes target, bool toFolder) {
    if (noticed) noticed(SiteLink{path, std::move(target), toFolder});
  };
  std::vector<Bytes> files;
  WalkFolders(folder, [&](const Bytes& relative, const std::vector<Bytes>& names, int dirFd,
                          std::vector<Bytes>& subfolders) {
    for (const Bytes& name : names) {
      const Bytes path = Join(relative, name);
      if (IsFolderAt(dirFd, name)) {
        if (IsLinkAt(dirFd, name)) {
          Bytes target = RealPath(Join(folder, path));
          if (!LiesInside(target, realFolder)) {
            notice(path, std::move(target), true);
            // Under another rule the outside folder is reported and entered all the same.
            if (rule == LinkRule::kStayInside) continue;
          }
        }
        subfolders.push_back(name);
      } else if (LinkFileKindOf(name) && IsRegularFileAt(dirFd, name)) {
        // A linked page is left out wherever its target lies, even inside the site.
        if (rule == LinkRule::kStayInside && IsLinkAt(dirFd, name)) {
          notice(path, RealPath(Join(folder, path)), false);
          continue;
        }
        files.push_back(path);
      }
    }
  });
  return files;
}

// Compares every name in a folder, not just pages and sheets. Each later name is paired with the
// first of its kind: "A.htm", "a.HTM" and "a.htm" give two pairs, both starting with "A.htm".
std::vector<NamePair> FindNamePairs(const Bytes& folder) {
  std::vector<NamePair> pairs;
  WalkFolders(folder, [&](const Bytes& relative, const std::vector<Bytes>& names, int dirFd,
                          std::vector<Bytes>& subfolders) {
    // The pointers lead into names, which outlives this map.
    std::map<Bytes, const Bytes*> firstOfLowered;
    for (const Bytes& name : names) {
      if (IsFolderAt(dirFd, name)) subfolders.push_back(name);
      auto [it, added] = firstOfLowered.try_emplace(LowerAscii(name), &name);
      if (!added) pairs.push_back({relative, *it->second, name});
    }
  });
  return pairs;
}

void CheckFileLinks(SiteTree& tree, const Bytes& sitePath, const Bytes& text, bool lowered,
                    const CodePage& cp, SiteCheck& result) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a file at the top keeps its
  // whole name.
  const std::optional<LinkFileKind> kind =
      LinkFileKindOf(std::string_view(sitePath).substr(sitePath.rfind('/') + 1));
  if (!kind) return;
  ++result.counts.files;
  std::size_t line = 1, counted = 0;  // line is the line of byte counted
  ForEachLink(text, *kind, cp, [&](const LinkSpan& span) {
    if (span.offset < counted) line = 1, counted = 0;
    line += std::count(text.begin() + counted, text.begin() + span.offset, '\n');
    counted = span.offset;
    const std::string_view url = std::string_view(text).substr(span.offset, span.size);
    const std::optional<SiteTree::Resolution> resolution = tree.Resolve(sitePath, url, span.inMarkup, lowered);
    if (!resolution) return;
    ++result.counts.links;
    if (resolution->state == LinkState::kFine) return;
    if (resolution->state == LinkState::kMissing) {
      ++result.counts.missing;
    } else {
      ++result.counts.otherCase;
    }
    // Keeps the link as it stands in the file, undecoded, so that it can be searched for there.
    result.broken.push_back({sitePath, line, Bytes(url), resolution->state, resolution->real});
  });
}

// Reads the files one after another; an exception from a read ends the check without a result.
SiteCheck CheckSite(const Bytes& folder, bool lowered, const CodePage& cp) {
  SiteCheck result;
  SiteTree tree(folder);
  for (const Bytes& file : CollectLinkFiles(folder)) {
    CheckFileLinks(tree, file, ReadPageBytes(folder + "/" + file, kPageLimit), lowered, cp, result);
  }
  // Names that differ only in case clash only once they are lowered.
  if (lowered) {
    result.namePairs = FindNamePairs(folder);
    result.counts.namePairs = result.namePairs.size();
  }
  return result;
}

// The path after "exists only as" is relative to the site, not to the page:
// "/srv/site/docs/a.htm:12: Img/A.GIF: exists only as docs/img/a.gif".
Bytes FormatBrokenLink(const Bytes& folder, const BrokenLink& link) {
  Bytes line = Join(folder, link.file) + ":" + std::to_string(link.line) + ": " + link.url + ": ";
  if (link.state == LinkState::kOtherCase) return line + "exists only as " + link.real;
  return line + "missing";
}

Bytes FormatOutsideLink(const Bytes& folder, const SiteLink& link) {
  return Join(folder, link.path) + ": " + OutsideLinkReason(link.target);
}

// Only the first name carries its folder, since both lie in the same one.
Bytes FormatNamePair(const Bytes& folder, const NamePair& pair) {
  return Join(Join(folder, pair.folder), pair.first) + " and " + pair.second +
         " lower to the same name " + LowerAscii(pair.first);
}

// Gives, for example, "1 file, 10 links checked: 1 missing, 2 in another case"; zero takes the
// plural.
Bytes FormatSummary(const CheckCounts& counts, bool lowered) {
  auto plural = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  Bytes summary = plural(counts.files, "file", "files") + ", " +
                  plural(counts.links, "link", "links") + " checked: " +
                  std::to_string(counts.missing) + " missing, " +
                  std::to_string(counts.otherCase) + " in another case";
  if (lowered) {
    summary += ", " + plural(counts.namePairs, "pair of names", "pairs of names") +
               " that lower alike";
  }
  return summary;
}
