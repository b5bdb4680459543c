// The client's pure rules: addresses, SITE ZONE, PWD replies, listing lines, PORT, cut
// listings and name probes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/idftp_rules.h"

namespace {

// The array starts as zeros, so a short list fills the front and leaves the rest zero: V6({}) is
// "::". std::copy does not check the room it writes into, so the list must not be longer than
// V6Bytes.
IpAddress V6(std::initializer_list<std::uint8_t> bytes) {
  IpAddress::V6Bytes v6{};
  std::copy(bytes.begin(), bytes.end(), v6.begin());
  return IpAddress::V6(v6);
}

const IpAddress kV6Loopback = V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

TEST(LiteralAddress, LocalhostDottedQuadsAndIpv6Addresses) {
  struct Case { Bytes host; std::optional<IpAddress> address; };
  // The row with a NUL passes its length, because read as a C string it would end at "::1" and
  // look like a good address; the rule has to see all five bytes and refuse them.
  const Case cases[] = {
      {"localhost", 0x7F000001}, {"LOCALHOST", 0x7F000001}, {"LocalHost", 0x7F000001},
      {"10.0.0.5", 0x0A000005},  {"255.255.255.255", 0xFFFFFFFF}, {"0.0.0.0", 0},
      {"127.000.0.01", 0x7F000001},
      {"10.0.0.256", std::nullopt},   // a number above 255 goes to the resolver
      {"10.0.0", std::nullopt},       {"10.0.0.5.6", std::nullopt},
      {"10..0.5", std::nullopt},      {"10.0.0.5 ", std::nullopt},  // answers are not trimmed
      {" localhost", std::nullopt},   {"", std::nullopt},
      {"-1.0.0.0", std::nullopt},     {"1000.0.0.1", std::nullopt},
      {"ftp.example", std::nullopt},  {"localhost.", std::nullopt},
      // IPv6, bare or in brackets as in a URL.
      {"::1", kV6Loopback},           {"[::1]", kV6Loopback},
      {"0:0:0:0:0:0:0:1", kV6Loopback},
      {"2001:DB8::a:1", V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 1})},
      {"::ffff:10.0.0.5", V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 5})},
      {"::", V6({})},
      {"[::1", std::nullopt},         {"::1]", std::nullopt},     {"[[::1]]", std::nullopt},
      {"[]", std::nullopt},           {":::1", std::nullopt},
      {"1:2:3:4:5:6:7:8:9", std::nullopt},
      {" ::1", std::nullopt},         {"::1 ", std::nullopt},     {"::g", std::nullopt},
      {Bytes("::1\0x", 5), std::nullopt},
      {"fe80::1%eth0", std::nullopt},  // a zone is for the resolver
      {"[10.0.0.5]", std::nullopt},   {"localhost:21", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LiteralAddress(c.host), c.address) << '"' << c.host << '"';
}

// Either source is enough on its own: the greeting rows have no features, and the feature rows
// mostly use the greeting "x", which names no server. Pieces are compared whole, so a blank left
// inside one spoils it: "ZONE " does not match, nor does ZONE after two blanks.
TEST(NeedsSiteZone, ServerNamesAndFeatureLine) {
  struct Case { Bytes greeting; std::vector<Bytes> features; bool needed; };
  const Case cases[] = {
      {"Serv-U FTP Server v6.4 ready...", {}, true},
      {"BPFTP Server ready", {}, true},
      {"TitanFTP server ready", {}, true},
      {"Titan FTP Server ready", {}, true},
      {"Serv-U", {}, false},                     // the closing blank is part of the name
      {"serv-u FTP", {}, false},                 // exact letter case
      {"(vsFTPd 3.0.3)", {}, false},
      {"x", {"EPRT", "SITE ZONE;CHMOD", "UTF8"}, true},
      {"x", {"site chmod;zone"}, true},
      {"x", {"SITE CHMOD;ZONE ;UTIME"}, false},  // blanks are not removed
      {"x", {"SITE  ZONE"}, false},
      {"x", {"SITE CHMOD", "SITE ZONE"}, false},  // only the first SITE line counts
      {"x", {"SITES ZONE"}, false},
      {"x", {"SITE"}, false},
      {"x", {"MDTM", "ZONE"}, false},
  };
  for (const Case& c : cases) {
    // The message shows the last feature line. The empty check must stay, since back() on an empty
    // vector is undefined.
    EXPECT_EQ(NeedsSiteZone(c.greeting, c.features), c.needed)
        << c.greeting << " / " << (c.features.empty() ? "" : c.features.back());
  }
}

