// Prints how fast linkfold's core scans and rewrites pages, in MB/s, beside a plain
// memchr pass and GNU sed, with the ratios that hold its speed goals:
//   (a) ordinary pages without capitals: within 5x of a memchr pass for "<";
//   (c) one big page of distinct capitalised tags: at most 3x the time per byte
//       of (b), ordinary pages with many capitalised tags;
//   (d) a whole run over a site (search, load, rewrite, backup, save): faster
//       than sed -i -E lowering the same tags.
// Usage: linkfold_bench [--scale F]   (F scales every size; default 1)
// Times are CPU seconds (user + system), the best of three runs.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "linkfold/Unit1.h"

namespace {

namespace fs = std::filesystem;

// CPU seconds (user + system) spent so far by this process and by its waited-for
// children. The machine is shared by several builds at once, so wall time would
// mostly measure the neighbours; CPU time measures the work.
double CpuSeconds() {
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

// An ordinary page of about size bytes; capitalised tags where capitals says so.
std::string MakePage(std::mt19937& random, std::size_t size, bool capitals) {
  static const char* const kWords[] = {"site", "news", "about", "the", "page", "links",
                                       "home", "photo", "contact", "more", "of", "and"};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::string page = "<html><head><title>Page</title></head><body>\r\n<div class=\"main\">\r\n";
  while (page.size() < size) {
    page += "<p>";
    for (int w = pick(30) + 5; w > 0; --w) {
      page += kWords[pick(12)];
      page += ' ';
    }
    const int n = pick(1000);
    const std::string target = std::to_string(n);
    if (pick(2) == 0) {
      page += capitals ? "<A HREF=\"Section" + target + "/Page.htm\">" : "<a href=\"section" + target + "/page.htm\">";
      page += "more</a>";
    } else {
      page += capitals ? "<IMG SRC=\"Images/Pic" + target + ".GIF\" alt=\"x\">" : "<img src=\"images/pic" + target + ".gif\" alt=\"x\">";
    }
    page += "</p>\r\n";
  }
  return page + "</div></body></html>\r\n";
}

std::vector<std::string> MakePages(std::size_t total, std::size_t pageSize, bool capitals) {
  std::mt19937 random(7);
  std::vector<std::string> pages;
  for (std::size_t bytes = 0; bytes < total;) {
    pages.push_back(MakePage(random, pageSize, capitals));
    bytes += pages.back().size();
  }
  return pages;
}

std::size_t TotalBytes(const std::vector<std::string>& pages) {
  std::size_t total = 0;
  for (const std::string& page : pages) total += page.size();
  return total;
}

class NoWindow : public FormShell {
 public:
  Bytes folder;
  int messages = 0;
  Bytes BrowseForFolder(const Bytes&) override { return folder; }
  void ShowMessage(const Bytes& text) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    ++messages;
  }
  void ProcessMessages() override {}
};

// Parse1 over every page, as the batch run does it.
void ParsePages(const std::vector<std::string>& pages) {
  NoWindow shell;
  TForm1 form(shell, CodePage::SingleByte());
  for (const std::string& page : pages) {
    form.Source.SetText(page);
    form.Parse1();
  }
}

std::size_t CountOpeners(const std::vector<std::string>& pages) {
  std::size_t count = 0;
  for (const std::string& page : pages) {
    const char* p = page.data();
    const char* end = p + page.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', end - p))) != nullptr) {
      ++count;
      ++p;
    }
  }
  return count;
}

double MBps(std::size_t bytes, double seconds) { return bytes / 1e6 / seconds; }

