// Peak memory of namefold's walk over one directory with a huge listing: the client
// reads the listing, parses it and the walk keeps its own copy and the set of taken
// names. Prints the listing's size, the walking process's peak resident memory above
// that of the same walk over an empty listing, and their ratio. A figure, not a test.
//
//     listing_memory_bench [--mb 39]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ftp/idftp.h"
#include "ftp/testing/scripted_ftp_server.h"
#include "namefold/walk.h"

namespace {

class NoLines : public LineWriter {
 public:
  void WriteLine(std::string_view) override {}
};

// A Unix listing of about mb megabytes, lower-case names only (nothing to rename).
Bytes Listing(double mb) {
  Bytes listing;
  const std::size_t size = static_cast<std::size_t>(mb * 1024 * 1024);
  listing.reserve(size + 200);
  char line[200];
  for (unsigned n = 0; listing.size() < size; ++n) {
    int length = std::snprintf(line, sizeof line,
                               "-rw-r--r--    1 1000     1000        %6u Jan 02  2024 "
                               "page-%07u-of-the-site.html\r\n", n % 100000, n);
    listing.append(line, static_cast<std::size_t>(length));
  }
  return listing;
}

// Walks "/" once against a server serving listing; returns the walker's peak
// resident memory in KiB.
long PeakOfWalkOver(double mb) {
  ftptest::ScriptedFtpServer server;
  const std::uint16_t port = server.Port();
  const pid_t child = fork();
  if (child == 0) {
    TIdFTP client;
    client.Settings.Host = "127.0.0.1";
    client.Settings.Port = port;
    client.Settings.Username = "bench";
    client.Password = "bench";
    NoLines console;
    try {
      client.Connect();
      WalkDirectory(client, console, "/");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "walk failed: %s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  {
    const Bytes listing = Listing(mb);
    server.SetStepTimeout(120000);
    server.AcceptLogin("bench", "bench").Expect("CWD /", "250 ok").ServeListing(listing);
  }
  server.Start();
  server.Finish(120000);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  double mb = 39;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0) mb = std::atof(argv[i + 1]);
  }
  const double listingMb = static_cast<double>(Listing(mb).size()) / (1024 * 1024);
  const long base = PeakOfWalkOver(0);
  const long peak = PeakOfWalkOver(mb);
  const double aboveMb = static_cast<double>(peak - base) / 1024;
  std::printf("listing %.1f MB; walk's peak resident memory %.1f MB, %.1f MB above an empty "
              "listing's (%.1f MB): %.2f times the listing\n",
              listingMb, peak / 1024.0, aboveMb, base / 1024.0, aboveMb / listingMb);
  return 0;
}
