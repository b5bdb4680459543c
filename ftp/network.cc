#include "ftp/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "ftp/errors.h"

namespace {

// Owns a file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }

 private:
  int fd_;
};

sockaddr_in ToSockaddr(Endpoint endpoint) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(endpoint.address);
  sa.sin_port = htons(endpoint.port);
  return sa;
}

Endpoint FromSockaddr(const sockaddr_in& sa) {
  return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

template <typename Call>
Endpoint SocketName(int fd, Call call) {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  if (call(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) RaiseSocketError(errno);
  return FromSockaddr(sa);
}

int NewTcpSocket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseSocketError(errno);
  return fd;
}

// Waits until fd is ready for events. Returns false when timeoutMs (negative: no
// limit) ran out; a signal does not restart the wait from the beginning.
bool WaitFor(int fd, short events, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd p{fd, events, 0};
  for (int wait = timeoutMs;;) {
    int n = poll(&p, 1, wait);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) RaiseSocketError(errno);
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
  }
}

void SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) RaiseSocketError(errno);
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (fcntl(fd, F_SETFL, flags) != 0) RaiseSocketError(errno);
}

class TcpStream : public Stream {
 public:
  TcpStream(int fd, Endpoint peer) : fd_(fd), peer_(peer) {}

  void Send(std::string_view data, int timeoutMs) override {
    while (!data.empty()) {
      ssize_t n = send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseSocketError(errno);
        if (!WaitFor(fd_.get(), POLLOUT, timeoutMs)) throw EIdWriteTimeout("Write Timeout");
        continue;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
    if (!WaitFor(fd_.get(), POLLIN, timeoutMs)) throw EIdReadTimeout("Read Timeout");
    for (;;) {
      ssize_t n = recv(fd_.get(), buffer, size, 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) RaiseSocketError(errno);
    }
  }

  Endpoint LocalEndpoint() const override { return SocketName(fd_.get(), getsockname); }
  Endpoint PeerEndpoint() const override { return peer_; }

 private:
  Descriptor fd_;
  Endpoint peer_;
};

class TcpListener : public Listener {
 public:
  explicit TcpListener(int fd) : fd_(fd) {}

  std::unique_ptr<Stream> Accept(int timeoutMs) override {
    for (;;) {
      if (!WaitFor(fd_.get(), POLLIN, timeoutMs)) throw EIdAcceptTimeout("Accept timed out.");
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      int fd = accept4(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (fd >= 0) return std::make_unique<TcpStream>(fd, FromSockaddr(peer));
      // A connection aborted before it was taken is gone; wait for the next.
      if (errno != EINTR && errno != ECONNABORTED) RaiseSocketError(errno);
    }
  }

  Endpoint LocalEndpoint() const override { return SocketName(fd_.get(), getsockname); }

 private:
  Descriptor fd_;
};

constexpr int kGaveUp = -1;

// The outcome of a non-blocking connect: 0 when established, kGaveUp when timeoutMs
// ran out, else its errno.
int FinishConnect(int fd, int timeoutMs) {
  if (!WaitFor(fd, POLLOUT, timeoutMs)) return kGaveUp;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

class SystemNetworkImpl : public Network {
 public:
  std::uint32_t Resolve(const Bytes& host) override {
    // A name with a NUL byte in it cannot be a host name; never hand a cut one on.
    if (host.find('\0') != Bytes::npos) throw EIdSocketError(kHostNotFound);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) throw EIdSocketError(SocketErrorFromResolver(rc, errno));
    auto* sa = reinterpret_cast<sockaddr_in*>(found->ai_addr);
    std::uint32_t address = ntohl(sa->sin_addr.s_addr);
    freeaddrinfo(found);
    return address;
  }

  std::unique_ptr<Stream> Connect(Endpoint peer, int timeoutMs) override {
    Descriptor fd(NewTcpSocket());
    SetBlocking(fd.get(), false);
    sockaddr_in sa = ToSockaddr(peer);
    int error = 0;
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      error = errno;
      if (error == EINPROGRESS || error == EINTR) error = FinishConnect(fd.get(), timeoutMs);
    }
    if (error == kGaveUp) throw EIdConnectTimeout("Connect timed out.");
    if (error != 0) RaiseSocketError(error);
    SetBlocking(fd.get(), true);
    int on = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<TcpStream>(fd.release(), peer);
  }

  std::unique_ptr<Listener> Listen(std::uint32_t address) override {
    Descriptor fd(NewTcpSocket());
    sockaddr_in sa = ToSockaddr({address, 0});
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) RaiseSocketError(errno);
    if (listen(fd.get(), 4) != 0) RaiseSocketError(errno);
    return std::make_unique<TcpListener>(fd.release());
  }
};

}  // namespace

Network& SystemNetwork() {
  static SystemNetworkImpl network;
  return network;
}

std::string FormatAddress(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}
