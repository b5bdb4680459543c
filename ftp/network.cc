/*
 * Implements the network interface on POSIX sockets. SystemNetworkImpl resolves names and creates
 * sockets, then hands each connected or listening descriptor to a TcpStream or TcpListener that
 * owns it from there on. Time limits all go through WaitFor, which polls before or between the
 * socket calls, and running out of time raises its own exception class, while other failures go
 * through the socket error raised from errno. Addresses and ports are in host byte order outside
 * and are converted at the sockaddr boundary.
 */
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
#include <cstring>
#include <string>

#include "common/file_descriptor.h"
#include "ftp/errors.h"

namespace {

// A socket address of either family, with its length.
struct SocketAddress {
  // Zeroed, so fields that ToSockaddr does not set, such as the IPv6 flow label, go to the kernel
  // as zero.
  sockaddr_storage storage{};
  // Starts at the full capacity because accept4 and getsockname read it as the room available and
  // then write the real size back. ToSockaddr narrows it to the size of the chosen family.
  socklen_t length = sizeof storage;
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
};

SocketAddress ToSockaddr(const Endpoint& endpoint) {
  SocketAddress sa;
  if (endpoint.address.IsV6()) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa.storage);
    in6->sin6_family = AF_INET6;
    // The IPv6 bytes are already in network order and are copied as they are; the port, like an
    // IPv4 number, needs converting.
    std::memcpy(&in6->sin6_addr, endpoint.address.V6().data(), 16);
    in6->sin6_scope_id = endpoint.address.Scope();
    in6->sin6_port = htons(endpoint.port);
    sa.length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&sa.storage);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(endpoint.address.V4());
    in4->sin_port = htons(endpoint.port);
    sa.length = sizeof *in4;
  }
  return sa;
}

// Any family other than AF_INET6 is read as IPv4, so callers must pass only internet addresses.
Endpoint FromSockaddr(const sockaddr* sa) {
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    IpAddress::V6Bytes bytes;
    std::memcpy(bytes.data(), &in6->sin6_addr, 16);
    return {IpAddress::V6(bytes, in6->sin6_scope_id), ntohs(in6->sin6_port)};
  }
  const auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
  return {ntohl(in4->sin_addr.s_addr), ntohs(in4->sin_port)};
}

// call has the shape of getsockname: it fills in the address, updates the length and returns 0 on
// success.
template <typename Call>
Endpoint SocketName(int fd, Call call) {
  SocketAddress sa;
  if (call(fd, sa.get(), &sa.length) != 0) RaiseSocketError(errno);
  return FromSockaddr(sa.get());
}

// Returns a bare descriptor that the caller must take ownership of. SOCK_CLOEXEC keeps it out of
// programs started by exec.
int NewTcpSocket(int family) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    // Also reached for an error or hang-up on the descriptor, which the socket call that follows
    // then reports.
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) RaiseSocketError(errno);
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // With a limit of 1000, a signal after 400 ms leaves a wait of 600. Once the deadline has
      // passed the value is held at 0, because poll takes a negative one as no limit at all.
      wait = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
  }
}

void SetBlocking(int fd, bool blocking) {
  // The current flags are read first so that only O_NONBLOCK changes.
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
      // MSG_DONTWAIT makes this one call non-blocking on a blocking socket, so a full buffer leads
      // to the timed wait below. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a
      // SIGPIPE that would end the process.
      ssize_t n = send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseSocketError(errno);
        if (!WaitFor(fd_.get(), POLLOUT, timeoutMs)) throw EIdWriteTimeout("Write Timeout");
        continue;
      }
      // The kernel may take only part: if 4096 of 10000 bytes went, the loop goes on with the
      // other 5904, and a later wait gets the full timeout again.
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
    // The end of the stream also wakes this wait; recv then returns 0.
    if (!WaitFor(fd_.get(), POLLIN, timeoutMs)) throw EIdReadTimeout("Read Timeout");
    ssize_t n = RetryOnInterrupt([&] { return recv(fd_.get(), buffer, size, 0); });
    if (n < 0) RaiseSocketError(errno);
    return static_cast<std::size_t>(n);
  }

  Endpoint LocalEndpoint() const override { return SocketName(fd_.get(), getsockname); }
  Endpoint PeerEndpoint() const override { return peer_; }

 private:
  FileDescriptor fd_;
  // Remembered from connect or accept, since getpeername fails once the connection has been reset.
  Endpoint peer_;
};

class TcpListener : public Listener {
 public:
  explicit TcpListener(int fd) : fd_(fd) {}

