// The application object behind every window and dialog, and the program's title.
#pragma once

#include <QString>

// Makes sure a QApplication exists. A console program that shows its first dialog
// gets one here, kept for the rest of the process. Throws Exception when no
// display is configured or the display configured cannot be opened, since then no
// dialog can be shown.
void EnsureApplication();

// The title of the program whose file is programPath: the file name without its
// folder, cut at its first ".", with every letter after the first one lowered.
QString ProgramTitle(const QString& programPath);

// The running program's title; it titles the program's message boxes.
QString ProgramTitle();
