/*
 * Plays an FTP server to one client from a list of steps, so that a test can fix the replies and
 * data connections and see what the client sent. The builder calls queue steps in steps_, Start
 * runs them in order on a thread of its own, and Play hands them the Session that Run holds. A
 * step that meets something unexpected throws ScriptBroken, which ends the script and becomes an
 * entry in Problems. Both threads use the commands, the problems and the stop and done flags under
 * mutex_; steps_ has no lock, so the script must be complete before Start.
 */
#include "ftp/testing/scripted_ftp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace ftptest {

namespace {

using Clock = std::chrono::steady_clock;

// Thrown inside the server's thread to end the script at a problem.
struct ScriptBroken {
  std::string what;
};

// A socket address of either family, with its length.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
  std::uint16_t port() const {
    return ntohs(family() == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port
                                      : reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  }
};

// "127.0.0.1" or "::1" and a port.
SocketAddress MakeAddress(const std::string& address, std::uint16_t port) {
  SocketAddress sa;
  in_addr v4{};
  in6_addr v6{};
  // inet_pton takes numeric addresses only, so a host name ends in the throw below. With a port of
  // 0, bind lets the system choose one.
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&sa.storage);
    in4->sin_family = AF_INET;
    in4->sin_addr = v4;
    in4->sin_port = htons(port);
    sa.length = sizeof *in4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = v6;
    in6->sin6_port = htons(port);
    sa.length = sizeof *in6;
  } else {
    throw std::invalid_argument("not an IP address: " + address);
  }
  return sa;
}

// The numeric address of a socket's own end.
std::string LocalAddressOf(int fd) {
  SocketAddress sa;
  getsockname(fd, sa.get(), &sa.length);
  char text[INET6_ADDRSTRLEN] = "";
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&sa.storage);
  const auto* in4 = reinterpret_cast<const sockaddr_in*>(&sa.storage);
  const void* raw = sa.family() == AF_INET6 ? static_cast<const void*>(&in6->sin6_addr)
                                            : static_cast<const void*>(&in4->sin_addr);
  inet_ntop(sa.family(), raw, text, sizeof text);
  return text;
}

// Resets the caller's variable, so a second close does nothing; the old number could by then
// belong to another socket.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
    // connection closed by the client into an error here instead of a SIGPIPE, which would kill
    // the test process.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Polls fd in short slices until it is readable, timeoutMs runs out or stop is set.
bool WaitReadable(int fd, int timeoutMs, const bool& stop, std::mutex& mutex) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    {
      // The test's thread sets stop, hence the lock; it is released before poll so that the other
      // thread is not held up for a whole slice.
      std::lock_guard<std::mutex> lock(mutex);
      if (stop) return false;
    }
    pollfd p{fd, POLLIN, 0};
    // The deadline is checked between slices only: a wait can overrun by up to 50 ms, and a
    // timeoutMs of 0 returns false without polling.
    int n = poll(&p, 1, 50);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

// The six numbers 0-255 of a PORT argument "h1,h2,h3,h4,p1,p2", nothing else around.
std::optional<std::vector<int>> PortNumbers(const Bytes& argument) {
  std::vector<int> numbers;
  std::size_t start = 0;
  for (int i = 0; i < 6; ++i) {
    // The sixth number runs to the end of the argument, so anything after it fails the length or
    // digit check. "127,0,0,1,4,210" gives 127, 0, 0, 1, 4 and 210.
    std::size_t end = i < 5 ? argument.find(',', start) : argument.size();
    if (end == Bytes::npos || end == start || end - start > 3) return std::nullopt;
    int value = 0;
    for (std::size_t k = start; k < end; ++k) {
      if (argument[k] < '0' || argument[k] > '9') return std::nullopt;
      value = value * 10 + (argument[k] - '0');
    }
    if (value > 255) return std::nullopt;
    numbers.push_back(value);
    start = end + 1;
  }
  return numbers;
}

