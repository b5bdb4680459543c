// Prints how fast the thorough link rewrite works, in MB/s: over pages in memory
// beside a memchr pass for "<", over one big page, and over a whole generated site
// of 10,000 pages and style sheets (search, read, rewrite, backup, save) beside a
// GNU sed -E -i recipe that lowers the values of the same attributes and CSS urls.
// Goal: the whole run faster than the recipe.
// Usage: links_bench [--scale F]   (F scales every size; default 1)
// Times are CPU seconds (user + system, the children's included), the best of three.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/cpu_timing.h"
#include "linkfold/all_links/link_rewrite.h"
#include "linkfold/check/link_check.h"
#include "linkfold/move_file.h"

namespace {

namespace fs = std::filesystem;

// An ordinary page of about size bytes with links of every kind; capitals in them
// where capitals says so.
std::string MakePage(std::mt19937& random, std::size_t size, bool capitals) {
  static const char* const kWords[] = {"site", "news", "about", "the", "page", "links",
                                       "home", "photo", "contact", "more", "of", "and"};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  auto name = [&](const char* stem, const char* extension) {
    std::string s = std::string(stem) + std::to_string(pick(1000)) + extension;
    return capitals ? s : LowerAscii(s);
  };
  std::string page =
      "<html><head><title>Page</title>\r\n<link rel=\"stylesheet\" href=\"" + name("Css/Site", ".CSS") +
      "\">\r\n<script type=\"text/javascript\" src=\"" + name("Js/Menu", ".JS") +
      "\"></script>\r\n<style>body { background: url(" + name("Img/Bg", ".GIF") +
      ") }</style></head>\r\n<body class=\"main\">\r\n";
  while (page.size() < size) {
    page += "<p class=\"text\">";
    for (int w = pick(30) + 5; w > 0; --w) {
      page += kWords[pick(12)];
      page += ' ';
    }
    switch (pick(5)) {
      case 0: page += "<a class=\"nav\" href=\"" + name("Section/Page", ".HTM") + "?Q=1#Top\">more</a>"; break;
      case 1: page += "<img border=\"0\" src='" + name("Images/Pic", ".GIF") + "' alt=\"Picture\">"; break;
      case 2:
        page += "<img srcset=\"" + name("Images/Small", ".PNG") + " 1x, " + name("Images/Big", ".PNG") +
                " 2x\" src=" + name("Images/Small", ".PNG") + ">";
        break;
      case 3: page += "<a href=\"http://www.Example.COM/Index.HTML\">out</a>"; break;
      default: page += "<td background=\"" + name("Img/Cell", ".JPG") + "\" style=\"color: Red\">"; break;
    }
    page += "</p>\r\n";
  }
  return page + "</body></html>\r\n";
}

std::string MakeSheet(std::mt19937& random, bool capitals) {
  std::string sheet = capitals ? "@import \"Print.CSS\";\n" : "@import \"print.css\";\n";
  for (int i = 0; i < 40; ++i) {
    std::string url = "Img/Deco" + std::to_string(random() % 100) + ".PNG";
    sheet += ".c" + std::to_string(i) + " { color: #FFF; background: url('" + (capitals ? url : LowerAscii(url)) +
             "') no-repeat; }\n";
  }
  return sheet;
}

std::size_t TotalBytes(const std::vector<std::string>& files) {
  std::size_t total = 0;
  for (const std::string& f : files) total += f.size();
  return total;
}

double MBps(std::size_t bytes, double seconds) { return bytes / 1e6 / seconds; }

// The generated site's files: pages, and every tenth a style sheet.
std::string FileName(std::size_t i) {
  return "Dir" + std::to_string(i % 100) + "/" + (i % 10 == 9 ? "Style" + std::to_string(i) + ".CSS"
                                                              : "Page" + std::to_string(i) + ".HTM");
}

void WriteSite(const std::string& root, const std::vector<std::string>& files) {
  fs::remove_all(root);
  for (std::size_t i = 0; i < files.size(); ++i) {
    fs::create_directories(fs::path(root + "/" + FileName(i)).parent_path());
    std::ofstream(root + "/" + FileName(i), std::ios::binary) << files[i];
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The thorough run over the site: every page and sheet, a changed one kept as .bak.
std::size_t RewriteSite(const std::string& root) {
  std::size_t finds = 0;
  for (const Bytes& file : CollectLinkFiles(root)) {
    const Bytes path = root + "/" + file;
    LinkRewrite result = RewriteAllLinks(ReadAll(path), *LinkFileKindOf(file), CodePage::SingleByte());
    if (!result.Changed()) continue;
    finds += result.finds.size();
    if (!MoveFileNoReplace(path, path + ".bak")) std::fprintf(stderr, "cannot back up %s\n", path.c_str());
    std::ofstream(path, std::ios::binary) << result.text;
  }
  return finds;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1;
  if (argc == 3 && std::strcmp(argv[1], "--scale") == 0) scale = std::atof(argv[2]);
  auto scaled = [&](double n) { return static_cast<std::size_t>(std::max(1.0, n * scale)); };
  const int runs = scale < 0.1 ? 1 : 3;
  const CodePage cp = CodePage::SingleByte();

  // In memory: 50 MB of 10 KB pages with capitals.
  std::mt19937 random(7);
  std::vector<std::string> pages;
  while (TotalBytes(pages) < scaled(50e6)) pages.push_back(MakePage(random, 10000, true));
  volatile std::size_t sink = 0;
  const double memchrTime = BestOf(runs, [&] {
    for (const std::string& page : pages) {
      for (const char* p = page.data(); (p = static_cast<const char*>(std::memchr(p, '<', page.data() + page.size() - p)));) {
        ++p;
        sink = sink + 1;
      }
    }
  });
  const double pagesTime = BestOf(runs, [&] {
    for (const std::string& page : pages) sink = sink + RewriteAllLinks(page, LinkFileKind::kPage, cp).finds.size();
  });
  const std::vector<std::string> big{MakePage(random, scaled(20e6), true)};
  const double bigTime = BestOf(runs, [&] { sink = sink + RewriteAllLinks(big[0], LinkFileKind::kPage, cp).finds.size(); });

  // A site of 10,000 files, half of them with capitals.
  const std::size_t siteFiles = scaled(10000);
  std::vector<std::string> site;
  for (std::size_t i = 0; i < siteFiles; ++i) {
    site.push_back(i % 10 == 9 ? MakeSheet(random, i % 2 == 1) : MakePage(random, 5000, i % 2 == 0));
  }
  const std::string root = (fs::temp_directory_path() / ("links-bench-" + std::to_string(getpid()))).string();
  const std::string attributes = "href|src|srcset|background|action|formaction|lowsrc|longdesc|usemap|poster|data|cite|codebase";
  const std::string sedCommand =
      "find '" + root + "' -type f \\( -iname '*.htm' -o -iname '*.html' -o -iname '*.css' \\) -print0 | "
      "xargs -0 sed -i.bak -E "
      "-e 's/(\\b(" + attributes + ")[[:space:]]*=[[:space:]]*[\"'\\'']?)([^\"'\\''[:space:]>?#]*)/\\1\\L\\3/Ig' "
      "-e 's/(url\\([[:space:]]*[\"'\\'']?|@import[[:space:]]*[\"'\\''])([^\"'\\'')?#]*)/\\1\\L\\2/Ig'";
  double runTime = 1e30, sedTime = 1e30;
  std::size_t finds = 0;
  for (int i = 0; i < runs; ++i) {
    WriteSite(root, site);
    double start = CpuSeconds();
    finds = RewriteSite(root);
    runTime = std::min(runTime, CpuSeconds() - start);

    WriteSite(root, site);
    start = CpuSeconds();
    if (std::system(sedCommand.c_str()) != 0) std::fprintf(stderr, "sed failed\n");
    sedTime = std::min(sedTime, CpuSeconds() - start);
  }
  fs::remove_all(root);

  const std::size_t pageBytes = TotalBytes(pages), siteBytes = TotalBytes(site);
  std::printf("memchr '<' pass       %8.1f MB/s  (%zu MB)\n", MBps(pageBytes, memchrTime), pageBytes / 1000000);
  std::printf("rewrite, 10 KB pages  %8.1f MB/s  time vs memchr: %.2fx\n", MBps(pageBytes, pagesTime),
              pagesTime / memchrTime);
  std::printf("rewrite, one big page %8.1f MB/s  (%zu MB)\n", MBps(big[0].size(), bigTime), big[0].size() / 1000000);
  std::printf("whole site run        %8.1f MB/s  (%zu files, %zu MB, %zu links lowered)\n", MBps(siteBytes, runTime),
              siteFiles, siteBytes / 1000000, finds);
  std::printf("    sed -E -i recipe  %8.1f MB/s  run time vs sed: %.2fx (goal < 1)\n", MBps(siteBytes, sedTime),
              runTime / sedTime);
  return 0;
}
