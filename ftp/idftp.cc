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

bool SameText(std::string_view a, std::string_view b) { return LowerAscii(a) == LowerAscii(b); }

// A decimal number from 0 to 255 with nothing else around it.
std::optional<std::uint32_t> AddressPart(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return value;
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

int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

std::optional<std::uint32_t> LiteralAddress(const Bytes& host) {
  if (SameText(host, "localhost")) return 0x7F000001;
  std::uint32_t address = 0;
  std::string_view rest = host;
  for (int part = 0; part < 4; ++part) {
    std::size_t dot = rest.find('.');
    if ((part < 3) == (dot == std::string_view::npos)) return std::nullopt;
    std::optional<std::uint32_t> value = AddressPart(rest.substr(0, dot));
    if (!value) return std::nullopt;
    address = address << 8 | *value;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return address;
}

bool NeedsSiteZone(const Bytes& greetingFirstLine, const std::vector<Bytes>& features) {
  static const std::string_view kServers[] = {"Serv-U ", "BPFTP Server ", "TitanFTP server ",
                                              "Titan FTP Server "};
  for (std::string_view server : kServers) {
    if (greetingFirstLine.compare(0, server.size(), server) == 0) return true;
  }
  for (const Bytes& line : features) {
    std::size_t blank = line.find(' ');
    if (!SameText(std::string_view(line).substr(0, blank), "SITE")) continue;
    std::string_view rest = blank == Bytes::npos ? "" : std::string_view(line).substr(blank + 1);
    for (;;) {
      std::size_t semicolon = rest.find(';');
      if (SameText(rest.substr(0, semicolon), "ZONE")) return true;
      if (semicolon == std::string_view::npos) return false;
      rest.remove_prefix(semicolon + 1);
    }
  }
  return false;
}

Bytes DirectoryFromPwdReply(const Bytes& firstTextLine) {
  std::size_t open = firstTextLine.find('"');
  if (open == Bytes::npos) return {};
  std::size_t close = firstTextLine.find('"', open + 1);
  if (close == Bytes::npos) return {};
  return firstTextLine.substr(open + 1, close - open - 1);
}

void ListingLineSplitter::Add(std::string_view piece) {
  if (cutLine_ != 0) return;
  const std::size_t nul = piece.find('\0');
  std::string_view rest = piece.substr(0, nul);
  while (!rest.empty()) {
    if (afterCr_ && rest.front() == '\n') rest.remove_prefix(1);  // the LF of a CR LF
    afterCr_ = false;
    const std::size_t end = rest.find_first_of("\r\n");
    partial_.append(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    lines_.push_back(std::move(partial_));
    partial_.clear();
    afterCr_ = rest[end] == '\r';
    rest.remove_prefix(end + 1);
  }
  if (nul != std::string_view::npos) cutLine_ = lines_.size() + 1;
}

std::vector<Bytes> ListingLineSplitter::Finish() {
  if (!partial_.empty()) lines_.push_back(std::move(partial_));
  partial_.clear();
  afterCr_ = false;
  return std::move(lines_);
}

std::vector<Bytes> SplitListingLines(const Bytes& text) {
  ListingLineSplitter splitter;
  splitter.Add(text);
  return splitter.Finish();
}

Bytes PortCommand(Endpoint endpoint) {
  Bytes address = FormatAddress(endpoint.address);
  std::replace(address.begin(), address.end(), '.', ',');
  return "PORT " + address + "," + std::to_string(endpoint.port / 256) + "," +
         std::to_string(endpoint.port % 256);
}

TIdFTP::TIdFTP(Network& network) : network_(network) {}

TIdFTP::~TIdFTP() {
  Disconnect();
  WipeBytes(Password);  // not left in freed memory
}

void TIdFTP::Disconnect() {
  reader_.reset();
  control_.reset();
}

std::uint32_t TIdFTP::HostAddress() const {
  if (std::optional<std::uint32_t> literal = LiteralAddress(Host)) return *literal;
  return network_.Resolve(Host);
}

void TIdFTP::Connect() {
  Disconnect();
  std::uint32_t address = HostAddress();
  control_ = network_.Connect({address, Port}, ConnectTimeout);
  reader_ = std::make_unique<ReplyReader>(*control_);
  try {
    greeting_ = ReadReply();
    Check({220});
    Login();
    SetUpSession();
  } catch (...) {
    WipeBytes(Password);
    Disconnect();
    throw;
  }
}

void TIdFTP::Login() {
  SendCmd("USER " + Username, {230, 232, 331});
  if (lastReply_.code == 331) SendPassword();
  WipeBytes(Password);  // the login is over: no copy of it stays
  SendCmd("FEAT", {});
  features_.clear();
  if (lastReply_.text.size() > 2) {
    features_.assign(lastReply_.text.begin() + 1, lastReply_.text.end() - 1);
  }
  SendCmd("TYPE I", {200});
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
  int code = SendCmd("SYST", {});
  systemDesc_ = code == 500 ? Bytes("Unknown") : FirstLine(lastReply_);
  if (NeedsSiteZone(FirstLine(greeting_), features_)) SendCmd("SITE ZONE", {});
}

TIdReply TIdFTP::ReadReply() {
  lastReply_ = ParseReply(reader_->ReadReplyLines(ReadTimeout));
  return lastReply_;
}

int TIdFTP::Check(std::initializer_list<int> accepted) {
  if (accepted.size() != 0 && !Holds(accepted, lastReply_.code)) {
    throw EIdReplyRFCError(lastReply_.code, ReplyMessage(lastReply_));
  }
  return lastReply_.code;
}

int TIdFTP::SendCmd(const Bytes& command, std::initializer_list<int> accepted) {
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
  control_->Send(line, ReadTimeout);
  ReadReply();
  return Check(accepted);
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

void TIdFTP::List() {
  SendCmd("TYPE A", {200});
  try {
    ListingLineSplitter splitter;
    TakeListingText(splitter);
    listingLines_ = splitter.Finish();
    listingCutLine_ = splitter.CutLine();
    entries_.reset();
  } catch (...) {
    // The failure that ended the listing is the one to report, not a later one here.
    try {
      SendCmd("TYPE I", {200});
    } catch (const std::exception&) {
    }
    throw;
  }
  SendCmd("TYPE I", {200});
}

void TIdFTP::TakeListingText(ListingLineSplitter& splitter) {
  std::unique_ptr<Listener> listener = network_.Listen(control_->LocalEndpoint().address);
  SendCmd(PortCommand(listener->LocalEndpoint()), {200});
  SendCmd("LIST", {125, 150, 154});
  ReadDataConnection(*listener, splitter);
  listener.reset();
  ReadReply();
  int closing = Check({225, 226, 250, 426, 450});
  if (closing == 426 || closing == 450) {
    ReadReply();
    Check({226, 225});
  }
}

void TIdFTP::ReadDataConnection(Listener& listener, ListingLineSplitter& splitter) {
  std::unique_ptr<Stream> data = AcceptFromServer(listener);
  char chunk[16384];
  while (std::size_t n = data->Receive(chunk, sizeof chunk, DataTimeout)) {
    splitter.Add(std::string_view(chunk, n));
  }
}

std::unique_ptr<Stream> TIdFTP::AcceptFromServer(Listener& listener) {
  const std::uint32_t server = control_->PeerEndpoint().address;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(DataTimeout);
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
