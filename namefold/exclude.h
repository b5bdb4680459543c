// Shell patterns for the paths namefold leaves out.
#pragma once

#include <mutex>
#include <set>
#include <utility>
#include <string_view>
#include <vector>

#include "common/bytes.h"

// True when path matches pattern as a whole: "*" stands for any bytes but "/", "**"
// for any bytes, "/" included ("**/" also for none), "?" for one byte but "/",
// "[...]" for one byte of a set ("[!...]" or "[^...]" for one byte not in it, "a-z"
// ranges), and "\" makes the next byte stand for itself.
bool MatchesPathPattern(std::string_view pattern, std::string_view path);

// True when path matches one of patterns.
bool MatchesAnyPattern(const std::vector<Bytes>& patterns, std::string_view path);

// The first of patterns that path matches, or null.
const Bytes* MatchingPattern(const std::vector<Bytes>& patterns, std::string_view path);

// The first of patterns that path matches with A-Z and a-z taken as the same, or null.
const Bytes* MatchingPatternInAnyCase(const std::vector<Bytes>& patterns, std::string_view path);

// The patterns that matched something, told by the connections of one walk at once;
// anyCase: a pattern matched in any case, apart from the same text matched as it is.
class PatternMatches {
 public:
  void Matched(bool anyCase, const Bytes& pattern) {
    std::lock_guard<std::mutex> lock(mutex_);
    matched_.insert({anyCase, pattern});
  }
  bool HasMatched(bool anyCase, const Bytes& pattern) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return matched_.count({anyCase, pattern}) != 0;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<bool, Bytes>> matched_;
};
