// The client with UseTLS against the scripted server speaking TLS: the command
// sequence, listings over protected data connections in both modes, and the refusals
// that must end the session with nothing more sent.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/errors.h"
#include "ftp/idftp.h"
#include "ftp/testing/client_test.h"
#include "ftp/testing/scripted_ftp_server.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ftptest::Failure;
using ftptest::ScriptedFtpServer;
using ftptest::TempFile;
using ftptest::TestCa;

// Drives the client through TLS sessions against a server that plays a fixed script. Each test
// queues the whole exchange first, data connection steps included, then starts the server, runs
// the client and checks what it raised or read and which commands arrived. The fixture's test CA
// issues the server's certificate and is also the authority the client is told to trust. Because
// the script is played in order, the queued steps must follow the order of the client's calls.
const char kListing[] = "-rw-r--r--    1 0        0               5 Jan 02  2024 Index.HTM\r\n";

class TlsClientTest : public ftptest::ScriptedClientTest {
 protected:
  // The body runs after the members below are built, so caFile already has a path to give. The
  // base class initializer runs before them and could not use it.
  TlsClientTest() : ScriptedClientTest(3000) {
    client.Settings.UseTLS = true;
    client.Settings.CaFile = caFile.Path();
  }

  // Greeting, AUTH TLS and the handshake, the login and PBSZ/PROT.
  void SecureLogin(bool resumption = true) {
    server.UseTls(ca.Issue({}, {"127.0.0.1"}), resumption)
        .Send("220 Scripted server ready.\r\n")
        .Expect("AUTH TLS", "234 Proceed with negotiation.")
        .StartTls()
        .Expect("USER bob", "331 Please specify the password.")
        .Expect("PASS secret", "230 Login successful.")
        .Expect("PBSZ 0", "200 PBSZ set to 0.")
        .Expect("PROT P", "200 PROT now Private.");
  }

  // Declared before caFile, which is initialized from ca.Pem(). Members are built in declaration
  // order, so swapping the two would read a CA that does not exist yet.
  TestCa ca;
  TempFile caFile{ca.Pem()};
};

// What a successful Connect() sends, at indexes 0 to 7 of the recorded commands; the first
// listing's commands therefore begin at index 8.
const std::vector<Bytes> kSecureLogin = {"AUTH TLS", "USER bob", "PASS secret", "PBSZ 0",
                                         "PROT P", "FEAT", "TYPE I", "SYST"};

// Two listings share one control connection, the first with the server connecting to the client's
// PORT address, the second with the client connecting to the EPSV port.
TEST_F(TlsClientTest, ListingsComeOverProtectedDataConnectionsInBothModes) {
  SecureLogin();
  server.Expect("FEAT", "211-Features:\r\n AUTH TLS\r\n EPSV\r\n211 End")
      .Expect("TYPE I", "200 Switching to Binary mode.")
      .Expect("SYST", "215 UNIX Type: L8")
      .Expect("TYPE A", "200 Switching to ASCII mode.")
      .ExpectPort()
      .Expect("LIST", "150 Here comes the directory listing.")
      .OpenData()
      .SecureData()
      .SendData(kListing)
      .CloseData()
      .Send("226 Directory send OK.\r\n")
      .Expect("TYPE I", "200 Switching to Binary mode.")
      .Expect("TYPE A", "200 Switching to ASCII mode.")
      .ExpectPassive("EPSV", [](std::uint16_t port) {
        // An EPSV reply carries only a port, so the script builds it once the listening port is
        // known.
        return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
      })
      .Expect("LIST", "150 Here comes the directory listing.")
      .AcceptData()
      .SecureData()
      .SendData(kListing)
      .CloseData()
      .Send("226 Directory send OK.\r\n")
      .Expect("TYPE I", "200 Switching to Binary mode.");
  server.Start();
  client.Connect();
  client.List();
  // sizeof counts the terminating NUL, so taking off 3 drops CR, LF and NUL and leaves the bare
  // line.
  EXPECT_THAT(client.ListingLines(), ElementsAre(Bytes(kListing, sizeof kListing - 3)));
  client.Settings.Passive = true;
  client.List();
  EXPECT_THAT(client.ListingLines(), ElementsAre(Bytes(kListing, sizeof kListing - 3)));
  client.Disconnect();
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  std::vector<Bytes> commands = server.Commands();
  // This stops the test on a wrong count, since index 9 is read next. Two listings of four
  // commands each make 8 + 8 = 16.
  ASSERT_EQ(commands.size(), kSecureLogin.size() + 8);
  // The PORT argument holds a port that differs from run to run. Only the verb is checked, and the
  // entry is then cut down to it so that the whole sequence can be compared.
  EXPECT_EQ(commands[9].substr(0, 5), "PORT ");
  commands[9] = "PORT";
  std::vector<Bytes> expected = kSecureLogin;
  for (const char* command :
       {"TYPE A", "PORT", "LIST", "TYPE I", "TYPE A", "EPSV", "LIST", "TYPE I"}) {
    expected.push_back(command);
  }
  EXPECT_EQ(commands, expected);
}

