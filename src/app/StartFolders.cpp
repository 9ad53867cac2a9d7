/*
 * Finds the program's folders from the request and installs them, then readies the user data
 * folder, showing any failure as a critical message.
 */
#include "app/StartFolders.h"

#include "platform/Dialogs.h"
#include "platform/Error.h"

namespace orv::app {

void useStartFolders(const FolderRequest& request)
{
    const FolderLayout layout = locateFolders(request);
    setFolderLayout(layout);
    try {
        prepareUserDataFolder(layout);
    } catch (const Error& e) {
        showMessage(e.message(), MessageIcon::Critical);
    }
}

} // namespace orv::app
