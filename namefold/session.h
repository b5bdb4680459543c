// namefold's run from the first question to the final wait.
#pragma once

#include <cstdint>

#include "namefold/console.h"
#include "namefold/prompt.h"

// Asks for server, user and password; connects to port (21 for the program) with
// 30000 ms limits and logs in; walks the tree from "/"; closes the connection without
// QUIT; then reads one line from inputFd. Every failure passes through.
void RunSession(Prompter& prompter, LineWriter& console, int inputFd, std::uint16_t port = 21);