void WriteSite(const std::string& root, const std::vector<std::string>& pages) {
  fs::remove_all(root);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string folder = root + "/dir" + std::to_string(i % 100);
    fs::create_directories(folder);
    std::ofstream(folder + "/page" + std::to_string(i) + ".htm", std::ios::binary) << pages[i];
  }
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1;
  if (argc == 3 && std::strcmp(argv[1], "--scale") == 0) scale = std::atof(argv[2]);
  auto scaled = [&](double n) { return static_cast<std::size_t>(std::max(1.0, n * scale)); };
  const int runs = scale < 0.1 ? 1 : 3;

  const auto plain = MakePages(scaled(50e6), 10000, false);
  const auto capital = MakePages(scaled(50e6), 10000, true);
  volatile std::size_t sink = 0;
  const double memchrTime = BestOf(runs, [&] { sink = sink + CountOpeners(plain); });
  const double plainTime = BestOf(runs, [&] { ParsePages(plain); });
  const double capitalTime = BestOf(runs, [&] { ParsePages(capital); });

  // (c): one page of 100,000 distinct capitalised tags.
  std::string big = "<html><body>\r\n";
  const std::size_t tags = scaled(100000);
  const std::size_t bigSize = scaled(10e6);
  for (std::size_t i = 0; i < tags; ++i) {
    big += "<p>some words of text around the link <A HREF=\"Dir" + std::to_string(i % 97) + "/Page" +
           std::to_string(i) + ".htm\">link</A>\r\n";
    const std::size_t want = bigSize * (i + 1) / tags;
    if (big.size() < want) big.append(want - big.size(), 'x');
  }
  const std::vector<std::string> bigPage{big};
  const double bigTime = BestOf(runs, [&] { ParsePages(bigPage); });

  // (d): a site of 10,000 pages, half of them with capitalised tags.
  const std::size_t sitePages = scaled(10000);
  std::vector<std::string> site;
  std::mt19937 random(11);
  for (std::size_t i = 0; i < sitePages; ++i) site.push_back(MakePage(random, 5000, i % 2 == 0));
  const std::string root = (fs::temp_directory_path() / ("linkfold-bench-" + std::to_string(getpid()))).string();
  double runTime = 1e30, sedTime = 1e30;  // CPU seconds, sed's own and its children's
  bool faulty = false;  // a run showed a message or sed failed: the figures mean nothing
  const std::string sedCommand =
      "find '" + root + "' -name '*.htm' -print0 | xargs -0 sed -i -E "
      "'s/<[aA] [hH][rR][eE][fF]=[^>]*>|<[iI][mM][gG] [sS][rR][cC]=[^>]*>/\\L&/g'";
  for (int i = 0; i < runs; ++i) {
    WriteSite(root, site);
    const std::string cwd = fs::current_path();
    NoWindow shell;
    shell.folder = root;
    TForm1 form(shell, CodePage::SingleByte());
    double start = CpuSeconds();
    form.Button1Click();
    runTime = std::min(runTime, CpuSeconds() - start);
    fs::current_path(cwd);
    faulty = faulty || shell.messages > 0;

    WriteSite(root, site);
    start = CpuSeconds();
    if (std::system(sedCommand.c_str()) != 0) {
      std::fprintf(stderr, "sed failed\n");
      faulty = true;
    }
    sedTime = std::min(sedTime, CpuSeconds() - start);
  }
  fs::remove_all(root);

  const std::size_t plainBytes = TotalBytes(plain), capitalBytes = TotalBytes(capital);
  const std::size_t siteBytes = TotalBytes(site);
  std::printf("memchr '<' pass      %8.1f MB/s  (%zu MB)\n", MBps(plainBytes, memchrTime), plainBytes / 1000000);
  std::printf("(a) plain pages      %8.1f MB/s  time vs memchr: %.2fx (goal <= 5)\n",
              MBps(plainBytes, plainTime), plainTime / memchrTime);
  std::printf("(b) capitals         %8.1f MB/s\n", MBps(capitalBytes, capitalTime));
  std::printf("(c) one big page     %8.1f MB/s  time per byte vs (b): %.2fx (goal <= 3)  (%zu tags, %zu MB)\n",
              MBps(big.size(), bigTime), (bigTime / big.size()) / (capitalTime / capitalBytes), tags,
              big.size() / 1000000);
  std::printf("(d) whole run        %8.1f MB/s  (%zu pages, %zu MB)\n", MBps(siteBytes, runTime), sitePages,
              siteBytes / 1000000);
  std::printf("    sed -i -E peer   %8.1f MB/s  run time vs sed: %.2fx (goal < 1)\n", MBps(siteBytes, sedTime),
              runTime / sedTime);
  return faulty ? 1 : 0;
}
