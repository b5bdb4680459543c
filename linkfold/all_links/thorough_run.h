// The thorough run over a site (linkfold --all-links FOLDER): in every page and style
// sheet below the folder the path of every link that stays on the site is lowered
// (link_rewrite.h); every other byte of the file stays as it was. A changed file is
// put in place of the old one through a page writer (page_replace.h), as in the
// window's run.
#pragma once

#include <functional>
#include <optional>

#include "common/bytes.h"
#include "linkfold/codepage.h"

class PageWriter;
struct LinkRewrite;

struct ThoroughRun {
  CodePage codePage = CodePage::SingleByte();
  // Each find, "Find: " + the link as found, when it is found; and each file or
  // folder passed over, "Passed over: PATH (why)": a page or sheet that is a symbolic
  // link is not worked, a link to a folder outside the folder is not entered.
  std::function<void(const Bytes& line)> report;
  // When set, each file with finds is handed to it (its path and its rewrite) before
  // it is written, in place of the "Find: " lines.
  std::function<void(const Bytes& path, const LinkRewrite& rewrite)> rewritten;

  // Works the files of folder (an absolute path), sorted by name within each folder,
  // each changed one replaced by writer. Returns the file where the run stopped, whose
  // ".bak" name is taken (the writer could not move it aside), or nothing when every
  // file was worked. Throws what the window's run throws: EFOpenError,
  // EOutOfResources, EFCreateError, EWriteError (the file put back whole from its
  // ".bak" where it can be), EInOutError when folder cannot be read.
  std::optional<Bytes> Run(const Bytes& folder, PageWriter& writer) const;

 private:
  // The file, when the run stops at it.
  std::optional<Bytes> WorkFile(const Bytes& path, PageWriter& writer) const;
};
