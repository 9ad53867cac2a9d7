/*
 * Keeps the program's folder layout in one mutex-guarded global, and every getter locks it and
 * returns a copy of one field. Until setFolderLayout or setProgramFolder runs, all three folders
 * default to the executable's folder with portable false. Both setters end each folder with the
 * native separator.
 */
#include "platform/ProgramFolder.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <mutex>

namespace orv {
namespace {
std::mutex g_mutex;
FolderLayout g_layout;

// Until start-up decides, everything is the executable's folder.
const FolderLayout& layoutLocked()
{
    // The default is filled in only once an application object exists; before that the getters
    // return empty strings and the layout stays unset.
    if (g_layout.programFolder.isEmpty() && QCoreApplication::instance()) {
        const QString folder = withTrailingSeparator(QCoreApplication::applicationDirPath());
        g_layout = FolderLayout{folder, folder, folder, false};
    }
    return g_layout;
}
} // namespace

QString programFolder()
{
    std::lock_guard lock(g_mutex);
    return layoutLocked().programFolder;
}

QString programShareFolder()
{
    std::lock_guard lock(g_mutex);
    return layoutLocked().programShareFolder;
}

QString userDataFolder()
{
    std::lock_guard lock(g_mutex);
    return layoutLocked().userDataFolder;
}

// userDataFolder takes the lock itself, so this function holds none.
QString dataFolder() { return userDataFolder() + QStringLiteral("DATI") + nativeSeparator(); }

bool isPortableCopy()
{
    std::lock_guard lock(g_mutex);
    return layoutLocked().portable;
}

void setProgramFolder(const QString& folder)
{
    const QString f = withTrailingSeparator(folder);
    setFolderLayout(FolderLayout{f, f, f, true});
}

void setFolderLayout(const FolderLayout& layout)
{
    std::lock_guard lock(g_mutex);
    g_layout = FolderLayout{withTrailingSeparator(layout.programFolder), withTrailingSeparator(layout.programShareFolder),
                            withTrailingSeparator(layout.userDataFolder), layout.portable};
}

} // namespace orv
