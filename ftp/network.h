// The client's view of the network: name lookup, TCP connections and listening
// sockets, behind one narrow interface with one real implementation. Every failure
// is thrown as the client's socket failure classes (ftp/errors.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/bytes.h"

// An IPv4 or an IPv6 address. An IPv4 address converts from its number in host byte
// order, so 0x7F000001 is 127.0.0.1.
class IpAddress {
 public:
  using V6Bytes = std::array<std::uint8_t, 16>;

  IpAddress(std::uint32_t v4 = 0) : v4_(v4) {}  // NOLINT: implicit on purpose
  // An IPv6 address in network byte order; scope is the interface of a link-local one.
  static IpAddress V6(const V6Bytes& bytes, std::uint32_t scope = 0);

  bool IsV6() const { return isV6_; }
  std::uint32_t V4() const { return v4_; }
  const V6Bytes& V6() const { return v6_; }
  std::uint32_t Scope() const { return scope_; }
  bool operator==(const IpAddress&) const = default;

 private:
  bool isV6_ = false;
  std::uint32_t v4_ = 0;
  V6Bytes v6_{};
  std::uint32_t scope_ = 0;
};

// An address and a port, the port in host byte order.
struct Endpoint {
  IpAddress address;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// A connected TCP stream.
class Stream {
 public:
  virtual ~Stream() = default;
  // Sends all of data in one write call where the system allows, waiting at most
  // timeoutMs (a negative value: no limit) each time for room to write. Throws
  // EIdWriteTimeout when the peer takes nothing in that time.
  virtual void Send(std::string_view data, int timeoutMs) = 0;
  // Reads at most size bytes into buffer, waiting at most timeoutMs for the first
  // (a negative value: no limit). Returns 0 at the end of the stream. Throws
  // EIdReadTimeout when nothing arrives in time.
  virtual std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) = 0;
  virtual Endpoint LocalEndpoint() const = 0;
  virtual Endpoint PeerEndpoint() const = 0;
};

// A socket listening for incoming TCP connections.
class Listener {
 public:
  virtual ~Listener() = default;
  // Waits at most timeoutMs for the next incoming connection. Throws
  // EIdAcceptTimeout when none comes in time. The stream's PeerEndpoint() is the
  // address the connection came from, as accepting it gave it, also for a connection
  // the peer has already reset.
  virtual std::unique_ptr<Stream> Accept(int timeoutMs) = 0;
  virtual Endpoint LocalEndpoint() const = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  // The first address, IPv4 or IPv6, the system resolver gives for host. Throws
  // EIdSocketError 11001 when there is none.
  virtual IpAddress Resolve(const Bytes& host) = 0;
  // Opens a TCP connection, abandoning the attempt (socket closed) and throwing
  // EIdConnectTimeout when it is not established within timeoutMs.
  virtual std::unique_ptr<Stream> Connect(Endpoint peer, int timeoutMs) = 0;
  // Listens on address at a port the system picks.
  virtual std::unique_ptr<Listener> Listen(IpAddress address) = 0;
};

// The real network, on POSIX sockets.
Network& SystemNetwork();

// "a.b.c.d" for an IPv4 address; the shortest text form (RFC 5952, as "::1") for an
// IPv6 one, without its scope.
std::string FormatAddress(const IpAddress& address);
