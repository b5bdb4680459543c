/*
 * Matches a path by recursion: MatchesPathPattern settles the first element of the pattern, then
 * calls itself on what is left of pattern and path, and succeeds when both run out together. The
 * list functions try the patterns in order and return a pointer into the caller's vector, which
 * must outlive its use.
 */
#include "namefold/exclude.h"

namespace {

// Matches the set that starts at pattern[0] == '[' against c. Sets the length of the
// set in pattern; 0 when the "[" opens no set (it then stands for itself).
bool MatchesSet(std::string_view pattern, unsigned char c, std::size_t& length) {
  std::size_t i = 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool matched = false;
  bool first = true;
  // A "]" in first place is a member of the set and does not close it, so "[]x]" matches "]".
  for (; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    unsigned char low = static_cast<unsigned char>(pattern[i++]);
    unsigned char high = low;
    // A "-" just before the closing "]" makes no range: "[a-]" holds "a" and "-".
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      high = static_cast<unsigned char>(pattern[i + 1]);
      i += 2;
    }
    if (low <= c && c <= high) matched = true;
  }
  if (i >= pattern.size()) {
    length = 0;
    return c == '[';
  }
  length = i + 1;
  // A "/" is refused even by a negated set, so "[!a]" cannot cross into another directory.
  return matched != negated && c != '/';
}

}  // namespace

bool MatchesPathPattern(std::string_view pattern, std::string_view path) {
  if (pattern.empty()) return path.empty();
  // Must come before the test for a single "*", which would also accept this pattern and stop at
  // "/".
  if (pattern.substr(0, 2) == "**") {
    std::string_view rest = pattern.substr(2);
    // "**/" also stands for no directory at all: "a/**/b" matches "a/b".
    if (!rest.empty() && rest[0] == '/' && MatchesPathPattern(rest.substr(1), path)) return true;
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (MatchesPathPattern(rest, path.substr(skip))) return true;
    }
    return false;
  }
  if (pattern[0] == '*') {
    std::string_view rest = pattern.substr(1);
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (MatchesPathPattern(rest, path.substr(skip))) return true;
      if (skip < path.size() && path[skip] == '/') return false;
    }
    return false;
  }
  if (path.empty()) return false;
  std::size_t length = 1;
  bool matched;
  if (pattern[0] == '?') {
    matched = path[0] != '/';
  } else if (pattern[0] == '[') {
    matched = MatchesSet(pattern, static_cast<unsigned char>(path[0]), length);
    if (length == 0) length = 1;
  } else if (pattern[0] == '\\' && pattern.size() > 1) {
    matched = path[0] == pattern[1];
    length = 2;
  } else {
    matched = path[0] == pattern[0];
  }
  return matched && MatchesPathPattern(pattern.substr(length), path.substr(1));
}

bool MatchesAnyPattern(const std::vector<Bytes>& patterns, std::string_view path) {
  return MatchingPattern(patterns, path) != nullptr;
}

const Bytes* MatchingPatternInAnyCase(const std::vector<Bytes>& patterns,
                                      std::string_view path) {
  const Bytes lowerPath = LowerAscii(path);
  for (const Bytes& pattern : patterns) {
    // Ranges are lowered too, so "[A-C]" acts as "[a-c]"; the pointer returned is to the pattern
    // as written.
    if (MatchesPathPattern(LowerAscii(pattern), lowerPath)) return &pattern;
  }
  return nullptr;
}

const Bytes* MatchingPattern(const std::vector<Bytes>& patterns, std::string_view path) {
  for (const Bytes& pattern : patterns) {
    if (MatchesPathPattern(pattern, path)) return &pattern;
  }
  return nullptr;
}
