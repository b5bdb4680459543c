// The FTP client: one control connection, plain USER/PASS login, and the directory
// operations of the remote walk (CWD, LIST over an active data connection, RNFR/RNTO,
// CDUP, PWD). Every command goes out as one write of its bytes and CR LF; every
// refused reply is thrown as EIdReplyRFCError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "ftp/network.h"
#include "ftp/reply.h"
#include "ftplist/list_item.h"

class TIdFTP {
 public:
  // network: where connections come from; the system's own unless a test fakes it.
  explicit TIdFTP(Network& network = SystemNetwork());
  ~TIdFTP();
  TIdFTP(const TIdFTP&) = delete;
  TIdFTP& operator=(const TIdFTP&) = delete;

  // Settings, read when connecting. Times are in milliseconds.
  Bytes Host;      // "localhost" in any case, a dotted quad, or a name for the resolver
  Bytes Username;
  Bytes Password;
  std::uint16_t Port = 21;
  int ReadTimeout = 30000;     // the longest wait for more bytes of a reply
  int ConnectTimeout = 30000;  // the longest wait for the TCP connection
  // The longest wait for the server to open a data connection, and for each read on it.
  int DataTimeout = 30000;

  // Connects, reads the 220 greeting and logs in: USER (230, 232, 331), PASS after
  // 331 (230; a one-time password when the 331 text holds an OTP challenge), FEAT,
  // TYPE I (200), SYST, and SITE ZONE for the servers that need it. On any failure
  // after the address lookup the connection is closed before the failure goes on.
  void Connect();
  // Closes the control connection without sending anything.
  void Disconnect();
  bool Connected() const { return control_ != nullptr; }

  // Sends command and reads its reply. Returns the code; throws EIdReplyRFCError when
  // accepted is not empty and does not hold it. A command holding CR or LF is refused
  // with EIdException before anything is sent.
  int SendCmd(const Bytes& command, std::initializer_list<int> accepted);

  // CWD (200, 250).
  void ChangeDir(const Bytes& path);
  // CDUP (200, 250).
  void ChangeDirUp();
  // PWD (257): the directory named in the reply's first text line.
  Bytes RetrieveCurrentDir();
  // RNFR (350), then RNTO (250).
  void Rename(const Bytes& oldName, const Bytes& newName);
  // LIST with details and no argument over an active data connection, between TYPE A
  // and TYPE I (TYPE I is sent also when a step after TYPE A fails). Only a data
  // connection from the control connection's peer address is read; others are closed.
  void List();
  // The entries of the last listing, parsed on first use with the system description.
  const TIdFTPListItems& DirectoryListing();

  // Session facts.
  const TIdReply& Greeting() const { return greeting_; }
  const TIdReply& LastReply() const { return lastReply_; }
  const std::vector<Bytes>& Features() const { return features_; }
  const Bytes& SystemDesc() const { return systemDesc_; }
  // The lines of the last listing, without line ends.
  const std::vector<Bytes>& ListingLines() const { return listingLines_; }

 private:
  std::uint32_t HostAddress() const;
  void Login();
  Bytes PasswordFor(const TIdReply& userReply) const;
  void SetUpSession();
  TIdReply ReadReply();
  int Check(std::initializer_list<int> accepted);
  Bytes TakeListingText();
  Bytes ReadDataConnection(Listener& listener);
  std::unique_ptr<Stream> AcceptFromServer(Listener& listener);

  Network& network_;
  std::unique_ptr<Stream> control_;
  std::unique_ptr<ReplyReader> reader_;
  TIdReply greeting_;
  TIdReply lastReply_;
  std::vector<Bytes> features_;
  Bytes systemDesc_;
  std::vector<Bytes> listingLines_;
  std::optional<TIdFTPListItems> entries_;
};

// The address a host setting names without the resolver: "LOCALHOST" in any case is
// 127.0.0.1, four dot-separated decimal numbers 0-255 are the address itself.
// Anything else gives nothing and goes to the resolver.
std::optional<std::uint32_t> LiteralAddress(const Bytes& host);

// True iff SITE ZONE is to be sent: the greeting's first text line begins with one of
// the server names that need it, or the first feature line whose first word is SITE
// lists ZONE among its ";"-separated pieces (letter case ignored).
bool NeedsSiteZone(const Bytes& greetingFirstLine, const std::vector<Bytes>& features);

// The directory in a PWD reply's first text line: between its first double quote
// and the next one (so a doubled quote ends it); empty with fewer than two quotes.
Bytes DirectoryFromPwdReply(const Bytes& firstTextLine);

// The lines of a listing text: a line ends at CR, LF or CR LF; a NUL ends the text.
std::vector<Bytes> SplitListingLines(const Bytes& text);

// "PORT h1,h2,h3,h4,p1,p2" for an endpoint.
Bytes PortCommand(Endpoint endpoint);
