// Shell patterns for the paths namefold leaves out.
#pragma once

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
