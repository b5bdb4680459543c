// A changed page put in place of the old one, as every run that writes does it: the
// page is moved aside to its ".bak" name, written anew as a new file in its place,
// and put back from the ".bak" when that write falls short. A dry run swaps the
// writer for one that writes nothing.
#pragma once

#include <functional>
#include <string_view>

#include "common/bytes.h"

inline constexpr std::string_view kBackupSuffix = ".bak";

// page + ".bak": where a page is kept when it is replaced.
Bytes BackupName(const Bytes& page);

// The message that stops a run at page, which cannot be moved aside:
// "文件" PAGE "改名时发生错误，程序停止！", its texts in the locale's encoding.
Bytes RenameMessage(const Bytes& page);

enum class Replaced {
  kDone,             // the page holds the new text (a dry run: it would)
  kCannotMoveAside,  // nothing changed: its ".bak" name is taken, or the rename refused
  kBecameALink,      // nothing written: the page had become a symbolic link, which
                     // was moved back to the page's name
};

class PageWriter {
 public:
  virtual ~PageWriter() = default;
  // Puts text in place of the page at path.
  virtual Replaced Replace(const Bytes& path, std::string_view text) = 0;
};

// The writer of the runs that write. The page is moved aside without replacing
// anything; the new page is written as a new file (never through a link nor over a
// file that appeared meanwhile) with the mode, owner and group of its ".bak". Throws
// EFCreateError when the new file cannot be made, and EWriteError when its write
// falls short: the partial page is removed and the ".bak" moved back to the page's
// name, so that a later run takes it up anew, which the message says.
class PageReplacer : public PageWriter {
 public:
  // noun: what a failure calls the page ("page", or "file" for a style sheet too).
  explicit PageReplacer(std::string_view noun = "page") : noun_(noun) {}

  Replaced Replace(const Bytes& path, std::string_view text) override;

  // Called with a page's path right after it was moved aside, before it is written
  // anew (for tests of what may happen in that moment).
  std::function<void(const Bytes& path)> onMovedAside;

 private:
  void WriteAnew(const Bytes& path, const Bytes& backup, std::string_view text) const;

  std::string_view noun_;
};

// The writer of a dry run: writes and moves nothing, and says kCannotMoveAside where
// the ".bak" name is taken already, as the run that writes would stop there.
class DryRunWriter : public PageWriter {
 public:
  Replaced Replace(const Bytes& path, std::string_view text) override;
};
