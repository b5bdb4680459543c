#include "namefold/session.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "common/fd_io.h"
#include "common/file_descriptor.h"
#include "ftp/errors.h"
#include "ftp/idftp.h"
#include "ftp/tls.h"
#include "namefold/exclude.h"
#include "namefold/interrupt.h"
#include "namefold/netrc.h"
#include "namefold/parallel_walk.h"
#include "namefold/rename_log.h"
#include "namefold/sftp_session.h"
#include "namefold/status_line.h"
#include "namefold/undo.h"
#include "namefold/walk.h"

namespace {

const Bytes kTlsOfferedHint =
    "namefold: the server offers TLS, but the password is about to be sent in clear; "
    "--tls would protect it";

const Bytes kPassiveHint =
    "namefold: the server could not open a data connection to this computer "
    "(a router or firewall in between?); passive mode, without --active, may help";

// Runs walk; when it failed because the server could not open an active data
// connection, first tells on a run with options that passive mode may get through.
// The failure goes on unchanged.
template <typename Walk>
WalkTally WithPassiveHint(const RunOptions& options, LineWriter& notes, const TIdFTP& client,
                          Walk walk) {
  try {
    return walk();
  } catch (...) {
    if (options.hints && client.ActiveDataUnreached()) notes.WriteLine(kPassiveHint);
    throw;
  }
}

// How the walk's events reach standard output and error: the plain run's lines, the
// command line's, or JSON lines.
std::unique_ptr<WalkReport> MakeReport(const RunOptions& options, LineWriter& console,
                                       LineWriter& notes) {
  if (!options.commandLine) {
    return std::make_unique<PlainReport>(console, notes, options.connections > 1);
  }
  if (options.json) return std::make_unique<JsonReport>(console, notes);
  return std::make_unique<CommandLineReport>(console, notes, options.verbosity);
}

// A report with the status line on options.statusFd in front of it.
class ReportWithStatusLine : public WalkReport {
 public:
  ReportWithStatusLine(std::unique_ptr<WalkReport> inner, const RunOptions& options)
      : inner_(std::move(inner)),
        status_(*inner_, options.connections > 1, [fd = options.statusFd](const Bytes& bytes) {
          static_cast<void>(WriteAll(fd, bytes));  // a status line not drawn stops nothing
        }) {}
  void Tell(const WalkEvent& event) override { status_.Tell(event); }
  void Summarize(const RunSummary& summary) override { status_.Summarize(summary); }

