// namefold's run from the first question to the final wait.
#pragma once

#include <cstdint>

#include "namefold/console.h"
#include "namefold/prompt.h"
#include "namefold/run_options.h"

// Asks for server, user and password, unless options give them (with --netrc, the
// netrc file is read before any question, refused with ENetrcError); connects to port
// (21 for the program) with 30000 ms limits and logs in; walks the tree from "/" (or
// as options tell, or undoes a log); closes the connection without QUIT; then reads
// one line from inputFd. A log to undo is read and checked (its host against the
// server's), and a log to write opened, before anything is sent; with --dry-run,
// --log or --undo a summary line goes to notes at the end. With options.hints, a
// plain login refused for want of encryption adds a line on notes telling of --tls.
// Every failure passes through.
void RunSession(Prompter& prompter, LineWriter& console, int inputFd, std::uint16_t port = 21,
                const RunOptions& options = {}, LineWriter& notes = StandardError());
