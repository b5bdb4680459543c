// A small FTP server over a tree kept in memory, serving any number of sessions at once,
// for tests whose commands come in an order no script can foresee (several connections
// walking one tree). Passive mode (EPSV) only; any login is taken. As a server refusing
// what its user may not touch: RNFR of a file whose name holds "Locked", CWD into a
// folder whose path holds "Closed", LIST of one whose path holds "Unlisted" get 550.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/bytes.h"

namespace ftptest {

class TreeFtpServer {
 public:
  // folders: every folder's path ("/", "/Docs", "/Docs/Sub") with the names of the
  // files in it; a folder's subfolders are the other paths right below it. Listens on
  // 127.0.0.1 at a port the system picks.
  explicit TreeFtpServer(std::map<Bytes, std::set<Bytes>> folders);
  ~TreeFtpServer();
  TreeFtpServer(const TreeFtpServer&) = delete;
  TreeFtpServer& operator=(const TreeFtpServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // The tree as it stands: each folder's files, after the renames made.
  std::map<Bytes, std::set<Bytes>> Folders() const;
  // How many sessions listed at least one folder.
  std::size_t SessionsThatListed() const;

 private:
  void Accept();
  void Serve(int control, int session);
  Bytes Answer(const Bytes& command, int control, int session, Bytes& folder, Bytes& from,
               int& passive);
  Bytes List(const Bytes& folder, int control, int session, int listener);

  mutable std::mutex mutex_;  // guards all below but listener_, port_ and accepting_
  std::map<Bytes, std::set<Bytes>> folders_;
  std::set<int> listers_;
  std::vector<int> controls_;
  std::vector<std::thread> sessions_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread accepting_;
};

}  // namespace ftptest
