// namefold's console or notes for tests: each line kept, in order, instead of written.
#pragma once

#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "namefold/console.h"

class RecordedLines : public LineWriter {
 public:
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<Bytes> lines;
};
