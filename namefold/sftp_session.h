// namefold's run over SFTP: OpenSSH's client started as a child, the walk (or an
// undo) over its SFTP session.
#pragma once

#include <string>
#include <vector>

#include "namefold/console.h"
#include "namefold/exclude.h"
#include "namefold/rename_log.h"
#include "namefold/run_options.h"
#include "namefold/walk_report.h"

// The child's command line: options.sshCommand (or ssh), [-p PORT] [-l USER], the
// forwardings switched off, and -s -- HOST sftp.
std::vector<std::string> SshCommandLine(const RunOptions& options);

// The name the logs give the host of an SFTP run: "sftp://" + host, so that a log of
// FTP runs is never undone over SFTP, nor the other way.
Bytes SftpLogHost(const Bytes& host);

// Checks that the logs are of this host, writes the log's header, starts ssh
// (its standard error passed on as it comes) and walks from --start, or the address's
// path made absolute by the server (REALPATH), or undoes undo; report hears what the
// walk tells, notes what the transport tells (a link left alone), matches which
// exclude patterns matched. Returns the tally. Every failure passes through: ssh that cannot
// run or ends early (ESftpConnectionError), a server refusing a request
// (ESftpStatusError) or breaking the protocol (ESftpProtocolError).
WalkTally RunOverSftp(WalkReport& report, const RunOptions& options, LineWriter& notes,
                      const RenameLogContents* undo, RenameLog* log, PatternMatches& matches);
