/*
 * Runs one walk or one undo against a remote host, with the ssh child process as the pipe for SFTP
 * packets. The log checks come first, then the connection, then the log header, and the transport
 * borrows the connection for the rest of the run. Both branches fill the same tally, which is
 * returned only once the transport has finished.
 */
#include "namefold/sftp_session.h"

#include <unistd.h>

#include <ctime>

#include "namefold/sftp_walk_transport.h"
#include "namefold/undo.h"
#include "namefold/walk.h"
#include "sftp/connection.h"

std::vector<std::string> SshCommandLine(const RunOptions& options) {
  std::vector<std::string> command = options.sshCommand;
  if (command.empty()) command.push_back("ssh");
  if (options.port) command.insert(command.end(), {"-p", std::to_string(*options.port)});
  if (options.user) command.insert(command.end(), {"-l", *options.user});
  // "--" ends the options, so a host beginning with a dash is not read as one; -s makes "sftp" a
  // subsystem name instead of a remote command.
  command.insert(command.end(), {"-o", "ForwardAgent=no", "-o", "ForwardX11=no", "-o",
                                 "ClearAllForwardings=yes", "-s", "--", *options.host, "sftp"});
  return command;
}

Bytes SftpLogHost(const Bytes& host) { return "sftp://" + host; }

WalkTally RunOverSftp(WalkReport& report, const RunOptions& options, LineWriter& notes,
                      const RenameLogContents* undo, RenameLog* log, PatternMatches& matches) {
  const Bytes logHost = SftpLogHost(*options.host);
  if (undo) CheckLogHost(*undo, logHost, "undo log " + *options.undoFile);
  // Before the connection, so a mismatch that throws starts no ssh.
  if (log) log->CheckHost(logHost);
  SftpConnection connection(SshCommandLine(options), STDERR_FILENO);
  if (log) log->WriteHeader(logHost, options.user.value_or(""), std::time(nullptr));
  SftpWalkTransport transport(connection, notes);
  WalkTally tally;
  if (undo) {
    tally = UndoRenames(transport, report, *undo, log, options.commandLine);
  } else {
    WalkOptions walkOptions = options.walk;
    walkOptions.recorder = log;
    walkOptions.excludeMatches = &matches;
    walkOptions.nameRefusals = options.commandLine;
    walkOptions.startGiven = options.start.has_value();
    // A given start is used as it stands; otherwise an empty path becomes ".", which the server
    // resolves.
    const Bytes start = options.start ? *options.start
                                      : transport.RealPath(options.sftpPath.empty()
                                                               ? Bytes(".")
                                                               : options.sftpPath);
    tally = WalkDirectory(transport, report, start, walkOptions);
  }
  // Waits for outstanding replies; a rename refused late throws here, so no tally is returned.
  transport.Finish();
  return tally;
}
