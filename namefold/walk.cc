#include "namefold/walk.h"

#include <set>

namespace {

bool IsDotOrDotDot(const Bytes& name) { return name == "." || name == ".."; }

}  // namespace

void WalkDirectory(TIdFTP& ftp, LineWriter& console, const Bytes& path) {
  ftp.ChangeDir(path);
  ftp.List();
  // This level's own copy: the subdirectories' listings replace the client's.
  const TIdFTPListItems entries = ftp.DirectoryListing();

  // Names in this directory: a rename onto one of them would replace its entry.
  std::set<Bytes> taken;
  for (const TIdFTPListItem& entry : entries) taken.insert(entry.FileName);

  for (const TIdFTPListItem& entry : entries) {
    const Bytes& name = entry.FileName;
    if (entry.ItemType == TIdDirItemType::ditDirectory) {
      if (IsDotOrDotDot(name)) continue;
      console.WriteLine("Entering..." + name);
      WalkDirectory(ftp, console, path + "/" + name);
      console.WriteLine("Exiting...." + name);
    } else if (ContainsUpper(name)) {
      Bytes lower = LowerAscii(name);
      if (taken.count(lower) != 0) {
        console.WriteLine("Skipping file name:" + name);
        continue;
      }
      console.WriteLine("Changing file name:" + name);
      ftp.Rename(name, lower);
      taken.insert(lower);
    }
  }

  if (path != "/") {
    ftp.ChangeDirUp();
    console.WriteLine("Current Dir" + ftp.RetrieveCurrentDir());
  }
}
