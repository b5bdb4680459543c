#include "ftp/idftp.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "ftp/errors.h"
#include "ftp/otp.h"
#include "ftplist/listing.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Holds(std::initializer_list<int> codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

Bytes JoinLines(const std::vector<Bytes>& lines) {
  Bytes joined;
  for (const Bytes& line : lines) joined += line + "\r\n";
  return joined;
}

const Bytes& FirstLine(const TIdReply& reply) {
  static const Bytes kNone;
  return reply.text.empty() ? kNone : reply.text.front();
}

// Room enough that a buffer reserved with it is on the heap, never in the string
// object itself, and takes a line end without growing.
constexpr std::size_t kSecretCapacity = 32;

// Wipes a byte string when the scope ends, however it ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(Bytes& bytes) : bytes_(bytes) {}
  ~WipeOnExit() { WipeBytes(bytes_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Bytes& bytes_;
};

bool HoldsLineBreak(const std::pair<Bytes, Bytes>& rename) {
  return rename.first.find_first_of("\r\n") != Bytes::npos ||
         rename.second.find_first_of("\r\n") != Bytes::npos;
}

int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

TIdFTP::TIdFTP(Network& network) : network_(network) {}

TIdFTP::~TIdFTP() {
  Disconnect();
  WipeBytes(Password);  // not left in freed memory
}

void TIdFTP::Disconnect() {
  reader_.reset();
  controlTls_ = nullptr;
  control_.reset();
}

IpAddress TIdFTP::HostAddress() const {
  if (std::optional<IpAddress> literal = LiteralAddress(Settings.Host)) return *literal;
  return network_.Resolve(Settings.Host);
}

void TIdFTP::Connect() {
  Disconnect();
  extendedPassiveRefused_ = false;
  inAscii_ = false;
  nameProbe_ = NameProbe::kNone;
  // A CA file that cannot be read ends the run before anything is sent.
  tls_ = Settings.UseTLS || Settings.TlsWhenOffered
             ? std::make_unique<TlsClientContext>(Settings.CaFile)
             : nullptr;
  const IpAddress address = HostAddress();
  control_ = network_.Connect({address, Settings.Port}, Settings.ConnectTimeout);
  reader_ = std::make_unique<ReplyReader>(*control_);
  try {
    greeting_ = ReadReply();
    Check({220});
    if (Settings.UseTLS) {
      StartTls();
    } else if (Settings.TlsWhenOffered) {
      StartTlsWhenOffered();
    }
    Login();
    SetUpSession();
  } catch (...) {
    WipeBytes(Password);
    Disconnect();
    throw;
  }
}

void TIdFTP::Login() {
  if (OnTlsOfferedButUnused && !Settings.UseTLS && !Settings.TlsWhenOffered) {
    AskFeatures();
    if (OffersTls(features_)) OnTlsOfferedButUnused();
  }
  SendCmd("USER " + Settings.Username, {230, 232, 331});
  if (lastReply_.code == 331) SendPassword();
  WipeBytes(Password);  // the login is over: no copy of it stays
  if (controlTls_) ProtectData();
  AskFeatures();
  nameProbe_ = ChooseNameProbe(FirstLine(greeting_), features_);
  SendCmd("TYPE I", {200});
}

// AUTH TLS, then the TLS handshake on the control connection. Nothing more is sent
// when the server refuses.
void TIdFTP::StartTls() {
  if (SendCmdAnyReply("AUTH TLS") != 234) {
    throw EIdTLSError("The server refused TLS: AUTH TLS got " + std::to_string(lastReply_.code) +
                      ".\r\n" + ReplyMessage(lastReply_));
  }
  SecureControlConnection();
}

// FEAT, and AUTH TLS when the answer lists it; a refusal leaves the session in clear.
void TIdFTP::StartTlsWhenOffered() {
  AskFeatures();
  if (!OffersTls(features_)) return;
  if (SendCmdAnyReply("AUTH TLS") != 234) {
    if (OnTlsRefused) OnTlsRefused(FirstLine(lastReply_));
    return;
  }
  SecureControlConnection();
}

// The TLS handshake on the control connection, after a 234 to AUTH TLS.
void TIdFTP::SecureControlConnection() {
  // Bytes sent before the handshake would be taken as if they had come under TLS.
  if (reader_->HasPending()) throw EIdTLSError("The server sent more after its AUTH TLS reply");
  reader_.reset();
  auto secured = std::make_unique<TlsStream>(*tls_, std::move(control_), Settings.Host,
                                             Settings.ReadTimeout);
  controlTls_ = secured.get();
  control_ = std::move(secured);
  reader_ = std::make_unique<ReplyReader>(*control_);
}

// PBSZ 0 and PROT P: every data connection in TLS.
void TIdFTP::ProtectData() {
  SendCmd("PBSZ 0", {200});
  if (SendCmdAnyReply("PROT P") != 200) {
    throw EIdTLSError("The server refused to protect data connections: PROT P got " +
                      std::to_string(lastReply_.code) + ".\r\n" + ReplyMessage(lastReply_));
  }
}

void TIdFTP::AskFeatures() {
  SendCmdAnyReply("FEAT");
  features_.clear();
  if (lastReply_.text.size() > 2) {
    features_.assign(lastReply_.text.begin() + 1, lastReply_.text.end() - 1);
  }
}

void TIdFTP::SendPassword() {
  // Every copy of the password is made in a buffer large enough from the start (no
  // copy left behind when it grows), on the heap, and wiped when it is done with.
  Bytes command;
  WipeOnExit wipeCommand(command);
  command.reserve(kSecretCapacity + Password.size());
  command = "PASS ";
  std::optional<OtpChallenge> challenge = FindOtpChallenge(JoinLines(lastReply_.text));
  if (challenge) {
    command += OtpAnswer(*challenge);
  } else {
    command += Password;
  }
  SendCmd(command, {230});
}

Bytes TIdFTP::OtpAnswer(const OtpChallenge& challenge) const {
  if (challenge.sequence > kMaxOtpSequence) {
    throw EIdException("One-time password sequence number out of range: " +
                       challenge.sequenceText);
  }
  return OtpPassword(challenge, Password);
}

void TIdFTP::SetUpSession() {
  int code = SendCmdAnyReply("SYST");
  systemDesc_ = code == 500 ? Bytes("Unknown") : FirstLine(lastReply_);
  if (NeedsSiteZone(FirstLine(greeting_), features_)) SendCmdAnyReply("SITE ZONE");
}

TIdReply TIdFTP::ReadReply() {
  lastReply_ = ParseReply(reader_->ReadReplyLines(Settings.ReadTimeout));
  return lastReply_;
}

int TIdFTP::Check(std::initializer_list<int> accepted) {
  if (!Holds(accepted, lastReply_.code)) {
    throw EIdReplyRFCError(lastReply_.code, ReplyMessage(lastReply_), lastVerb_);
  }
  return lastReply_.code;
}

int TIdFTP::SendCmd(const Bytes& command, std::initializer_list<int> accepted) {
  Send(command);
  return Check(accepted);
}

int TIdFTP::SendCmdAnyReply(const Bytes& command) {
  Send(command);
  return lastReply_.code;
}

// Sends one command line and reads its reply into lastReply_.
void TIdFTP::Send(const Bytes& command) {
  if (!control_) throw EIdException("Not Connected");
  // A line break inside would let the rest of the text act as a command of its own.
  if (command.find_first_of("\r\n") != Bytes::npos) {
    throw EIdException("Command contains a line break.");
  }
  // The line is wiped once sent: it may hold the password.
  Bytes line;
  WipeOnExit wipeLine(line);
  line.reserve(kSecretCapacity + command.size());
  line.append(command).append("\r\n");
  lastVerb_ = command.substr(0, command.find(' '));
  control_->Send(line, Settings.ReadTimeout);
  ReadReply();
}

void TIdFTP::ChangeDir(const Bytes& path) { SendCmd("CWD " + path, {200, 250}); }

void TIdFTP::ChangeDirUp() { SendCmd("CDUP", {200, 250}); }

Bytes TIdFTP::RetrieveCurrentDir() {
  SendCmd("PWD", {257});
  return DirectoryFromPwdReply(FirstLine(lastReply_));
}

void TIdFTP::Rename(const Bytes& oldName, const Bytes& newName) {
  SendCmd("RNFR " + oldName, {350});
  SendCmd("RNTO " + newName, {250});
}

void TIdFTP::RenameTogether(const std::vector<std::pair<Bytes, Bytes>>& renames,
                            const std::function<void(std::size_t)>& checking,
                            const std::function<void(std::size_t)>& renamed) {
  if (!control_) throw EIdException("Not Connected");
  std::size_t next = 0;
  while (next < renames.size()) {
    Bytes lines;
    std::size_t end = next;
    for (; end < renames.size() && !HoldsLineBreak(renames[end]); ++end) {
      Bytes pair = "RNFR " + renames[end].first + "\r\nRNTO " + renames[end].second + "\r\n";
      if (end > next && lines.size() + pair.size() > kRenameWriteLimit) break;
      lines += pair;
    }
    if (!lines.empty()) control_->Send(lines, Settings.ReadTimeout);
    for (std::size_t i = next; i < end; ++i) {
      checking(i);
      for (const int expected : {350, 250}) {
        if (ReadReply().code == expected) continue;
        const TIdReply refusal = lastReply_;
        ReadRemainingRenameReplies(i + 1, end, expected == 350, renamed);
        lastReply_ = refusal;
        lastVerb_ = expected == 350 ? "RNFR" : "RNTO";
        Check({expected});
      }
      renamed(i);
    }
    if (end < renames.size() && HoldsLineBreak(renames[end])) {
      checking(end);
      throw EIdException("Command contains a line break.");
    }
    next = end;
  }
}

// After a refusal among renames sent together: reads the replies to the rest of
// them, from the RNTO of the refused RNFR when rntoPending, and tells renamed of each
// rename they confirm. A reply that cannot be read ends it: the refusal is what
// goes on to be reported.
void TIdFTP::ReadRemainingRenameReplies(std::size_t from, std::size_t end, bool rntoPending,
                                        const std::function<void(std::size_t)>& renamed) {
  try {
    if (rntoPending) ReadReply();
  } catch (const EIdException&) {
    return;
  }
  for (std::size_t i = from; i < end; ++i) {
    bool confirmed = false;
    try {
      const bool ready = ReadReply().code == 350;
      confirmed = ReadReply().code == 250 && ready;
    } catch (const EIdException&) {
      return;
    }
    if (confirmed) renamed(i);
  }
}

NameAnswer TIdFTP::ProbeName(const Bytes& name) { return ProbeNamesTogether({name}).front(); }

std::vector<NameAnswer> TIdFTP::ProbeNamesTogether(const std::vector<Bytes>& names) {
  std::vector<NameAnswer> answers(names.size(), NameAnswer::kUnknown);
  std::vector<std::vector<Bytes>> commands;
  commands.reserve(names.size());
  for (const Bytes& name : names) commands.push_back(NameProbeCommands(nameProbe_, name));
  std::size_t next = 0;
  while (next < names.size()) {
    if (!control_) throw EIdException("Not Connected");
    Bytes lines;
    std::size_t end = next;
    for (; end < names.size(); ++end) {
      Bytes probe;
      for (const Bytes& command : commands[end]) probe.append(command).append("\r\n");
      if (!lines.empty() && lines.size() + probe.size() > kRenameWriteLimit) break;
      lines += probe;
    }
    if (!lines.empty()) control_->Send(lines, Settings.ReadTimeout);
    for (std::size_t i = next; i < end; ++i) {
      if (commands[i].empty()) continue;
      std::vector<TIdReply> replies;
      for (std::size_t n = 0; n < commands[i].size(); ++n) replies.push_back(ReadReply());
      answers[i] = NameProbeAnswer(nameProbe_, replies);
    }
    next = end;
  }
  return answers;
}

void TIdFTP::List() {
  if (!(Settings.KeepAsciiForListings && inAscii_)) {
    SendCmd("TYPE A", {200});
    inAscii_ = true;
  }
  listingCutNotice_.clear();
  try {
    ListingLineSplitter splitter;
    TakeListingText(splitter);
    listingLines_ = splitter.Finish();
    listingCutLine_ = splitter.CutLine();
    entries_.reset();
  } catch (...) {
    // The failure that ended the listing is the one to report, not a later one here.
    try {
      BackToBinary();
    } catch (const std::exception&) {
    }
    throw;
  }
  BackToBinary();
}

void TIdFTP::BackToBinary() {
  if (Settings.KeepAsciiForListings) return;
  SendCmd("TYPE I", {200});
  inAscii_ = false;
}

// The data connection is closed as soon as its end is read: servers send the final
// reply only once the client has closed it (vsftpd waits about 40 ms, proftpd 10 s).
void TIdFTP::TakeListingText(ListingLineSplitter& splitter) {
  std::unique_ptr<Stream> data = Settings.Passive ? ListPassive() : ListActive();
  if (controlTls_) {
    ReadProtectedData(std::move(data), splitter);
  } else {
    ReadDataConnection(*data, splitter);
  }
  data.reset();
  ReadReply();
  int closing = Check({225, 226, 250, 426, 450});
  if (closing == 426 || closing == 450) {
    ReadReply();
    Check({226, 225});
  }
  listingCutNotice_ = ::ListingCutNotice(lastReply_).value_or(Bytes());
}

std::unique_ptr<Stream> TIdFTP::ListActive() {
  std::unique_ptr<Listener> listener = network_.Listen(control_->LocalEndpoint().address);
  activeDataUnreached_ = false;
  // Servers answer PORT (pyftpdlib) or LIST (vsftpd) only once they have connected, or
  // answer 150 first and connect then: a server that cannot reach this computer shows
  // as a wait for either reply or for the connection that runs out, or as a 425.
  try {
    SendCmd(PortCommand(listener->LocalEndpoint()), {200});
    SendCmd("LIST", {125, 150, 154});
    return AcceptFromServer(*listener);
  } catch (const EIdReplyRFCError& refused) {
    activeDataUnreached_ = refused.ErrorCode() == 425;
    throw;
  } catch (const EIdReadTimeout&) {
    activeDataUnreached_ = true;
    throw;
  } catch (const EIdAcceptTimeout&) {
    activeDataUnreached_ = true;
    throw;
  }
}

std::unique_ptr<Stream> TIdFTP::ListPassive() {
  std::unique_ptr<Stream> data =
      network_.Connect(PassiveDataEndpoint(), Settings.ConnectTimeout);
  SendCmd("LIST", {125, 150, 154});
  return data;
}

// Where the server waits for the data connection. Only the port is taken from the
// reply: the address is always the control connection's peer, so that a server
// behind NAT naming its inner address still works and no reply can send the data
// connection to a third host. PASV cannot name an IPv6 address: over IPv6 a refused
// EPSV is the end.
Endpoint TIdFTP::PassiveDataEndpoint() {
  const IpAddress server = control_->PeerEndpoint().address;
  if (!extendedPassiveRefused_) {
    if (SendCmdAnyReply("EPSV") == 229) {
      std::optional<std::uint16_t> port = ExtendedPassivePort(FirstLine(lastReply_));
      if (!port) throw EIdException("Invalid EPSV reply: " + FirstLine(lastReply_));
      return {server, *port};
    }
    if (server.IsV6()) Check({229});
    Check({500, 502});
    extendedPassiveRefused_ = true;  // not asked again in this session
  }
  SendCmd("PASV", {227});
  std::optional<Endpoint> named = PassiveEndpoint(FirstLine(lastReply_));
  if (!named) throw EIdException("Invalid PASV reply: " + FirstLine(lastReply_));
  return {server, named->port};
}

void TIdFTP::ReadDataConnection(Stream& data, ListingLineSplitter& splitter) {
  char chunk[16384];
  while (std::size_t n = data.Receive(chunk, sizeof chunk, Settings.DataTimeout)) {
    splitter.Add(std::string_view(chunk, n));
  }
}

// The data connection in TLS, resuming the control connection's session (servers
// refuse a data connection of another session), read up to the server's close_notify
// or the end of the connection. Every server sends close_notify after a listing: one
// that ends without it may have been cut by anyone on the path, so the text is taken
// as cut where it ended. Our close_notify goes out before the connection is closed.
void TIdFTP::ReadProtectedData(std::unique_ptr<Stream> data, ListingLineSplitter& splitter) {
  TlsStream secured(*tls_, std::move(data), Settings.Host, Settings.DataTimeout,
                    controlTls_->SessionData());
  ReadDataConnection(secured, splitter);
  if (secured.EndedWithoutCloseNotify()) splitter.Cut();
  secured.Close(Settings.DataTimeout);
}

std::unique_ptr<Stream> TIdFTP::AcceptFromServer(Listener& listener) {
  const IpAddress server = control_->PeerEndpoint().address;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(Settings.DataTimeout);
  // Connections from elsewhere are closed and the wait goes on. The loop ends with the
  // first connection from the server, or with the EIdAcceptTimeout that Accept throws
  // once the deadline has passed (the time left is then 0).
  for (;;) {
    std::unique_ptr<Stream> data = listener.Accept(Remaining(deadline));
    if (data->PeerEndpoint().address == server) return data;
  }
}

void TIdFTP::ParseLastListing() {
  if (!entries_) KeepParsed(ParseListing(listingLines_, systemDesc_, true));
}

void TIdFTP::KeepParsed(ParsedListing parsed) {
  entries_ = std::move(parsed.items);
  unreadLine_ = parsed.unreadLine;
  if (listingCutLine_ != 0 && (unreadLine_ == 0 || listingCutLine_ < unreadLine_)) {
    unreadLine_ = listingCutLine_;
  }
}

const TIdFTPListItems& TIdFTP::DirectoryListing() {
  ParseLastListing();
  return *entries_;
}

std::size_t TIdFTP::ListingUnreadLine() {
  ParseLastListing();
  return unreadLine_;
}

TIdFTPListItems TIdFTP::TakeDirectoryListing() {
  // The lines go now, so each entry may take its raw line over rather than copy it.
  if (!entries_) KeepParsed(ParseListing(std::move(listingLines_), systemDesc_, true));
  std::vector<Bytes>().swap(listingLines_);
  TIdFTPListItems taken = std::move(*entries_);
  entries_.emplace();
  return taken;
}
