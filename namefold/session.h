// namefold's run from the first question to the final wait.
#pragma once

#include <cstdint>

#include "common/exception.h"
#include "namefold/console.h"
#include "namefold/prompt.h"
#include "namefold/run_options.h"
#include "namefold/walk_options.h"

// Asks for server, user and password, unless options give them; connects to port
// (21 for the program) with options.connection (30000 ms limits by default) and logs
// in; walks the tree from "/" (on the command line from the login folder, or as
// options tell, or undoes a log); closes the
// connection without QUIT; then, on the plain run (not options.commandLine), reads one
// line from inputFd. Before anything is asked or sent, every file options name is
// read or opened: the netrc file, the CA file, the log to undo and the log to write;
// one that cannot be used throws ENamedFileError (ENetrcError, ERenameLogError) naming
// it and the cause, and a last line cut off in either log is told on notes. Both logs
// must be of the server's host: checked as soon as it is known, before the user name
// is asked. On the command line the questions are asked in English ("Password for
// bob@example.org"), and one that cannot be asked throws ENoAnswer. What the walk or
// undo tells reaches console and notes as the plain run's lines, or on the command
// line as the command line's lines or (options.json) JSON lines, with a summary line
// on notes at the end. Returns what the walk counted.
// With options.hints, a plain login refused for want of encryption adds a line on
// notes telling of --tls. Every failure passes through. On the command line each
// refused command of the walk is named in a line on notes first (see
// WalkOptions::nameRefusals). Returns what the walk counted (passed: with --keep-going).
// On the command line, a question that cannot be asked (no terminal): the message
// says which argument gives the answer. Reported as one line, like ENamedFileError.
DECLARE_EXCEPTION_CLASS(ENoAnswer, Exception);

WalkTally RunSession(Prompter& prompter, LineWriter& console, int inputFd,
                     std::uint16_t port = 21, const RunOptions& options = {},
                     LineWriter& notes = StandardError());
