// TLS client connections against an in-process GnuTLS server over socket pairs:
// certificate checks, records both ways, the ends of a connection, resumption, and
// failures of the stream below passing through unchanged.
#include "ftp/tls.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "ftp/errors.h"
#include "ftp/testing/client_test.h"
#include "ftp/testing/tls_test_server.h"

namespace {

using ftptest::Failure;
using ftptest::TempFile;
using ftptest::TestCa;
using ftptest::TestCertificate;
using ftptest::TlsServerConnection;
using ftptest::TlsTestServer;

// A stream over one end of a socket pair.
class SocketStream : public Stream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  ~SocketStream() override { close(fd_); }

  void Send(std::string_view data, int timeoutMs) override {
    while (!data.empty()) {
      if (!Wait(POLLOUT, timeoutMs)) throw EIdWriteTimeout("Write Timeout");
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would
      // end the test process.
      ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) throw EIdSocketError(SocketErrorFromErrno(errno));
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  std::size_t Receive(char* buffer, std::size_t size, int timeoutMs) override {
    if (!Wait(POLLIN, timeoutMs)) throw EIdReadTimeout("Read Timeout");
    ssize_t n = recv(fd_, buffer, size, 0);
    if (n < 0) throw EIdSocketError(SocketErrorFromErrno(errno));
    return static_cast<std::size_t>(n);
  }
  // An AF_UNIX pair has no IP address or port, so both ends get fixed ones.
  Endpoint LocalEndpoint() const override { return {0x7F000001, 1}; }
  Endpoint PeerEndpoint() const override { return {0x7F000001, 2}; }

 private:
  bool Wait(short events, int timeoutMs) {
    pollfd p{fd_, events, 0};
    // A limit run out gives 0 and an error -1, and both count as a timeout. A hang-up of the peer
    // counts as ready, so the send or recv that follows reports what happened.
    return poll(&p, 1, timeoutMs) > 0;
  }
  int fd_;
};

using ServerSide = std::function<void(TlsServerConnection&)>;

// One connection: the server side runs on its own thread over the other end of a
// socket pair, doing serve after its handshake.
class Connection {
 public:
  Connection(const TlsTestServer& server, ServerSide serve) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    client_ = std::make_unique<SocketStream>(fds[0]);
    serverFd_ = fds[1];
    // A thread of its own is needed, as the client handshakes in its constructor and waits there
    // for the server's answers. The thread uses this and server by reference, so the Connection
    // must not move and the server must outlive it.
    result_ = std::async(std::launch::async, [this, &server, serve] {
      try {
        std::unique_ptr<TlsServerConnection> connection = server.Accept(serverFd_, 3000);
        resumed_ = connection->Resumed();
        if (serve) serve(*connection);
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
      return std::string();
    });
  }
  ~Connection() {
    // The thread still uses serverFd_, so it has to finish before the close. The tests declare the
    // client after the Connection, so the client is destroyed first, and its closed end lets a
    // waiting server finish.
    if (result_.valid()) result_.wait();
    close(serverFd_);
  }
  std::unique_ptr<Stream> TakeClientEnd() { return std::move(client_); }
  // What the server side failed with; "" when it did not.
  std::string ServerFailure() { return result_.get(); }
  // Ask only after ServerFailure: its get waits for the server thread, which writes resumed_
  // without a lock.
  bool ServerResumed() const { return resumed_; }
  // Closes the server's end without a close_notify.
  void DropServerEnd() { shutdown(serverFd_, SHUT_RDWR); }

