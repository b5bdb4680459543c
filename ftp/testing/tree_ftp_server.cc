/*
 * Serves FTP from a tree in memory: one thread accepts control connections and starts a thread for
 * each, which cuts the input into lines, has Answer work out the reply and sends it. The current
 * folder, the file being renamed and the passive listener are locals of that session's thread,
 * while the tree and the record of who listed are shared under mutex_. A client must send EPSV
 * before each LIST, since List takes the data connection from that listener and then closes it.
 */
#include "ftp/testing/tree_ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "ftp/testing/listing_lines.h"

namespace ftptest {
namespace {

// A socket on 127.0.0.1 listening at a port the system picks; returns it and the port.
int ListenOnLoopback(std::uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so bind picks a free port and getsockname then writes it
  // into address.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length)) {
    throw std::runtime_error("tree server: cannot listen");
  }
  port = ntohs(address.sin_port);
  return fd;
}

void SendAll(int fd, const Bytes& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    // The client is gone, so the rest is dropped; Serve notices at its next recv. MSG_NOSIGNAL
    // keeps SIGPIPE from ending the test process.
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// "//Docs/" and "/Docs" name the same folder: repeated and trailing slashes go.
Bytes Normal(const Bytes& path) {
  Bytes normal;
  for (char c : path) {
    if (!(c == '/' && !normal.empty() && normal.back() == '/')) normal += c;
  }
  // The size test spares the root: "//" has shrunk to "/" and stays so.
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

Bytes Child(const Bytes& folder, const Bytes& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

TreeFtpServer::TreeFtpServer(std::map<Bytes, std::set<Bytes>> folders)
    : folders_(std::move(folders)) {
  listener_ = ListenOnLoopback(port_);
  accepting_ = std::thread([this] { Accept(); });
}

TreeFtpServer::~TreeFtpServer() {
  // Shutting down wakes the blocked accept4 with an error, which ends Accept. The descriptor is
  // closed only after the join, so its number cannot be reused while the thread still uses it.
  shutdown(listener_, SHUT_RDWR);
  accepting_.join();
  close(listener_);
  // No session is added now: the rest is this thread's alone.
  for (int control : controls_) shutdown(control, SHUT_RDWR);
  // Joined without holding mutex_, which a session may need to finish its command.
  for (std::thread& session : sessions_) session.join();
  for (int control : controls_) close(control);
}

std::map<Bytes, std::set<Bytes>> TreeFtpServer::Folders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folders_;
}

std::size_t TreeFtpServer::SessionsThatListed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listers_.size();
}

void TreeFtpServer::Accept() {
  for (int session = 0;; ++session) {
    int control = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (control < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    controls_.push_back(control);
    sessions_.emplace_back([this, control, session] { Serve(control, session); });
  }
}

// Answers the session's commands until QUIT or the end of the connection, which the
// destructor closes.
void TreeFtpServer::Serve(int control, int session) {
  SendAll(control, "220 Tree server ready.\r\n");
  Bytes pending, folder = "/", from;
  int passive = -1;  // the listener of the last EPSV
  char chunk[4096];
  for (;;) {
    // One recv may bring half a line or several: "PWD\r\nQUIT\r\n" is answered as two commands,
    // and an incomplete line waits in pending for the rest.
    const std::size_t end = pending.find("\r\n");
    if (end == Bytes::npos) {
      const ssize_t n = recv(control, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    const Bytes command = pending.substr(0, end);
    pending.erase(0, end + 2);
    SendAll(control, Answer(command, control, session, folder, from, passive) + "\r\n");
    if (command == "QUIT") break;
  }
  if (passive >= 0) close(passive);
}

Bytes TreeFtpServer::Answer(const Bytes& command, int control, int session, Bytes& folder,
                            Bytes& from, int& passive) {
  const std::size_t space = command.find(' ');
  // Without a space, substr(0, npos) yields the whole command. Only the first space splits, so
  // "CWD My Docs" keeps "My Docs" as its argument.
  const Bytes verb = command.substr(0, space);
  const Bytes argument = space == Bytes::npos ? "" : command.substr(space + 1);
  if (verb == "USER") return "331 Password, please.";
  if (verb == "PASS") return "230 Logged in.";
  if (verb == "FEAT") return "211-Features:\r\n EPSV\r\n211 End";
  if (verb == "SYST") return "215 UNIX Type: L8";
  if (verb == "TYPE") return "200 Type set.";
  if (verb == "QUIT") return "221 Goodbye.";
  if (verb == "PWD") return "257 \"" + folder + "\" is current";
  if (verb == "EPSV") {
    if (passive >= 0) close(passive);
    std::uint16_t port;
    passive = ListenOnLoopback(port);
    return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
  }
  if (verb == "LIST") {
    if (folder.find("Unlisted") != Bytes::npos) {
      // A refused LIST uses up the listener too; the -1 left behind keeps it from being closed
      // twice.
      if (passive >= 0) close(std::exchange(passive, -1));
      return "550 Permission denied.";
    }
    return List(folder, control, session, std::exchange(passive, -1));
  }
  // Locked only from here on, because List takes this non-recursive mutex itself.
  std::lock_guard<std::mutex> lock(mutex_);
  if (verb == "CWD") {
    const Bytes wanted = Normal(argument.rfind('/', 0) == 0 ? argument : Child(folder, argument));
    if (!folders_.count(wanted)) return "550 No such folder.";
    if (wanted.find("Closed") != Bytes::npos) return "550 Failed to change directory.";
    folder = wanted;
    return "250 Folder changed.";
  }
  if (verb == "CDUP") {
    // "/Docs/Sub" becomes "/Docs"; a slash at 0, as in "/Docs" or "/", leads to the root.
    const std::size_t slash = folder.rfind('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    return "250 Folder changed.";
  }
  if (verb == "RNFR") {
    if (!folders_[folder].count(argument)) return "550 No such file.";
    if (argument.find("Locked") != Bytes::npos) return "550 Permission denied.";
    from = argument;
    return "350 Ready for the new name.";
  }
  if (verb == "RNTO" && !from.empty()) {
    std::set<Bytes>& files = folders_[folder];
    // Erasing before inserting lets a rename to the same name keep the file.
    files.erase(from);
    files.insert(argument);
    from.clear();
    return "250 Renamed.";
  }
  return "502 Not here.";
}

// The folders right below folder, then its files, on a connection to listener.
Bytes TreeFtpServer::List(const Bytes& folder, int control, int session, int listener) {
  Bytes text;
  {
    // The text is built under the lock and sent after its release, so a slow client does not hold
    // up other sessions.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [path, files] : folders_) {
      // Takes paths that start with the folder and a slash and have no further slash. For "/Docs",
      // "/Docs/Sub" is listed as "Sub", "/Docs/Sub/Deep" fails on its slash at 9, and "/Docs2"
      // lacks the prefix "/Docs/".
      if (path != "/" && path.rfind(folder == "/" ? "/" : folder + "/", 0) == 0 &&
          path.find('/', folder == "/" ? 1 : folder.size() + 1) == Bytes::npos) {
        text += DirLine(path.substr(path.rfind('/') + 1));
      }
    }
    for (const Bytes& file : folders_[folder]) text += FileLine(file);
    // Recorded before the data connection is tried, so a LIST that ends in 425 counts as well.
    listers_.insert(session);
  }
  if (listener < 0) return "425 Use EPSV first.";
  int data = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (data < 0) return "425 No data connection.";
  SendAll(control, "150 Here it comes.\r\n");
  SendAll(data, text);
  // Closing the connection is what marks the end of the listing; Serve sends the 226 afterwards.
  close(data);
  return "226 Done.";
}

}  // namespace ftptest
