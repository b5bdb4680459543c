// Whether windows can be shown: a display named by the environment, and whether its
// server really answers. Plain checks, no Qt: a failed Qt start ends the process.
#pragma once

// True when the environment names a display: DISPLAY or WAYLAND_DISPLAY is set, or
// QT_QPA_PLATFORM names a platform plugin.
bool DisplayConfigured();

// True when a window can really be opened: QT_QPA_PLATFORM names a platform that
// needs no display server (offscreen, minimal, ...), or the Wayland compositor named
// by WAYLAND_DISPLAY accepts a connection, or the X server named by DISPLAY does.
bool DisplayReachable();

// True when a person can see a window: QT_QPA_PLATFORM is unset or names xcb or
// wayland, and the display server it leads to accepts a connection. A platform that
// draws nowhere (offscreen) does not count.
bool VisibleDisplayReachable();
