// Prints what a whole run of linkfold costs on crafted pages, in the window and from
// the command line, beside the naive rule doing the same work: CPU seconds (user +
// system) and peak memory of each run, each in a process of its own.
//   window      the window: Button1 clicked, the folder chosen in the dialog, the
//               run, the views shown (under Xvfb: xvfb-run -a whole_run_bench)
//   linkfold    linkfold FOLDER (the window's run without a window)
//   all-links   linkfold --all-links FOLDER
//   naive       the page loaded, its capitalised tags found, each searched through
//               the whole page and lowered, the page saved: the rule applied naively
// Goals: no run slower than the naive rule, peak memory within about four times the
// page plus what the program holds without a page (the "empty" row).
// Usage: whole_run_bench [--scale F]   (F scales every page; default 1)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "linkfold/memo.h"
#include "linkfold/page_file.h"
#include "linkfold/tags/html_scanner.h"
#include "linkfold/tags/tag_rewrite.h"
#include "linkfold/window/form1_window.h"
#include "ui/folder_dialog.h"
#include "ui/testing/test_support.h"

namespace {

namespace fs = std::filesystem;

// A few capitalised links, then one link tag holding size bytes of "<".
std::string DenseOpenersPage(std::size_t size) {
  std::string page;
  for (int k = 0; k < 8; ++k) page += "<A HREF=Page" + std::to_string(k) + ".htm>x</A>\r\n";
  page += "<A HREF=x";
  page.append(size, '<');
  return page + ">\r\n";
}

// An ordinary page of about size bytes: 8 capitalised links, then lines of text with
// a lower-case link each.
std::string OrdinaryPage(std::size_t size) {
  std::string page = "<html><body>\r\n";
  for (int k = 0; k < 8; ++k) page += "<A HREF=\"Dir/Page" + std::to_string(k) + ".HTM\">x</A>\r\n";
  for (int k = 0; page.size() < size; ++k) {
    page += "<p>Some words of text around a link <a href=\"dir" + std::to_string(k % 7) + "/page" +
            std::to_string(k) + ".htm\">link</a> and an image <img src=\"img/pic.gif\"></p>\r\n";
  }
  return page + "</body></html>\r\n";
}

// The window's run over folder: the dialog answered, Button1 clicked, the views
// shown. Exit code 0 when the page was worked.
int WindowRun(int argc, char** argv, const std::string& folder) {
  QApplication application(argc, argv);
  Form1Window window(CodePage::SingleByte());
  window.show();
  bool failed = false;
  WhenModal<FolderDialog>([&](FolderDialog* dialog) {
    dialog->SelectFolder(QFile::decodeName(QByteArray::fromStdString(folder)));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  QTimer::singleShot(0, [&] {
    window.findChild<QPushButton*>("Button1")->click();
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      failed = true;
      box->accept();
    }
    window.grab();  // the views laid out and painted
    application.quit();
  });
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    failed = true;
    box->accept();
  });
  application.exec();
  return failed || !fs::exists(folder + "/page.htm.bak") ? 1 : 0;
}

// The naive rule over the page in folder: exit code 0 when it was worked.
int NaiveRun(const std::string& folder) {
  const Bytes path = folder + "/page.htm";
  Bytes text = ViewText(ReadPageBytes(path, TMemo::kDefaultCapacity), CodePage::SingleByte());
  std::vector<Bytes> tags;
  HtmlScanner parser(text.c_str());
  parser.TagHandler = [&](const Bytes& tag) {
    if (IsCapitalisedLinkTag(tag)) tags.push_back(tag);
  };
  parser.Scan();
  for (const Bytes& tag : tags) LowerTagOccurrences(text, tag, CodePage::SingleByte());
  if (rename(path.c_str(), (path + ".bak").c_str()) != 0) return 1;
  SaveNewPageFile(path, path + ".bak", text);
  return 0;
}

struct Cost {
  double seconds = 0;  // CPU seconds, user + system
  double peakMB = 0;
  bool failed = false;
};

// Runs argv as a process of its own (stdout to /dev/null); its cost.
Cost Measure(const std::vector<std::string>& args) {
  std::fflush(stdout);  // nothing buffered is written twice
  malloc_trim(0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Cost cost;
  cost.seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
  cost.peakMB = usage.ru_maxrss / 1024.0;
  cost.failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  return cost;
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// A fresh folder holding page.htm; the page's size.
std::size_t WriteSite(const std::string& folder, const std::string& page) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder + "/page.htm", std::ios::binary) << page;
  return page.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--window") == 0) return WindowRun(argc, argv, argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--naive") == 0) return NaiveRun(argv[2]);
  double scale = 1;
  if (argc >= 3 && std::strcmp(argv[argc - 2], "--scale") == 0) scale = std::atof(argv[argc - 1]);
  auto scaled = [&](double n) { return static_cast<std::size_t>(std::max(1.0, n * scale)); };

  // Each page is made anew for each run and not kept: a child's peak memory counts
  // what this process holds when it forks.
  struct Case {
    const char* name;
    std::function<std::string()> make;
  };
  const Case cases[] = {
      {"empty", [] { return std::string(); }},
      {"20 MB of \"<\"", [&] { return DenseOpenersPage(scaled(20e6)); }},
      {"ordinary, 20 MB", [&] { return OrdinaryPage(scaled(20e6)); }},
  };
  const std::string folder = (fs::temp_directory_path() / ("linkfold-whole-run-" + std::to_string(getpid()))).string();
  const std::string self = SelfPath();
  struct Run {
    const char* name;
    std::vector<std::string> args;
  };
  const Run runs[] = {
      {"window", {self, "--window", folder}},
      {"linkfold", {LINKFOLD_BINARY, folder}},
      {"all-links", {LINKFOLD_BINARY, "--all-links", folder}},
      {"naive", {self, "--naive", folder}},
  };
  bool failed = false;
  std::printf("whole runs               page MB  run        CPU s  peak MB  above empty / page\n");
  std::vector<double> emptyPeak(std::size(runs));
  for (const Case& c : cases) {
    for (std::size_t r = 0; r < std::size(runs); ++r) {
      const std::size_t pageSize = WriteSite(folder, c.make());
      const Cost cost = Measure(runs[r].args);
      const double pageMB = pageSize / 1e6;
      if (pageSize == 0) {
        emptyPeak[r] = cost.peakMB;  // an empty page has no tag to lower: no failure
        std::printf("    %-20s %7.2f  %-9s %6.2f %8.1f\n", c.name, pageMB, runs[r].name, cost.seconds, cost.peakMB);
        continue;
      }
      if (cost.failed) {
        std::fprintf(stderr, "%s on %s failed\n", runs[r].name, c.name);
        failed = true;
      }
      std::printf("    %-20s %7.2f  %-9s %6.2f %8.1f %10.2f\n", c.name, pageMB, runs[r].name, cost.seconds,
                  cost.peakMB, (cost.peakMB - emptyPeak[r]) / pageMB);
    }
  }
  fs::remove_all(folder);
  return failed ? 1 : 0;
}
