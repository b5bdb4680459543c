// The FTP client: one control connection (in explicit TLS when asked), USER/PASS
// login, and the directory operations of the remote walk (CWD, LIST over an active or
// passive data connection, RNFR/RNTO, CDUP, PWD, and the question whether a name is
// taken). Every command goes out as one write
// of its bytes and CR LF; every refused reply is thrown as EIdReplyRFCError.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "ftp/idftp_rules.h"
#include "ftp/network.h"
#include "ftp/otp.h"
#include "ftp/reply.h"
#include "ftp/tls.h"
#include "ftplist/list_item.h"

struct ParsedListing;

// What a connection is made with, read when connecting. Copied whole (one struct,
// so that a setting added here is never left behind); the password is not in it.
// Times are in milliseconds.
struct FtpConnectionSettings {
  // "localhost" in any case, a dotted quad, an IPv6 address, or a name for the resolver
  Bytes Host;
  Bytes Username;
  std::uint16_t Port = 21;
  int ReadTimeout = 30000;     // the longest wait for more bytes of a reply, or to send more
  int ConnectTimeout = 30000;  // the longest wait for the TCP connection
  // The longest wait for the server to open a data connection, and for each read on it.
  int DataTimeout = 30000;
  // Data connections opened by the client (EPSV, or PASV where EPSV is refused)
  // instead of by the server (PORT, or EPRT on IPv6).
  bool Passive = false;
  // Explicit TLS: AUTH TLS right after the greeting, PBSZ 0 and PROT P after the
  // login, every data connection in TLS resuming the control connection's session.
  // The server's certificate must be valid for Host and signed by a CA the system
  // trusts or one in CaFile.
  bool UseTLS = false;
  // Without UseTLS: FEAT right after the greeting and, when the answer lists AUTH TLS,
  // TLS as with UseTLS (a failed handshake throws EIdTLSError). A server that lists it
  // but refuses AUTH TLS gets the login in clear, OnTlsRefused told first.
  bool TlsWhenOffered = false;
  std::string CaFile;
  // For a session that moves nothing but listings: TYPE A goes before a listing only
  // when the connection is not in ASCII already, and no TYPE I follows it.
  bool KeepAsciiForListings = false;
};

class TIdFTP {
 public:
  // network: where connections come from; the system's own unless a test fakes it.
  explicit TIdFTP(Network& network = SystemNetwork());
  ~TIdFTP();
  TIdFTP(const TIdFTP&) = delete;
  TIdFTP& operator=(const TIdFTP&) = delete;

  // Read when connecting; copied whole to make another connection like this one.
  FtpConnectionSettings Settings;
  // Kept apart from Settings: wiped as soon as the login is over.
  Bytes Password;
  // When set on a session without TLS, FEAT is also asked before USER, and this is
  // called before USER goes out when the answer offers AUTH TLS.
  std::function<void()> OnTlsOfferedButUnused;
  // With TlsWhenOffered: called with the first line of the refusal when the server
  // lists AUTH TLS but refuses it.
  std::function<void(const Bytes& refusal)> OnTlsRefused;

  // Connects, reads the 220 greeting and logs in: USER (230, 232, 331), PASS after
  // 331 (230; a one-time password when the 331 text holds an OTP challenge), FEAT,
  // TYPE I (200), SYST, and SITE ZONE for the servers that need it. On any failure
  // after the address lookup the connection is closed before the failure goes on.
  // With UseTLS: AUTH TLS right after the greeting (234, else EIdTLSError and nothing
  // more is sent), the TLS handshake (EIdTLSError when it fails), and after the login
  // PBSZ 0 (200) and PROT P (200, else EIdTLSError). With TlsWhenOffered the same
  // once FEAT after the greeting lists AUTH TLS.
  // Password, and every copy made of it, is wiped as soon as the login is over (or
  // has failed).
  void Connect();
  // Closes the control connection without sending anything.
  void Disconnect();
  bool Connected() const { return control_ != nullptr; }

  // Sends command and reads its reply. Returns the code; throws EIdReplyRFCError when
  // accepted does not hold it. A command holding CR or LF is refused with EIdException
  // before anything is sent.
  int SendCmd(const Bytes& command, std::initializer_list<int> accepted);
  // As SendCmd, but any reply code is taken: the caller looks at the code itself.
  int SendCmdAnyReply(const Bytes& command);

