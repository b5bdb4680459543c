// Prints how fast linkfold's core scans and rewrites pages, in MB/s, beside a plain
// memchr pass and GNU sed, with the ratios that hold its speed goals:
//   (a) ordinary pages without capitals: within 5x of a memchr pass for "<";
//   (c) one big page of distinct capitalised tags: at most 3x the time per byte
//       of (b), ordinary pages with many capitalised tags;
//   (d) a whole run over a site (search, load, rewrite, backup, save): faster
//       than sed -i -E lowering the same tags;
//   (e) crafted pages (many case variants of one link, a page dense in "<", a few
//       tags on a big page, an ordinary page): the rewrite of a page's capitalised
//       tags as LowerPageTags does it, beside the rule applied naively (each tag searched
//       through the whole page), CPU time and peak memory above the page and its
//       tags, each in a child process of its own; goals: time never above the
//       naive rule's, peak memory within about four times the page.
// Usage: linkfold_bench [--crafted] [--scale F]   (F scales every size; default 1;
//        --crafted measures (e) only)
// Times are CPU seconds (user + system), the best of three runs.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/cpu_timing.h"
#include "linkfold/tags/html_scanner.h"
#include "linkfold/tags/page_batch.h"
#include "linkfold/tags/tag_rewrite.h"
#include "linkfold/testing/fake_shell.h"
#include "linkfold/window/form1.h"

