// A scripted FTP server for tests: it listens on a loopback port, takes one control
// connection and plays a script of expected commands and canned replies on its own
// thread, recording every command line it receives. Data-connection steps connect
// to the address of the last PORT or EPRT command, so listings can be served,
// stalled, refused or offered from a foreign address. It speaks IPv4 or IPv6, as the
// address it listens on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "ftp/testing/tls_test_server.h"

namespace ftptest {

class ScriptedFtpServer {
 public:
  // Listens on address:port ("127.0.0.1", "::1"); port 0 lets the system pick (see Port()).
  explicit ScriptedFtpServer(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  ~ScriptedFtpServer();
  ScriptedFtpServer(const ScriptedFtpServer&) = delete;
  ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

  std::uint16_t Port() const { return port_; }

  // The identity StartTls and SecureData use; without resumption no data connection
  // can resume the control connection's session.
  ScriptedFtpServer& UseTls(const TestCertificate& identity, bool resumption = true);

  // Script steps, played in the order added once Start() is called.
  // Writes raw bytes on the control connection, exactly as given.
  ScriptedFtpServer& Send(const Bytes& raw);
  // Reads one command line (without CR LF) and records a problem unless it equals
  // command; then sends reply, with CR LF added when it does not end in LF. An empty
  // reply sends nothing.
  ScriptedFtpServer& Expect(const Bytes& command, const Bytes& reply = "");
  // Reads the commands of exchanges (command, reply), which must all have come in one
  // read of the connection (the client sent them in one write), then sends their
  // replies in order as Expect does.
  ScriptedFtpServer& ExpectTogether(const std::vector<std::pair<Bytes, Bytes>>& exchanges);
  // Reads a PORT command, checks its form and remembers its address, then replies
  // (an empty reply sends nothing).
  ScriptedFtpServer& ExpectPort(const Bytes& reply = "200 PORT command successful.");
  // The same for an EPRT command.
  ScriptedFtpServer& ExpectExtendedPort(const Bytes& reply = "200 EPRT command successful.");
  // Reads command (EPSV or PASV), listens on a port of its own, on the address the
  // control connection came in on, for the client's data connection and replies with
  // reply(thatPort).
  ScriptedFtpServer& ExpectPassive(const Bytes& command,
                                   std::function<Bytes(std::uint16_t)> reply);
  // Takes the client's connection to the port of the last ExpectPassive.
  ScriptedFtpServer& AcceptData();
  // Connects to the remembered PORT or EPRT address from sourceAddress ("": the
  // address the control connection came in on).
  ScriptedFtpServer& OpenData(const std::string& sourceAddress = "");
  ScriptedFtpServer& SendData(const Bytes& raw);
  ScriptedFtpServer& CloseData();
  // Ends the data as real servers do (close_notify in TLS, then the end of the stream)
  // and, as vsftpd and proftpd do before their final reply, waits for the client to
  // close its side: records a problem unless it does within a second.
  ScriptedFtpServer& EndDataAndAwaitClientClose();
  // Closes the data connection without close_notify, as anyone on the path can.
  ScriptedFtpServer& CutData();
  // The TLS handshake as the server on the control connection (after a 234 reply);
  // from then on the control connection is read and written in TLS.
  ScriptedFtpServer& StartTls();
  // The TLS handshake on the data connection. One that does not resume the control
  // connection's session is refused: closed, and 522 sent on the control connection.
  ScriptedFtpServer& SecureData();
  // Connects to the remembered PORT address from sourceAddress and records a problem
  // unless the client closes that connection within a second without reading from it.
  ScriptedFtpServer& OfferForeignData(const std::string& sourceAddress);
  // Connects to the remembered PORT address from sourceAddress and resets that
  // connection at once, before the client can have taken it.
  ScriptedFtpServer& ResetForeignData(const std::string& sourceAddress);
  ScriptedFtpServer& Pause(int milliseconds);
  // Runs action on the server's thread at this point of the script (a test's hook
  // into the client's run, such as a signal sent while it awaits a reply).
  ScriptedFtpServer& Do(std::function<void()> action);
  ScriptedFtpServer& CloseControl();

  // Shorthands for whole exchanges of a well-behaved server.
  // Greeting 220, USER/331, PASS/230, FEAT (multi-line), TYPE I/200, SYST/215 UNIX.
  // greeting: its text; moreFeatures: lines added to the FEAT reply, each with its
  // leading blank and CR LF.
  ScriptedFtpServer& AcceptLogin(const Bytes& user, const Bytes& password,
                                 const Bytes& greeting = "Scripted server ready.",
                                 const Bytes& moreFeatures = "");
  // PORT/200, LIST/150, the text on a data connection, 226.
  ScriptedFtpServer& ServeList(const Bytes& listing);
  // TYPE A/200, ServeList(listing), TYPE I/200: one whole listing of the client.
  ScriptedFtpServer& ServeListing(const Bytes& listing);

  // Accepts the control connection and plays the script on the server's thread.
  void Start();
  // Waits at most timeoutMs until the script has been played and the client has
  // closed the control connection, then stops the server. Commands after the end of
  // the script are recorded, answered "502" and reported as problems.
  void Finish(int timeoutMs = 5000);

  // Every command line received, in order, without CR LF.
  std::vector<Bytes> Commands() const;
  // Everything that went against the script; empty when it was followed exactly.
  std::vector<std::string> Problems() const;

  // The longest wait of any step for the client (default 10 s), so no test hangs.
  void SetStepTimeout(int milliseconds) { stepTimeoutMs_ = milliseconds; }

 private:
  struct Session;
  using Step = std::function<void(Session&)>;

  ScriptedFtpServer& Add(Step step);
  void Run();
  void Play(Session& session);
  void Drain(Session& session);
  void Record(const Bytes& command);
  void Problem(const std::string& text);

  std::unique_ptr<TlsTestServer> tls_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  int stepTimeoutMs_ = 10000;
  std::vector<Step> steps_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool scriptDone_ = false;
  bool stopping_ = false;
  std::vector<Bytes> commands_;
  std::vector<std::string> problems_;
};

// A loopback port whose listening socket's queue is full, so that a connection
// attempt to it is never answered: for connect time limits.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace ftptest
