#pragma once
// Hands a verified release over to the upgrader program (upgrader/Upgrader.h).
//
// The download phase, once every file is stored as "<name>.uTMP" in the
// program folder and checked (verifyDownloadedFile), calls launchUpgrader:
// it writes the upgrader program carried inside the program and the manifest
// into a new private folder (mode 0700) under the temporary folder, checks
// that the program was written whole (size and SHA-256), makes it executable
// and starts it detached with separate arguments. Only when it returns ok may
// the program close; otherwise it shows `error` and stays open: nothing of
// the program folder has changed.
#include "update/upgrader/ReleaseManifest.h"

#include <QString>
#include <QStringList>

namespace orv::update {

// The upgrader program inside orvanta (see orvanta_embed_upgrader).
inline constexpr char kUpgraderResource[] = ":/upgrader/orvanta-upgrader";
// Prefix of the private folders under the temporary folder.
inline constexpr char kUpgraderFolderPrefix[] = "orvanta-upgrader-";

struct UpgraderLaunch {
    QString programPath;   // the executable to replace and restart
    qint64 programPid = 0; // the running program's id (QCoreApplication::applicationPid())
    int method = 0;        // 0 self-upgrade, 1 external setup
    QString restartParams; // RestartParams: split like a command line; blank: none
    ReleaseManifest manifest;
    QString upgraderSource = QString::fromLatin1(kUpgraderResource); // a file or a resource
    QString tempFolder;    // empty: upgraderBaseFolder()
};

struct UpgraderLaunchResult {
    bool ok = false;
    QString error;         // Italian, for the clerk; empty when ok
    QString upgraderPath;  // the written upgrader program
    QString manifestPath;
    qint64 pid = 0;        // the upgrader's process id
};

UpgraderLaunchResult launchUpgrader(const UpgraderLaunch& launch);

// The restart parameters as separate arguments ("/afterupgrade" -> one,
// " " -> none).
QStringList restartArguments(const QString& restartParams);

// Where the upgrader's private folder is made: the temporary folder, or, when
// it does not allow programs to run (mounted noexec), $XDG_RUNTIME_DIR, else
// the user's cache folder ("~/.cache/orvanta").
QStringList upgraderBaseFolders();
QString upgraderBaseFolder();
bool folderAllowsPrograms(const QString& folder);

// Removes the private folders that earlier upgrades left under those folders
// (only our own), or under `tempFolder` when given. The update component
// calls it when it is created.
void removeLeftUpgraders(const QString& tempFolder = QString());

} // namespace orv::update