 private:
  std::unique_ptr<WalkReport> inner_;
  StatusLineReport status_;
};

// A line on notes for each exclude pattern that matched nothing.
void TellPatternsUnmatched(const RunOptions& options, const PatternMatches& matches,
                           LineWriter& notes) {
  for (const bool anyCase : {false, true}) {
    for (const Bytes& pattern : anyCase ? options.walk.iexcludes : options.walk.excludes) {
      if (!matches.HasMatched(anyCase, pattern)) {
        notes.WriteLine(Bytes(anyCase ? "namefold: --iexclude " : "namefold: --exclude ") +
                        pattern + " matched nothing");
      }
    }
  }
}

RunSummary SummaryOf(const RunOptions& options, const WalkTally& tally,
                     std::chrono::steady_clock::time_point start) {
  RunSummary summary;
  summary.tally = tally;
  summary.dryRun = options.walk.dryRun;
  summary.undo = options.undoFile.has_value();
  summary.verify = options.walk.verify;
  summary.keepGoing = options.walk.keepGoing;
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

// With --netrc, what the netrc file gives for the host and the user of the command
// line; read before anything is asked.
NetrcLogin NetrcLoginOf(const RunOptions& options) {
  if (!options.netrc || !options.host) return {};
  return ReadNetrcLogin(NetrcPath(), *options.host, options.user);
}

// A CA file that cannot be read, or holds no certificate, stops the run before
// anything is asked.
void CheckCaFile(const std::string& path) {
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  Bytes text;
  if (const int error = file.get() < 0 ? errno : ReadAll(file.get(), text)) {
    throw ENamedFileError("cannot read CA file " + path + ": " + std::strerror(error));
  }
  try {
    TlsClientContext context(path);
  } catch (const EIdTLSError&) {
    throw ENamedFileError("cannot read CA file " + path + ": it holds no CA certificate (PEM)");
  }
}

// The log to undo; a last line cut off is told on notes.
RenameLogContents ReadUndoLog(const std::string& path, LineWriter& notes) {
  RenameLogContents log = ReadRenameLog(path);
  if (log.lastLineCut) {
    notes.WriteLine("namefold: undo log " + path + ": the last line has no end (cut off by a "
                    "full disk or a crash); the whole lines before it are used");
  }
  return log;
}

// The log to write; a last line cut off there is told on notes.
std::unique_ptr<RenameLog> OpenLog(const std::string& path, LineWriter& notes) {
  auto log = std::make_unique<RenameLog>(path);
  if (log->LastLineWasCut()) {
    notes.WriteLine("namefold: log " + path + ": the last line had no end (cut off by a full "
                    "disk or a crash); it was taken away before this run's lines");
  }
  return log;
}

// The answer to a question: the plain run's question, or on the command line the
// English one, where the lack of a terminal names the argument that gives the answer.
Bytes Ask(Prompter& prompter, const RunOptions& options, const std::string& plainQuestion,
          const Bytes& question, bool masked, const Bytes& whatGivesIt) {
  if (!options.commandLine) return prompter.Ask(plainQuestion, masked);
  try {
    return prompter.Ask(question, masked);
  } catch (const EInOutError&) {
    throw ENoAnswer("no terminal to ask on; " + whatGivesIt);
  }
}

// User and password from the command line where given there, else from the netrc
// file, else asked, in that order. The password moves out of netrc, which is gone
// (its bytes wiped) once the questions are over.
void AskLogin(Prompter& prompter, const RunOptions& options, NetrcLogin netrc, TIdFTP& client) {
  if (options.user) {
    client.Settings.Username = *options.user;
  } else if (netrc.login) {
    client.Settings.Username = *netrc.login;
  } else {
    client.Settings.Username =
        Ask(prompter, options, kUserQuestion, "User for " + client.Settings.Host, false,
            "give the user name with -u NAME or --netrc");
  }
  const char* password = options.passwordEnv ? std::getenv(options.passwordEnv->c_str()) : nullptr;
  if (password) {
    client.Password = Bytes(password);
  } else if (netrc.password) {
    client.Password = std::move(*netrc.password);
  } else {
    client.Password = Ask(prompter, options, kPasswordQuestion,
                          "Password for " + client.Settings.Username + "@" +
                              client.Settings.Host,
                          true, "give the password with --password-env VAR or --netrc");
  }
}

const Bytes kUntrustedTlsHint =
    "namefold: the server offers TLS, but the connection failed the check; give the "
    "server's CA with --ca-file, or connect by the name its certificate carries "
    "(--no-tls sends the password in clear)";

const Bytes kTlsRequiredHint =
    "namefold: the server refuses a login without encryption; try again with --tls";

// Whether a refusal (reply code and text) is for want of encryption.
bool AsksForEncryption(int code, const Bytes& text) {
  if (code != 530 && code != 534) return false;
  const Bytes lower = LowerAscii(text);
  for (const char* word : {"tls", "ssl", "encrypt"}) {
    if (lower.find(word) != Bytes::npos) return true;
  }
  return false;
}

// On the command line, the first line of a failed connection: what it was about and
// why ("cannot resolve host 'exmaple.org'").
Bytes ConnectionProblem(const FtpConnectionSettings& settings, const EIdSocketError& e) {
  if (e.LastError() == 11001) return "namefold: cannot resolve host '" + settings.Host + "'";
  const Bytes& message = e.Message();
  const std::size_t lineEnd = message.find("\r\n");
  Bytes reason = lineEnd == Bytes::npos ? message : message.substr(lineEnd + 2);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return "namefold: cannot connect to " + settings.Host + " port " +
         std::to_string(settings.Port) + ": " + reason;
}

// On the command line, the first line of a refused certificate: what to do about it.
Bytes CertificateProblem(const Bytes& host, const ECertificateRefused& e) {
  const Bytes certificate = "namefold: certificate for " + host;
  if (e.Untrusted()) {
    return certificate + " not trusted" +
           (e.Issuer().empty() ? Bytes() : " (signed by \"" + e.Issuer() + "\")") +
           "; give its CA with --ca-file";
  }
  if (e.OtherName()) {
    Bytes names;
    for (const Bytes& name : e.Names()) names += (names.empty() ? "" : ", ") + name;
    return certificate + " is not for that name" +
           (names.empty() ? Bytes() : " (it is for " + names + ")") +
           "; connect by the name it carries";
  }
  const Bytes& message = e.Message();
  const std::size_t colon = message.find(": ");
  return certificate + " refused: " +
         (colon == Bytes::npos ? message : message.substr(colon + 2));
}

// Connects and logs in; when a plain login is refused for want of encryption, a
// hint line tells of --tls before the failure goes on.
void ConnectTellingOfTls(TIdFTP& client, const RunOptions& options, LineWriter& notes) {
  try {
    client.Connect();
  } catch (const EIdSocketError& e) {
    if (options.commandLine) notes.WriteLine(ConnectionProblem(client.Settings, e));
    throw;
  } catch (const ECertificateRefused& e) {
    if (options.commandLine) notes.WriteLine(CertificateProblem(client.Settings.Host, e));
    throw;
  } catch (const EIdTLSError& e) {
    if (options.hints && options.connection.TlsWhenOffered &&
        e.Message().starts_with("TLS handshake failed")) {
      notes.WriteLine(kUntrustedTlsHint);
    }
    throw;
  } catch (const EIdReplyRFCError& e) {
    if (options.hints && !options.connection.UseTLS &&
        AsksForEncryption(e.ErrorCode(), e.Message())) {
      notes.WriteLine(kTlsRequiredHint);
    }
    throw;
  }
}

// The settings of client for one more connection, with password: connected and
// logged in.
std::unique_ptr<TIdFTP> AnotherConnection(const TIdFTP& client, const Bytes& password) {
  auto another = std::make_unique<TIdFTP>();
  another->Settings = client.Settings;
  another->Password = password;
  another->Connect();
  return another;
}

// Where the walk starts: --start, else the login folder on the command line, else "/".
Bytes StartFolder(TIdFTP& client, const RunOptions& options) {
  if (options.start) return *options.start;
  return options.commandLine ? client.RetrieveCurrentDir() : Bytes("/");
}

// The walk of the run: on client alone, or with --connections on as many more as the
// server takes (logged in with password, which is wiped once they are).
WalkTally Walk(TIdFTP& client, Bytes& password, WalkReport& report, const RunOptions& options,
               LineWriter& notes, RenameRecorder* recorder, PatternMatches& matches) {
  WalkOptions walkOptions = options.walk;
  walkOptions.recorder = recorder;
  walkOptions.nameRefusals = options.commandLine;
  walkOptions.startGiven = options.start.has_value();
  walkOptions.excludeMatches = &matches;
  const Bytes start = StartFolder(client, options);
  if (options.connections <= 1) {
    FtpWalkTransport transport(client);
    return WalkDirectory(transport, report, start, walkOptions);
  }
  client.Settings.KeepAsciiForListings = true;  // these walks transfer nothing else
  std::vector<std::unique_ptr<TIdFTP>> more = MakeMoreConnections(
      options.connections - 1, [&] { return AnotherConnection(client, password); }, notes);
  WipeBytes(password);
  const WalkTally tally = WalkInParallel(client, more, report, start, walkOptions);
  for (std::unique_ptr<TIdFTP>& another : more) another->Disconnect();
  return tally;
}

}  // namespace

WalkTally RunSession(Prompter& prompter, LineWriter& console, int inputFd, std::uint16_t port,
                     const RunOptions& options, LineWriter& notes) {
  const auto startTime = std::chrono::steady_clock::now();
  std::unique_ptr<WalkReport> report = MakeReport(options, console, notes);
  if (options.statusFd >= 0) {
    report = std::make_unique<ReportWithStatusLine>(std::move(report), options);
  }
  // Every file the command line names is read, or opened, before anything is asked
  // or sent.
  NetrcLogin netrc = NetrcLoginOf(options);
  if (!options.connection.CaFile.empty()) {
    CheckCaFile(options.connection.CaFile);
  }
  std::optional<RenameLogContents> undo;
  if (options.undoFile) undo = ReadUndoLog(*options.undoFile, notes);
  std::unique_ptr<RenameLog> log;
  if (options.logFile) log = OpenLog(*options.logFile, notes);
  if (options.sftp) {
    PatternMatches matches;
    CatchInterrupts();
    const WalkTally tally =
        RunOverSftp(*report, options, notes, undo ? &*undo : nullptr, log.get(), matches);
    if (!undo) TellPatternsUnmatched(options, matches, notes);
    report->Summarize(SummaryOf(options, tally, startTime));
    return tally;
  }

  auto client = std::make_unique<TIdFTP>();
  client->Settings = options.connection;
  client->Settings.Host = options.host ? *options.host
                                       : Ask(prompter, options, kServerQuestion, "Host", false,
                                             "give the server as HOST");
  // The logs are of one host: checked before anything more is asked.
  if (undo) CheckLogHost(*undo, client->Settings.Host, "undo log " + *options.undoFile);
  if (log) log->CheckHost(client->Settings.Host);
  AskLogin(prompter, options, std::move(netrc), *client);
  if (log) log->WriteHeader(client->Settings.Host, client->Settings.Username, std::time(nullptr));
  client->Settings.Port = options.port.value_or(port);
  if (options.hints) {
    client->OnTlsOfferedButUnused = [&notes] { notes.WriteLine(kTlsOfferedHint); };
    client->OnTlsRefused = [&notes](const Bytes& refusal) {
      notes.WriteLine("namefold: the server lists AUTH TLS but refused it (" + refusal +
                      "); logging in without encryption");
    };
  }
  // Kept for the walk's further connections, wiped once they are made.
  Bytes password = options.connections > 1 && !undo ? client->Password : Bytes();
  try {
    ConnectTellingOfTls(*client, options, notes);
  } catch (...) {
    WipeBytes(password);
    throw;
  }
  PatternMatches matches;
  // From here on the command line stops at Ctrl-C between two commands.
  if (options.commandLine) CatchInterrupts();
  const WalkTally tally = WithPassiveHint(options, notes, *client, [&] {
    return undo ? UndoRenames(*client, *report, *undo, log.get(), options.commandLine)
                : Walk(*client, password, *report, options, notes, log.get(), matches);
  });
  client->Disconnect();
  client.reset();
  if (!undo) TellPatternsUnmatched(options, matches, notes);
  if (options.commandLine || options.walk.dryRun || options.logFile || undo) {
    report->Summarize(SummaryOf(options, tally, startTime));
  }
  if (!options.commandLine) ReadConsoleLine(inputFd);
  return tally;
}