// The address and port of an EPRT argument "|1|a.b.c.d|port|" or "|2|ipv6|port|", with
// "|" as the delimiter and nothing else around.
std::optional<SocketAddress> EprtTarget(const Bytes& argument) {
  std::vector<std::string> fields;
  std::size_t start = 1;
  if (argument.empty() || argument[0] != '|' || argument.back() != '|') return std::nullopt;
  while (start < argument.size()) {
    std::size_t end = argument.find('|', start);
    fields.push_back(argument.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() != 3 || (fields[0] != "1" && fields[0] != "2")) return std::nullopt;
  const std::string& port = fields[2];
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) == 0 ||
      std::stoi(port) > 65535) {
    return std::nullopt;
  }
  try {
    SocketAddress sa = MakeAddress(fields[1], static_cast<std::uint16_t>(std::stoi(port)));
    if ((sa.family() == AF_INET6) != (fields[0] == "2")) return std::nullopt;
    return sa;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// TLS failures end the script like any other problem.
template <typename Action>
auto Guarded(Action action) {
  try {
    return action();
  } catch (const std::runtime_error& e) {
    // Play catches ScriptBroken alone; another exception would leave the thread's function and
    // terminate the process.
    throw ScriptBroken{e.what()};
  }
}

}  // namespace

// What the steps share about the one client: its sockets, TLS layers and unread bytes. Only the
// server's thread uses it, so it needs no lock. A descriptor of -1 means that none is open.
struct ScriptedFtpServer::Session {
  explicit Session(ScriptedFtpServer& owner) : server(owner) {}

  ScriptedFtpServer& server;
  int control = -1;
  int data = -1;
  int passiveListener = -1;
  Bytes pending;
  SocketAddress dataTarget;
  // Set by a PORT or EPRT step and not cleared by a transfer, so several data connections can go
  // to one target.
  bool haveDataTarget = false;
  std::unique_ptr<TlsServerConnection> controlTls;
  std::unique_ptr<TlsServerConnection> dataTls;

  ~Session() {
    CloseFd(passiveListener);
    CloseFd(data);
    CloseFd(control);
  }

  // The next command line without CR LF; nothing at the end of the connection.
  std::optional<Bytes> ReadLine(int timeoutMs) {
    for (;;) {
      std::size_t end = pending.find('\n');
      if (end != Bytes::npos) {
        Bytes line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        server.Record(line);
        return line;
      }
      // Under TLS, bytes may already be decrypted while the socket itself is quiet, so the wait is
      // skipped when Pending says so. WaitReadable also returns false when the server is stopping,
      // which ends the script here.
      if (!(controlTls && controlTls->Pending()) &&
          !WaitReadable(control, timeoutMs, server.stopping_, server.mutex_)) {
        throw ScriptBroken{"timed out waiting for a command"};
      }
      char chunk[4096];
      ssize_t n = controlTls ? Guarded([&] { return static_cast<ssize_t>(
                                                 controlTls->Read(chunk, sizeof chunk)); })
                             : recv(control, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // An unfinished last line is recorded for the test to see but not returned as a command.
        if (!pending.empty()) server.Record(pending);
        return std::nullopt;
      }
      pending.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Whether lines whole command lines are in, after at most one more read.
  bool LinesArrivedTogether(std::size_t lines, int timeoutMs) {
    auto whole = [&] {
      return static_cast<std::size_t>(std::count(pending.begin(), pending.end(), '\n'));
    };
    if (whole() >= lines) return true;
    if (!WaitReadable(control, timeoutMs, server.stopping_, server.mutex_)) return false;
    // Large enough to take commands that arrived together in one recv. The read goes to the socket
    // directly, past controlTls, so this belongs on a control connection without TLS.
    std::vector<char> chunk(1 << 20);
    ssize_t n = recv(control, chunk.data(), chunk.size(), 0);
    if (n > 0) pending.append(chunk.data(), static_cast<std::size_t>(n));
    return whole() >= lines;
  }

  void Write(int fd, const Bytes& raw) {
    TlsServerConnection* tls = fd == control ? controlTls.get()
                               : fd == data  ? dataTls.get()
                                             : nullptr;
    if (tls) {
      Guarded([&] { tls->Write(raw); return 0; });
    } else if (!WriteAll(fd, raw)) {
      throw ScriptBroken{"the client closed the connection"};
    }
  }

  void CloseDataConnection() {
    // Bye comes first, while the descriptor is still open. Without a data connection nothing
    // happens here, so steps can call this before opening a new one.
    if (dataTls) dataTls->Bye();
    dataTls.reset();
    CloseFd(data);
  }

  // Connects to the remembered PORT or EPRT address from source ("": the address the
  // control connection came in on).
  int ConnectData(const std::string& source) {
    if (!haveDataTarget) throw ScriptBroken{"no PORT command to connect to"};
    // Binding to source decides which address the client sees as its peer, and that is what the
    // steps with a foreign address rely on. It must be of the target's family.
    SocketAddress from = MakeAddress(source.empty() ? LocalAddressOf(control) : source, 0);
    int fd = socket(from.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(fd, from.get(), from.length) != 0 ||
        connect(fd, dataTarget.get(), dataTarget.length) != 0) {
      int err = errno;
      close(fd);
      throw ScriptBroken{std::string("data connection failed: ") + strerror(err)};
    }
    return fd;
  }
};

// Listens at once, so the port is known and a client can connect before Start; the system holds
// the connection until Run accepts it.
ScriptedFtpServer::ScriptedFtpServer(const std::string& address, std::uint16_t port) {
  SocketAddress sa = MakeAddress(address, port);
  listenFd_ = socket(sa.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listenFd_, sa.get(), sa.length) != 0 || listen(listenFd_, 4) != 0) {
    int err = errno;
    // The destructor does not run when a constructor throws, so the socket is closed by hand.
    close(listenFd_);
    throw std::runtime_error(std::string("scripted server cannot listen: ") + strerror(err));
  }
  // MakeAddress cut the length to the address's own. getsockname needs the full room again, and it
  // reports the port chosen when port was 0.
  sa.length = sizeof sa.storage;
  getsockname(listenFd_, sa.get(), &sa.length);
  port_ = sa.port();
}

// Sets the stop flag, which ends a Pause at once and a WaitReadable within a slice, then joins,
// because the thread uses this object's members until it ends. After Finish there is nothing left
// to join.
ScriptedFtpServer::~ScriptedFtpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  CloseFd(listenFd_);
}

