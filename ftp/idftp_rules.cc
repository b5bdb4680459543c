/*
 * Holds the text rules of the FTP session: it reads hosts, greetings, FEAT lines and replies, and
 * builds the commands whose form depends on them. Nothing here touches a connection; TIdFTP sends
 * what is built and hands the replies back. Text that does not fit gives nullopt, an empty result
 * or kUnknown instead of an exception, and the caller decides what that means. ListingLineSplitter
 * is the one part with state: pieces go to Add in the order received, then Finish hands over the
 * lines. A name probe is chosen once, and the same NameProbe must then go to NameProbeCommands and
 * NameProbeAnswer.
 */
#include "ftp/idftp_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace {

bool SameText(std::string_view a, std::string_view b) { return LowerAscii(a) == LowerAscii(b); }

// Strips blanks but not tabs. The result points into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A decimal number from 0 to 255 with nothing else around it.
std::optional<std::uint32_t> AddressPart(std::string_view text) {
  // Three digits at most keep the value under 1000, so it cannot overflow before the 255 check.
  // Leading zeros are plain decimal: "010" is 10.
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return value;
}

// An IPv6 address in text form, bare or in square brackets.
std::optional<IpAddress> Ipv6Literal(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // INET6_ADDRSTRLEN counts the closing NUL, so a text of that length is already too long.
  if (host.empty() || host.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string text(host);  // inet_pton stops at a NUL: none can be inside here
  if (text.find('\0') != std::string::npos) return std::nullopt;
  IpAddress::V6Bytes bytes;
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
  return IpAddress::V6(bytes);
}

}  // namespace

