// What the walk needs of a server, whatever carries it: a folder made current and
// listed, the question whether a name is free, and renames, one or many. The walk's
// plan and its executors see the server through this alone.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "ftp/idftp.h"

// An entry as the walk keeps it: its name and whether it is a directory.
struct ListedEntry {
  Bytes name;
  bool directory;
};

// A folder's listing, with what the walk must know of how it was read.
struct FolderListing {
  std::vector<ListedEntry> entries;
  // 0 when the listing was read whole; else the 1-based number of its first line
  // that was not.
  std::size_t unreadLine = 0;
  // The server's words where it says it cut the listing short; else empty.
  Bytes cutNotice;
};

class WalkTransport {
 public:
  virtual ~WalkTransport() = default;
  // Makes path (absolute, or as the walk built it) the current folder.
  virtual void ChangeTo(const Bytes& path) = 0;
  // The current folder's listing.
  virtual FolderListing List() = 0;
  // Makes the current folder's parent current; returns where the server then says
  // it is (empty where it cannot say).
  virtual Bytes ChangeUp() = 0;
  // Whether the server can be asked whether a name is free; AskName answers
  // kUnknown when it cannot.
  virtual bool CanAskNames() const = 0;
  // Whether name is free in the current folder.
  virtual NameAnswer AskName(const Bytes& name) = 0;
  // AskName for many names at once.
  virtual std::vector<NameAnswer> AskNames(const std::vector<Bytes>& names) = 0;
  // Renames from to to in the current folder.
  virtual void Rename(const Bytes& from, const Bytes& to) = 0;
  // Renames (from, to) in the current folder as Rename would, sent together:
  // checking(i) before the answer to renames[i] is read, renamed(i) once it is made.
  // At the first refusal nothing more is sent, what was sent is still read, and the
  // refusal is thrown. A transport may return before the answers are read: renamed
  // (which must stay callable) is then called later, and a refusal is thrown by the
  // next rename or by the transport's end, before any other rename is sent.
  virtual void RenameBatch(const std::vector<std::pair<Bytes, Bytes>>& renames,
                           const std::function<void(std::size_t)>& checking,
                           const std::function<void(std::size_t)>& renamed) = 0;
  // A hint: the walk is about to list these folders (full paths), in this order,
  // before any it was told of earlier. A transport may start listing them now.
  virtual void WillList(const std::vector<Bytes>& /*paths*/) {}
};

// The walk over an FTP client that is connected and logged in: CWD, LIST, CDUP and
// PWD, the name probes of TIdFTP::ProbeName, RNFR and RNTO.
class FtpWalkTransport : public WalkTransport {
 public:
  explicit FtpWalkTransport(TIdFTP& ftp) : ftp_(ftp) {}
  void ChangeTo(const Bytes& path) override { ftp_.ChangeDir(path); }
  FolderListing List() override;
  Bytes ChangeUp() override;
  bool CanAskNames() const override { return ftp_.CanProbeNames(); }
  NameAnswer AskName(const Bytes& name) override { return ftp_.ProbeName(name); }
  std::vector<NameAnswer> AskNames(const std::vector<Bytes>& names) override {
    return ftp_.ProbeNamesTogether(names);
  }
  void Rename(const Bytes& from, const Bytes& to) override { ftp_.Rename(from, to); }
  void RenameBatch(const std::vector<std::pair<Bytes, Bytes>>& renames,
                   const std::function<void(std::size_t)>& checking,
                   const std::function<void(std::size_t)>& renamed) override {
    ftp_.RenameTogether(renames, checking, renamed);
  }

 private:
  TIdFTP& ftp_;
};