ScriptedFtpServer& ScriptedFtpServer::Add(Step step) {
  steps_.push_back(std::move(step));
  return *this;
}

// Sends raw exactly as given, so the caller supplies the CR LF. The step keeps its own copy
// because it runs later, on another thread.
ScriptedFtpServer& ScriptedFtpServer::Send(const Bytes& raw) {
  return Add([raw](Session& s) { s.Write(s.control, raw); });
}

ScriptedFtpServer& ScriptedFtpServer::Expect(const Bytes& command, const Bytes& reply) {
  return Add([this, command, reply](Session& s) {
    std::optional<Bytes> line = s.ReadLine(stepTimeoutMs_);
    if (!line) throw ScriptBroken{"connection closed, expected \"" + command + "\""};
    if (*line != command) throw ScriptBroken{"expected \"" + command + "\", got \"" + *line + "\""};
    // An empty reply leaves the command unanswered: a later Send can answer it, or the client can
    // be left to time out.
    if (reply.empty()) return;
    s.Write(s.control, reply.back() == '\n' ? reply : reply + "\r\n");
  });
}

ScriptedFtpServer& ScriptedFtpServer::ExpectTogether(
    const std::vector<std::pair<Bytes, Bytes>>& exchanges) {
  return Add([this, exchanges](Session& s) {
    // Checked before the first reply goes out: a client that waits for the answer to its first
    // command cannot have sent the others yet.
    if (!s.LinesArrivedTogether(exchanges.size(), stepTimeoutMs_)) {
      throw ScriptBroken{"expected " + std::to_string(exchanges.size()) +
                         " commands in one read, got \"" + s.pending + "\""};
    }
    for (const auto& [command, reply] : exchanges) {
      std::optional<Bytes> line = s.ReadLine(stepTimeoutMs_);
      if (line != command) {
        throw ScriptBroken{"expected \"" + command + "\", got \"" + line.value_or("<closed>") +
                           "\""};
      }
      s.Write(s.control, reply.back() == '\n' ? reply : reply + "\r\n");
    }
  });
}

