// The client against the scripted server: exact command sequences, replies and
// failures of connecting, logging in, listing and the directory operations.
#include "ftp/idftp.h"

#include <chrono>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ftp/errors.h"
#include "ftp/testing/client_test.h"
#include "ftp/testing/scripted_ftp_server.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ftptest::Failure;
using ftptest::ScriptedFtpServer;

// Names neither SITE ZONE nor MLST, so with a neutral greeting the login ends at SYST. The last
// line has no line end, as with other replies given to Expect(), while text given to Send()
// carries its own.
const char kFeat[] = "211-Features:\r\n EPRT\r\n MDTM\r\n211 End";

// Scripts in these tests are written before the server starts, then the client connects, acts and
// is finished. Tests of the login script each exchange themselves and connect through
// ConnectFailure(); later tests let AcceptLogin() supply the login and add only their own
// commands.
class ClientTest : public ftptest::ScriptedClientTest {
 protected:
  // FinishExpecting for sessions with listings: each PORT command is compared by its verb.
  void FinishExpectingVerbs(const std::vector<Bytes>& commands);

  // Plays a script that holds its own login.
  void StartWithoutLogin() {
    server.Start();
    // Connect() runs the whole login, so the script must already hold it, through AcceptLogin() or
    // command by command.
    client.Connect();
  }

  // For tests that script nothing after the login. One that expects further commands has to queue
  // them before the start, so it calls AcceptLogin() itself and then StartWithoutLogin().
  void StartLoggedIn() {
    server.AcceptLogin("bob", "secret");
    server.Start();
    client.Connect();
  }
};

// What a login sends to a server that asks for a password and needs no SITE ZONE. Commands are
// compared in order, so a change to the login sequence has to be made here as well.
const std::vector<Bytes> kLogin = {"USER bob", "PASS secret", "FEAT", "TYPE I", "SYST"};

// The first list is taken by value, so kLogin itself stays as it is while the copy grows.
std::vector<Bytes> After(std::vector<Bytes> first, const std::vector<Bytes>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The greeting has two lines, which shows that a "220-" line does not end it. The stored facts are
// stripped of their framing: greeting lines lose their codes, features lose the leading blank and
// the 211 lines around them, and the system description loses its 215.
TEST_F(ClientTest, LoginSendsTheSessionSequenceAndKeepsItsFacts) {
  server.Send("220-Welcome\r\n220 to the test server\r\n")
      .Expect("USER bob", "331 Please specify the password.")
      .Expect("PASS secret", "230 Login successful.")
      .Expect("FEAT", kFeat)
      .Expect("TYPE I", "200 Switching to Binary mode.")
      .Expect("SYST", "215 UNIX Type: L8");
  // ConnectFailure() connects and gives the class and message of what was thrown, both empty on
  // success. It is an ASSERT because the checks that follow need a live session.
  ASSERT_EQ(ConnectFailure().first, "");
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.Greeting().code, 220);
  EXPECT_THAT(client.Greeting().text, ElementsAre("Welcome", "to the test server"));
  EXPECT_THAT(client.Features(), ElementsAre("EPRT", "MDTM"));
  EXPECT_EQ(client.SystemDesc(), "UNIX Type: L8");
  FinishExpecting(kLogin);  // nothing after the last command: no QUIT
}

// The command keeps its blank with nothing after it. The 230 makes PASS needless, and a refused
// FEAT does not end the login.
TEST_F(ClientTest, EmptyUserNameStillSendsTheBlank) {
  client.Settings.Username = "";
  server.Send("220 hi\r\n").Expect("USER ", "230 ok").Expect("FEAT", "500 no")
      .Expect("TYPE I", "200 ok").Expect("SYST", "215 UNIX");
  ASSERT_EQ(ConnectFailure().first, "");
  FinishExpecting({"USER ", "FEAT", "TYPE I", "SYST"});
}

// An empty failureClass marks a login that succeeds; the test then scripts the rest of the
// sequence and expects the client to stay connected.
struct LoginCase {
  const char* name;
  const char* userReply;
  const char* passReply;  // nullptr: no PASS expected
  const char* failureClass;
  const char* failureMessage;
};

