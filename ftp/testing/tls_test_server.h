// The server side of TLS for tests: a throwaway CA made in memory, server certificates
// it signs, and server sessions over connected sockets, with session resumption on or
// off.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ftptest {

struct TestCertificate {
  std::string certificatePem;
  std::string keyPem;
};

class TestCa {
 public:
  explicit TestCa(const std::string& name = "sitecase throwaway test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate, to be trusted by the client.
  const std::string& Pem() const { return pem_; }
  // A server certificate for the DNS names and IPv4 addresses given, valid from
  // notBefore to notAfter seconds from now.
  TestCertificate Issue(const std::vector<std::string>& dnsNames,
                        const std::vector<std::string>& ipAddresses, long notBefore = -3600,
                        long notAfter = 86400) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string pem_;
};

// A file holding text, removed with the object.
class TempFile {
 public:
  explicit TempFile(std::string_view text);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class TlsServerConnection;

// One server identity. With resumption, sessions get tickets that later connections
// may resume with; without, every connection needs a full handshake.
class TlsTestServer {
 public:
  explicit TlsTestServer(const TestCertificate& identity, bool resumption = true,
                         const std::string& priority = "NORMAL");
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // Handshakes as the server over the connected socket fd (not taken over), each wait
  // at most timeoutMs. Throws std::runtime_error with GnuTLS's reason when it fails.
  std::unique_ptr<TlsServerConnection> Accept(int fd, int timeoutMs = 5000) const;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

class TlsServerConnection {
 public:
  ~TlsServerConnection();
  // Reads at most size bytes: 0 at the client's close_notify or the end of the
  // connection. Throws std::runtime_error on a failure.
  std::size_t Read(char* buffer, std::size_t size);
  void Write(std::string_view data);
  // True when bytes already decrypted wait to be read.
  bool Pending() const;
  bool Resumed() const;
  // "TLS1.3", "TLS1.2", ...
  std::string Version() const;
  // Sends close_notify; failures are ignored.
  void Bye();

 private:
  friend class TlsTestServer;
  struct Session;
  explicit TlsServerConnection(std::unique_ptr<Session> session);
  std::unique_ptr<Session> session_;
};

}  // namespace ftptest
