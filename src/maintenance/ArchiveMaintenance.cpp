#include "maintenance/ArchiveMaintenance.h"

#include "platform/Error.h"
#include "platform/Paths.h"
#include "storage/EngineError.h"
#include "storage/FolderSwap.h"
#include "storage/Table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <vector>

namespace orv::maintenance {

bool backupReplacing(TBackupFile& engine, const QStringList& masks, const QString& archive)
{
    if (engine.MaxSize() != 0 || archive == QLatin1String(":STREAM"))
        return engine.Backup(masks, archive);
    const QString finalPath = QFileInfo(fromWindowsPath(archive)).absoluteFilePath();
    const QString temp = finalPath + QStringLiteral(".tmp");
    QFile::remove(temp);
    bool ok = false;
    try {
        ok = engine.Backup(masks, temp);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    if (!ok) {
        QFile::remove(temp);
        return false;
    }
    // rename() replaces the old archive in one step.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        QFile::remove(temp);
        throw Error(QStringLiteral("Impossibile sostituire il file \"%1\" con il nuovo salvataggio.")
                        .arg(QDir::toNativeSeparators(finalPath)));
    }
    return true;
}

namespace {

bool isTableFile(const QString& name)
{
    const QString ext = QFileInfo(name).suffix().toUpper();
    return ext == QLatin1String("DAT") || ext == QLatin1String("IDX") || ext == QLatin1String("BLB");
}

// The first restored table that does not open for another reason than damage.
QString tableThatDoesNotOpen(const QString& folder, const QStringList& written, QString* why)
{
    for (const QString& rel : written) {
        if (QFileInfo(rel).suffix().compare(QLatin1String("DAT"), Qt::CaseInsensitive) != 0)
            continue;
        storage::Table table;
        table.setFolder(folder);
        table.setTableName(rel);
        try {
            table.open();
            table.close();
        } catch (const storage::EngineError& e) {
            if (!e.isDamage()) {
                *why = e.message();
                return rel;
            }
        }
    }
    return QString();
}

// Moves the staged files in and, with tablesOnly, keeps them only when the
// restored tables open.
void swapIn(const QString& target, const RestoreOptions& options, RestoreOutcome& out)
{
    storage::FolderSwap swap(target, out.written);
    QString failedFile;
    if (!swap.moveIn(&failedFile)) {
        out.failure = QStringLiteral("Impossibile sostituire il file \"%1\": l'archivio è rimasto com'era.")
                          .arg(QDir::toNativeSeparators(failedFile));
        return;
    }
    QString why;
    const QString broken = options.tablesOnly ? tableThatDoesNotOpen(target, out.written, &why) : QString();
    if (!broken.isEmpty()) {
        swap.rollBack();
        out.failure = QStringLiteral("La tabella %1 del backup non si apre (%2): l'archivio è rimasto com'era.")
                          .arg(broken, why);
        return;
    }
    swap.commit();
    out.ok = true;
}

} // namespace

RestoreOutcome restoreStaged(TBackupFile& engine, const QString& archive, const QString& folder,
                             const RestoreOptions& options)
{
    RestoreOutcome out;
    const storage::SwapPaths paths = storage::swapPaths(folder);
    const QString& target = paths.folder;
    const QString& staging = paths.staging;
    // A swap cut short by a crash is settled first, so that the new one never
    // starts from a mixed folder.
    storage::settleInterruptedSwap(folder);
    if (QFileInfo::exists(paths.previous) && !QDir(paths.previous).isEmpty()) {
        out.failure = QStringLiteral("La cartella \"%1\" contiene ancora i file di un ripristino interrotto.\r"
                                     "Controllarla e rimuoverla prima di un nuovo ripristino.")
                          .arg(QDir::toNativeSeparators(paths.previous));
        return out;
    }
    QDir(paths.previous).removeRecursively();
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging)) {
        out.failure = QStringLiteral("Impossibile creare la cartella \"%1\".").arg(QDir::toNativeSeparators(staging));
        return out;
    }

    const TRestoreFileEvent callerHandler = engine.OnRestoreFile;
    engine.OnRestoreFile = [&](TBackupFile& sender, QString& fileName, qint32 fa, bool& doRestore) {
        if (callerHandler)
            callerHandler(sender, fileName, fa, doRestore);
        if (!doRestore)
            return;
        if (options.tablesOnly && !isTableFile(fileName)) {
            out.skipped << QFileInfo(fileName).fileName();
            doRestore = false;
            return;
        }
        const QString rel = QDir(target).relativeFilePath(fileName);
        if (!out.written.contains(rel))
            out.written << rel;
        fileName = staging + u'/' + rel;
    };
    bool ok = false;
    try {
        ok = engine.Restore(archive, folder);
    } catch (...) {
        engine.OnRestoreFile = callerHandler;
        QDir(staging).removeRecursively();
        throw;
    }
    engine.OnRestoreFile = callerHandler;
    if (!ok) {
        QDir(staging).removeRecursively();
        return out;
    }

    try {
        swapIn(target, options, out);
    } catch (const std::exception&) {
        // A failure on the way (unlike a crash) is settled at once, so that
        // the archive reopened now is the one the next start would find.
        try {
            storage::settleInterruptedSwap(target);
        } catch (const std::exception&) {
        }
        throw;
    }
    return out;
}

} // namespace orv::maintenance