ScriptedFtpServer& ScriptedFtpServer::ExpectPort(const Bytes& reply) {
  return Add([this, reply](Session& s) {
    std::optional<Bytes> line = s.ReadLine(stepTimeoutMs_);
    std::optional<std::vector<int>> numbers;
    if (line && line->rfind("PORT ", 0) == 0) numbers = PortNumbers(line->substr(5));
    if (!numbers) {
      throw ScriptBroken{"expected a PORT command, got \"" + line.value_or("<closed>") + "\""};
    }
    const std::vector<int>& n = *numbers;
    std::string address = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." +
                          std::to_string(n[2]) + "." + std::to_string(n[3]);
    // The last two numbers are the port's high and low byte: 4 and 210 give 4 * 256 + 210 = 1234.
    // The target is only remembered here; ConnectData uses it later.
    s.dataTarget = MakeAddress(address, static_cast<std::uint16_t>(n[4] * 256 + n[5]));
    s.haveDataTarget = true;
    if (reply.empty()) return;
    s.Write(s.control, reply.back() == '\n' ? reply : reply + "\r\n");
  });
}

ScriptedFtpServer& ScriptedFtpServer::ExpectExtendedPort(const Bytes& reply) {
  return Add([this, reply](Session& s) {
    std::optional<Bytes> line = s.ReadLine(stepTimeoutMs_);
    std::optional<SocketAddress> target;
    if (line && line->rfind("EPRT ", 0) == 0) target = EprtTarget(line->substr(5));
    if (!target) {
      throw ScriptBroken{"expected an EPRT command, got \"" + line.value_or("<closed>") + "\""};
    }
    s.dataTarget = *target;
    s.haveDataTarget = true;
    if (reply.empty()) return;
    s.Write(s.control, reply.back() == '\n' ? reply : reply + "\r\n");
  });
}

ScriptedFtpServer& ScriptedFtpServer::ExpectPassive(const Bytes& command,
                                                    std::function<Bytes(std::uint16_t)> reply) {
  return Add([this, command, reply](Session& s) {
    std::optional<Bytes> line = s.ReadLine(stepTimeoutMs_);
    if (line != command) {
      throw ScriptBroken{"expected \"" + command + "\", got \"" + line.value_or("<closed>") + "\""};
    }
    CloseFd(s.passiveListener);
    SocketAddress sa = MakeAddress(LocalAddressOf(s.control), 0);
    s.passiveListener = socket(sa.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(s.passiveListener, sa.get(), sa.length) != 0 || listen(s.passiveListener, 1) != 0 ||
        getsockname(s.passiveListener, sa.get(), &sa.length) != 0) {
      throw ScriptBroken{std::string("cannot listen for passive data: ") + strerror(errno)};
    }
    // The socket is listening before this reply names its port, so the client can connect as soon
    // as it has read it.
    Bytes text = reply(sa.port());
    s.Write(s.control, text.back() == '\n' ? text : text + "\r\n");
  });
}

ScriptedFtpServer& ScriptedFtpServer::AcceptData() {
  return Add([this](Session& s) {
    if (s.passiveListener < 0) throw ScriptBroken{"no passive port to accept on"};
    if (!WaitReadable(s.passiveListener, stepTimeoutMs_, stopping_, mutex_)) {
      throw ScriptBroken{"timed out waiting for the passive data connection"};
    }
    s.CloseDataConnection();
    s.data = accept4(s.passiveListener, nullptr, nullptr, SOCK_CLOEXEC);
    // One listener serves one connection; another AcceptData needs another ExpectPassive before
    // it.
    CloseFd(s.passiveListener);
    if (s.data < 0) throw ScriptBroken{std::string("accept failed: ") + strerror(errno)};
  });
}

ScriptedFtpServer& ScriptedFtpServer::OpenData(const std::string& sourceAddress) {
  return Add([sourceAddress](Session& s) {
    s.CloseDataConnection();
    s.data = s.ConnectData(sourceAddress);
  });
}

ScriptedFtpServer& ScriptedFtpServer::SendData(const Bytes& raw) {
  return Add([raw](Session& s) {
    if (s.data < 0) throw ScriptBroken{"no data connection to send on"};
    s.Write(s.data, raw);
  });
}

ScriptedFtpServer& ScriptedFtpServer::CloseData() {
  return Add([](Session& s) { s.CloseDataConnection(); });
}