  std::unique_ptr<Stream> Accept(int timeoutMs) override {
    for (;;) {
      if (!WaitFor(fd_.get(), POLLIN, timeoutMs)) throw EIdAcceptTimeout("Accept timed out.");
      SocketAddress peer;
      int fd = accept4(fd_.get(), peer.get(), &peer.length, SOCK_CLOEXEC);
      if (fd >= 0) return std::make_unique<TcpStream>(fd, FromSockaddr(peer.get()));
      // A connection aborted before it was taken is gone; wait for the next.
      if (errno != EINTR && errno != ECONNABORTED) RaiseSocketError(errno);
    }
  }

  Endpoint LocalEndpoint() const override { return SocketName(fd_.get(), getsockname); }

 private:
  FileDescriptor fd_;
};

// Cannot be mistaken for an outcome of connect, as errno values are positive and success is 0.
constexpr int kGaveUp = -1;

// The outcome of a non-blocking connect: 0 when established, kGaveUp when timeoutMs
// ran out, else its errno.
int FinishConnect(int fd, int timeoutMs) {
  // The socket turns writable whether the connect succeeded or failed, so SO_ERROR has to be asked
  // which it was.
  if (!WaitFor(fd, POLLOUT, timeoutMs)) return kGaveUp;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

class SystemNetworkImpl : public Network {
 public:
  IpAddress Resolve(const Bytes& host) override {
    // A name with a NUL byte in it cannot be a host name; never hand a cut one on.
    if (host.find('\0') != Bytes::npos) throw EIdSocketError(kHostNotFound);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // errno goes along because for EAI_SYSTEM the resolver leaves the actual reason there.
    if (rc != 0) throw EIdSocketError(SocketErrorFromResolver(rc, errno));
    // The address is copied out before the list that holds it is freed.
    const IpAddress address = FromSockaddr(found->ai_addr).address;
    freeaddrinfo(found);
    return address;
  }

  std::unique_ptr<Stream> Connect(Endpoint peer, int timeoutMs) override {
    SocketAddress sa = ToSockaddr(peer);
    FileDescriptor fd(NewTcpSocket(sa.family()));
    // Non-blocking only while connecting, so that the caller's timeout applies and not the
    // system's much longer one.
    SetBlocking(fd.get(), false);
    int error = 0;
    if (connect(fd.get(), sa.get(), sa.length) != 0) {
      error = errno;
      // A connect interrupted by a signal carries on in the background, so it is waited for like
      // one in progress and not called again.
      if (error == EINPROGRESS || error == EINTR) error = FinishConnect(fd.get(), timeoutMs);
    }
    if (error == kGaveUp) throw EIdConnectTimeout("Connect timed out.");
    if (error != 0) RaiseSocketError(error);
    SetBlocking(fd.get(), true);
    int on = 1;
    // Small commands go out at once without waiting for earlier data to be acknowledged. The
    // result is ignored, as a failure would cost only speed.
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<TcpStream>(fd.release(), peer);
  }

  std::unique_ptr<Listener> Listen(IpAddress address) override {
    // Port 0 asks the system to choose; LocalEndpoint() on the listener tells which port it was.
    SocketAddress sa = ToSockaddr({address, 0});
    FileDescriptor fd(NewTcpSocket(sa.family()));
    if (bind(fd.get(), sa.get(), sa.length) != 0) RaiseSocketError(errno);
    if (listen(fd.get(), 4) != 0) RaiseSocketError(errno);
    return std::make_unique<TcpListener>(fd.release());
  }
};

}  // namespace

// Built on the first call, which C++ makes thread-safe, and shared by every caller until the
// program ends.
Network& SystemNetwork() {
  static SystemNetworkImpl network;
  return network;
}

IpAddress IpAddress::V6(const V6Bytes& bytes, std::uint32_t scope) {
  // The IPv4 number stays 0, so comparing two IPv6 addresses depends only on bytes and scope, and
  // isV6_ keeps :: from equalling 0.0.0.0.
  IpAddress address;
  address.isV6_ = true;
  address.v6_ = bytes;
  address.scope_ = scope;
  return address;
}

std::string FormatAddress(const IpAddress& address) {
  if (address.IsV6()) {
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, address.V6().data(), text, sizeof text);
    return text;
  }
  // Takes the bytes from the top down: 0xC0A80102 gives 192.168.1.2.
  const std::uint32_t v4 = address.V4();
  return std::to_string(v4 >> 24) + "." + std::to_string((v4 >> 16) & 0xFF) + "." +
         std::to_string((v4 >> 8) & 0xFF) + "." + std::to_string(v4 & 0xFF);
}
