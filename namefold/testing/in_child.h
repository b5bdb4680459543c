// Runs a piece of a test in a child process of its own, for what must not touch the
// test process itself (a private mount namespace, a full disk).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/fd_io.h"

// Runs body in a child process; returns what it returned, or why it could not run.
inline std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string result = body();
    const ssize_t ignored = write(fds[1], result.data(), result.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  Bytes result;
  EXPECT_EQ(ReadAll(fds[0], result), 0);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "the child died";
}
