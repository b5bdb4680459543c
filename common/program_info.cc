#include "common/program_info.h"

#include <getopt.h>

std::string_view SitecaseVersion() { return SITECASE_VERSION; }

std::string VersionText(std::string_view program) {
  return std::string(program) + " (sitecase) " + std::string(SitecaseVersion()) + "\n";
}

int PrintInfo(std::ostream& out, std::string_view text) {
  out << text << std::flush;
  return out ? 0 : 1;
}

int RefuseCommandLine(std::ostream& err, std::string_view program,
                      std::string_view problem, std::string_view usage) {
  err << program << ": " << problem << "\n" << usage << std::flush;
  return 2;
}

std::string RefusedOption(char** argv) {
  // A refused long option has been stepped over; a short one may sit inside a
  // group ("-xh") that getopt has not left yet.
  std::string_view last = optind > 0 ? argv[optind - 1] : "";
  if (last.starts_with("--")) return std::string(last);
  return std::string("-") + static_cast<char>(optopt);
}
