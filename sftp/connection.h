// An SFTP session with a server reached through a child process that carries the
// protocol on its standard input and output: OpenSSH's client with the sftp
// subsystem (ssh ... -s HOST sftp). The child asks for passwords and host keys on
// the terminal itself; what it writes on standard error is passed on as it comes.
// Many requests may be outstanding at once; each reply is matched to its request
// by its id, in whatever order replies come.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/exception.h"
#include "common/file_descriptor.h"
#include "sftp/packet.h"

// The child could not be started, or ended (before the session started, or during
// it). The message says what happened as far as the child's words tell.
DECLARE_EXCEPTION_CLASS(ESftpConnectionError, Exception);
// The server refused a request (a STATUS other than OK where OK was needed).
DECLARE_EXCEPTION_CLASS(ESftpStatusError, Exception);

class SftpConnection {
 public:
  using ReplyHandler = std::function<void(const SftpPacket&)>;

  // Starts command (its first word looked up on PATH, no shell), sends INIT and
  // reads the server's VERSION; the child's standard error is copied to errorFd.
  // Throws ESftpConnectionError when the child cannot be started or ends first, and
  // ESftpProtocolError when the server answers with anything but VERSION 3 or later.
  SftpConnection(const std::vector<std::string>& command, int errorFd);
  // Closes the child's input, which ends the session, and waits for the child
  // (a child that does not end within two seconds is terminated).
  ~SftpConnection();
  SftpConnection(const SftpConnection&) = delete;
  SftpConnection& operator=(const SftpConnection&) = delete;

  // Queues the request that make builds for a new id; handler hears its reply.
  // Nothing is written before Run.
  void Send(const std::function<Bytes(std::uint32_t)>& make, ReplyHandler handler);
  // Writes what is queued and reads replies, each handed to its request's handler,
  // until done() holds (checked before each wait). A reply to an id that waits for
  // none throws ESftpProtocolError; so does a packet bound to break the limits of
  // packet.h. A child that ends throws ESftpConnectionError. Failures thrown by
  // handlers pass through.
  void RunUntil(const std::function<bool()>& done);
  // Requests whose reply has not come yet.
  std::size_t Outstanding() const { return handlers_.size(); }

 private:
  void Stop();
  int WaitForChild();
  void Pump();
  void ReadFrom(int fd);
  void TakeReplies();
  [[noreturn]] void ChildEnded();

  pid_t child_ = -1;
  FileDescriptor toChild_;
  FileDescriptor fromChild_;
  FileDescriptor childErrors_;
  int errorFd_;
  bool started_ = false;
  Bytes output_;  // queued, not yet written
  Bytes input_;   // read, not yet a whole packet
  Bytes errorTail_;  // the end of what the child wrote on standard error
  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, ReplyHandler> handlers_;
  std::optional<SftpPacket> version_;
};

// What a child's last words on standard error and its wait status say happened,
// for the failure report: "the server's host key is not known (known_hosts)", ...
Bytes DescribeSshEnd(const Bytes& errorTail, int waitStatus, bool sessionStarted);