// These feature lines still have the leading blank of a raw FEAT reply, so the rule must skip it
// before it reads the first word. A mechanism must equal TLS as a whole: "ssl;tls" offers it,
// "TLS-C" does not, and neither does a TLS that stands on another line than AUTH.
TEST(OffersTls, AuthFeatureWithTlsAmongItsMechanisms) {
  struct Case {
    std::vector<Bytes> features;
    bool offered;
  } cases[] = {
      {{" AUTH TLS"}, true},
      {{" MDTM", " auth ssl;tls ", " PBSZ"}, true},
      {{" AUTH TLS-C"}, false},
      {{" AUTH SSL"}, false},
      {{" AUTH"}, false},
      {{" PROT", " TLS"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OffersTls(c.features), c.offered) << ::testing::PrintToString(c.features);
  }
}

// An empty result stands for two things, a reply without two quotes and a reply that quotes
// nothing (""), so a caller cannot tell them apart. Bytes above 0x7F come back unchanged, with no
// character set applied.
TEST(DirectoryFromPwdReply, BetweenTheFirstTwoQuotes) {
  struct Case { Bytes line; Bytes directory; };
  const Case cases[] = {
      {"\"/\" is the current directory", "/"},
      {"\"/Img/Sub\" is current", "/Img/Sub"},
      {"\"/a\"\"b\" is current", "/a"},   // a doubled quote ends the name at the first
      {"no quote here", ""},
      {"only \"one quote", ""},
      {"\"\"", ""},
      {"dir is \"/x y\"", "/x y"},
      {"\"/\xB2\xE2\xCA\xD4\"", "/\xB2\xE2\xCA\xD4"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryFromPwdReply(c.line), c.directory) << c.line;
}

// An empty text gives no lines, not one empty line, and a line end at the very end starts no
// further line. CR LF is one end but LF CR is two, so "a\n\rb" has an empty line in the middle.
// Blanks around a name are kept, as they may belong to it.
TEST(SplitListingLines, CrLfCrLfAndNul) {
  struct Case { Bytes text; std::vector<Bytes> lines; };
  // Texts with a NUL are built with an explicit length, since a plain C string would stop at the
  // NUL and the bytes that have to be dropped would not reach the splitter at all.
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {Bytes("a\r\nb\0c\r\nd", 10), {"a", "b"}},
      {Bytes("\0a", 2), {}},
      {" name with blanks \r\n", {" name with blanks "}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitListingLines(c.text), c.lines);
}

// The text arrives in pieces of any size: a CR LF split between two pieces is still
// one line end, and a NUL in any piece drops the rest and names its line.
TEST(ListingLineSplitter, PiecesGiveTheLinesOfTheWholeText) {
  struct Case { Bytes text; std::vector<Bytes> lines; std::size_t cutLine; };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}, 0},
      {"a\r\n\r\nb", {"a", "", "b"}, 0},
      {"a\n\rb\r", {"a", "", "b"}, 0},
      {Bytes("a\r\nb\0c\r\nd", 10), {"a", "b"}, 2},
      {Bytes("a\r\n\0b\r\n", 7), {"a"}, 2},
      {Bytes("\0a", 2), {}, 1},
      {Bytes("a\nb\nc\0", 6), {"a", "b", "c"}, 3},
  };
  for (const Case& c : cases) {
    // Size 1 parts each CR from its LF, and the last size hands over the whole text at once. With
    // size 2, "a\r\nb\r\n" arrives as "a\r", "\nb", "\r\n": the LF that opens the second piece
    // must be swallowed, or an empty line would appear between "a" and "b".
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.text.size() + 1}) {
      ListingLineSplitter splitter;
      for (std::size_t at = 0; at < c.text.size(); at += piece) {
        // substr() shortens the last piece to what is left, so the sizes need not divide the
        // length of the text.
        splitter.Add(std::string_view(c.text).substr(at, piece));
      }
      // Read before Finish(): the cut is known as soon as the piece with the NUL has been added.
      EXPECT_EQ(splitter.CutLine(), c.cutLine) << piece;
      EXPECT_EQ(splitter.Finish(), c.lines) << piece;
    }
  }
}