namespace {

namespace fs = std::filesystem;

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

// LowerPageTags over every page, as the tag run does it, the finds kept in a view.
void ParsePages(const std::vector<std::string>& pages) {
  TMemo information, source;
  const CodePage cp = CodePage::SingleByte();
  const ReportLine report = [&](std::string_view head, std::string_view tail) {
    information.AppendLine(head, tail);
  };
  for (const std::string& page : pages) {
    source.SetText(page);
    LowerPageTags(source, cp, report);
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

// The capitalised link and image tags of a page, in the order the scanner reports them.
std::vector<Bytes> CapitalisedTags(const std::string& page) {
  std::vector<Bytes> tags;
  HtmlScanner parser(page.c_str());
  parser.TagHandler = [&](const Bytes& tag) {
    if (IsCapitalisedLinkTag(tag)) tags.push_back(tag);
  };
  parser.Scan();
  return tags;
}

// The rule as written, one tag at a time: each tag searched through the whole page.
void NaiveRewrite(const std::string& page, const std::vector<Bytes>& tags) {
  Bytes text = page;
  for (const Bytes& tag : tags) LowerTagOccurrences(text, tag, CodePage::SingleByte());
}

// What LowerPageTags does with the tags: queued, then applied at once.
void FastRewrite(const std::string& page, const std::vector<Bytes>& tags) {
  TagRewrite rewrite(CodePage::SingleByte());
  for (const Bytes& tag : tags) rewrite.Add(tag);
  rewrite.ApplyTo(page);
}

// A value in kB from /proc/self/status ("VmRSS", "VmHWM").
long StatusKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return 0;
}

struct ChildCost {
  double seconds = 0;  // CPU seconds of the work
  double extraMB = 0;  // peak resident memory above what the child held before it
};

// Builds a page and its tags in a child process of its own and measures work on it
// there, with the peak memory mark reset after the page is built.
template <typename Work>
ChildCost InChild(const std::function<std::string()>& make, Work work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string page = make();
    const std::vector<Bytes> tags = CapitalisedTags(page);
    malloc_trim(0);  // what the page's making freed goes back, not to be reused unseen
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak mark := what is held now
    const long heldKB = StatusKB("VmRSS:");
    const double start = CpuSeconds();
    work(page, tags);
    const ChildCost cost{CpuSeconds() - start, (StatusKB("VmHWM:") - heldKB) / 1024.0};
    const ssize_t ignored = write(fds[1], &cost, sizeof cost);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  ChildCost cost;
  if (read(fds[0], &cost, sizeof cost) != sizeof cost) std::fprintf(stderr, "child failed\n");
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return cost;
}

// count distinct case variants of one link, each on a line of its own padded to
// lineSize bytes.
std::string CaseVariantsPage(std::size_t count, std::size_t lineSize) {
  const std::string letters = "sectionindexpage";  // 16 letters: 65,535 variants
  std::string page;
  page.reserve(count * lineSize);
  for (std::size_t k = 1; k <= count; ++k) {
    std::string target = letters;
    for (std::size_t b = 0; b < letters.size(); ++b) {
      if ((k >> b) & 1) target[b] = static_cast<char>(target[b] - 0x20);
    }
    std::string line = "<a href=\"" + target + ".htm\">x</a>";
    if (line.size() + 2 < lineSize) line.append(lineSize - 2 - line.size(), ' ');
    page += line + "\r\n";
  }
  return page;
}

// A few capitalised links, then one link tag holding size bytes of "<".
std::string DenseOpenersPage(std::size_t size) {
  std::string page;
  for (int k = 0; k < 8; ++k) page += "<A HREF=Page" + std::to_string(k) + ".htm>x</A>\r\n";
  page += "<A HREF=x";
  page.append(size, '<');
  return page + ">\r\n";
}

// tags capitalised links in an ordinary page of size bytes.
std::string FewTagsPage(std::size_t size, int tags) {
  std::mt19937 random(3);
  std::string page = MakePage(random, size, false);
  for (int k = 0; k < tags; ++k) page += "<A HREF=\"Page" + std::to_string(k) + ".htm\">x</A>\r\n";
  return page;
}

void CraftedPages(const std::function<std::size_t(double)>& scaled) {
  struct Case {
    std::string name;
    std::function<std::string()> make;
  };
  const Case cases[] = {
      {"16,000 case variants", [&] { return CaseVariantsPage(scaled(16000), 41); }},
      {"40,000 case variants", [&] { return CaseVariantsPage(scaled(40000), 33); }},
      {"20 MB of \"<\"", [&] { return DenseOpenersPage(scaled(20e6)); }},
      {"4 tags on 10 MB", [&] { return FewTagsPage(scaled(10e6), 4); }},
      {"ordinary, capitals", [&] {
         std::mt19937 random(5);
         return MakePage(random, scaled(2e6), true);
       }},
  };
  std::printf("(e) crafted pages          page MB  tags    rewrite s  naive s  rewrite +MB  naive +MB\n");
  for (const Case& c : cases) {
    const std::string page = c.make();
    const std::size_t tags = CapitalisedTags(page).size();
    const ChildCost fast = InChild(c.make, FastRewrite);
    const ChildCost naive = InChild(c.make, NaiveRewrite);
    std::printf("    %-22s %7.2f %7zu %10.2f %8.2f %12.1f %10.1f\n", c.name.c_str(), page.size() / 1e6,
                tags, fast.seconds, naive.seconds, fast.extraMB, naive.extraMB);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1;
  if (argc >= 3 && std::strcmp(argv[argc - 2], "--scale") == 0) scale = std::atof(argv[argc - 1]);
  auto scaled = [&](double n) { return static_cast<std::size_t>(std::max(1.0, n * scale)); };
  const int runs = scale < 0.1 ? 1 : 3;

  CraftedPages(scaled);
  if (argc >= 2 && std::strcmp(argv[1], "--crafted") == 0) return 0;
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
    FakeShell shell;
    shell.folder = root;
    Form1 form(shell, CodePage::SingleByte());
    double start = CpuSeconds();
    form.ClickButton1();
    runTime = std::min(runTime, CpuSeconds() - start);
    fs::current_path(cwd);
    for (const Bytes& message : shell.messages) {
      std::fprintf(stderr, "message: %s\n", message.c_str());
    }
    faulty = faulty || !shell.messages.empty();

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
