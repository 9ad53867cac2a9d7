/*
 * Prepares and starts the separate upgrader process. It checks the manifest's file names and
 * copies the upgrader program from its source into a fresh private folder. It writes the manifest
 * beside it, verifies that both were written in full, marks the program executable and starts it
 * detached. Every failing step returns a result carrying an Italian error, and the temporary
 * folder is then deleted; only a successful start keeps it. The base-folder helpers choose where
 * that folder goes, and removeLeftUpgraders clears the folders that earlier runs left behind.
 */
#include "update/UpgraderLaunch.h"

#include "update/upgrader/Upgrader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QStandardPaths>

#include <sys/statvfs.h>
#include <unistd.h>

namespace orv::update {
namespace {

QString failure(const QString& why)
{
    // Each error adds that no program file changed, which holds because nothing here writes
    // outside the new temporary folder.
    return QStringLiteral("Impossibile avviare il programma di aggiornamento: %1\n"
                          "Nessun file del programma \u00e8 stato cambiato.")
        .arg(why);
}

// Writes `data` and reads it back: a full disk or a short write is caught here.
bool writeWhole(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // NewOnly refuses an existing file, so a file already at that path is never reused.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(data) != data.size() || !file.flush())
        return false;
    file.close();
    qint64 size = -1;
    // Reading the file back and comparing both digest and size catches a write that the system
    // accepted but did not fully store.
    return fileSha256(path, &size) == QCryptographicHash::hash(data, QCryptographicHash::Sha256)
        && size == data.size();
}

} // namespace

bool folderAllowsPrograms(const QString& folder)
{
    struct statvfs st {};
    // A folder whose file system cannot be queried is treated as not allowing programs.
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return (st.f_flag & ST_NOEXEC) == 0;
}

QStringList upgraderBaseFolders()
{
    // The list is in order of preference: the temp folder, then the runtime folder only when it
    // exists, then a subfolder of the cache location.
    QStringList folders{QDir::tempPath()};
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty() && QDir(runtime).exists())
        folders << QDir(runtime).absolutePath();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        folders << QDir(cache).filePath(QStringLiteral("orvanta"));
    return folders;
}

QString upgraderBaseFolder()
{
    // A hardened /tmp is mounted noexec: the upgrader could be written there
    // but never started.
    const QStringList folders = upgraderBaseFolders();
    for (const QString& folder : folders) {
        // Each candidate is created if it is missing before it is tested; a failed mkpath shows up
        // as isDir false.
        QDir().mkpath(folder);
        if (QFileInfo(folder).isDir() && folderAllowsPrograms(folder))
            return folder;
    }
    // When no folder allows programs, the temp folder is still returned, and a failed start there
    // is then reported by launchUpgrader.
    return folders.first();
}

QStringList restartArguments(const QString& restartParams)
{
    // Trimming first makes the single-space placeholder give an empty list; quotes group words as
    // on a command line.
    return QProcess::splitCommand(restartParams.trimmed());
}

UpgraderLaunchResult launchUpgrader(const UpgraderLaunch& launch)
{
    UpgraderLaunchResult result;
    QStringList names;
    for (const ManifestEntry& e : launch.manifest.entries)
        names << e.name;
    // Caught while the program is still open, rather than by the upgrader.
    if (const QString why = checkLocalFileNames(names); !why.isEmpty()) {
        result.error = failure(why + QLatin1Char('.'));
        return result;
    }
    QFile source(launch.upgraderSource);
    // A source that cannot be opened and an empty one are both reported as the program missing.
    const QByteArray program = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    if (program.isEmpty()) {
        result.error = failure(QStringLiteral("il programma non lo contiene."));
        return result;
    }
    const QString base = launch.tempFolder.isEmpty() ? upgraderBaseFolder() : launch.tempFolder;
    // QTemporaryDir makes the folder with mkdtemp: new, ours alone, mode 0700.
    QTemporaryDir folder(QDir(base).filePath(QLatin1String(kUpgraderFolderPrefix) + QLatin1String("XXXXXX")));
    if (!folder.isValid()) {
        result.error = failure(QStringLiteral("impossibile creare una cartella temporanea."));
        return result;
    }
    result.upgraderPath = folder.filePath(QStringLiteral("orvanta-upgrader"));
    result.manifestPath = folder.filePath(QStringLiteral("release.manifest"));
    // Permissions are set only after the program has been written and checked in full; both writes
    // land in the fresh folder, so NewOnly cannot collide.
    if (!writeWhole(result.upgraderPath, program) || !writeWhole(result.manifestPath, writeManifest(launch.manifest))
        || !QFile::setPermissions(result.upgraderPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                                         | QFileDevice::WriteUser | QFileDevice::ExeUser)) {
        result.error = failure(QStringLiteral("impossibile scriverlo nella cartella temporanea (disco pieno?)."));
        return result;
    }
    const UpgraderRequest request{launch.programPath, result.manifestPath, launch.programPid, launch.method,
                                  restartArguments(launch.restartParams)};
    // The private folder becomes the upgrader's working directory, and its process id is stored in
    // the result.
    if (!QProcess::startDetached(result.upgraderPath, upgraderArguments(request), folder.path(), &result.pid)) {
        result.error = failure(QStringLiteral("il sistema non lo avvia."));
        return result;
    }
    // Up to this line every early return lets the QTemporaryDir destructor delete the folder
    // together with what was written into it.
    folder.setAutoRemove(false); // the upgrader runs on after the program has ended
    result.ok = true;
    return result;
}

void removeLeftUpgraders(const QString& tempFolder)
{
    if (tempFolder.isEmpty()) {
        // With no folder given, every existing base folder is swept in turn.
        for (const QString& folder : upgraderBaseFolders())
            if (QFileInfo(folder).isDir())
                removeLeftUpgraders(folder);
        return;
    }
    QDir base(tempFolder);
    const QFileInfoList left = base.entryInfoList({QLatin1String(kUpgraderFolderPrefix) + QLatin1Char('*')},
                                                  QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : left)
        if (!info.isSymLink() && info.ownerId() == ::geteuid())
            QDir(info.absoluteFilePath()).removeRecursively();
}

} // namespace orv::update
