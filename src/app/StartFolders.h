#pragma once
#include "platform/FolderLocator.h"

namespace orv::app {

// Finds the running program's folders, makes the user data folder ready and
// installs them through the program-folder seam. A data folder that cannot
// be made ready is reported in a message box and start-up goes on; the
// archive's open check then reports what is missing.
void useStartFolders(const FolderRequest& request);

} // namespace orv::app
