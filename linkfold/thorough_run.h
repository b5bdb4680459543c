// The thorough run over a site (linkfold --all-links FOLDER): in every page and style
// sheet below the folder the path of every link that stays on the site is lowered
// (link_rewrite.h); every other byte of the file stays as it was. A changed file is
// kept as in the window's run: moved aside to its ".bak" name, then written as a new
// file with the ".bak"'s mode.
#pragma once

#include <functional>

#include "common/bytes.h"
#include "linkfold/codepage.h"

struct ThoroughRun {
  CodePage codePage = CodePage::SingleByte();
  bool dryRun = false;  // find and report only: nothing is moved or written
  // Each find, "Find: " + the link as found, when it is found; and each file or
  // folder passed over, "Passed over: PATH (why)": a page or sheet that is a symbolic
  // link is not worked, a link to a folder outside the folder is not entered.
  std::function<void(const Bytes& line)> report;
  // The window's rename message for a file that cannot be moved aside.
  std::function<Bytes(const Bytes& file)> renameMessage;
  // Called with a file's path right after it was moved aside (for tests).
  std::function<void(const Bytes& file)> onMovedAside;

  // Works the files of folder (an absolute path), sorted by name within each folder.
  // Returns "" when every file was worked, or the rename message of the file whose
  // ".bak" name is taken, where the run stopped (a dry run stops where the run
  // would). Throws what the window's run throws: EFOpenError, EOutOfResources,
  // EFCreateError, EWriteError (the file put back whole from its ".bak" where it
  // can be), EInOutError when folder cannot be read.
  Bytes Run(const Bytes& folder) const;

 private:
  // "" or the rename message.
  Bytes WorkFile(const Bytes& path) const;
};