ScriptedFtpServer& ScriptedFtpServer::EndDataAndAwaitClientClose() {
  return Add([this](Session& s) {
    if (s.data < 0) throw ScriptBroken{"no data connection to end"};
    if (s.dataTls) s.dataTls->Bye();
    // Ends only the sending side, so the client sees the end of the data while its own close can
    // still be watched for.
    shutdown(s.data, SHUT_WR);
    char chunk[4096];
    bool closed = false;
    while (!closed && WaitReadable(s.data, 1000, stopping_, mutex_)) {
      // Bytes the client still sends are dropped; 0 or an error from recv is taken as its close.
      closed = recv(s.data, chunk, sizeof chunk, 0) <= 0;
    }
    if (!closed) Problem("the client kept the data connection open after its end");
    s.dataTls.reset();
    CloseFd(s.data);
  });
}

ScriptedFtpServer& ScriptedFtpServer::CutData() {
  return Add([](Session& s) {
    // Leaves out the Bye that CloseDataConnection makes first, so the data connection simply
    // breaks off.
    s.dataTls.reset();
    CloseFd(s.data);
  });
}

ScriptedFtpServer& ScriptedFtpServer::UseTls(const TestCertificate& identity, bool resumption) {
  // Takes effect at once and queues no step, so it must come before Start; the TLS steps use tls_
  // on the server's thread.
  tls_ = std::make_unique<TlsTestServer>(identity, resumption);
  return *this;
}

ScriptedFtpServer& ScriptedFtpServer::StartTls() {
  return Add([this](Session& s) {
    if (!tls_) throw ScriptBroken{"StartTls without UseTls"};
    // From here on ReadLine and Write go through TLS, so the reply that lets the client begin its
    // handshake has to come from an earlier step.
    s.controlTls = Guarded([&] { return tls_->Accept(s.control, stepTimeoutMs_); });
  });
}

ScriptedFtpServer& ScriptedFtpServer::SecureData() {
  return Add([this](Session& s) {
    if (!tls_ || s.data < 0) throw ScriptBroken{"SecureData without UseTls or a data connection"};
    s.dataTls = Guarded([&] { return tls_->Accept(s.data, stepTimeoutMs_); });
    // A data connection that did not resume a TLS session is closed and refused with 522. The
    // script goes on, but a SendData straight after this would break it for want of a data
    // connection.
    if (!s.dataTls->Resumed()) {
      s.CloseDataConnection();
      s.Write(s.control, "522 SSL connection failed: session reuse required\r\n");
    }
  });
}

ScriptedFtpServer& ScriptedFtpServer::OfferForeignData(const std::string& sourceAddress) {
  return Add([this, sourceAddress](Session& s) {
    // Kept out of s.data, so the proper data connection can still be opened afterwards.
    int fd = s.ConnectData(sourceAddress);
    bool closed = false;
    if (WaitReadable(fd, 1000, stopping_, mutex_)) {
      char byte;
      // Only a close seen within the second counts; silence or a byte from the client leaves
      // closed false.
      closed = recv(fd, &byte, 1, 0) <= 0;
    }
    close(fd);
    if (!closed) Problem("the client kept a data connection from " + sourceAddress);
  });
}

ScriptedFtpServer& ScriptedFtpServer::ResetForeignData(const std::string& sourceAddress) {
  return Add([sourceAddress](Session& s) {
    int fd = s.ConnectData(sourceAddress);
    // Linger switched on with a time of 0 makes close abort the connection instead of ending it in
    // the usual way.
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);  // sends RST
  });
}

// action runs on the server's thread: whatever it shares with the test needs its own guarding, and
// no exception may leave it, since Play would not catch it.
ScriptedFtpServer& ScriptedFtpServer::Do(std::function<void()> action) {
  return Add([action = std::move(action)](Session&) { action(); });
}

ScriptedFtpServer& ScriptedFtpServer::Pause(int milliseconds) {
  return Add([this, milliseconds](Session&) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting on changed_ instead of sleeping lets Finish and the destructor cut the pause short;
    // the predicate keeps other wake-ups from doing so.
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
  });
}

ScriptedFtpServer& ScriptedFtpServer::CloseControl() {
  // CloseFd leaves -1 behind, by which Drain knows that there is nothing more to read.
  return Add([](Session& s) { CloseFd(s.control); });
}

