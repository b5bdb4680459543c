// What the command line asks of a namefold run. The defaults are the plain run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "ftp/idftp.h"
#include "namefold/walk_options.h"
#include "namefold/walk_report.h"

struct RunOptions {
  // Any argument at all: the command-line face, as lftp, curl and rsync behave
  // (passive data connections unless --active, LF line ends, no wait for Enter).
  // The plain run, without arguments, has none of it.
  bool commandLine = false;
  // -n/--dry-run, --directories, --exclude (in the order given), --pipeline, --verify;
  // the run sets the recorder.
  WalkOptions walk;
  // -q/--quiet, -v/--verbose: what the command line's lines tell.
  Verbosity verbosity = Verbosity::kNormal;
  // --json: one JSON object per line on standard output instead of the lines.
  bool json = false;
  // The terminal for the status line (StatusLineReport), or -1 for none: standard
  // error on the command line when it is a terminal.
  int statusFd = -1;
  // --start; without it the walk starts at "/" on the plain run, and at the login
  // folder (what PWD says right after the login) on the command line.
  std::optional<Bytes> start;
  std::optional<std::string> logFile;   // --log
  std::optional<std::string> undoFile;  // --undo
  std::size_t connections = 1;  // --connections
  // --redirects FORMAT --log FILE: write redirect rules from the log; no run.
  std::optional<std::string> redirects;  // "apache" or "nginx"
  std::optional<Bytes> webRoot;          // --web-root

  // The connection. What is not given here is asked, as in the plain run.
  std::optional<Bytes> host;              // HOST
  std::optional<Bytes> user;              // -u, --user
  std::optional<std::string> passwordEnv; // --password-env: the variable's name
  bool netrc = false;                     // --netrc
  std::optional<std::uint16_t> port;      // -p, --port
  // --passive/--active (Passive), --tls (UseTLS), TLS when offered unless --tls or
  // --no-tls (TlsWhenOffered), --ca-file (CaFile; empty when not given);
  // the wait for a data connection (DataTimeout) is shortened by tests. Host,
  // Username and Port are the run's to set.
  FtpConnectionSettings connection;
  // An sftp:// address: the run goes over SFTP, through ssh (host, user and port
  // above). sftpPath: the address's path (see ServerAddress::path).
  bool sftp = false;
  Bytes sftpPath;
  // --ssh-command, split into words; empty: "ssh".
  std::vector<std::string> sshCommand;
  // Advice on standard error (the server offers TLS, wants TLS, cannot reach us):
  // given on any run with options or arguments, never on the plain run.
  bool hints = false;
};