 private:
  std::unique_ptr<Stream> client_;
  int serverFd_ = -1;
  bool resumed_ = false;
  // get empties the future, so ServerFailure works once for each Connection, and the destructor
  // then has nothing to wait for.
  std::future<std::string> result_;
};

// Stops at the first 0, which a TlsStream gives for a close_notify and for a bare end alike.
std::string ReadAll(Stream& stream) {
  std::string text;
  char chunk[256];
  while (std::size_t n = stream.Receive(chunk, sizeof chunk, 3000)) text.append(chunk, n);
  return text;
}

class TlsTest : public ::testing::Test {
 protected:
  // Declared before caFile, whose initializer reads its PEM text.
  TestCa ca;
  TempFile caFile{ca.Pem()};
};

TEST_F(TlsTest, TheCertificateMustChainToTheCaFileAndNameTheHostAsTyped) {
  TestCa otherCa("another test CA");
  TempFile otherCaFile(otherCa.Pem());
  struct Case {
    const char* what;
    std::vector<std::string> dnsNames, ipAddresses;
    // Relative to the present: -7200 and -3600 give a certificate already expired, 3600 and 7200
    // one not yet valid.
    long notBefore, notAfter;
    const TempFile& trusted;
    Bytes host;
    const char* failure;  // nullptr: accepted
    // What the refusal says of the certificate: untrusted, for another name, its
    // issuer and its names.
    const char* details = "";
  };
  const Case cases[] = {
      {"an IP address", {}, {"127.0.0.1"}, -60, 3600, caFile, "127.0.0.1", nullptr},
      {"a name in other case", {"localhost"}, {}, -60, 3600, caFile, "LocalHost", nullptr},
      {"another CA", {}, {"127.0.0.1"}, -60, 3600, otherCaFile, "127.0.0.1",
       "TLS handshake failed: certificate signer not trusted",
       "untrusted; issuer sitecase throwaway test CA; names 127.0.0.1"},
      {"expired", {}, {"127.0.0.1"}, -7200, -3600, caFile, "127.0.0.1",
       "TLS handshake failed: certificate expired",
       "issuer sitecase throwaway test CA; names 127.0.0.1"},
      {"not yet valid", {}, {"127.0.0.1"}, 3600, 7200, caFile, "127.0.0.1",
       "TLS handshake failed: certificate not yet valid",
       "issuer sitecase throwaway test CA; names 127.0.0.1"},
      {"another name", {"other.example"}, {}, -60, 3600, caFile, "127.0.0.1",
       "TLS handshake failed: certificate is not for 127.0.0.1",
       "other name; issuer sitecase throwaway test CA; names other.example"},
      {"an address for a name", {}, {"127.0.0.1"}, -60, 3600, caFile, "localhost",
       "TLS handshake failed: certificate is not for localhost",
       "other name; issuer sitecase throwaway test CA; names 127.0.0.1"},
      {"another address", {"www.example"}, {"127.0.0.2"}, -60, 3600, caFile, "127.0.0.1",
       "TLS handshake failed: certificate is not for 127.0.0.1",
       "other name; issuer sitecase throwaway test CA; names www.example 127.0.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TlsTestServer server(ca.Issue(c.dnsNames, c.ipAddresses, c.notBefore, c.notAfter));
    TlsClientContext context(c.trusted.Path());
    Connection connection(server, [](TlsServerConnection& s) {
      char buffer[16];
      std::size_t n = s.Read(buffer, sizeof buffer);
      s.Write("pong:" + std::string(buffer, n));
      s.Bye();
    });
    std::unique_ptr<TlsStream> client;
    std::string details;
    // Failure hands back only the exception's type name and message, so the certificate's details
    // are gathered in the inner catch, which then throws on.
    auto [name, message] = Failure([&] {
      try {
        client = std::make_unique<TlsStream>(context, connection.TakeClientEnd(), c.host, 3000);
      } catch (const ECertificateRefused& e) {
        details = std::string(e.Untrusted() ? "untrusted; " : "") +
                  (e.OtherName() ? "other name; " : "") + "issuer " + e.Issuer() + "; names";
        for (const Bytes& n : e.Names()) details += " " + n;
        throw;
      }
    });
    if (c.failure) {
      EXPECT_EQ(name, "EIdTLSError");
      EXPECT_EQ(message, c.failure);
      EXPECT_EQ(details, c.details);
      // The server's side must fail as well, as the client has broken off the handshake.
      EXPECT_NE(connection.ServerFailure(), "");
      continue;
    }
    // ASSERT, because client is null after a failure.
    ASSERT_EQ(name, "") << message;
    client->Send("ping", 3000);
    EXPECT_EQ(ReadAll(*client), "pong:ping");  // ends at the server's close_notify
    EXPECT_EQ(connection.ServerFailure(), "");
  }
}

TEST_F(TlsTest, ABareEndOfTheConnectionEndsTheData) {
  TlsTestServer server(ca.Issue({}, {"127.0.0.1"}));
  TlsClientContext context(caFile.Path());
  // Writes without a Bye, so no close_notify follows the seven bytes.
  Connection connection(server, [](TlsServerConnection& s) { s.Write("listing"); });
  TlsStream client(context, connection.TakeClientEnd(), "127.0.0.1", 3000);
  char buffer[16];
  EXPECT_EQ(client.Receive(buffer, sizeof buffer, 3000), 7u);
  // Waits for the server thread to end, so that the socket is shut down only after its write.
  EXPECT_EQ(connection.ServerFailure(), "");
  connection.DropServerEnd();
  EXPECT_EQ(client.Receive(buffer, sizeof buffer, 3000), 0u);
}

TEST_F(TlsTest, AResumedSessionIsSeenResumedByTheServerInTls12And13) {
  // The second string takes TLS 1.3 away from the server, which leaves 1.2 as the newest version
  // both sides have.
  for (const char* priority : {"NORMAL", "NORMAL:-VERS-TLS1.3"}) {
    SCOPED_TRACE(priority);
    TlsTestServer server(ca.Issue({}, {"127.0.0.1"}), true, priority);
    TlsClientContext context(caFile.Path());
    std::string version;
    Connection first(server, [&version](TlsServerConnection& s) {
      version = s.Version();
      s.Write("220 ready\r\n");
    });
    TlsStream control(context, first.TakeClientEnd(), "127.0.0.1", 3000);
    char buffer[32];
    control.Receive(buffer, sizeof buffer, 3000);  // the TLS 1.3 ticket comes before it
    // Also waits for the server thread, after which version can be read here.
    ASSERT_EQ(first.ServerFailure(), "");
    EXPECT_EQ(version, priority == std::string("NORMAL") ? "TLS1.3" : "TLS1.2");
    TlsSessionData data = control.SessionData();
    ASSERT_FALSE(data.empty());

    for (int i = 0; i < 2; ++i) {  // each data connection resumes the same session
      // With no serve function the server side ends after its handshake.
      Connection next(server, nullptr);
      TlsStream resumed(context, next.TakeClientEnd(), "127.0.0.1", 3000, data);
      EXPECT_EQ(next.ServerFailure(), "");
      EXPECT_TRUE(next.ServerResumed());
      EXPECT_TRUE(resumed.Resumed());
    }
  }
}

TEST_F(TlsTest, AServerWithoutResumptionGetsAFullHandshakeSeenAsSuch) {
  TlsTestServer server(ca.Issue({}, {"127.0.0.1"}), false);
  TlsClientContext context(caFile.Path());
  Connection first(server, [](TlsServerConnection& s) { s.Write("220 ready\r\n"); });
  TlsStream control(context, first.TakeClientEnd(), "127.0.0.1", 3000);
  char buffer[32];
  control.Receive(buffer, sizeof buffer, 3000);
  ASSERT_EQ(first.ServerFailure(), "");
  Connection next(server, nullptr);
  // SessionData may be empty here, and then nothing is offered; either way the connection has to
  // come up by a full handshake.
  TlsStream data(context, next.TakeClientEnd(), "127.0.0.1", 3000, control.SessionData());
  EXPECT_EQ(next.ServerFailure(), "");
  EXPECT_FALSE(next.ServerResumed());
  EXPECT_FALSE(data.Resumed());
}

TEST_F(TlsTest, ProtocolsOlderThanTls12AreRefused) {
  // The server speaks TLS 1.1 alone and the client 1.2 and 1.3, so no version is shared.
  TlsTestServer server(ca.Issue({}, {"127.0.0.1"}), true, "NORMAL:-VERS-ALL:+VERS-TLS1.1");
  TlsClientContext context(caFile.Path());
  Connection connection(server, nullptr);
  auto [name, message] = Failure([&] {
    TlsStream client(context, connection.TakeClientEnd(), "127.0.0.1", 3000);
  });
  EXPECT_EQ(name, "EIdTLSError");
  // rfind from position 0 tests the start only; the text after the prefix is GnuTLS's own.
  EXPECT_EQ(message.rfind("TLS handshake failed: ", 0), 0u) << message;
  EXPECT_NE(connection.ServerFailure(), "");
}

TEST_F(TlsTest, FailuresOfTheStreamBelowComeThroughAsTheyWereThrown) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  TlsClientContext context(caFile.Path());
  // A peer that never answers: the read time limit of the stream below.
  auto [name, message] = Failure([&] {
    // fds[1] stays open and silent: the client's first message goes out, and the wait for an
    // answer reaches the 100 ms limit in Pull, whose exception comes back through Keep and
    // RethrowKept.
    TlsStream client(context, std::make_unique<SocketStream>(fds[0]), "127.0.0.1", 100);
  });
  EXPECT_EQ(name, "EIdReadTimeout");
  EXPECT_EQ(message, "Read Timeout");
  // A peer gone: the socket failure of the stream below.
  int other[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other);
  // With the peer closed before the handshake the first send fails, so here the exception starts
  // in Push.
  close(other[1]);
  std::tie(name, message) = Failure([&] {
    TlsStream client(context, std::make_unique<SocketStream>(other[0]), "127.0.0.1", 100);
  });
  EXPECT_EQ(name, "EIdSocketError");
  // The SocketStreams closed fds[0] and other[0]; this end has no other owner.
  close(fds[1]);
}

TEST_F(TlsTest, ACaFileThatCannotBeUsedIsReportedBeforeAnyConnection) {
  TempFile empty("");
  // For a missing file only the type is compared, as the end of the message is GnuTLS's text. The
  // empty file can be read but holds no certificate, which is the count of 0 in TlsClientContext
  // and has a message of its own.
  EXPECT_EQ(Failure([] { TlsClientContext context("/nonexistent/ca.pem"); }).first, "EIdTLSError");
  EXPECT_EQ(Failure([&] { TlsClientContext context(empty.Path()); }),
            std::make_pair(std::string("EIdTLSError"), "No CA certificate in " + empty.Path()));
}

}  // namespace
