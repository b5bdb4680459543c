// The search for a site's pages: every file below a folder whose name ends in
// ".htm" or ".html", depth first in the order the file system lists entries.
#pragma once

#include <functional>
#include <string_view>

#include "common/bytes.h"
#include "linkfold/memo.h"

// True iff name's extension (from its last "." on) is exactly ".htm" or ".html".
bool IsPageName(std::string_view name);

// Appends folder + "/" (when it does not end in "/") + the path below it of every
// page below folder to list, one line each. Hidden entries are included and links
// to folders inside folder are followed, but each folder is searched once, however
// often it is reached; links to nothing are passed. A page that is a symbolic link
// is not listed (its target is, where it lies inside folder), nor is a link to a
// folder outside folder entered: passedOver is called for each with
// "Passed over: PATH (a symbolic link)" or "Passed over: PATH (a link to TARGET,
// outside the folder)". Makes each folder entered the current directory and leaves
// the last one current. Calls beforeDescent before entering each subfolder. Throws
// EInOutError when a folder cannot be entered or an entry cannot be examined. A
// folder that cannot be listed is passed over; where that is for want of file
// descriptors, and for a page or folder whose path holds a CR or LF (it could not
// stand on one line of the list), passedOver is called with a line that names it.
void CollectPages(const Bytes& folder, TMemo& list, const std::function<void()>& beforeDescent,
                  const std::function<void(const Bytes& line)>& passedOver = {});
