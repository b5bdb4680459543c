// The client's view of the network: IPv4 name lookup, TCP connections and listening
// sockets, behind one narrow interface with one real implementation. Every failure
// is thrown as the client's socket failure classes (ftp/errors.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/bytes.h"

// An IPv4 address and port, both in host byte order.
struct Endpoint {
  std::uint32_t address = 0;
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
  // The first IPv4 address the system resolver gives for host. Throws
  // EIdSocketError 11001 when there is none.
  virtual std::uint32_t Resolve(const Bytes& host) = 0;
  // Opens a TCP connection, abandoning the attempt (socket closed) and throwing
  // EIdConnectTimeout when it is not established within timeoutMs.
  virtual std::unique_ptr<Stream> Connect(Endpoint peer, int timeoutMs) = 0;
  // Listens on address at a port the system picks.
  virtual std::unique_ptr<Listener> Listen(std::uint32_t address) = 0;
};

// The real network, on POSIX sockets.
Network& SystemNetwork();

// "a.b.c.d" for an address in host byte order.
std::string FormatAddress(std::uint32_t address);