// The script sends 226 only after the client has closed its end of the data connection. A client
// that waited for the final reply before closing would leave both sides waiting.
TEST_F(TlsClientTest, EachDataConnectionIsClosedAfterItsCloseNotifyBeforeTheFinalReply) {
  SecureLogin();
  server.Expect("FEAT", "211 End").Expect("TYPE I", "200 ok").Expect("SYST", "215 UNIX Type: L8");
  // The modes are queued in the same order as the client loop below runs them.
  for (const bool passive : {false, true}) {
    server.Expect("TYPE A", "200 ok");
    if (passive) {
      // The connection is accepted before LIST is expected, so the client has to connect first and
      // send LIST afterwards. In active mode the server opens the connection only after its 150.
      server.ExpectPassive("EPSV", [](std::uint16_t port) {
        return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
      }).AcceptData().Expect("LIST", "150 ok");
    } else {
      server.ExpectPort().Expect("LIST", "150 ok").OpenData();
    }
    server.SecureData().SendData(kListing).EndDataAndAwaitClientClose()
        .Send("226 ok\r\n").Expect("TYPE I", "200 ok");
  }
  server.Start();
  client.Connect();
  for (const bool passive : {false, true}) {
    client.Settings.Passive = passive;
    client.List();
    EXPECT_EQ(client.ListingUnreadLine(), 0u);
    EXPECT_EQ(client.DirectoryListing().size(), 1u);
  }
  client.Disconnect();
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
}

// Every server sends close_notify after a listing. A protected listing that ends
// without it may have been cut by anyone on the path (between A.htm and a.htm, say):
// it is not read whole from the line where it ended, and the next listing that ends
// with close_notify is whole again.
TEST_F(TlsClientTest, AProtectedListingEndingWithoutCloseNotifyIsNotReadWhole) {
  const Bytes line = "-rw-r--r--    1 0        0               5 Jan 02  2024 A.htm\r\n";
  struct Case {
    const char* what;
    Bytes text;
    // The 1-based number of the line where the listing ended: whole lines received plus one. A cut
    // after one whole line and a cut inside the second both give 2, and a cut before any text
    // gives 1. Zero means the listing was read whole.
    std::size_t unreadLine;
  } cases[] = {
      {"cut after a whole line", line, 2},
      {"cut after two whole lines", line + line, 3},
      {"cut within a line", line + "-rw-r--r--    1 0        0", 2},
      {"cut before anything came", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh server for each case, hiding the fixture's own; the one client is pointed at its new
    // port below.
    ScriptedFtpServer server;
    client.Settings.Port = server.Port();
    client.Password = "secret";  // wiped by each login
    server.UseTls(ca.Issue({}, {"127.0.0.1"}))
        .Send("220 Scripted server ready.\r\n")
        .Expect("AUTH TLS", "234 Proceed with negotiation.")
        .StartTls()
        .Expect("USER bob", "331 Please specify the password.")
        .Expect("PASS secret", "230 Login successful.")
        .Expect("PBSZ 0", "200 PBSZ set to 0.")
        .Expect("PROT P", "200 PROT now Private.")
        .Expect("FEAT", "211 End").Expect("TYPE I", "200 ok").Expect("SYST", "215 UNIX Type: L8");
    // The cut listing comes first, so the clean one after it shows that the unread mark does not
    // outlast its listing.
    for (const bool cut : {true, false}) {
      server.Expect("TYPE A", "200 ok").ExpectPort().Expect("LIST", "150 ok").OpenData()
          .SecureData().SendData(cut ? c.text : line);
      if (cut) {
        server.CutData();
      } else {
        server.CloseData();
      }
      server.Send("226 ok\r\n").Expect("TYPE I", "200 ok");
    }
    server.Start();
    client.Connect();
    client.List();
    EXPECT_EQ(client.ListingUnreadLine(), c.unreadLine);
    client.List();
    EXPECT_EQ(client.ListingUnreadLine(), 0u);
    client.Disconnect();
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty());
  }
}