  // CWD (200, 250).
  void ChangeDir(const Bytes& path);
  // CDUP (200, 250).
  void ChangeDirUp();
  // PWD (257): the directory named in the reply's first text line.
  Bytes RetrieveCurrentDir();
  // RNFR (350), then RNTO (250).
  void Rename(const Bytes& oldName, const Bytes& newName);
  // Renames (old name, new name) in the current directory as Rename would, but with
  // the RNFR and RNTO lines of many sent in one write, as long as they fit in
  // kRenameWriteLimit bytes (a larger batch goes in writes of that size, each once
  // the replies to the last are read), so that one round trip serves them all.
  // Replies are read in order: checking(i) is called before those of renames[i],
  // renamed(i) once its RNTO got 250. At the first refused reply nothing more is
  // sent; the replies to what was already sent are still read, each rename confirmed
  // among them told to renamed (not to checking), and then the refusal is thrown as
  // Rename throws it. Where a name holds a line break, what comes before it is done
  // first, then checking tells of it and Rename's EIdException follows.
  void RenameTogether(const std::vector<std::pair<Bytes, Bytes>>& renames,
                      const std::function<void(std::size_t)>& checking,
                      const std::function<void(std::size_t)>& renamed);
  static constexpr std::size_t kRenameWriteLimit = 16384;
  // How this server is asked whether a name is taken (see ChooseNameProbe), settled
  // by Connect from the greeting and the FEAT reply; kNone before.
  NameProbe NameProbeKind() const { return nameProbe_; }
  bool CanProbeNames() const { return nameProbe_ != NameProbe::kNone; }
  // Asks the server on the control connection whether name is taken in the current
  // directory (MLST, or STAT and SIZE, see NameProbe; a probe's commands in one
  // write), and reads the answer from the replies. No command goes out, and the
  // answer is kUnknown, when the server offers no probe or the probe cannot name name
  // exactly (NameProbeCommands); replies that say neither give kUnknown too. Only a
  // reply that cannot be read throws.
  NameAnswer ProbeName(const Bytes& name);
  // The answers for many names, as ProbeName gives them, with the probes sent in one
  // write (in writes of at most kRenameWriteLimit bytes for many, each once the
  // replies to the last are read), so that one round trip serves them all.
  std::vector<NameAnswer> ProbeNamesTogether(const std::vector<Bytes>& names);
  // LIST with details and no argument, between TYPE A and TYPE I (TYPE I is sent also
  // when a step after TYPE A fails; see KeepAsciiForListings). Active (PORT, or EPRT
  // over IPv6, then LIST): only a data connection from the control connection's peer
  // address is read; others are closed. Passive (EPSV, or over IPv4 PASV once EPSV got
  // 500 or 502; then LIST): the client connects to the port the reply names, on the
  // control connection's peer address whatever address a PASV reply names. With UseTLS
  // the data connection, once the LIST reply is in, is in TLS resuming the control
  // connection's session.
  void List();
  // True when the last active listing failed as it does when the server cannot open a
  // data connection to this computer (a firewall or NAT router in between): no reply
  // to PORT or LIST in time, a 425 to either, or no data connection in time.
  bool ActiveDataUnreached() const { return activeDataUnreached_; }
  // The entries of the last listing, parsed on first use with the system description.
  const TIdFTPListItems& DirectoryListing();
  // 0 when the last listing was read whole; otherwise the 1-based number of its first
  // line that was not: a line that gave no entry and is no known header, footer,
  // summary or blank line, or the line where a NUL byte cut the text. Parses the
  // listing when that has not been done yet.
  std::size_t ListingUnreadLine();
  // The text line of the last listing's closing reply that says the server cut the
  // listing short (see ListingCutNotice); empty when it did not say so.
  const Bytes& ListingCutNotice() const { return listingCutNotice_; }
  // Hands over the entries of the last listing, parsed as DirectoryListing() would,
  // and lets go of its lines: the client keeps nothing of that listing but its
  // ListingUnreadLine().
  TIdFTPListItems TakeDirectoryListing();

  // Session facts.
  const TIdReply& Greeting() const { return greeting_; }
  const TIdReply& LastReply() const { return lastReply_; }
  const std::vector<Bytes>& Features() const { return features_; }
  const Bytes& SystemDesc() const { return systemDesc_; }
  // The lines of the last listing, without line ends.
  const std::vector<Bytes>& ListingLines() const { return listingLines_; }

 private:
  IpAddress HostAddress() const;
  void Login();
  void StartTls();
  void StartTlsWhenOffered();
  void SecureControlConnection();
  void ProtectData();
  void SendPassword();
  Bytes OtpAnswer(const OtpChallenge& challenge) const;
  void SetUpSession();
  TIdReply ReadReply();
  void Send(const Bytes& command);
  void ReadRemainingRenameReplies(std::size_t from, std::size_t end, bool rntoPending,
                                  const std::function<void(std::size_t)>& renamed);
  int Check(std::initializer_list<int> accepted);
  void TakeListingText(ListingLineSplitter& splitter);
  void BackToBinary();
  void ReadDataConnection(Stream& data, ListingLineSplitter& splitter);
  void ReadProtectedData(std::unique_ptr<Stream> data, ListingLineSplitter& splitter);
  void ParseLastListing();
  void KeepParsed(ParsedListing parsed);
  std::unique_ptr<Stream> AcceptFromServer(Listener& listener);
  std::unique_ptr<Stream> ListActive();
  std::unique_ptr<Stream> ListPassive();
  Endpoint PassiveDataEndpoint();
  void AskFeatures();

  Network& network_;
  std::unique_ptr<Stream> control_;
  std::unique_ptr<ReplyReader> reader_;
  std::unique_ptr<TlsClientContext> tls_;
  TlsStream* controlTls_ = nullptr;  // control_ itself once AUTH TLS is done
  TIdReply greeting_;
  TIdReply lastReply_;
  Bytes lastVerb_;  // the first word of the last command sent
  std::vector<Bytes> features_;
  Bytes systemDesc_;
  std::vector<Bytes> listingLines_;
  std::size_t listingCutLine_ = 0;  // where a NUL cut the last listing's text, if anywhere
  Bytes listingCutNotice_;
  NameProbe nameProbe_ = NameProbe::kNone;
  std::optional<TIdFTPListItems> entries_;
  std::size_t unreadLine_ = 0;
  bool extendedPassiveRefused_ = false;
  bool activeDataUnreached_ = false;
  bool inAscii_ = false;  // the last TYPE the server took was A
};
