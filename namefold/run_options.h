// What the command line asks of a namefold run. The defaults are the plain run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

struct RunOptions {
  bool dryRun = false;        // --dry-run
  bool directories = false;   // --directories
  std::vector<Bytes> excludes;  // --exclude, in the order given
  Bytes start = "/";          // --start
  std::optional<std::string> logFile;   // --log
  std::optional<std::string> undoFile;  // --undo
};
