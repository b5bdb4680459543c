// What the rename log costs a run: renames logged per second, wall time (the syncs
// wait for the disk, which CPU time does not see), for
//   - a line and a sync after each rename (as version 1 logs were written), the peer;
//   - intended and confirmed lines, one by one (a sync per intended line);
//   - intended lines of a batch in one write and one sync (--pipeline), each
//     confirmed line after.
// A figure, not a test: it depends on the disk below folder.
//
//     rename_log_bench [--renames 5000] [--batch 100] [--folder .]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/fd_io.h"
#include "namefold/rename_log.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  int renames = 5000;
  int batch = 100;
  std::string folder = ".";
};

std::pair<Bytes, Bytes> Rename(int i) {
  const std::string n = std::to_string(i);
  return {"Picture " + n + ".GIF", "picture " + n + ".gif"};
}

void SyncedLines(const std::string& path, const Settings& s) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  for (int i = 0; i < s.renames; ++i) {
    const auto [from, to] = Rename(i);
    if (WriteAll(fd, "//Img\t" + EscapeLogField(from) + "\t" + EscapeLogField(to) + "\n") != 0 ||
        fdatasync(fd) != 0) {
      std::perror("write");
      std::exit(1);
    }
  }
  close(fd);
}

void OneByOne(const std::string& path, const Settings& s) {
  RenameLog log(path);
  log.WriteHeader("ftp.example.org", "bob", 0);
  for (int i = 0; i < s.renames; ++i) {
    const auto [from, to] = Rename(i);
    log.Intending("//Img", from, to, false);
    log.Renamed("//Img", from, to, false);
  }
}

void Together(const std::string& path, const Settings& s) {
  RenameLog log(path);
  log.WriteHeader("ftp.example.org", "bob", 0);
  for (int first = 0; first < s.renames; first += s.batch) {
    std::vector<std::pair<Bytes, Bytes>> batch;
    for (int i = first; i < std::min(first + s.batch, s.renames); ++i) batch.push_back(Rename(i));
    log.IntendingTogether("//Img", batch);
    for (const auto& [from, to] : batch) log.Renamed("//Img", from, to, false);
  }
}

template <typename Way>
void Measure(const char* what, Way way, const Settings& s) {
  const std::string path = s.folder + "/rename_log_bench.log";
  unlink(path.c_str());
  const Clock::time_point start = Clock::now();
  way(path, s);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  unlink(path.c_str());
  std::printf("%-58s %10.0f renames/s  (%.3f s)\n", what, s.renames / seconds, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--renames") == 0) s.renames = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--batch") == 0) s.batch = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--folder") == 0) s.folder = argv[i + 1];
  }
  if (s.renames < 1 || s.batch < 1) {
    std::fprintf(stderr, "usage: rename_log_bench [--renames N] [--batch N] [--folder DIR]\n");
    return 2;
  }
  std::printf("%d renames into a log in %s, batches of %d\n", s.renames, s.folder.c_str(), s.batch);
  Measure("a line and a sync per rename (version 1, the peer)", SyncedLines, s);
  Measure("intended and confirmed, one by one (a sync per rename)", OneByOne, s);
  Measure("intended together, a sync per batch, then confirmed", Together, s);
  return 0;
}
