#include "maintenance/ArchiveMaintenance.h"

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "storage/EngineError.h"
#include "storage/FolderSwap.h"
#include "storage/Table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace orv::maintenance {

bool backupReplacing(TBackupFile& engine, const QStringList& masks, const QString& archive)
{
    if (engine.MaxSize() != 0 || archive == QLatin1String(":STREAM"))
        return engine.Backup(masks, archive);
    const QString finalPath = QFileInfo(fromWindowsPath(archive)).absoluteFilePath();
    // A fresh name of our own, never one someone could have put a link under.
    // When none can be made the engine fails on a name of the same kind and
    // reports it as it reports any archive it cannot write.
    SafeFile reserved(finalPath, 0666);
    const QString temp = reserved.open()
        ? reserved.tempPath()
        : QFileInfo(finalPath).absolutePath() + QStringLiteral("/.") + QFileInfo(finalPath).fileName() + u'.'
            + QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral(".tmp");
    const auto drop = [&] {
        if (reserved.tempPath().isEmpty())
            QFile::remove(temp);
        reserved.discard();
    };
    bool ok = false;
    try {
        ok = engine.Backup(masks, temp);
    } catch (...) {
        drop();
        throw;
    }
    if (!ok) {
        drop();
        return false;
    }
    // The engine wrote and closed the file; syncing and the rename that
    // replaces the old archive in one step are the reserved file's commit.
    if (!reserved.commit()) {
        drop();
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
void swapIn(const QString& target, storage::SwapPlace place, const RestoreOptions& options, RestoreOutcome& out)
{
    storage::FolderSwap swap(target, out.written, place);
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
    // An empty or relative folder would restore wherever the working folder
    // happens to be (or to the stored paths): only a whole path is taken.
    if (folder.trimmed().isEmpty() || !QDir::isAbsolutePath(fromWindowsPath(folder))) {
        out.failure = QStringLiteral("La cartella in cui ripristinare (\"%1\") deve essere indicata per intero, "
                                     "a partire dalla radice.")
                          .arg(folder);
        return out;
    }
    // A swap cut short by a crash is settled first, so that the new one never
    // starts from a mixed folder.
    storage::settleInterruptedSwap(folder);
    const QString above = QFileInfo(storage::swapPaths(folder).folder).absolutePath();
    if (!QFileInfo::exists(above))
        QDir().mkpath(above);
    // Beside the folder, or inside it when the folder above is not writable.
    const storage::SwapPlace place = storage::swapPlaceFor(folder);
    const storage::SwapPaths paths = storage::swapPaths(folder, place);
    const QString& target = paths.folder;
    const QString& staging = paths.staging;
    const QFileInfo previous(paths.previous);
    if ((previous.exists() || previous.isSymLink()) && (!previous.isDir() || previous.isSymLink() || !QDir(paths.previous).isEmpty())) {
        out.failure = QStringLiteral("La cartella \"%1\" contiene ancora i file di un ripristino interrotto.\r"
                                     "Controllarla e rimuoverla prima di un nuovo ripristino.")
                          .arg(QDir::toNativeSeparators(paths.previous));
        return out;
    }
    removeTree(paths.previous);
    removeTree(staging);
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0) {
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
        removeTree(staging);
        throw;
    }
    engine.OnRestoreFile = callerHandler;
    if (!ok) {
        removeTree(staging);
        return out;
    }

    try {
        QDir().mkpath(target);
        swapIn(target, place, options, out);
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
