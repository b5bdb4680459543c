#include "namefold/sftp_walk_transport.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "namefold/walk.h"

namespace {

Bytes Refusal(const char* what, const Bytes& path, const SftpStatus& status) {
  Bytes text = Bytes(what) + " " + path + ": " + SftpStatusText(status.code);
  if (!status.message.empty()) text += " (" + status.message + ")";
  return text;
}

// A reply that must be a STATUS, read as one.
SftpStatus StatusOf(const SftpPacket& reply) { return ReadSftpStatus(reply); }

// The parent of path, repeated slashes read as one, as a server would name it.
Bytes ParentOf(const Bytes& path) {
  Bytes parent;
  for (char c : path.substr(0, std::max<std::size_t>(path.rfind('/'), 1))) {
    if (c != '/' || parent.empty() || parent.back() != '/') parent += c;
  }
  if (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent;
}

// Whether the walk, going through each folder's names in byte order, lists path a
// before path b: their names compared one by one ("/" before any byte).
bool WalkedBefore(const Bytes& a, const Bytes& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const int keyX = x == '/' ? -1 : static_cast<unsigned char>(x);
    const int keyY = y == '/' ? -1 : static_cast<unsigned char>(y);
    return keyX < keyY;
  });
}

}  // namespace

// A folder being listed: its handle once opened, its names as they come.
struct SftpWalkTransport::Listing {
  Bytes path;
  Bytes handle;
  std::vector<SftpNameEntry> entries;
  std::optional<SftpStatus> refusal;
  bool done = false;
  bool wanted = true;  // false once the walk has passed it by
  bool ahead = false;  // read ahead of the walk: cut beyond kMaxEntriesAhead
  bool cut = false;    // so cut, its entries dropped
};

SftpWalkTransport::SftpWalkTransport(SftpConnection& connection, LineWriter& notes)
    : connection_(connection), notes_(notes) {}

// The one name a REALPATH or READLINK (type) of path answers with, into name; the
// server's refusal instead, when it refuses. An answer of another number of names
// breaks the protocol.
std::optional<SftpStatus> SftpWalkTransport::AskOneName(SftpPacketType type, const char* command,
                                                         const Bytes& path, Bytes& name) {
  std::optional<SftpStatus> refusal;
  bool answered = false;
  connection_.Send([&](std::uint32_t id) { return SftpPathPacket(type, id, path); },
                   [&](const SftpPacket& reply) {
                     answered = true;
                     if (reply.type == kSftpStatus) {
                       refusal = StatusOf(reply);
                       return;
                     }
                     const std::vector<SftpNameEntry> names = ReadSftpName(reply);
                     if (names.size() != 1) {
                       throw ESftpProtocolError("SFTP server answered " + Bytes(command) +
                                                " with " + std::to_string(names.size()) +
                                                " names");
                     }
                     name = names.front().name;
                   });
  connection_.RunUntil([&] { return answered; });
  return refusal;
}

Bytes SftpWalkTransport::RealPath(const Bytes& path) {
  Bytes real;
  const std::optional<SftpStatus> refusal = AskOneName(kSftpRealPath, "REALPATH", path, real);
  if (refusal) {
    throw ESftpStatusError(Refusal("cannot find the folder", path, *refusal));
  }
  return real;
}

void SftpWalkTransport::Finish() {
  SettleRenames();
  connection_.RunUntil([this] { return connection_.Outstanding() == 0; });
}

Bytes SftpWalkTransport::PathOf(const Bytes& name) const {
  return current_.ends_with('/') ? current_ + name : current_ + "/" + name;
}

bool SftpWalkTransport::IsLink(const Bytes& name) const {
  const auto folder = links_.find(current_);
  return folder != links_.end() && folder->second.count(name) != 0;
}

std::shared_ptr<SftpWalkTransport::Listing> SftpWalkTransport::StartListing(const Bytes& path) {
  auto listing = std::make_shared<Listing>();
  listing->path = path;
  connection_.Send([&](std::uint32_t id) { return SftpPathPacket(kSftpOpenDir, id, path); },
                   [this, listing](const SftpPacket& reply) {
                     if (reply.type == kSftpStatus) {
                       listing->refusal = StatusOf(reply);
                       listing->done = true;
                       return;
                     }
                     listing->handle = ReadSftpHandle(reply);
                     ReadMore(listing);
                   });
  return listing;
}