// nullopt makes TIdFTP::HostAddress ask the resolver. A colon settles on IPv6: a bad IPv6 text is
// not tried as a dotted quad.
std::optional<IpAddress> LiteralAddress(const Bytes& host) {
  if (SameText(host, "localhost")) return IpAddress(0x7F000001);
  if (host.find(':') != Bytes::npos) return Ipv6Literal(host);
  std::uint32_t address = 0;
  std::string_view rest = host;
  for (int part = 0; part < 4; ++part) {
    std::size_t dot = rest.find('.');
    // A dot must follow each of the first three parts and none the fourth: "1.2.3" fails at the
    // third part, "1.2.3.4.5" at the fourth.
    if ((part < 3) == (dot == std::string_view::npos)) return std::nullopt;
    std::optional<std::uint32_t> value = AddressPart(rest.substr(0, dot));
    if (!value) return std::nullopt;
    address = address << 8 | *value;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return IpAddress(address);
}

bool NeedsSiteZone(const Bytes& greetingFirstLine, const std::vector<Bytes>& features) {
  static const std::string_view kServers[] = {"Serv-U ", "BPFTP Server ", "TitanFTP server ",
                                              "Titan FTP Server "};
  for (std::string_view server : kServers) {
    // The greeting must start with the server name in this exact letter case; a shorter greeting
    // simply compares unequal.
    if (greetingFirstLine.compare(0, server.size(), server) == 0) return true;
  }
  for (const Bytes& line : features) {
    std::size_t blank = line.find(' ');
    if (!SameText(std::string_view(line).substr(0, blank), "SITE")) continue;
    std::string_view rest = blank == Bytes::npos ? "" : std::string_view(line).substr(blank + 1);
    for (;;) {
      std::size_t semicolon = rest.find(';');
      if (SameText(rest.substr(0, semicolon), "ZONE")) return true;
      // The first SITE line decides: when its list ends without ZONE, later lines are not looked
      // at.
      if (semicolon == std::string_view::npos) return false;
      rest.remove_prefix(semicolon + 1);
    }
  }
  return false;
}

bool OffersTls(const std::vector<Bytes>& features) {
  for (const Bytes& line : features) {
    std::string_view rest = Trimmed(line);
    std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos || !SameText(rest.substr(0, blank), "AUTH")) continue;
    rest.remove_prefix(blank + 1);
    for (;;) {
      std::size_t semicolon = rest.find(';');
      // Items are compared whole, so for "AUTH SSL;TLS" the first pass rejects "SSL" and the
      // second accepts "TLS", while "TLS-C" alone does not count.
      if (SameText(Trimmed(rest.substr(0, semicolon)), "TLS")) return true;
      if (semicolon == std::string_view::npos) break;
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

// A piece may end anywhere, even inside a CR LF. partial_ carries the unfinished line and afterCr_
// the CR into the next call: "a\r" then "\nb" gives the line "a" and leaves "b" in partial_. A
// lone CR or LF ends a line too.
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
    // A moved-from string has no guaranteed content, so it is emptied before the next line is
    // collected.
    partial_.clear();
    afterCr_ = rest[end] == '\r';
    rest.remove_prefix(end + 1);
  }
  if (nul != std::string_view::npos) Cut();
}

void ListingLineSplitter::Cut() {
  if (cutLine_ == 0) cutLine_ = lines_.size() + 1;
}

std::vector<Bytes> ListingLineSplitter::Finish() {
  // A last line without a line end still counts, while text ending in CR LF gets no extra empty
  // line. cutLine_ is left alone, as TIdFTP reads it after Finish.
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

std::optional<std::uint16_t> ExtendedPassivePort(const Bytes& text) {
  std::size_t open = text.find('(');
  // Six characters are the least that can follow from the parenthesis on: "(", three delimiters,
  // one digit and the closing delimiter. This also keeps the indexing below in range.
  if (open == Bytes::npos || text.size() < open + 6) return std::nullopt;
  const char delimiter = text[open + 1];
  if (delimiter < 33 || delimiter > 126 || text[open + 2] != delimiter ||
      text[open + 3] != delimiter) {
    return std::nullopt;
  }
  // For "(|||6446|)" the rest is "6446|)", the delimiter is found at 4, and the port is 6446.
  std::string_view rest = std::string_view(text).substr(open + 4);
  std::size_t end = rest.find(delimiter);
  // Five digits give at most 99999, which fits before the range check.
  if (end == std::string_view::npos || end == 0 || end > 5) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : rest.substr(0, end)) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::optional<Endpoint> PassiveEndpoint(const Bytes& text) {
  std::size_t start = text.find_first_of("0123456789");
  while (start != Bytes::npos) {
    std::uint32_t parts[6];
    std::string_view rest = std::string_view(text).substr(start);
    int found = 0;
    for (; found < 6; ++found) {
      std::size_t end = rest.find_first_not_of("0123456789");
      std::optional<std::uint32_t> part = AddressPart(rest.substr(0, end));
      if (!part) break;
      parts[found] = *part;
      if (found == 5) break;
      if (end == std::string_view::npos || rest[end] != ',') break;
      rest.remove_prefix(end + 1);
    }
    if (found == 5) {
      Endpoint endpoint{parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3],
                        static_cast<std::uint16_t>(parts[4] << 8 | parts[5])};
      if (endpoint.port == 0) return std::nullopt;
      return endpoint;
    }
    // Moves on to the next run of digits, so a stray number before the address does no harm: in
    // "Mode 2 (10,0,0,5,19,137)" the 2 is passed over.
    start = text.find_first_of("0123456789", text.find_first_not_of("0123456789", start));
  }
  return std::nullopt;
}

Bytes PortCommand(Endpoint endpoint) {
  if (endpoint.address.IsV6()) {
    return "EPRT |2|" + FormatAddress(endpoint.address) + "|" + std::to_string(endpoint.port) + "|";
  }
  Bytes address = FormatAddress(endpoint.address);
  std::replace(address.begin(), address.end(), '.', ',');
  return "PORT " + address + "," + std::to_string(endpoint.port / 256) + "," +
         std::to_string(endpoint.port % 256);
}

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True iff text holds word (given in lower case) in any letter case, with no letter
// right before or after it.
bool HoldsWord(std::string_view text, std::string_view word) {
  const Bytes lower = LowerAscii(text);
  // A rejected match moves the search on by one character, so "untruncated, truncated" is still
  // found at its second word.
  for (std::size_t at = lower.find(word); at != Bytes::npos; at = lower.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !IsLetter(lower[at - 1])) && (end == lower.size() || !IsLetter(lower[end]))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Bytes> ListingCutNotice(const TIdReply& closing) {
  for (const Bytes& line : closing.text) {
    if (HoldsWord(line, "truncated")) return line;
  }
  return std::nullopt;
}

NameProbe ChooseNameProbe(const Bytes& greetingFirstLine, const std::vector<Bytes>& features) {
  for (const Bytes& line : features) {
    std::string_view rest = Trimmed(line);
    // The first word alone is compared, since MLST is followed by its list of facts. This is
    // checked before the greeting, so MLST wins over STAT.
    if (SameText(rest.substr(0, rest.find(' ')), "MLST")) return NameProbe::kMlst;
  }
  if (greetingFirstLine.rfind("(vsFTPd ", 0) == 0) return NameProbe::kStat;
  return NameProbe::kNone;
}

// An empty result means the name cannot be asked about: TIdFTP then sends nothing for it and
// leaves the answer at kUnknown.
std::vector<Bytes> NameProbeCommands(NameProbe probe, const Bytes& name) {
  if (probe == NameProbe::kNone || name.empty()) return {};
  // The length is given because the set itself contains a NUL. A line break in a name would split
  // the command and put the replies out of step with the probes.
  if (name.find_first_of(Bytes("\r\n\0", 3)) != Bytes::npos) return {};
  if (probe == NameProbe::kMlst) return {"MLST " + name};
  if (name.find_first_of("{}\\") != Bytes::npos) return {};
  // NameProbeAnswer tells these two replies apart by position, so their order must stay.
  return {"STAT -a " + name, "SIZE " + name};
}

NameAnswer NameProbeAnswer(NameProbe probe, const std::vector<TIdReply>& replies) {
  switch (probe) {
    case NameProbe::kMlst:
      if (replies.size() != 1) break;
      if (replies[0].code == 250) return NameAnswer::kTaken;
      if (replies[0].code == 550) return NameAnswer::kFree;
      break;
    case NameProbe::kStat: {
      if (replies.size() != 2) break;
      // STAT's first and last text lines frame what it found.
      const TIdReply& stat = replies[0];
      if (stat.code != 213 || stat.text.size() < 2) break;
      // A line between the frame lines means STAT found something, whatever SIZE says. With the
      // frame alone, SIZE decides: 213 is taken, 550 is free.
      if (stat.text.size() > 2 || replies[1].code == 213) return NameAnswer::kTaken;
      if (replies[1].code == 550) return NameAnswer::kFree;
      break;
    }
    case NameProbe::kNone:
      break;
  }
  // Any other code or count of replies ends here, so an unclear answer never passes for a free
  // name.
  return NameAnswer::kUnknown;
}
