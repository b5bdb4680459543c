/*
 * Fetches a listing through the FTP client and steps up a folder, giving the walk plain entries
 * instead of the client's items.
 */
#include "namefold/walk_transport.h"

#include <utility>

FolderListing FtpWalkTransport::List() {
  ftp_.List();
  FolderListing listing;
  TIdFTPListItems items = ftp_.TakeDirectoryListing();
  listing.entries.reserve(items.size());
  for (TIdFTPListItem& item : items) {
    // Whatever is not a directory, a link included, counts as a file.
    listing.entries.push_back(
        {std::move(item.FileName), item.ItemType == TIdDirItemType::ditDirectory});
    item = TIdFTPListItem();  // its raw line goes now, not with the whole listing
  }
  listing.unreadLine = ftp_.ListingUnreadLine();
  listing.cutNotice = ftp_.ListingCutNotice();
  return listing;
}

Bytes FtpWalkTransport::ChangeUp() {
  ftp_.ChangeDirUp();
  return ftp_.RetrieveCurrentDir();
}