// The delimiter is whatever character follows the parenthesis, so "!!!65535!" is as good as bars.
// Only the first parenthesis counts: of (|||1|) and (|||2|) the port is 1. 65536 must be refused
// and not wrapped into sixteen bits, where it would become 0.
TEST(ExtendedPassivePort, DelimitedPortAfterTheParenthesis) {
  struct Case {
    Bytes text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"Entering Extended Passive Mode (|||6446|)", 6446},
      {"Entering Extended Passive Mode (!!!65535!)", 65535},
      {"EPSV ok (|||1|) (|||2|)", 1},
      {"Entering Extended Passive Mode (|||0|)", std::nullopt},
      {"Entering Extended Passive Mode (|||65536|)", std::nullopt},
      {"Entering Extended Passive Mode (|||644x|)", std::nullopt},
      {"Entering Extended Passive Mode (||6446|)", std::nullopt},
      {"Entering Extended Passive Mode (|||6446)", std::nullopt},
      {"Entering Extended Passive Mode (|||)", std::nullopt},
      {"Entering Extended Passive Mode", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedPassivePort(c.text), c.port) << c.text;
}

// The port is p1 * 256 + p2: 156,64 is 39936 + 64 = 40000, and 4,1 is 1025. Numbers that do not
// belong to a run of six are passed over, as the 2026 before the real group, while a 256 inside
// the group leaves no endpoint.
TEST(PassiveEndpoint, SixNumbersWithOrWithoutParentheses) {
  struct Case {
    Bytes text;
    std::optional<Endpoint> endpoint;
  } cases[] = {
      {"Entering Passive Mode (127,0,0,1,156,64).", Endpoint{0x7F000001, 40000}},
      {"Entering Passive Mode 10,1,2,3,0,21", Endpoint{0x0A010203, 21}},
      {"=192,168,0,9,4,1", Endpoint{0xC0A80009, 1025}},
      {"Entering Passive Mode (2026 edition) (10,0,0,1,1,2)", Endpoint{0x0A000001, 258}},
      {"Entering Passive Mode (127,0,0,1,0,0)", std::nullopt},
      {"Entering Passive Mode (127,0,0,1,256,0)", std::nullopt},
      {"Entering Passive Mode (127,0,0,1,156)", std::nullopt},
      {"Entering Passive Mode", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PassiveEndpoint(c.text), c.endpoint) << c.text;
}

// PORT splits the port into high and low byte: 5001 is 19 * 256 + 137, so "19,137", and 255 still
// needs its leading "0,". EPRT writes the port as one decimal number.
TEST(PortCommand, PortForIpv4EprtForIpv6) {
  struct Case { Endpoint endpoint; Bytes command; };
  // Two rows get their address from LiteralAddress(), so they also fail when that parser does. In
  // 2001:db8:0:0:1:0:0:1 both runs of zeros are two groups long, and the first is the one
  // compressed.
  const Case cases[] = {
      {{0xC0A8000A, 5001}, "PORT 192,168,0,10,19,137"},
      {{0x7F000001, 255}, "PORT 127,0,0,1,0,255"},
      {{0x7F000001, 65535}, "PORT 127,0,0,1,255,255"},
      {{0, 1}, "PORT 0,0,0,0,0,1"},
      {{kV6Loopback, 40001}, "EPRT |2|::1|40001|"},
      {{kV6Loopback, 1}, "EPRT |2|::1|1|"},
      // The shortest form, lower case, the longest run of zeros compressed.
      {{*LiteralAddress("2001:0DB8:0:0:1:0:0:1"), 65535}, "EPRT |2|2001:db8::1:0:0:1|65535|"},
      {{*LiteralAddress("fe80::1:2"), 21}, "EPRT |2|fe80::1:2|21|"},
      // Scope ids name an interface of this computer: they never go to the server.
      {{IpAddress::V6(kV6Loopback.V6(), 3), 2000}, "EPRT |2|::1|2000|"},
  };
  for (const Case& c : cases) EXPECT_EQ(PortCommand(c.endpoint), c.command) << c.command;
}

// Closing replies as the four servers and others word them.
TEST(ListingCutNotice, AClosingLineSayingTruncated) {
  struct Case { std::vector<Bytes> text; std::optional<Bytes> notice; };
  const Case cases[] = {
      {{"Output truncated to 10000 matches"}, Bytes("Output truncated to 10000 matches")},
      {{"Options: -l ", "Output truncated to 2000 matches"},  // pure-ftpd's multi-line 226
       Bytes("Output truncated to 2000 matches")},
      {{"LISTING TRUNCATED"}, Bytes("LISTING TRUNCATED")},
      {{"Transfer complete"}, std::nullopt},                  // proftpd cuts silently
      {{"Directory send OK."}, std::nullopt},
      {{"Options: -l ", "3 matches total"}, std::nullopt},
      {{"Transfer done (but failed to open directory)."}, std::nullopt},
      {{"Untruncated output"}, std::nullopt},                 // a word of its own only
      {{"truncatedness"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingCutNotice({226, c.text}), c.notice) << ::testing::PrintToString(c.text);
  }
}

// Features are looked at before the greeting, so vsFTPd with MLST gives kMlst. The first word must
// be exactly MLST: "MLSTX", "SITE MLST" and MLSD alone do not count. The vsFTPd mark must open the
// greeting, so the same words after "Welcome" choose nothing.
TEST(ChooseNameProbe, MlstWhereOfferedElseStatOnVsftpdElseNone) {
  struct Case { Bytes greeting; std::vector<Bytes> features; NameProbe probe; };
  const Case cases[] = {
      {"ProFTPD Server (ProFTPD) [127.0.0.1]", {"EPRT", "MLST modify*;perm*;size*;type*;"},
       NameProbe::kMlst},
      {"pyftpdlib 1.5.7 ready.", {"MLST type*;perm*;size*;"}, NameProbe::kMlst},
      {"x", {"mlst"}, NameProbe::kMlst},
      {"(vsFTPd 3.0.3)", {"MLST type*;"}, NameProbe::kMlst},  // MLST wins
      {"(vsFTPd 3.0.3)", {"EPRT", "EPSV", "SIZE"}, NameProbe::kStat},
      {"(vsFTPd 3.0.3)", {}, NameProbe::kStat},
      {"Welcome (vsFTPd 3.0.3)", {}, NameProbe::kNone},  // a banner of its own
      {"---------- Welcome to Pure-FTPd ----------", {"MLSD", "SIZE"}, NameProbe::kNone},
      {"x", {"MLSTX", "SITE MLST"}, NameProbe::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseNameProbe(c.greeting, c.features), c.probe) << c.greeting;
  }
}

// MLST takes wildcards and braces as they are, while STAT refuses names with braces or a
// backslash. A name that cannot be asked about gives an empty list, which callers have to read as
// unknown and not as free.
TEST(NameProbeCommands, OnlyNamesTheProbeCanNameExactly) {
  using Lines = std::vector<Bytes>;
  struct Case { NameProbe probe; Bytes name; Lines commands; };
  const Case cases[] = {
      {NameProbe::kMlst, "a.htm", {"MLST a.htm"}},
      {NameProbe::kMlst, "my page.htm", {"MLST my page.htm"}},
      {NameProbe::kMlst, " lead.htm", {"MLST  lead.htm"}},  // blanks are kept
      {NameProbe::kMlst, "trail.htm ", {"MLST trail.htm "}},
      {NameProbe::kMlst, "-a[1]{x,y}*?.htm", {"MLST -a[1]{x,y}*?.htm"}},  // literal
      {NameProbe::kMlst, "\xB2\xE2.htm", {"MLST \xB2\xE2.htm"}},
      {NameProbe::kStat, "a.htm", {"STAT -a a.htm", "SIZE a.htm"}},
      {NameProbe::kStat, "-dash.htm", {"STAT -a -dash.htm", "SIZE -dash.htm"}},  // after "-a"
      {NameProbe::kStat, " lead.htm", {"STAT -a  lead.htm", "SIZE  lead.htm"}},
      {NameProbe::kStat, "my page.htm", {"STAT -a my page.htm", "SIZE my page.htm"}},
      {NameProbe::kStat, "st*r?[1].htm", {"STAT -a st*r?[1].htm", "SIZE st*r?[1].htm"}},
      {NameProbe::kStat, "br{a,b}.htm", {}},
      {NameProbe::kStat, "a}.htm", {}},
      {NameProbe::kStat, "back\\slash.htm", {}},
      {NameProbe::kNone, "a.htm", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameProbeCommands(c.probe, c.name), c.commands) << c.name;
  }
  // The names neither probe may send. A line break would end the command early: "a\r\nDELE b"
  // would reach the server as two commands, the second of them a deletion.
  for (NameProbe probe : {NameProbe::kMlst, NameProbe::kStat}) {
    for (const Bytes& name : {Bytes(), Bytes("a\r\nDELE b"), Bytes("a\nb"), Bytes("a\rb"),
                              Bytes("a\0b", 3)}) {
      EXPECT_EQ(NameProbeCommands(probe, name), Lines()) << ::testing::PrintToString(name);
    }
  }
}

// Replies as proftpd, pure-ftpd, pyftpdlib (MLST) and vsftpd (STAT and SIZE) give them.
TEST(NameProbeAnswer, FreeTakenOrNeither) {
  // Short names for the table below; a wrong kFree is the costly answer, so anything unclear has
  // to come out as kUnknown.
  const NameAnswer kFree = NameAnswer::kFree, kTaken = NameAnswer::kTaken,
                   kUnknown = NameAnswer::kUnknown;
  // An empty STAT listing is a 213 with just its opening and closing lines. A 213 with a single
  // line does not have that frame, so the table expects kUnknown for it.
  const TIdReply statNothing{213, {"Status follows:", "End of status"}};
  const TIdReply statFile{213, {"Status follows:", "-rw-r--r-- 1 0 0 1 Dec 15 21:46 a.txt",
                                "End of status"}};
  const TIdReply statFolder{213, {"Status follows:", "drwxr-xr-x 2 0 0 6 Dec 15 21:46 .",
                                  "drwxr-xr-x 4 0 0 6 Dec 15 21:46 ..", "End of status"}};
  const TIdReply sizeNone{550, {"Could not get file size."}};
  const TIdReply sizeOne{213, {"1"}};
  struct Case { NameProbe probe; std::vector<TIdReply> replies; NameAnswer answer; };
  // MLST goes by the code alone: 550 is free whatever its words, 250 is taken even without a facts
  // line. For STAT one sign of the name is enough, a listed line or a SIZE that succeeds, but
  // kFree needs both replies to agree, so a missing SIZE reply gives kUnknown.
  const Case cases[] = {
      {NameProbe::kMlst, {{250, {"Start of list for a.txt", "type=file; /a.txt", "End of list"}}}, kTaken},
      {NameProbe::kMlst, {{250, {"Start of list for secret.txt", "End of list"}}}, kTaken},  // hidden
      {NameProbe::kMlst, {{550, {"'a.txt' cannot be listed"}}}, kFree},
      {NameProbe::kMlst, {{550, {"Can't check for file existence"}}}, kFree},
      {NameProbe::kMlst, {{501, {"Syntax error"}}}, kUnknown},
      {NameProbe::kMlst, {{500, {"Unknown command."}}}, kUnknown},
      {NameProbe::kMlst, {{421, {"Timeout."}}}, kUnknown},
      {NameProbe::kMlst, {}, kUnknown},
      {NameProbe::kStat, {statNothing, sizeNone}, kFree},
      {NameProbe::kStat, {statFile, sizeOne}, kTaken},
      {NameProbe::kStat, {statFolder, sizeNone}, kTaken},
      {NameProbe::kStat, {statNothing, sizeOne}, kTaken},  // a file hide_file hides
      {NameProbe::kStat, {statNothing, {500, {"Unknown command."}}}, kUnknown},
      {NameProbe::kStat, {{213, {"End of status"}}, sizeNone}, kUnknown},
      {NameProbe::kStat, {{211, {"Status follows:", "End of status"}}, sizeNone}, kUnknown},
      {NameProbe::kStat, {{550, {"No such file or directory."}}, sizeNone}, kUnknown},
      {NameProbe::kStat, {statNothing}, kUnknown},
      {NameProbe::kNone, {{550, {"x"}}}, kUnknown},
  };
  for (const Case& c : cases) {
    // The text of the first reply serves as the message; a row without replies has none to index,
    // hence the check.
    EXPECT_EQ(NameProbeAnswer(c.probe, c.replies), c.answer)
        << ::testing::PrintToString(c.replies.empty() ? std::vector<Bytes>() : c.replies[0].text);
  }
}

}  // namespace
