// The walk over SFTP: names exactly as READDIR gives them, a folder known by its
// permission bits, links described (LSTAT) and never followed, renames with RENAME
// only (never posix-rename@openssh.com, which replaces an existing name).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "namefold/console.h"
#include "namefold/walk_transport.h"
#include "sftp/connection.h"

class SftpWalkTransport : public WalkTransport {
 public:
  // Folders listed ahead of the walk: at most this many listings in flight, this
  // many kept (read, or in flight) and this many waiting their turn. No listing
  // starts while those kept hold kMaxEntriesKept entries; one read ahead that holds
  // more than kMaxEntriesAhead is dropped and read again when the walk comes to it.
  static constexpr std::size_t kFoldersAhead = 32;
  static constexpr std::size_t kListingsKept = 256;
  static constexpr std::size_t kMaxFoldersToList = 4096;
  static constexpr std::size_t kMaxEntriesKept = 100000;
  static constexpr std::size_t kMaxEntriesAhead = 10000;
  // The most entries taken from one folder (a server may send names for ever).
  static constexpr std::size_t kMaxFolderEntries = 1000000;

  // notes hears of a link whose target the server renamed instead of it.
  SftpWalkTransport(SftpConnection& connection, LineWriter& notes);

  // The server's absolute form of path ("." for the home folder); throws
  // ESftpStatusError when it has none.
  Bytes RealPath(const Bytes& path);
  // Waits for every reply still due (renames, folders listed ahead and their CLOSE);
  // throws ESftpStatusError for a rename refused.
  void Finish();

  // Nothing is sent: paths are made from the current folder.
  void ChangeTo(const Bytes& path) override { current_ = path; }
  // OPENDIR, READDIR until the end, CLOSE (or the listing read ahead), the names
  // exactly as sent, in byte order. A listing
  // the server refuses throws ESftpStatusError. Once links are left alone they are
  // not in it.
  FolderListing List() override;
  // The parent of the current folder, as the walk built its path; nothing is sent.
  Bytes ChangeUp() override;
  bool CanAskNames() const override { return true; }
  // LSTAT: free only on "no such file"; kUnknown for any other refusal. Once links
  // are left alone, the lower-case name of a link in the current folder is taken.
  NameAnswer AskName(const Bytes& name) override;
  // The LSTATs sent together, their answers read as they come; then the answers to
  // the renames sent before (a refusal among them is thrown).
  std::vector<NameAnswer> AskNames(const std::vector<Bytes>& names) override;
  // RENAME, once the answers to every rename sent before are in (a refusal among
  // them is thrown first); a refusal throws ESftpStatusError. A link renamed is looked at again
  // (LSTAT): when the new name is no link, the server renamed the link's target; it
  // is renamed back to where it was (READLINK), notes is told, and from then on
  // links are left alone.
  void Rename(const Bytes& from, const Bytes& to) override;
  // The RENAMEs of files sent together (a link's on its own, as Rename does; once
  // links are left alone, a link's is not sent, and notes is told). Returns once
  // they are sent: their answers are read while the walk goes on (renamed called
  // then), and all are in before any other rename is sent; the first refusal is
  // thrown then, or by Finish.
  void RenameBatch(const std::vector<std::pair<Bytes, Bytes>>& renames,
                   const std::function<void(std::size_t)>& checking,
                   const std::function<void(std::size_t)>& renamed) override;
  // The folders are listed ahead, with those hinted earlier, in the order the walk
  // comes to them (depth first, names in byte order), the nearest first. From then
  // on, the subfolders of each folder listed are listed ahead too, and a listing the
  // walk has passed by (an excluded folder) is dropped.
  void WillList(const std::vector<Bytes>& paths) override;

 private:
  struct Listing;

  Bytes PathOf(const Bytes& name) const;
  std::shared_ptr<Listing> StartListing(const Bytes& path);
  void ReadMore(const std::shared_ptr<Listing>& listing);
  void ToList(const std::vector<Bytes>& paths);
  void ListAhead();
  void ListSubfoldersAhead(const Listing& listing);
  void DropPassedListings();
  SftpStatus RenameNow(const Bytes& from, const Bytes& to);
  void SendRename(const Bytes& from, const Bytes& to, std::function<void()> renamed);
  void SettleRenames();
  void CheckLinkRename(const Bytes& from, const Bytes& to);
  std::optional<SftpStatus> AskOneName(SftpPacketType type, const char* command, const Bytes& path,
                                       Bytes& name);

  SftpConnection& connection_;
  LineWriter& notes_;
  Bytes current_;
  bool IsLink(const Bytes& name) const;
  bool IsNewNameOfLink(const Bytes& name) const;

  // The links of each folder listed, by its path.
  std::map<Bytes, std::set<Bytes>> links_;
  bool linksLeftAlone_ = false;
  std::size_t renamesDue_ = 0;          // sent by RenameBatch, not answered yet
  std::optional<Bytes> renameRefusal_;  // the first of them refused
  std::map<Bytes, std::shared_ptr<Listing>> ahead_;
  // Paths in the order the walk comes to them: depth first, each folder's names in
  // byte order.
  struct WalkOrder {
    bool operator()(const Bytes& a, const Bytes& b) const;
  };
  std::set<Bytes, WalkOrder> toList_;
  bool walkHints_ = false;  // the walk tells which folders it will list
};
