// Timing for the benchmark programs. The machine is often shared by several builds at
// once, so wall time would mostly measure the neighbours; CPU time measures the work.
#pragma once

#include <sys/resource.h>

#include <algorithm>

// CPU seconds (user + system) spent so far by this process and by its waited-for
// children.
inline double CpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage {};
    getrusage(who, &usage);
    total += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
             usage.ru_stime.tv_usec / 1e6;
  }
  return total;
}

// The best of runs timings of fn, in CPU seconds.
template <typename Fn>
double BestOf(int runs, Fn fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double start = CpuSeconds();
    fn();
    best = std::min(best, CpuSeconds() - start);
  }
  return best;
}