// No certificate or handshake is scripted, because the client must give up on the 530 before TLS
// begins. The error text carries the reply code and then the server's own words.
TEST_F(TlsClientTest, ARefusedAuthTlsEndsTheSessionWithNothingMoreSent) {
  server.Send("220 Scripted server ready.\r\n")
      .Expect("AUTH TLS", "530 Please login with USER and PASS.");
  EXPECT_EQ(ConnectFailure(),
            std::make_pair(std::string("EIdTLSError"),
                           Bytes("The server refused TLS: AUTH TLS got 530.\r\n"
                                 "Please login with USER and PASS.\r\n")));
  FinishExpecting({"AUTH TLS"});
  // The password is cleared even though PASS was never sent.
  EXPECT_TRUE(client.Password.empty());
}

// The 230 arrives in plain text together with the 234. Kept in the receive buffer, it could later
// be read as if it had come through TLS, so the client must fail before the handshake.
TEST_F(TlsClientTest, BytesAfterTheAuthTlsReplyAreNeverTakenAsProtected) {
  server.Send("220 Scripted server ready.\r\n")
      .Expect("AUTH TLS", "234 Proceed with negotiation.\r\n230 Login successful.\r\n");
  EXPECT_EQ(ConnectFailure(),
            std::make_pair(std::string("EIdTLSError"),
                           Bytes("The server sent more after its AUTH TLS reply")));
  FinishExpecting({"AUTH TLS"});
}

// The login has already succeeded here, but the client must not fall back to listings in the
// clear: PROT P is the last command the server may see.
TEST_F(TlsClientTest, ARefusedProtPEndsTheSessionBeforeAnyDataConnection) {
  server.UseTls(ca.Issue({}, {"127.0.0.1"}))
      .Send("220 Scripted server ready.\r\n")
      .Expect("AUTH TLS", "234 Proceed with negotiation.")
      .StartTls()
      .Expect("USER bob", "331 Please specify the password.")
      .Expect("PASS secret", "230 Login successful.")
      .Expect("PBSZ 0", "200 PBSZ set to 0.")
      .Expect("PROT P", "536 Data protection is not available.");
  EXPECT_EQ(ConnectFailure(),
            std::make_pair(std::string("EIdTLSError"),
                           Bytes("The server refused to protect data connections: PROT P got "
                                 "536.\r\nData protection is not available.\r\n")));
  FinishExpecting({"AUTH TLS", "USER bob", "PASS secret", "PBSZ 0", "PROT P"});
}

// The failure surfaces from List() as an ordinary reply error with the server's text, not as
// EIdTLSError.
TEST_F(TlsClientTest, ADataConnectionTheServerCannotResumeEndsWithItsRefusal) {
  SecureLogin(false);
  server.Expect("FEAT", "211 No features")
      .Expect("TYPE I", "200 Switching to Binary mode.")
      .Expect("SYST", "215 UNIX Type: L8")
      .Expect("TYPE A", "200 Switching to ASCII mode.")
      .ExpectPort()
      .Expect("LIST", "150 Here comes the directory listing.")
      .OpenData()
      .SecureData()
      .Expect("TYPE I", "200 Switching to Binary mode.");
  // The client still puts the transfer type back after the failed listing, so the control
  // connection stays usable up to Disconnect().
  server.Start();
  client.Connect();
  EXPECT_EQ(Failure([this] { client.List(); }),
            std::make_pair(std::string("EIdReplyRFCError"),
                           Bytes("SSL connection failed: session reuse required\r\n")));
  client.Disconnect();
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
}

}  // namespace