// googletest finds this by argument-dependent lookup and prints the name of the case in place of
// the raw bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class LoginTest : public ClientTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTest, RepliesToUserAndPass) {
  const LoginCase& c = GetParam();
  server.Send("220 hi\r\n").Expect("USER bob", c.userReply);
  std::vector<Bytes> expected = {"USER bob"};
  // PASS is put in the script and in the expected commands together, so a client that sends it
  // after a 230, or leaves it out after a 331, fails the comparison.
  if (c.passReply) {
    server.Expect("PASS secret", c.passReply);
    expected.push_back("PASS secret");
  }
  const bool succeeds = c.failureClass[0] == '\0';
  if (succeeds) {
    server.Expect("FEAT", kFeat).Expect("TYPE I", "200 ok").Expect("SYST", "215 UNIX");
    expected.insert(expected.end(), {"FEAT", "TYPE I", "SYST"});
  }
  auto failure = ConnectFailure();
  EXPECT_EQ(failure.first, c.failureClass);
  EXPECT_EQ(failure.second, c.failureMessage);
  EXPECT_EQ(client.Connected(), succeeds);  // a failed login closes the connection
  FinishExpecting(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, LoginTest,
    ::testing::Values(
        LoginCase{"User230", "230 Already in.", nullptr, "", ""},
        LoginCase{"User232", "232 Security ok.", nullptr, "", ""},
        LoginCase{"Pass230", "331 Password?", "230 In.", "", ""},
        LoginCase{"User530", "530 Not allowed.", nullptr, "EIdReplyRFCError", "Not allowed.\r\n"},
        LoginCase{"Pass332", "331 Password?", "332 Need account for login.", "EIdReplyRFCError",
                  "Need account for login.\r\n"},
        LoginCase{"Pass202", "331 Password?", "202 Superfluous.", "EIdReplyRFCError",
                  "Superfluous.\r\n"},
        LoginCase{"Pass530Multi", "331 Password?", "530-Login incorrect.\r\n530 Goodbye.",
                  "EIdReplyRFCError", "Login incorrect.\r\nGoodbye.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The challenge inside the 331 text makes the client answer with six words computed from the pass
// phrase, the sequence number 0 and the seed TeSt. The phrase itself does not go over the wire.
TEST_F(ClientTest, OneTimePasswordAnswersTheChallenge) {
  client.Password = "This is a test.";
  server.Send("220 hi\r\n")
      .Expect("USER bob", "331 Response to otp-md5 0 TeSt required for skey.")
      .Expect("PASS INCH SEA ANNE LONG AHEM TOUR", "230 In.")
      .Expect("FEAT", "502 no").Expect("TYPE I", "200 ok").Expect("SYST", "215 UNIX");
  ASSERT_EQ(ConnectFailure().first, "");
  FinishExpecting({"USER bob", "PASS INCH SEA ANNE LONG AHEM TOUR", "FEAT", "TYPE I", "SYST"});
}

// 9999 is the highest sequence number still answered. The refusal comes from the scripted 530, so
// the failure is the server's reply and not the client's own limit.
TEST_F(ClientTest, OneTimePasswordSequenceIsBounded) {
  client.Password = "This is a test.";
  server.Send("220 hi\r\n")
      .Expect("USER bob", "331 Response to otp-md5 9999 TeSt required.")
      .Expect("PASS LIKE SORT DAD AMOK AMES AMMO", "530 No.");
  EXPECT_EQ(ConnectFailure().first, "EIdReplyRFCError");  // 9999 steps are answered
  FinishExpecting({"USER bob", "PASS LIKE SORT DAD AMOK AMES AMMO"});
}

// A sequence above the limit, however long its digit run, sends no PASS at all: the
// pass phrase never goes out in clear.
class OtpSequenceOutOfRange : public ClientTest, public ::testing::WithParamInterface<const char*> {};

// The script ends after the challenge and the recorded commands must be USER alone. The message
// repeats the digits as the server sent them, even where they fit no integer type.
TEST_P(OtpSequenceOutOfRange, SendsNoPassword) {
  const std::string sequence = GetParam();
  client.Password = "This is a test.";
  server.Send("220 hi\r\n")
      .Expect("USER bob", "331 Response to otp-md5 " + sequence + " TeSt required.");
  EXPECT_EQ(ConnectFailure(), std::make_pair(std::string("EIdException"),
                                             "One-time password sequence number out of range: " +
                                                 sequence));
  FinishExpecting({"USER bob"});
}

// 10000 is the first number over the limit. The others would slip through if the digits were read
// into a fixed width without a check: 4294967296 is 2 to the 32nd and 18446744073709551616 is 2 to
// the 64th, and each wraps to 0, which is in range.
INSTANTIATE_TEST_SUITE_P(Sequences, OtpSequenceOutOfRange,
                         ::testing::Values("10000", "4294967295", "4294967296",
                                           "18446744073709551616",
                                           "123456789012345678901234567890123456789"));

// Neither refusal ends the login. For SYST a 500 is a case of its own: the description becomes
// "Unknown" and not the text of the reply.
TEST_F(ClientTest, RefusedFeatLeavesNoFeaturesAndSyst500IsUnknown) {
  server.Send("220 hi\r\n").Expect("USER bob", "230 ok")
      .Expect("FEAT", "500 Unknown command.").Expect("TYPE I", "200 ok")
      .Expect("SYST", "500 Unknown command.");
  ASSERT_EQ(ConnectFailure().first, "");
  EXPECT_THAT(client.Features(), IsEmpty());
  EXPECT_EQ(client.SystemDesc(), "Unknown");
  FinishExpecting({"USER bob", "FEAT", "TYPE I", "SYST"});
}

// Any words will do as a description here: a 502 gives its first text line and the second is
// dropped. A FEAT answered with a single 211 line does no harm to the login either.
TEST_F(ClientTest, SystRefusedOtherwiseGivesItsFirstTextLine) {
  server.Send("220 hi\r\n").Expect("USER bob", "230 ok").Expect("FEAT", "211 no features")
      .Expect("TYPE I", "200 ok").Expect("SYST", "502-Not implemented.\r\n502 Really.");
  ASSERT_EQ(ConnectFailure().first, "");
  EXPECT_EQ(client.SystemDesc(), "Not implemented.");
  FinishExpecting({"USER bob", "FEAT", "TYPE I", "SYST"});
}

// The last greeting is "Serv-U" with no blank after it, so it is not one of the names. The feature
// rows use a neutral greeting, so that only the SITE line can decide.
TEST_F(ClientTest, SiteZoneFollowsSystForNamedServersAndFeature) {
  struct Case { const char* greeting; const char* feat; bool siteZone; };
  const Case cases[] = {
      {"220 Serv-U FTP Server v15 ready\r\n", "500 no", true},
      {"220 Titan FTP Server ready\r\n", "500 no", true},
      {"220 Other server\r\n", "211-Ext:\r\n MDTM\r\n SITE ZONE;CHMOD\r\n211 End", true},
      {"220 Other server\r\n", "211-Ext:\r\n SITE CHMOD\r\n211 End", false},
      {"220 Serv-U\r\n", "500 no", false},
  };
  for (const Case& c : cases) {
    // The greeting is sent once per connection, so each row has a server and a client of its own
    // instead of the fixture's.
    ScriptedFtpServer s;
    s.Send(c.greeting).Expect("USER bob", "230 ok").Expect("FEAT", c.feat)
        .Expect("TYPE I", "200 ok").Expect("SYST", "215 UNIX");
    // SITE ZONE enters the script only where it is due, as the last command of the login.
    // Problems() must be empty at the end, so the same check covers the rows with it and without
    // it.
    if (c.siteZone) s.Expect("SITE ZONE", "210 UTC-300");
    s.Start();
    TIdFTP ftp;
    ftp.Settings.Host = "localhost";
    ftp.Settings.Port = s.Port();
    ftp.Settings.Username = "bob";
    ftp.Settings.ReadTimeout = 2000;
    EXPECT_NO_THROW(ftp.Connect()) << c.greeting;
    // The client disconnects before Finish(), so that the script can run to its end without
    // waiting for more commands.
    ftp.Disconnect();
    s.Finish();
    EXPECT_THAT(s.Problems(), IsEmpty()) << c.greeting;
  }
}

// A 120 promises a later 220, but the client does not wait for it: the greeting is treated as a
// refusal and not even USER is sent.
TEST_F(ClientTest, OnlyA220GreetingIsAccepted) {
  server.Send("120 Service ready in 5 minutes.\r\n");
  auto failure = ConnectFailure();
  EXPECT_EQ(failure.first, "EIdReplyRFCError");
  EXPECT_EQ(failure.second, "Service ready in 5 minutes.\r\n");
  FinishExpecting({});
}

// Binary mode is a condition of the session, unlike FEAT and SYST, whose refusal is tolerated.
// SYST is not sent after the 504.
TEST_F(ClientTest, RefusedTypeIClosesTheConnection) {
  server.Send("220 hi\r\n").Expect("USER bob", "230 ok").Expect("FEAT", "500 no")
      .Expect("TYPE I", "504 Not here.");
  auto failure = ConnectFailure();
  EXPECT_EQ(failure.first, "EIdReplyRFCError");
  EXPECT_EQ(failure.second, "Not here.\r\n");
  EXPECT_FALSE(client.Connected());
  server.Finish();  // ends at once: the client has closed the connection
  EXPECT_THAT(server.Problems(), IsEmpty());
}

TEST_F(ClientTest, MalformedGreetings) {
  // With closeAfter the server ends the connection after the raw text, so an unfinished reply
  // shows up as a closed connection. Otherwise the connection stays open, and the client must
  // judge by the bytes it already has.
  struct Case { Bytes raw; bool closeAfter; const char* failureClass; Bytes message; };
  // Blank lines before the greeting are skipped, lines without a code may stand inside a
  // multi-line reply, and LF alone ends a line. An invalid code is reported by the first four
  // characters of its line, as in "hell". The length limit leaves out the line end: 4 + 16380 =
  // 16384 bytes pass, 4 + 16381 = 16385 do not.
  const Case cases[] = {
      {"\r\n   \r\n\t\r\n  220 ready after blank lines  \r\n", false, "", ""},
      {"220-first\r\nfree text\r\n220-more\r\n220 end\r\n", false, "", ""},
      {"220 no carriage return\n", false, "", ""},
      {"hello there\r\n220 ok\r\n", false, "EIdException", "Reply Code is not valid: hell"},
      {"2200 too long\r\n220 x\r\n", false, "EIdException", "Reply Code is not valid: 2200"},
      {"220-never ends\r\n", true, "EIdConnClosedGracefully", "Connection Closed Gracefully."},
      {"220 cut mid-line", true, "EIdConnClosedGracefully", "Connection Closed Gracefully."},
      {"", true, "EIdConnClosedGracefully", "Connection Closed Gracefully."},
      {"220 " + Bytes(16380, 'x') + "\r\n", false, "", ""},  // 16384 bytes: the limit itself
      {"220 " + Bytes(16381, 'x') + "\r\n", false, "EIdReadLnMaxLineLengthExceeded",
       "Max line length exceeded."},
      // Over the limit without a line end: fails without waiting for one.
      {"220 " + Bytes(40000, 'x'), false, "EIdReadLnMaxLineLengthExceeded",
       "Max line length exceeded."},
  };
  for (const Case& c : cases) {
    ScriptedFtpServer s;
    s.Send(c.raw);
    if (c.closeAfter) s.CloseControl();
    // A greeting that is accepted must be followed by a complete login, or Connect() would fail
    // for a reason that has nothing to do with the greeting.
    if (c.failureClass[0] == '\0') {
      s.Expect("USER bob", "230 ok").Expect("FEAT", "500 no").Expect("TYPE I", "200 ok")
          .Expect("SYST", "215 UNIX");
    } else if (!c.closeAfter) {
      s.Pause(3000);  // keeps the connection open: the failure must not wait for more
    }
    s.Start();
    TIdFTP ftp;
    ftp.Settings.Host = "127.0.0.1";
    ftp.Settings.Port = s.Port();
    ftp.Settings.Username = "bob";
    // Shorter than the pause of 3000 on the server's side. A client that went on waiting after a
    // bad line would therefore fail with a read timeout, and not with the class the row expects.
    ftp.Settings.ReadTimeout = 2000;
    auto failure = Failure([&] { ftp.Connect(); });
    // Cut to 40 bytes, since some rows are many thousands of bytes long.
    EXPECT_EQ(failure.first, c.failureClass) << c.raw.substr(0, 40);
    EXPECT_EQ(failure.second, c.message) << c.raw.substr(0, 40);
  }
}

// The bound of 2500 ms lies between the client's limit of 300 and the server's pause of 3000, so
// passing it shows that the client gave up by itself and was not released by the server.
TEST_F(ClientTest, SilentServerGivesReadTimeout) {
  client.Settings.ReadTimeout = 300;
  server.Pause(3000);
  auto start = std::chrono::steady_clock::now();
  auto failure = ConnectFailure();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failure.first, "EIdReadTimeout");
  EXPECT_EQ(failure.second, "Read Timeout");
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
  EXPECT_FALSE(client.Connected());
}

// The server object exists only to obtain a free port; once its block ends the port is closed and
// connecting to it is refused. The number in the message is Winsock's code for a refused
// connection.
TEST(Connect, RefusedPortIsSocketError10061) {
  int port;
  { ScriptedFtpServer closed; port = closed.Port(); }  // nothing listens there any more
  TIdFTP ftp;
  ftp.Settings.Host = "127.0.0.1";
  ftp.Settings.Port = static_cast<std::uint16_t>(port);
  auto failure = Failure([&] { ftp.Connect(); });
  EXPECT_EQ(failure.first, "EIdSocketError");
  EXPECT_EQ(failure.second, "Socket Error # 10061\r\nConnection refused.");
}

// The helper stays alive for the whole test, because the connection attempt has to hang and not be
// refused. The limit of 300 must end it, and the bound of three seconds leaves room for a slow
// machine.
TEST(Connect, UnansweredConnectIsAbandonedAfterTheTimeLimit) {
  ftptest::UnansweredPort unanswered;
  TIdFTP ftp;
  ftp.Settings.Host = "127.0.0.1";
  ftp.Settings.Port = unanswered.Port();
  ftp.Settings.ConnectTimeout = 300;
  auto start = std::chrono::steady_clock::now();
  auto failure = Failure([&] { ftp.Connect(); });
  EXPECT_EQ(failure.first, "EIdConnectTimeout");
  EXPECT_EQ(failure.second, "Connect timed out.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(ftp.Connected());
}

// Names under .invalid are reserved and do not resolve, so the test does not depend on the network
// it runs in.
TEST(Connect, UnknownHostIsSocketError11001) {
  TIdFTP ftp;
  ftp.Settings.Host = "no-such-host.invalid";
  auto failure = Failure([&] { ftp.Connect(); });
  EXPECT_EQ(failure.first, "EIdSocketError");
  EXPECT_EQ(failure.second, "Socket Error # 11001\r\nHost not found.");
  ftp.Settings.Host = Bytes("127.0.0.1\0evil", 14);
  EXPECT_EQ(Failure([&] { ftp.Connect(); }).second, "Socket Error # 11001\r\nHost not found.");
}

// Sent as it is, the argument would become two commands, "CWD /a" and "DELE x". Comparing with
// kLogin alone shows that not even the first half went out, and the session can still be closed
// normally.
TEST_F(ClientTest, CommandWithLineBreakIsRefusedUnsent) {
  StartLoggedIn();
  auto failure = Failure([this] { client.ChangeDir("/a\r\nDELE x"); });
  EXPECT_EQ(failure.first, "EIdException");
  EXPECT_EQ(failure.second, "Command contains a line break.");
  FinishExpecting(kLogin);
}

// One session runs through successes and refusals, which shows that a refused command leaves the
// connection usable and no reply unread. CWD takes 200 as well as 250, and "//Img" goes out
// unchanged. RNTO follows only a 350, so there is none after the refused "RNFR Gone.htm".
TEST_F(ClientTest, DirectoryOperationsAndTheirRefusals) {
  server.AcceptLogin("bob", "secret")
      .Expect("CWD //Img", "250 Directory successfully changed.")
      .Expect("CWD /x", "200 ok")
      .Expect("RNFR Logo.GIF", "350 Ready for RNTO.")
      .Expect("RNTO logo.gif", "250 Rename successful.")
      .Expect("CDUP", "250 ok")
      .Expect("PWD", "257 \"/a\"\"b\" is the current directory")
      .Expect("RNFR Gone.htm", "550 RNFR command failed.")
      .Expect("RNFR A.htm", "350 Ready.")
      .Expect("RNTO a.htm", "553 Rename failed.")
      .Expect("CWD /No", "550 Failed to change directory.")
      .Expect("CDUP", "500 no")
      .Expect("PWD", "550 no");
  server.Start();
  client.Connect();
  client.ChangeDir("//Img");
  client.ChangeDir("/x");
  client.Rename("Logo.GIF", "logo.gif");
  client.ChangeDirUp();
  EXPECT_EQ(client.RetrieveCurrentDir(), "/a");
  EXPECT_EQ(Failure([&] { client.Rename("Gone.htm", "gone.htm"); }).second, "RNFR command failed.\r\n");
  EXPECT_EQ(Failure([&] { client.Rename("A.htm", "a.htm"); }).second, "Rename failed.\r\n");
  auto cwd = Failure([&] { client.ChangeDir("/No"); });
  EXPECT_EQ(cwd.first, "EIdReplyRFCError");
  EXPECT_EQ(cwd.second, "Failed to change directory.\r\n");
  EXPECT_EQ(Failure([&] { client.ChangeDirUp(); }).first, "EIdReplyRFCError");
  EXPECT_EQ(Failure([&] { client.RetrieveCurrentDir(); }).first, "EIdReplyRFCError");
  FinishExpecting(After(kLogin, {"CWD //Img", "CWD /x", "RNFR Logo.GIF", "RNTO logo.gif",
                                 "CDUP", "PWD", "RNFR Gone.htm", "RNFR A.htm", "RNTO a.htm",
                                 "CWD /No", "CDUP", "PWD"}));
}

// Renames sent together: what checking and renamed were told, in order.
struct RenameEvents {
  std::vector<Bytes> told;
  // Both callbacks write to the same list, so the order between the two kinds can be checked. They
  // hold a pointer to this object, which has to outlive the call they are passed to.
  std::function<void(std::size_t)> Checking() {
    return [this](std::size_t i) { told.push_back("checking " + std::to_string(i)); };
  }
  std::function<void(std::size_t)> Renamed() {
    return [this](std::size_t i) { told.push_back("renamed " + std::to_string(i)); };
  }
};

// ExpectTogether() stands for commands that arrive in one write, before any of them is answered.
// The PWD afterwards would read a stale reply if one of the four had been left over, and so would
// not give "/".
TEST_F(ClientTest, RenamesSentTogetherGoInOneWriteAndTheirRepliesAreReadInOrder) {
  server.AcceptLogin("bob", "secret")
      .ExpectTogether({{"RNFR A.htm", "350 Ready."}, {"RNTO a.htm", "250 ok"},
                       {"RNFR My B.GIF", "350 Ready."}, {"RNTO my b.gif", "250 ok"}})
      .Expect("PWD", "257 \"/\"");
  StartWithoutLogin();
  RenameEvents events;
  client.RenameTogether({{"A.htm", "a.htm"}, {"My B.GIF", "my b.gif"}}, events.Checking(),
                        events.Renamed());
  // An empty list calls neither callback, which is why the list of events below has four entries
  // and no more.
  client.RenameTogether({}, events.Checking(), events.Renamed());  // sends nothing
  EXPECT_EQ(client.RetrieveCurrentDir(), "/");
  EXPECT_THAT(events.told, ElementsAre("checking 0", "renamed 0", "checking 1", "renamed 1"));
  FinishExpecting(After(kLogin, {"RNFR A.htm", "RNTO a.htm", "RNFR My B.GIF", "RNTO my b.gif",
                                 "PWD"}));
}

// A refusal among renames sent together: reported as Rename reports it, after the
// replies to the rest of that write are read; nothing is sent after it.
TEST_F(ClientTest, ARefusalAmongRenamesSentTogetherIsTheFailureAndNothingFollowsIt) {
  // When RNFR is refused the server also refuses the RNTO that is already on its way. The 503 is
  // only a consequence, so the failure has to carry the 550.
  struct Case {
    const char* rnfrReply;
    const char* rntoReply;
    int code;
    Bytes message;
  } cases[] = {
      {"550 RNFR command failed.", "503 RNFR required first.", 550, "RNFR command failed.\r\n"},
      {"350 Ready.", "553 Rename failed.", 553, "Rename failed.\r\n"},
  };
  for (const Case& c : cases) {
    ScriptedFtpServer server;
    // D is refused as well, after C has succeeded. The failure must still be B's, the first one,
    // although the client reads six more replies or so before it throws.
    server.AcceptLogin("bob", "secret")
        .ExpectTogether({{"RNFR A", "350 Ready."}, {"RNTO a", "250 ok"},
                         {"RNFR B", c.rnfrReply}, {"RNTO b", c.rntoReply},
                         {"RNFR C", "350 Ready."}, {"RNTO c", "250 ok"},
                         {"RNFR D", "550 gone"}, {"RNTO d", "503 no"}});
    server.Start();
    TIdFTP client;
    client.Settings.Host = "127.0.0.1";
    client.Settings.Port = server.Port();
    client.Settings.Username = "bob";
    client.Password = "secret";
    client.Settings.ReadTimeout = 2000;
    client.Connect();
    RenameEvents events;
    try {
      client.RenameTogether({{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}}, events.Checking(),
                            events.Renamed());
      ADD_FAILURE() << "no failure";
    } catch (const EIdReplyRFCError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.Message(), c.message);
      // LastReply() also stays at the refusal that is reported, not at D's 503, which was read
      // last.
      EXPECT_EQ(client.LastReply().code, c.code);
    }
    // C was made all the same: it is told, so that a log can hold it.
    EXPECT_THAT(events.told, ElementsAre("checking 0", "renamed 0", "checking 1", "renamed 2"));
    client.Disconnect();
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty()) << c.code;
    // Four renames of two commands each, all of them sent before the first refusal could be seen.
    EXPECT_EQ(server.Commands().size(), kLogin.size() + 8);
  }
}

// Two writes are scripted, and the second must arrive only after the first has been answered.
TEST_F(ClientTest, ManyRenamesGoInWritesOfAtMostTheLimitEachAfterTheRepliesToTheLast) {
  const Bytes tail(100, 'x');
  std::vector<std::pair<Bytes, Bytes>> renames;
  std::vector<std::pair<Bytes, Bytes>> first, second;
  std::size_t bytes = 0;
  for (int i = 0; i < 100; ++i) {
    const Bytes from = "N" + std::to_string(1000 + i) + tail;
    renames.emplace_back(from, LowerAscii(from));
    // Each command is its name plus seven bytes: a four-letter verb, a blank and CR LF. A name
    // here has 1 + 4 + 100 = 105 bytes, so a rename takes 2 * 112 = 224 bytes and all hundred take
    // 22400.
    bytes += 2 * (from.size() + 7);
    // The sum is not reset, so everything past the limit goes to the second list. This matches the
    // client only while that rest fits in one write, so kRenameWriteLimit must be at least 11200
    // for this test. Both commands of a rename stay in the same write.
    auto& write = bytes <= TIdFTP::kRenameWriteLimit ? first : second;
    write.push_back({"RNFR " + from, "350 Ready."});
    write.push_back({"RNTO " + LowerAscii(from), "250 ok"});
  }
  // Should the limit grow to 22400 or more, everything would fit in one write and the test would
  // no longer show a split; it stops here in that case.
  ASSERT_FALSE(second.empty());
  server.AcceptLogin("bob", "secret").ExpectTogether(first).ExpectTogether(second);
  StartWithoutLogin();
  RenameEvents events;
  client.RenameTogether(renames, events.Checking(), events.Renamed());
  // One "checking" and one "renamed" for each of the hundred renames, across both writes.
  EXPECT_EQ(events.told.size(), 200u);
  std::vector<Bytes> commands = kLogin;
  for (const auto& write : {first, second}) {
    for (const auto& exchange : write) commands.push_back(exchange.first);
  }
  FinishExpecting(commands);
}

// A refusal among the replies to the first of several writes ends the renames: the
// rest of that write's replies are read, and the next write never goes out.
TEST_F(ClientTest, ARefusalInTheFirstOfSeveralWritesOfRenamesSendsNoneOfTheNext) {
  const Bytes tail(100, 'x');
  std::vector<std::pair<Bytes, Bytes>> renames;
  std::vector<std::pair<Bytes, Bytes>> first;
  std::size_t bytes = 0;
  for (int i = 0; i < 100; ++i) {
    const Bytes from = "N" + std::to_string(1000 + i) + tail;
    renames.emplace_back(from, LowerAscii(from));
    bytes += 2 * (from.size() + 7);
    // Renames past the limit are still handed to the client but are not scripted, so sending any
    // of them would break the script.
    if (bytes > TIdFTP::kRenameWriteLimit) continue;
    first.push_back({"RNFR " + from, i == 3 ? "550 RNFR command failed." : "350 Ready."});
    first.push_back({"RNTO " + LowerAscii(from), i == 3 ? "503 RNFR required first." : "250 ok"});
  }
  // The first list holds two commands per rename; fewer than twice the renames means that some are
  // left for a later write.
  ASSERT_LT(first.size(), 2 * renames.size());
  server.AcceptLogin("bob", "secret").ExpectTogether(first);
  StartWithoutLogin();
  RenameEvents events;
  auto failure = Failure([&] { client.RenameTogether(renames, events.Checking(), events.Renamed()); });
  EXPECT_EQ(failure.first, "EIdReplyRFCError");
  EXPECT_EQ(failure.second, "RNFR command failed.\r\n");
  // Renames 0 to 2 give two events each, the refused rename 3 gives only its "checking", and the
  // others of this write give only their "renamed". With 60 renames in the write that is 6 + 1 +
  // 56 = 63.
  EXPECT_EQ(events.told.size(), 3 * 2 + 1 + first.size() / 2 - 4);  // all confirmed are told
  std::vector<Bytes> commands = kLogin;
  for (const auto& exchange : first) commands.push_back(exchange.first);
  FinishExpecting(commands);
}

// Probes on a server offering MLST: sent together in one write, names the probe
// cannot name exactly answered kUnknown with nothing sent, each reply read as
// NameProbeAnswer reads it; a server without a probe is sent nothing.
TEST_F(ClientTest, NameProbesGoTogetherAndOnlyForNamesTheyCanName) {
  // The last two arguments are the greeting and the feature lines; the MLST among them is what
  // turns the probe on.
  server.AcceptLogin("bob", "secret", "Scripted server ready.", " MLST type*;size*;\r\n")
      .ExpectTogether({{"MLST a.htm", "550 'a.htm' cannot be listed"},
                       {"MLST b.htm", "250-Start\r\n type=file; /b.htm\r\n250 End"},
                       {"MLST c.htm", "500 What?"}})
      .Expect("MLST my d.htm", "550 No such file or directory.");
  StartWithoutLogin();
  EXPECT_EQ(client.NameProbeKind(), NameProbe::kMlst);
  // Answers stand in the order of the names asked, with the gaps filled in: the empty name and the
  // one with a line break send nothing, yet "c.htm" must still get the third reply and not the
  // place of the empty name before it.
  EXPECT_THAT(client.ProbeNamesTogether({"a.htm", "b.htm", "", "c.htm", "e\r\nDELE x"}),
              ElementsAre(NameAnswer::kFree, NameAnswer::kTaken, NameAnswer::kUnknown,
                          NameAnswer::kUnknown, NameAnswer::kUnknown));
  EXPECT_THAT(client.ProbeNamesTogether({}), IsEmpty());
  EXPECT_EQ(client.ProbeName("my d.htm"), NameAnswer::kFree);
  FinishExpecting(After(kLogin, {"MLST a.htm", "MLST b.htm", "MLST c.htm", "MLST my d.htm"}));

  // The default login offers neither MLST nor a vsFTPd greeting. The script expects nothing after
  // it, so a probe sent anyway would have no answer waiting.
  ScriptedFtpServer plain;
  plain.AcceptLogin("bob", "secret");
  plain.Start();
  TIdFTP other;
  other.Settings.Host = "127.0.0.1";
  other.Settings.Port = plain.Port();
  other.Settings.Username = "bob";
  other.Password = "secret";
  other.Connect();
  EXPECT_EQ(other.NameProbeKind(), NameProbe::kNone);
  EXPECT_THAT(other.ProbeNamesTogether({"a.htm"}), ElementsAre(NameAnswer::kUnknown));
  other.Disconnect();
  plain.Finish();
  EXPECT_THAT(plain.Problems(), IsEmpty());
}

// Each name needs two commands and two replies, and the answers must be taken in pairs.
// "{c,d}.htm" sends none, so the pair after "-b.htm" belongs to ".c.htm". STAT does not list that
// name, but SIZE finds it, and so it is taken.
TEST_F(ClientTest, VsftpdIsProbedWithStat) {
  // A STAT that lists nothing: only the opening and the closing line of the 213.
  const Bytes nothing = "213-Status follows:\r\n213 End of status";
  server.AcceptLogin("bob", "secret", "(vsFTPd 3.0.3)")
      .ExpectTogether({{"STAT -a a.htm", nothing}, {"SIZE a.htm", "550 Could not get file size."},
                       {"STAT -a -b.htm", "213-Status follows:\r\n"
                                          "-rw-r--r-- 1 0 0 1 Dec 15 21:46 -b.htm\r\n"
                                          "213 End of status"},
                       {"SIZE -b.htm", "213 1"},
                       {"STAT -a .c.htm", nothing}, {"SIZE .c.htm", "213 1"}})
      .ExpectTogether({{"STAT -a e.htm", nothing}, {"SIZE e.htm", "550 Could not get file size."}});
  StartWithoutLogin();
  EXPECT_EQ(client.NameProbeKind(), NameProbe::kStat);
  EXPECT_THAT(client.ProbeNamesTogether({"a.htm", "-b.htm", "{c,d}.htm", ".c.htm"}),
              ElementsAre(NameAnswer::kFree, NameAnswer::kTaken, NameAnswer::kUnknown,
                          NameAnswer::kTaken));
  EXPECT_EQ(client.ProbeName("e.htm"), NameAnswer::kFree);  // one write for one name too
  FinishExpecting(After(kLogin, {"STAT -a a.htm", "SIZE a.htm", "STAT -a -b.htm", "SIZE -b.htm",
                                 "STAT -a .c.htm", "SIZE .c.htm", "STAT -a e.htm", "SIZE e.htm"}));
}

// The notice comes in the second line of the closing reply, after the data has ended. It is kept
// apart from ListingUnreadLine(), which tells of a text the client itself did not read whole. The
// second listing closes without such words and must clear the notice.
TEST_F(ClientTest, AListingTheServerSaysItCutKeepsItsWordsUntilTheNextListing) {
  server.AcceptLogin("bob", "secret")
      .Expect("TYPE A", "200 ok").ExpectPort()
      .Expect("LIST", "150 Here it comes.")
      .OpenData().SendData("-rw-r--r-- 1 0 0 5 Jan 02  2024 A.txt\r\n").CloseData()
      .Send("226-Options: -l \r\n226 Output truncated to 1 matches\r\n")
      .Expect("TYPE I", "200 ok")
      .ServeListing("-rw-r--r-- 1 0 0 5 Jan 02  2024 C.txt\r\n");
  StartWithoutLogin();
  client.List();
  EXPECT_EQ(client.ListingCutNotice(), "Output truncated to 1 matches");
  EXPECT_EQ(client.ListingUnreadLine(), 0u);  // what came was read whole
  client.List();
  EXPECT_EQ(client.ListingCutNotice(), "");
  FinishExpecting(server.Commands());
}

// Unlike a refusal by the server, this failure is found before sending. The rename ahead of it is
// still made and confirmed, "checking 1" tells which one stopped the run, and neither the bad name
// nor C reaches the server.
TEST_F(ClientTest, ANameWithALineBreakAmongRenamesSentTogetherStopsThemThere) {
  server.AcceptLogin("bob", "secret")
      .ExpectTogether({{"RNFR A", "350 Ready."}, {"RNTO a", "250 ok"}});
  StartWithoutLogin();
  RenameEvents events;
  auto failure = Failure([&] {
    client.RenameTogether({{"A", "a"}, {"B\r\nDELE x", "b"}, {"C", "c"}}, events.Checking(),
                          events.Renamed());
  });
  EXPECT_EQ(failure.first, "EIdException");
  EXPECT_EQ(failure.second, "Command contains a line break.");
  EXPECT_THAT(events.told, ElementsAre("checking 0", "renamed 0", "checking 1"));
  FinishExpecting(After(kLogin, {"RNFR A", "RNTO a"}));
}

// The code is kept as a number beside the message, so callers can tell a 550 from other refusals
// without reading its words.
TEST_F(ClientTest, RefusedReplyCarriesItsCode) {
  server.AcceptLogin("bob", "secret").Expect("CWD /x", "550 No.");
  server.Start();
  client.Connect();
  try {
    client.ChangeDir("/x");
    FAIL();
  } catch (const EIdReplyRFCError& e) {
    EXPECT_EQ(e.ErrorCode(), 550);
  }
  FinishExpecting(After(kLogin, {"CWD /x"}));
}

// Each listing switches to text mode and back to the binary mode set at login. PORT stands without
// arguments, because its port differs from run to run.
const std::vector<Bytes> kListing = {"TYPE A", "PORT", "LIST", "TYPE I"};

// The recorded commands with the PORT arguments cut off.
std::vector<Bytes> WithoutPortArguments(std::vector<Bytes> commands) {
  for (Bytes& c : commands) {
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. EPRT and a bare "PORT" are left as they are.
    if (c.rfind("PORT ", 0) == 0) c = "PORT";
  }
  return commands;
}

// Disconnecting comes first so that the script can end, and the commands are read only after
// Finish(), when the record is complete.
void ClientTest::FinishExpectingVerbs(const std::vector<Bytes>& commands) {
  client.Disconnect();
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(WithoutPortArguments(server.Commands()), ElementsAreArray(commands));
}

struct ListingCase {
  const char* name;
  const char* firstReply;
  // Sent in order once the data connection is closed. They go through Send(), so each has to bring
  // its own line end.
  std::vector<Bytes> closingReplies;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class ListingReplies : public ClientTest, public ::testing::WithParamInterface<ListingCase> {};

// The lines need not look like directory entries: ListingLines() holds the text as it came,
// whatever can be made of it later.
TEST_P(ListingReplies, AreAccepted) {
  const ListingCase& c = GetParam();
  server.AcceptLogin("bob", "secret").Expect("TYPE A", "200 ok").ExpectPort()
      .Expect("LIST", c.firstReply).OpenData().SendData("line one\r\nline two\r\n").CloseData();
  for (const Bytes& reply : c.closingReplies) server.Send(reply);
  server.Expect("TYPE I", "200 ok");
  server.Start();
  client.Connect();
  client.List();
  EXPECT_THAT(client.ListingLines(), ElementsAre("line one", "line two"));
  client.Disconnect();
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(WithoutPortArguments(server.Commands()), ElementsAreArray(After(kLogin, kListing)));
}

// The transfer may open with 125, 150 or 154 and close with 225, 226 or 250. A 426 or 450 is not
// yet the end: a further 225 or 226 follows and must be read too, or the client would take it for
// the reply to TYPE I.
INSTANTIATE_TEST_SUITE_P(
    Codes, ListingReplies,
    ::testing::Values(
        ListingCase{"Open150Close226", "150 Here comes the listing.", {"226 Done.\r\n"}},
        ListingCase{"Open125Close250", "125 Already open.", {"250 Done.\r\n"}},
        ListingCase{"Open154Close225", "154 ok", {"225 Done.\r\n"}},
        ListingCase{"Aborted426Then226", "150 ok", {"426 Aborted.\r\n", "226 Closed.\r\n"}},
        ListingCase{"Aborted450Then225", "150 ok", {"450 Busy.\r\n", "225 Closed.\r\n"}},
        ListingCase{"MultiLine226", "150 ok", {"226-Options: -l\r\n226 1 match total\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The server has to connect back to the address by which it already reaches the client. Here the
// control connection runs over loopback, so the first four numbers are 127,0,0,1.
TEST_F(ClientTest, PortAnnouncesTheControlConnectionsLocalAddress) {
  server.AcceptLogin("bob", "secret").ServeListing("x\r\n");
  server.Start();
  client.Connect();
  client.List();
  FinishExpectingVerbs(After(kLogin, kListing));
  EXPECT_THAT(server.Commands(), Contains(::testing::StartsWith("PORT 127,0,0,1,")));
}

struct ListingFailureCase {
  const char* name;
  // Called while the server's script is being written, so it adds its steps between the login and
  // TYPE I.
  std::function<void(ScriptedFtpServer&)> script;  // between TYPE A and TYPE I
  std::vector<Bytes> commands;                      // between TYPE A and TYPE I
  const char* failureClass;
  const char* message;
};

void PrintTo(const ListingFailureCase& c, std::ostream* os) { *os << c.name; }

class ListingFailures : public ClientTest,
                        public ::testing::WithParamInterface<ListingFailureCase> {};

TEST_P(ListingFailures, StillSendTypeIAndReportTheFirstFailure) {
  const ListingFailureCase& c = GetParam();
  server.AcceptLogin("bob", "secret").Expect("TYPE A", "200 ok");
  c.script(server);
  server.Expect("TYPE I", "200 ok");
  server.Start();
  client.Connect();
  auto failure = Failure([this] { client.List(); });
  EXPECT_EQ(failure.first, c.failureClass);
  EXPECT_EQ(failure.second, c.message);
  std::vector<Bytes> expected = After(kLogin, {"TYPE A"});
  expected = After(expected, c.commands);
  expected.push_back("TYPE I");
  client.Disconnect();
  server.Finish();
  EXPECT_THAT(server.Problems(), IsEmpty());
  EXPECT_THAT(WithoutPortArguments(server.Commands()), ElementsAreArray(expected));
}

// After a 426 only 225 or 226 will do, so a 250 that would close a normal listing is a failure
// there. A refused PORT means LIST is not sent. The stalled case pauses with the data connection
// open, so the client must end the read by its own time limit and not by the end of the data.
INSTANTIATE_TEST_SUITE_P(
    Steps, ListingFailures,
    ::testing::Values(
        ListingFailureCase{"PortRefused", [](ScriptedFtpServer& s) { s.ExpectPort("500 Illegal PORT."); },
                           {"PORT"}, "EIdReplyRFCError", "Illegal PORT.\r\n"},
        ListingFailureCase{"ListRefused",
                           [](ScriptedFtpServer& s) { s.ExpectPort().Expect("LIST", "550 No."); },
                           {"PORT", "LIST"}, "EIdReplyRFCError", "No.\r\n"},
        ListingFailureCase{"ClosingRefused",
                           [](ScriptedFtpServer& s) {
                             s.ExpectPort().Expect("LIST", "150 ok").OpenData().SendData("a\r\n")
                                 .CloseData().Send("451 Local error.\r\n");
                           },
                           {"PORT", "LIST"}, "EIdReplyRFCError", "Local error.\r\n"},
        ListingFailureCase{"After426Refused",
                           [](ScriptedFtpServer& s) {
                             s.ExpectPort().Expect("LIST", "150 ok").OpenData().CloseData()
                                 .Send("426 Aborted.\r\n250 Not this.\r\n");
                           },
                           {"PORT", "LIST"}, "EIdReplyRFCError", "Not this.\r\n"},
        ListingFailureCase{"NoDataConnection",
                           [](ScriptedFtpServer& s) { s.ExpectPort().Expect("LIST", "150 ok"); },
                           {"PORT", "LIST"}, "EIdAcceptTimeout", "Accept timed out."},
        ListingFailureCase{"StalledDataConnection",
                           [](ScriptedFtpServer& s) {
                             s.ExpectPort().Expect("LIST", "150 ok").OpenData().SendData("par")
                                 .Pause(2500).CloseData().Send("226 ok\r\n");
                           },
                           {"PORT", "LIST"}, "EIdReadTimeout", "Read Timeout"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a server that cannot reach this computer looks like, as the client tells it.
TEST_F(ClientTest, ActiveListingTellsWhenTheServerCouldNotConnect) {
  // Silence and 425 count as "could not connect", whether they answer PORT or LIST, and so does a
  // 150 with no connection after it. A plain refusal with 500 or 550 says nothing about the
  // network and must leave the flag false.
  struct Case {
    const char* what;
    std::function<void(ScriptedFtpServer&)> script;  // between TYPE A and TYPE I
    bool unreached;
  } cases[] = {
      {"PORT unanswered", [](ScriptedFtpServer& s) { s.ExpectPort(""); }, true},
      {"PORT 425", [](ScriptedFtpServer& s) { s.ExpectPort("425 Can't connect."); }, true},
      {"LIST unanswered", [](ScriptedFtpServer& s) { s.ExpectPort().Expect("LIST"); }, true},
      {"LIST 425", [](ScriptedFtpServer& s) { s.ExpectPort().Expect("LIST", "425 No."); }, true},
      {"no connection after 150",
       [](ScriptedFtpServer& s) { s.ExpectPort().Expect("LIST", "150 ok"); }, true},
      {"PORT refused", [](ScriptedFtpServer& s) { s.ExpectPort("500 No PORT."); }, false},
      {"LIST refused",
       [](ScriptedFtpServer& s) { s.ExpectPort().Expect("LIST", "550 No."); }, false},
      {"listing read",
       [](ScriptedFtpServer& s) {
         s.ExpectPort().Expect("LIST", "150 ok").OpenData().CloseData().Send("226 ok\r\n");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFtpServer server;
    server.AcceptLogin("bob", "secret").Expect("TYPE A", "200 ok");
    c.script(server);
    server.Expect("TYPE I", "200 ok");
    server.Start();
    // The server is new for each row but the client is the fixture's, so it is pointed at the new
    // port. The false rows after the true ones also show that the flag does not carry over from
    // one listing to the next.
    client.Settings.Port = server.Port();
    client.Password = "secret";
    // Kept short because several rows are decided only when the client has waited its full time.
    client.Settings.ReadTimeout = 300;
    client.Settings.DataTimeout = 300;
    client.Connect();
    // Some rows throw and the last does not; the result is dropped, since only the flag matters
    // here.
    Failure([this] { client.List(); });
    EXPECT_EQ(client.ActiveDataUnreached(), c.unreached);
    client.Disconnect();
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty());
  }
}

TEST_F(ClientTest, DataConnectionFromAnotherAddressIsClosedAndTheWaitGoesOn) {
  server.AcceptLogin("bob", "secret").Expect("TYPE A", "200 ok").ExpectPort()
      .Expect("LIST", "150 ok")
      .OfferForeignData("127.0.0.2")
      .OpenData().SendData("the real listing\r\n").CloseData()
      .Send("226 ok\r\n").Expect("TYPE I", "200 ok");
  server.Start();
  client.Connect();
  client.List();
  EXPECT_THAT(client.ListingLines(), ElementsAre("the real listing"));
  FinishExpectingVerbs(After(kLogin, kListing));
}

// This works only if the client is already listening when PORT goes out. Here the data is even
// sent and closed before LIST is answered, and must still be there when the client accepts the
// connection.
TEST_F(ClientTest, ServerConnectingBeforeListIsRead) {
  // Some servers connect as soon as they get PORT and answer LIST with 125.
  server.AcceptLogin("bob", "secret").Expect("TYPE A", "200 ok").ExpectPort()
      .OpenData().SendData("early\r\n").CloseData()
      .Expect("LIST", "125 Data connection already open.").Send("226 ok\r\n")
      .Expect("TYPE I", "200 ok");
  server.Start();
  client.Connect();
  client.List();
  EXPECT_THAT(client.ListingLines(), ElementsAre("early"));
  FinishExpectingVerbs(After(kLogin, kListing));
}

// Servers send the final reply only once the client has closed the data connection
// (vsftpd waits about 40 ms, proftpd 10 s): the client closes it as soon as its end
// is read, in both modes.
TEST_F(ClientTest, TheDataConnectionIsClosedBeforeTheFinalReplyIsAwaited) {
  const Bytes text = "-rw-r--r-- 1 0 0 5 Jan 02  2024 A.txt\r\n";
  server.AcceptLogin("bob", "secret").Expect("TYPE A", "200 ok").ExpectPort()
      .Expect("LIST", "150 ok").OpenData().SendData(text).EndDataAndAwaitClientClose()
      .Send("226 ok\r\n").Expect("TYPE I", "200 ok")
      .Expect("TYPE A", "200 ok").ExpectPassive("EPSV", [](std::uint16_t port) {
        return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
      })
      .AcceptData().Expect("LIST", "150 ok").SendData(text).EndDataAndAwaitClientClose()
      .Send("226 ok\r\n").Expect("TYPE I", "200 ok");
  server.Start();
  client.Connect();
  // Passive is changed between two listings of one session, so it has to be read for each listing
  // and not fixed at connecting.
  for (const bool passive : {false, true}) {
    client.Settings.Passive = passive;
    client.List();
    EXPECT_EQ(client.ListingUnreadLine(), 0u);
    EXPECT_EQ(client.DirectoryListing().size(), 1u);
  }
  FinishExpecting(server.Commands());
}

// A listing cut by a NUL is not read whole: the client says at which line, also after
// handing its entries over; the next listing read whole says 0 again.
TEST_F(ClientTest, ListingCutByANulIsNotReadWhole) {
  const Bytes cut("-rw-r--r-- 1 0 0 5 Jan 02  2024 A.txt\r\n-rw-r--r-- 1 0 0 5 Jan 02  2024 B\0x", 74);
  server.AcceptLogin("bob", "secret").ServeListing(cut)
      .ServeListing("-rw-r--r-- 1 0 0 5 Jan 02  2024 C.txt\r\n");
  server.Start();
  client.Connect();
  client.List();
  EXPECT_EQ(client.ListingUnreadLine(), 2u);
  // The cut line still counts as an entry, so there are two. Taking them also empties
  // ListingLines(), but not the record of the cut, which the caller may ask for afterwards.
  EXPECT_EQ(client.TakeDirectoryListing().size(), 2u);
  EXPECT_THAT(client.ListingLines(), IsEmpty());
  EXPECT_EQ(client.ListingUnreadLine(), 2u);
  client.List();
  EXPECT_EQ(client.ListingUnreadLine(), 0u);
  EXPECT_EQ(client.DirectoryListing().size(), 1u);
  FinishExpecting(server.Commands());
}

// An empty folder must not show the entries of the one listed before it.
TEST_F(ClientTest, EachListingReplacesTheLinesOfTheLast) {
  server.AcceptLogin("bob", "secret").ServeListing("first\r\n").ServeListing("");
  server.Start();
  client.Connect();
  client.List();
  EXPECT_THAT(client.ListingLines(), ElementsAre("first"));
  client.List();
  EXPECT_THAT(client.ListingLines(), IsEmpty());
  EXPECT_THAT(client.DirectoryListing(), IsEmpty());
  FinishExpectingVerbs(After(After(kLogin, kListing), kListing));
}

TEST_F(ClientTest, KeptAsciiIsAskedBeforeTheFirstListingOnlyUntilTheServerTakesIt) {
  client.Settings.KeepAsciiForListings = true;
  server.AcceptLogin("bob", "secret").Expect("TYPE A", "504 Not now.")
      .Expect("TYPE A", "200 ok").ServeList("first\r\n").ServeList("second\r\n");
  server.Start();
  client.Connect();
  EXPECT_THROW(client.List(), EIdReplyRFCError);
  client.List();
  EXPECT_THAT(client.ListingLines(), ElementsAre("first"));
  client.List();
  EXPECT_THAT(client.ListingLines(), ElementsAre("second"));
  FinishExpectingVerbs(After(kLogin, {"TYPE A", "TYPE A", "PORT", "LIST", "PORT", "LIST"}));
}

}  // namespace

// Passive listings: EPSV first; after a 500 or 502 to it, PASV for the rest of the
// session; the data connection always goes to the control connection's peer.
class PassiveClientTest : public ClientTest {
 protected:
  // Set in the constructor, so it is in place before the test connects.
  PassiveClientTest() { client.Settings.Passive = true; }

 public:
  // Public and static so that the IPv6 tests, which have another fixture, can use it as well.
  static Bytes Epsv(std::uint16_t port) {
    return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
  }
  // A PASV reply naming another host (a server behind NAT, or a bounce attempt).
  static Bytes PasvElsewhere(std::uint16_t port) {
    return "227 Entering Passive Mode (10,9,8,7," + std::to_string(port >> 8) + "," +
           std::to_string(port & 0xFF) + ").";
  }
};

TEST_F(PassiveClientTest, ExtendedPassiveFirstAndPasvOnlyAfterARefusal) {
  struct Case {
    const char* what;
    Bytes epsvRefusal;  // empty: EPSV is taken
  } cases[] = {{"EPSV taken", ""}, {"EPSV unknown", "500 What?"}, {"EPSV not built", "502 No."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFtpServer server;
    client.Settings.Port = server.Port();
    server.AcceptLogin("bob", "secret");
    std::vector<Bytes> commands = kLogin;
    // Adds one listing to the script and the same commands to the expected list, so the two stay
    // in step. Both calls have to come before the server starts.
    auto listing = [&](const Bytes& text) {
      commands.push_back("TYPE A");
      server.Expect("TYPE A", "200 ok");
      if (c.epsvRefusal.empty()) {
        server.ExpectPassive("EPSV", Epsv);
        commands.push_back("EPSV");
      } else {
        // True only for the first listing, when nothing but its TYPE A has been added to the five
        // login commands: 6. A refused first listing adds five, so at the second one the size is
        // 11 and PASV is expected at once.
        if (commands.size() == kLogin.size() + 1) {
          server.Expect("EPSV", c.epsvRefusal);  // asked once a session
          commands.push_back("EPSV");
        }
        server.ExpectPassive("PASV", PasvElsewhere);
        commands.push_back("PASV");
      }
      // In passive mode the client connects before it sends LIST, the reverse of the active
      // scripts, so the server accepts the connection first.
      server.AcceptData().Expect("LIST", "150 Here it comes.").SendData(text).CloseData()
          .Send("226 Done.\r\n").Expect("TYPE I", "200 ok");
      commands.insert(commands.end(), {"LIST", "TYPE I"});
    };
    listing("first\r\n");
    listing("second\r\n");
    server.Start();
    client.Password = "secret";  // wiped by each login
    client.Connect();
    client.List();
    EXPECT_THAT(client.ListingLines(), ElementsAre("first"));
    client.List();
    EXPECT_THAT(client.ListingLines(), ElementsAre("second"));
    client.Disconnect();
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty());
    EXPECT_THAT(server.Commands(), ElementsAreArray(commands));
  }
}

TEST_F(PassiveClientTest, UnusableOrRefusedPassiveRepliesFailTheListing) {
  struct Case {
    Bytes command;
    Bytes reply;
    std::string failureClass;
  } cases[] = {
      {"EPSV", "229 Entering Extended Passive Mode (|||0|)", "EIdException"},
      {"EPSV", "229 Extended Passive Mode", "EIdException"},
      {"EPSV", "425 Can't open data connection.", "EIdReplyRFCError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedFtpServer server;
    client.Settings.Port = server.Port();
    server.AcceptLogin("bob", "secret").Expect("TYPE A", "200 ok").Expect(c.command, c.reply)
        .Expect("TYPE I", "200 ok");
    server.Start();
    client.Password = "secret";
    client.Connect();
    EXPECT_EQ(Failure([&] { client.List(); }).first, c.failureClass);
    client.Disconnect();
    server.Finish();
    EXPECT_THAT(server.Problems(), IsEmpty());
  }
}

// Over IPv6 the data connections are named with EPRT (active) and EPSV alone (passive):
// PORT and PASV cannot carry an IPv6 address.
class Ipv6ClientTest : public ::testing::Test {
 protected:
  // Binding to ::1 fails on a machine without IPv6, which skips the test instead of failing it.
  // The server is held by a pointer so that it can be made here, where the exception can be
  // caught. Each script already contains the login and the TYPE A of the listing.
  void SetUp() override {
    try {
      server = std::make_unique<ScriptedFtpServer>("::1");
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    client.Settings.Host = "[::1]";
    client.Settings.Port = server->Port();
    client.Settings.Username = "bob";
    client.Password = "secret";
    client.Settings.ReadTimeout = 2000;
    client.Settings.DataTimeout = 2000;
    server->AcceptLogin("bob", "secret").Expect("TYPE A", "200 ok");
  }

  // Lists once and ends the session; the commands the server saw.
  std::vector<Bytes> ListExpecting(const std::vector<Bytes>& lines) {
    server->Start();
    client.Connect();
    client.List();
    EXPECT_THAT(client.ListingLines(), ElementsAreArray(lines));
    return Finish();
  }

  // The commands are returned only after Finish(), so the record is complete.
  std::vector<Bytes> Finish() {
    client.Disconnect();
    server->Finish();
    EXPECT_THAT(server->Problems(), IsEmpty());
    return server->Commands();
  }

  std::unique_ptr<ScriptedFtpServer> server;
  TIdFTP client;
};

// After the login come TYPE A, EPRT, LIST and TYPE I, four in all. The port is chosen at run time,
// so EPRT is matched by a pattern, and the size is asserted first because the indexes below depend
// on it.
TEST_F(Ipv6ClientTest, ActiveListingAnnouncesTheLocalAddressWithEprt) {
  server->ExpectExtendedPort().Expect("LIST", "150 ok").OpenData().SendData("over IPv6\r\n")
      .CloseData().Send("226 ok\r\n").Expect("TYPE I", "200 ok");
  std::vector<Bytes> commands = ListExpecting({"over IPv6"});
  ASSERT_EQ(commands.size(), kLogin.size() + 4);
  EXPECT_THAT(commands[kLogin.size() + 1], ::testing::MatchesRegex("EPRT \\|2\\|::1\\|[0-9]+\\|"));
  EXPECT_EQ(commands[kLogin.size() + 2], "LIST");
}

// EPSV names only a port, so the client has to reuse the address of the control connection, here
// ::1.
TEST_F(Ipv6ClientTest, PassiveListingConnectsToThePortEpsvNames) {
  client.Settings.Passive = true;
  server->ExpectPassive("EPSV", PassiveClientTest::Epsv).AcceptData().Expect("LIST", "150 ok")
      .SendData("passive over IPv6\r\n").CloseData().Send("226 ok\r\n").Expect("TYPE I", "200 ok");
  EXPECT_THAT(ListExpecting({"passive over IPv6"}),
              ElementsAreArray(After(kLogin, {"TYPE A", "EPSV", "LIST", "TYPE I"})));
}

TEST_F(Ipv6ClientTest, RefusedEpsvFailsTheListingWithoutPasv) {
  client.Settings.Passive = true;
  server->Expect("EPSV", "502 EPSV not built.").Expect("TYPE I", "200 ok");
  server->Start();
  client.Connect();
  EXPECT_EQ(Failure([this] { client.List(); }),
            std::make_pair(std::string("EIdReplyRFCError"), Bytes("EPSV not built.\r\n")));
  EXPECT_THAT(Finish(), ElementsAreArray(After(kLogin, {"TYPE A", "EPSV", "TYPE I"})));
}
