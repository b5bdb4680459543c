// How long the chain takes to recognise and read large listings of the common formats,
// per listing line.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ftplist/listing.h"

namespace {

// Returns entries + 1 lines, since the total line comes first and describes no file.
std::vector<Bytes> UnixListing(int entries) {
  std::vector<Bytes> lines = {"total " + std::to_string(entries)};
  for (int i = 0; i < entries; ++i) {
    lines.push_back("-rw-r--r--    1 1000     1000        " + std::to_string(1000 + i) +
                    " Jan 02  2024 Page " + std::to_string(i) + ".HTM");
  }
  return lines;
}

std::vector<Bytes> WindowsNtListing(int entries) {
  std::vector<Bytes> lines;
  for (int i = 0; i < entries; ++i) {
    // The size grows to five digits from i = 9000 (1000 + 9000 = 10000), which moves the name one
    // column right in the longer listings.
    lines.push_back("11-05-21  09:14AM                 " + std::to_string(1000 + i) + " Page " +
                    std::to_string(i) + ".HTM");
  }
  return lines;
}

void Parse(benchmark::State& state, const std::vector<Bytes>& lines, const char* format) {
  for (auto _ : state) {
    // The same system reply goes with both listings, so "Windows NT" has to be recognised from the
    // lines themselves.
    ParsedListing parsed = ParseListing(lines, "UNIX Type: L8");
    // The + 1 allows for the Unix total line: 10 entries give 11 lines and 10 items, and 11 < 11
    // is false.
    if (parsed.format != format || parsed.items.size() + 1 < lines.size()) {
      state.SkipWithError("listing not read as expected");
    }
    benchmark::DoNotOptimize(parsed);
  }
  // Counts lines, not files, so the total line is included.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}

void BM_ParseUnixListing(benchmark::State& state) {
  Parse(state, UnixListing(static_cast<int>(state.range(0))), "Unix");
}
BENCHMARK(BM_ParseUnixListing)->Arg(10)->Arg(20000);

void BM_ParseWindowsNtListing(benchmark::State& state) {
  Parse(state, WindowsNtListing(static_cast<int>(state.range(0))), "Windows NT");
}
BENCHMARK(BM_ParseWindowsNtListing)->Arg(10)->Arg(2000)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