// One READDIR more; at the end of the folder (or a refusal) its CLOSE, whose answer
// matters to no one.
void SftpWalkTransport::ReadMore(const std::shared_ptr<Listing>& listing) {
  connection_.Send(
      [&](std::uint32_t id) { return SftpHandlePacket(kSftpReadDir, id, listing->handle); },
      [this, listing](const SftpPacket& reply) {
        if (reply.type == kSftpName) {
          std::vector<SftpNameEntry> more = ReadSftpName(reply);
          if (listing->entries.size() + more.size() > kMaxFolderEntries) {
            throw ESftpProtocolError("SFTP server listed more than " +
                                     std::to_string(kMaxFolderEntries) + " entries in " +
                                     listing->path);
          }
          std::move(more.begin(), more.end(), std::back_inserter(listing->entries));
          if (listing->ahead && listing->entries.size() > kMaxEntriesAhead) {
            // Too big to keep ahead: read again when the walk comes to it.
            listing->cut = true;
            listing->done = true;
            listing->entries.clear();
            connection_.Send([&](std::uint32_t id) {
              return SftpHandlePacket(kSftpClose, id, listing->handle);
            }, [](const SftpPacket&) {});
            ListAhead();
            return;
          }
          ReadMore(listing);
          return;
        }
        const SftpStatus status = StatusOf(reply);
        if (status.code != kSftpEof) listing->refusal = status;
        listing->done = true;
        connection_.Send(
            [&](std::uint32_t id) { return SftpHandlePacket(kSftpClose, id, listing->handle); },
            [](const SftpPacket&) {});
        if (walkHints_ && listing->wanted && !listing->refusal) ListSubfoldersAhead(*listing);
        ListAhead();
      });
}

