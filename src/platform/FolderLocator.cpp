/*
 * Works out where the program, its read-only files and the user's data live, and on first use
 * fills the user data folder with a copy of the bundled library. currentFolderRequest gathers the
 * inputs, and locateFolders turns them into a layout whose folders all end with a separator,
 * without changing anything on disk. prepareUserDataFolder then creates the data folder and calls
 * copyLibrary, which builds the copy under a working name and renames it into place.
 */
#include "platform/FolderLocator.h"

#include "platform/Error.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace orv {
namespace {

namespace fs = std::filesystem;

// encodeName gives the local 8-bit file name bytes, so std::filesystem works on the same path Qt
// would open.
fs::path toPath(const QString& folder) { return fs::path(QFile::encodeName(folder).toStdString()); }

bool holdsWritableArchive(const QString& folder)
{
    const QFileInfo dati(QDir(folder).filePath(QStringLiteral("DATI")));
    return dati.isDir() && dati.isWritable();
}

QString shareFolderFor(const QString& executableFolder)
{
    const QString share = QDir::cleanPath(executableFolder + QStringLiteral("/../share/orvanta"));
    // Example: an executable in /usr/bin yields /usr/share/orvanta when that folder exists; a
    // build tree without it falls back to the executable's own folder.
    return QFileInfo(share).isDir() ? share : executableFolder;
}

// A copy of a read-only installed file must be writable by its new owner.
void makeOwnerWritable(const fs::path& root)
{
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        // Permissions are only added, never removed; folders also get the owner execute bit so
        // they can be entered.
        const auto extra = entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
        fs::permissions(entry.path(), extra, fs::perm_options::add, ec);
    }
}

void copyLibrary(const QString& library, const QString& userFolder)
{
    const fs::path target = toPath(userFolder) / "DATI";
    const fs::path work = toPath(userFolder) / "DATI.in-preparazione";
    std::error_code ec;
    fs::remove_all(work, ec); // left by a start cut short
    // The copy goes to the working name first, so the target DATI appears complete or not at all.
    fs::copy(toPath(library), work, fs::copy_options::recursive, ec);
    if (!ec) {
        makeOwnerWritable(work);
        fs::rename(work, target, ec);
    }
    // A failed copy or rename removes the working folder before throwing, and the message carries
    // the system's error text.
    if (ec) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        throw Error(QStringLiteral("Impossibile copiare la libreria standard da \"%1\" nella cartella dati \"%2\".\r%3")
                        .arg(library, userFolder, QString::fromLocal8Bit(ec.message().c_str())));
    }
}

} // namespace

FolderRequest currentFolderRequest(const QString& option)
{
    FolderRequest r;
    r.executableFolder = QCoreApplication::applicationDirPath();
    // An option on the command line wins over the environment variable; both empty means no folder
    // was chosen.
    r.chosenDataFolder = option.isEmpty() ? qEnvironmentVariable(kDataFolderVariable) : option;
    r.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return r;
}

FolderLayout locateFolders(const FolderRequest& request)
{
    const QString exe = QDir::cleanPath(QDir(request.executableFolder).absolutePath());
    FolderLayout layout;
    layout.programFolder = exe;
    layout.programShareFolder = shareFolderFor(exe);
    layout.portable = holdsWritableArchive(exe);
    if (!request.chosenDataFolder.isEmpty())
        layout.userDataFolder = QDir(request.chosenDataFolder).absolutePath();
    else if (layout.portable)
        layout.userDataFolder = exe;
    else
        layout.userDataFolder = QDir(request.dataHome).filePath(QLatin1String(kUserDataFolderName));
    for (QString* f : {&layout.programFolder, &layout.programShareFolder, &layout.userDataFolder})
        *f = withTrailingSeparator(*f);
    return layout;
}

bool prepareUserDataFolder(const FolderLayout& layout)
{
    const QString folder = layout.userDataFolder;
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Impossibile creare la cartella dati \"%1\".").arg(folder));
    // Any existing entry named DATI stops the copy, so nothing present is overwritten.
    if (QFileInfo::exists(folder + QStringLiteral("DATI")))
        return false;
    const QString library = layout.programShareFolder + QStringLiteral("DATI");
    if (!QFileInfo(library).isDir())
        throw Error(QStringLiteral("La libreria standard \"%1\" non è stata trovata: "
                                   "la cartella dati \"%2\" resta senza archivio.")
                        .arg(library, folder));
    copyLibrary(library, folder);
    return true;
}

} // namespace orv
