/*
 * Decides from environment variables whether a display is named, and by a trial connection whether
 * its server answers. QT_QPA_PLATFORM steers the trial: it can rule out a display server or limit
 * the trial to X or Wayland; when unset, Wayland is tried before X. Each trial connection is
 * closed at once, so nothing stays open between calls.
 */
#include "ui/display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Matches by prefix, so "wayland-egl" needs a server like "wayland" does, while "offscreen" does
// not.
bool NeedsDisplayServer(const std::string& platform) {
  return platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
}

bool WaylandAnswers() {
  std::string name = Environment("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  if (name[0] != '/') {
    std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    name = runtime + "/" + name;
  }
  sockaddr_un address{};
  // The strict limit leaves room for the terminating zero, which the zeroed address supplies.
  if (name.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

bool XServerAnswers() {
  if (Environment("DISPLAY").empty()) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even on failure, so the error is asked for here and the object
  // is released either way.
  bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

}  // namespace

bool DisplayConfigured() {
  return !Environment("QT_QPA_PLATFORM").empty() || !Environment("DISPLAY").empty() ||
         !Environment("WAYLAND_DISPLAY").empty();
}

bool DisplayReachable() {
  return !NeedsDisplayServer(Environment("QT_QPA_PLATFORM")) || VisibleDisplayReachable();
}

bool VisibleDisplayReachable() {
  const std::string platform = Environment("QT_QPA_PLATFORM");
  if (!NeedsDisplayServer(platform)) return false;
  if (platform.rfind("xcb", 0) != 0 && WaylandAnswers()) return true;
  return platform.rfind("wayland", 0) != 0 && XServerAnswers();
}