// The walk will enter the subfolders of a folder listed, unless excluded: they are
// listed ahead too, first, in the walk's order.
void SftpWalkTransport::ListSubfoldersAhead(const Listing& listing) {
  std::vector<Bytes> names;
  for (const SftpNameEntry& entry : listing.entries) {
    const Bytes& name = entry.name;
    if (!entry.attributes.IsDirectory() || name == "." || name == ".." ||
        name.find('/') != Bytes::npos) {
      continue;
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<Bytes> paths;
  for (const Bytes& name : names) {
    Bytes path = listing.path + "/" + name;
    if (path.size() <= kMaxWalkPathLength) paths.push_back(std::move(path));
  }
  ToList(paths);
}

bool SftpWalkTransport::WalkOrder::operator()(const Bytes& a, const Bytes& b) const {
  return WalkedBefore(a, b);
}

// paths join those to list ahead, in the order the walk comes to them; those the
// walk comes to last are dropped beyond kMaxFoldersToList.
void SftpWalkTransport::ToList(const std::vector<Bytes>& paths) {
  toList_.insert(paths.begin(), paths.end());
  while (toList_.size() > kMaxFoldersToList) toList_.erase(std::prev(toList_.end()));
}

void SftpWalkTransport::WillList(const std::vector<Bytes>& paths) {
  walkHints_ = true;
  ToList(paths);
  ListAhead();
}

void SftpWalkTransport::ListAhead() {
  std::size_t inFlight = 0;
  std::size_t entriesKept = 0;
  for (const auto& [path, listing] : ahead_) {
    if (!listing->done) ++inFlight;
    entriesKept += listing->entries.size();
  }
  while (!toList_.empty() && inFlight < kFoldersAhead && ahead_.size() < kListingsKept &&
         entriesKept < kMaxEntriesKept) {
    Bytes path = *toList_.begin();
    toList_.erase(toList_.begin());
    if (ahead_.count(path) != 0) continue;
    std::shared_ptr<Listing> listing = StartListing(path);
    listing->ahead = true;
    ahead_.emplace(std::move(path), std::move(listing));
    ++inFlight;
  }
}

// Listings ahead that the walk has passed by (excluded folders) are dropped.
void SftpWalkTransport::DropPassedListings() {
  for (auto ahead = ahead_.begin(); ahead != ahead_.end();) {
    if (WalkedBefore(ahead->first, current_)) {
      ahead->second->wanted = false;
      ahead = ahead_.erase(ahead);
    } else {
      ++ahead;
    }
  }
  std::erase_if(toList_, [this](const Bytes& path) {
    return path == current_ || WalkedBefore(path, current_);
  });
}

FolderListing SftpWalkTransport::List() {
  std::shared_ptr<Listing> listing;
  if (auto ahead = ahead_.find(current_); ahead != ahead_.end()) {
    listing = std::move(ahead->second);
    listing->ahead = false;  // read whole from now on
    ahead_.erase(ahead);
  } else {
    listing = StartListing(current_);
  }
  DropPassedListings();
  ListAhead();
  connection_.RunUntil([&] { return listing->done; });
  if (listing->refusal || listing->cut) {
    // Read ahead, it may be older than the walk, or was too big to keep: the server
    // is asked again.
    listing = StartListing(current_);
    connection_.RunUntil([&] { return listing->done; });
  }
  if (listing->refusal) throw ESftpStatusError(Refusal("cannot list", current_, *listing->refusal));
  // In byte order of the names, as FTP servers and sftp's ls list them: which of two
  // names lowered alike is renamed does not hang on the order of the server's folder.
  std::sort(listing->entries.begin(), listing->entries.end(),
            [](const SftpNameEntry& a, const SftpNameEntry& b) { return a.name < b.name; });
  FolderListing result;
  std::set<Bytes>& links = links_[current_];
  links.clear();
  for (SftpNameEntry& entry : listing->entries) {
    if (entry.attributes.IsLink()) {
      if (linksLeftAlone_) continue;
      links.insert(entry.name);
    }
    result.entries.push_back({std::move(entry.name), entry.attributes.IsDirectory()});
  }
  return result;
}

Bytes SftpWalkTransport::ChangeUp() {
  current_ = current_.substr(0, std::max<std::size_t>(current_.rfind('/'), 1));
  return ParentOf(current_ + "/");
}

NameAnswer SftpWalkTransport::AskName(const Bytes& name) {
  return AskNames({name}).front();
}

// Once links are left alone, the new name of a link in the current folder counts
// as taken, so that the walk skips the link.
bool SftpWalkTransport::IsNewNameOfLink(const Bytes& name) const {
  if (!linksLeftAlone_) return false;
  const auto folder = links_.find(current_);
  if (folder == links_.end()) return false;
  return std::any_of(folder->second.begin(), folder->second.end(),
                     [&](const Bytes& link) { return LowerAscii(link) == name; });
}

std::vector<NameAnswer> SftpWalkTransport::AskNames(const std::vector<Bytes>& names) {
  std::vector<NameAnswer> answers(names.size(), NameAnswer::kUnknown);
  std::size_t answered = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (IsNewNameOfLink(names[i])) {
      answers[i] = NameAnswer::kTaken;
      ++answered;
      continue;
    }
    const Bytes path = PathOf(names[i]);
    connection_.Send([&](std::uint32_t id) { return SftpPathPacket(kSftpLstat, id, path); },
                     [&answers, &answered, i](const SftpPacket& reply) {
                       ++answered;
                       if (reply.type == kSftpAttrs) {
                         ReadSftpAttrs(reply);
                         answers[i] = NameAnswer::kTaken;
                       } else if (ReadSftpStatus(reply).code == kSftpNoSuchFile) {
                         answers[i] = NameAnswer::kFree;
                       }
                     });
  }
  connection_.RunUntil([&] { return answered == names.size(); });
  // The renames sent before were answered first: a refusal among them ends the walk
  // before anything more is intended.
  SettleRenames();
  return answers;
}

// RENAME, its answer waited for.
SftpStatus SftpWalkTransport::RenameNow(const Bytes& from, const Bytes& to) {
  std::optional<SftpStatus> status;
  connection_.Send([&](std::uint32_t id) { return SftpRenamePacket(id, from, to); },
                   [&](const SftpPacket& reply) { status = StatusOf(reply); });
  connection_.RunUntil([&] { return status.has_value(); });
  return *status;
}

void SftpWalkTransport::Rename(const Bytes& from, const Bytes& to) {
  SettleRenames();
  const SftpStatus status = RenameNow(PathOf(from), PathOf(to));
  if (status.code != kSftpOk) {
    throw ESftpStatusError(Refusal("cannot rename", PathOf(from), status));
  }
  if (!IsLink(from)) return;
  links_[current_].erase(from);
  links_[current_].insert(to);
  CheckLinkRename(from, to);
}

// After a link was renamed: the new name must be a link still. Where it is not, the
// server moved the link's target there instead; it goes back where the link points.
void SftpWalkTransport::CheckLinkRename(const Bytes& from, const Bytes& to) {
  std::optional<bool> stillLink;
  connection_.Send([&](std::uint32_t id) { return SftpPathPacket(kSftpLstat, id, PathOf(to)); },
                   [&](const SftpPacket& reply) {
                     stillLink = reply.type == kSftpAttrs && ReadSftpAttrs(reply).IsLink();
                   });
  connection_.RunUntil([&] { return stillLink.has_value(); });
  if (*stillLink) return;
  linksLeftAlone_ = true;
  Bytes target;
  std::optional<SftpStatus> refusal = AskOneName(kSftpReadLink, "READLINK", PathOf(from), target);
  if (!refusal && target.empty()) refusal = SftpStatus{kSftpFailure, "the link has no target"};
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  const Bytes targetPath = refusal ? Bytes() : target.starts_with('/') ? target : PathOf(target);
  const SftpStatus back = refusal ? *refusal : RenameNow(PathOf(to), targetPath);
  if (back.code != kSftpOk) {
    throw ESftpStatusError("the server renamed the target of the link " + PathOf(from) +
                           " to " + PathOf(to) + " instead of the link, and it could not be "
                           "renamed back: " + Refusal("rename", PathOf(to), back));
  }
  links_[current_].erase(to);
  links_[current_].insert(from);
  // Folders listed while the target was away are listed again.
  for (auto& [path, listing] : ahead_) listing->wanted = false;
  ahead_.clear();
  notes_.WriteLine("namefold: " + current_ + ": the server renamed the target of the link " +
                   from + " (" + target + ") instead of the link; it was renamed back, and "
                   "links are left alone for the rest of the run");
}

void SftpWalkTransport::RenameBatch(const std::vector<std::pair<Bytes, Bytes>>& renames,
                                    const std::function<void(std::size_t)>& checking,
                                    const std::function<void(std::size_t)>& renamed) {
  SettleRenames();
  std::size_t next = 0;
  while (next < renames.size()) {
    const Bytes& from = renames[next].first;
    if (IsLink(from)) {
      SettleRenames();
      checking(next);
      if (linksLeftAlone_) {
        // Its name was found free before the server showed the fault.
        notes_.WriteLine("namefold: " + current_ + ": the link " + from +
                         " was left alone after all");
      } else {
        Rename(from, renames[next].second);
        renamed(next);
      }
      ++next;
      continue;
    }
    // A run of files that are no links: sent together, their answers read as they
    // come, while the walk goes on.
    for (; next < renames.size() && !IsLink(renames[next].first); ++next) {
      SendRename(renames[next].first, renames[next].second, [renamed, next] { renamed(next); });
      checking(next);
    }
  }
}

void SftpWalkTransport::SendRename(const Bytes& from, const Bytes& to,
                                   std::function<void()> renamed) {
  const Bytes fromPath = PathOf(from);
  const Bytes toPath = PathOf(to);
  ++renamesDue_;
  connection_.Send([&](std::uint32_t id) { return SftpRenamePacket(id, fromPath, toPath); },
                   [this, fromPath, renamed = std::move(renamed)](const SftpPacket& reply) {
                     --renamesDue_;
                     const SftpStatus status = StatusOf(reply);
                     if (status.code == kSftpOk) {
                       renamed();
                     } else if (!renameRefusal_) {
                       renameRefusal_ = Refusal("cannot rename", fromPath, status);
                     }
                   });
}

void SftpWalkTransport::SettleRenames() {
  connection_.RunUntil([this] { return renamesDue_ == 0; });
  if (renameRefusal_) {
    const Bytes refusal = *renameRefusal_;
    renameRefusal_.reset();
    throw ESftpStatusError(refusal);
  }
}