// The client must send its commands in just this order. moreFeatures is put before "211 End" as it
// stands, so each of its lines needs its own CR LF.
ScriptedFtpServer& ScriptedFtpServer::AcceptLogin(const Bytes& user, const Bytes& password,
                                                  const Bytes& greeting,
                                                  const Bytes& moreFeatures) {
  return Send("220 " + greeting + "\r\n")
      .Expect("USER " + user, "331 Please specify the password.")
      .Expect("PASS " + password, "230 Login successful.")
      .Expect("FEAT", "211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n SIZE\r\n" +
                          moreFeatures + "211 End")
      .Expect("TYPE I", "200 Switching to Binary mode.")
      .Expect("SYST", "215 UNIX Type: L8");
}

ScriptedFtpServer& ScriptedFtpServer::ServeList(const Bytes& listing) {
  // OpenData needs the target that ExpectPort remembers, and the 226 goes out only once the data
  // connection is closed.
  return ExpectPort()
      .Expect("LIST", "150 Here comes the directory listing.")
      .OpenData()
      .SendData(listing)
      .CloseData()
      .Send("226 Directory send OK.\r\n");
}

ScriptedFtpServer& ScriptedFtpServer::ServeListing(const Bytes& listing) {
  return Expect("TYPE A", "200 Switching to ASCII mode.")
      .ServeList(listing)
      .Expect("TYPE I", "200 Switching to Binary mode.");
}

// To be called once: assigning over a thread that is still joinable terminates the process.
void ScriptedFtpServer::Start() { thread_ = std::thread([this] { Run(); }); }

void ScriptedFtpServer::Run() {
  // Its destructor closes the sockets when Run returns, so a script that broke off ends the
  // client's connection too.
  Session session(*this);
  if (!WaitReadable(listenFd_, stepTimeoutMs_, stopping_, mutex_)) {
    Problem("no client connected");
  } else {
    session.control = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Replies go out at once: two small ones in a row must not wait for an ACK.
    int on = 1;
    setsockopt(session.control, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Play(session);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Reached with no client, a broken script or a finished one; otherwise Finish would wait out its
  // whole timeout.
  scriptDone_ = true;
  changed_.notify_all();
}

void ScriptedFtpServer::Play(Session& session) {
  try {
    for (Step& step : steps_) step(session);
    Drain(session);
  } catch (const ScriptBroken& broken) {
    Problem(broken.what);
  }
}

void ScriptedFtpServer::Drain(Session& session) {
  if (session.control < 0) return;
  while (std::optional<Bytes> line = session.ReadLine(stepTimeoutMs_)) {
    Problem("command after the end of the script: \"" + *line + "\"");
    // The answer keeps a client that sends too much from waiting for one. The loop ends when the
    // client closes the connection, and too long a silence throws from ReadLine.
    session.Write(session.control, "502 The script has ended.\r\n");
  }
}

void ScriptedFtpServer::Finish(int timeoutMs) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return scriptDone_; })) {
      // Pushed directly, because Problem would lock mutex_ a second time and a std::mutex is not
      // recursive.
      problems_.push_back("the script did not end: the client left the connection open");
    }
    stopping_ = true;
    changed_.notify_all();
  }
  // Joined outside the lock, which Run needs in order to finish.
  if (thread_.joinable()) thread_.join();
}

void ScriptedFtpServer::Record(const Bytes& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(command);
}

void ScriptedFtpServer::Problem(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  problems_.push_back(text);
}

std::vector<Bytes> ScriptedFtpServer::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<std::string> ScriptedFtpServer::Problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

UnansweredPort::UnansweredPort() {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  SocketAddress sa = MakeAddress("127.0.0.1", 0);
  bind(listenFd_, sa.get(), sa.length);
  // Nothing accepts on this socket, so connections stay in its queue until there is no room.
  listen(listenFd_, 0);
  getsockname(listenFd_, sa.get(), &sa.length);
  port_ = sa.port();
  // Fill the accept queue until an attempt is left waiting.
  for (int i = 0; i < 16; ++i) {
    // Non-blocking, because a plain connect would hang here once the queue is full.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    fillers_.push_back(fd);
    if (connect(fd, sa.get(), sa.length) == 0) continue;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 200) == 0) break;
  }
}

UnansweredPort::~UnansweredPort() {
  // The fillers stay open until now, since they are what keeps the queue full.
  for (int fd : fillers_) close(fd);
  close(listenFd_);
}

}  // namespace ftptest
