// The FTP client's pure rules: which host settings are addresses, when SITE ZONE is
// sent, the directory of a PWD reply, the lines of a listing, the PORT/EPRT command,
// a listing cut short by the server, and the question whether a name is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "ftp/network.h"
#include "ftp/reply.h"

// Splits listing text into lines as it arrives, piece by piece, so that the whole
// text is never held at once: a line ends at CR, at LF or at CR LF (also when the CR
// and the LF come in different pieces), and the line end is not part of the line; a
// NUL byte ends the text, and everything after it is dropped.
class ListingLineSplitter {
 public:
  void Add(std::string_view piece);
  // The lines of all pieces; the last one may lack its line end.
  std::vector<Bytes> Finish();
  // Ends the text here, as cut: later pieces are ignored, and CutLine() is the line
  // under way (a line begun, or the next one), unless a NUL cut the text earlier.
  void Cut();
  // 0 when the text was not cut (by a NUL or Cut()), else the 1-based number of the
  // line where it was.
  std::size_t CutLine() const { return cutLine_; }

 private:
  std::vector<Bytes> lines_;
  Bytes partial_;
  bool afterCr_ = false;
  std::size_t cutLine_ = 0;
};

// The address a host setting names without the resolver: "LOCALHOST" in any case is
// 127.0.0.1, four dot-separated decimal numbers 0-255 are the address itself, and so
// is an IPv6 address in text form, bare or in square brackets ("::1", "[::1]").
// Anything else gives nothing and goes to the resolver.
std::optional<IpAddress> LiteralAddress(const Bytes& host);

// True iff SITE ZONE is to be sent: the greeting's first text line begins with one of
// the server names that need it, or the first feature line whose first word is SITE
// lists ZONE among its ";"-separated pieces (letter case ignored).
bool NeedsSiteZone(const Bytes& greetingFirstLine, const std::vector<Bytes>& features);

// True iff a FEAT reply's feature lines offer "AUTH" with "TLS" among its
// ";"-separated mechanisms (letter case ignored).
bool OffersTls(const std::vector<Bytes>& features);

// The directory in a PWD reply's first text line: between its first double quote
// and the next one (so a doubled quote ends it); empty with fewer than two quotes.
Bytes DirectoryFromPwdReply(const Bytes& firstTextLine);

// The lines of a listing text: a line ends at CR, LF or CR LF; a NUL ends the text.
std::vector<Bytes> SplitListingLines(const Bytes& text);

// The port of a 229 reply's text, as in "Entering Extended Passive Mode (|||6446|)":
// the first "(", then three equal delimiter characters, the decimal port (1-65535)
// and the delimiter again. Nothing when the text holds no such port.
std::optional<std::uint16_t> ExtendedPassivePort(const Bytes& text);

// The endpoint of a 227 reply's text, as in "Entering Passive Mode (h1,h2,h3,h4,p1,p2)":
// the first six comma-separated decimal numbers 0-255 in it, with or without the
// parentheses. Nothing when the text holds no six such numbers or names port 0.
std::optional<Endpoint> PassiveEndpoint(const Bytes& text);

// The command that names an endpoint for an active data connection:
// "PORT h1,h2,h3,h4,p1,p2" for an IPv4 one, which PORT can carry, and
// "EPRT |2|address|port|" (RFC 2428) for an IPv6 one.
Bytes PortCommand(Endpoint endpoint);

// The text line of a listing's closing reply that says the server cut the listing
// short, as pure-ftpd's "226 Output truncated to 10000 matches": a line holding the
// word "truncated" in any letter case. Nothing when no line says so.
std::optional<Bytes> ListingCutNotice(const TIdReply& closing);

// How a server is asked, on the control connection, whether a name is taken in the
// current directory.
enum class NameProbe {
  kNone,  // no way known: only the listing tells
  kMlst,  // "MLST name": 250 taken, 550 free (RFC 3659; proftpd, pure-ftpd, pyftpdlib)
  kStat,  // vsftpd: "STAT -a name" and "SIZE name" together. STAT lists the name (a
          // folder lists at least "." and "..") unless its hide_file hides it; SIZE
          // sees hidden files but answers 550 for a folder as for a free name. Free
          // only when STAT's 213 lists nothing and SIZE answers 550.
};

// MLST where a feature line's first word is MLST (any letter case); else STAT where
// the greeting's first text line begins "(vsFTPd " (other servers' STAT globs the
// name, or says "213" with no lines for a name that is there); else none.
NameProbe ChooseNameProbe(const Bytes& greetingFirstLine, const std::vector<Bytes>& features);

// The probe's command lines for name, to be sent together and their replies read in
// order; none when the probe cannot name it exactly: an empty name, a CR, LF or NUL,
// and for STAT also "{", "}" or "\\" (vsftpd reads "{a,b}" as a pattern that does not
// match the name itself; "*" and "?" do match it, and "[" is taken literally).
std::vector<Bytes> NameProbeCommands(NameProbe probe, const Bytes& name);

enum class NameAnswer { kFree, kTaken, kUnknown };

// What the replies to a probe's commands say about its name; kUnknown when they say
// neither.
NameAnswer NameProbeAnswer(NameProbe probe, const std::vector<TIdReply>& replies);
