#include "maintenance/ArchiveMaintenance.h"

#include "platform/Error.h"
#include "platform/Paths.h"
#include "storage/EngineError.h"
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

bool moveFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The move of the staged files into the folder, undone when any step fails.
class Swap {
public:
    Swap(QString folder, QString staging, QString previous)
        : m_folder(std::move(folder)), m_staging(std::move(staging)), m_previous(std::move(previous))
    {
    }

    bool place(const QString& rel)
    {
        const QString dest = m_folder + u'/' + rel;
        if (QFileInfo::exists(dest)) {
            if (!moveFile(dest, m_previous + u'/' + rel))
                return false;
            m_movedAside << rel;
        }
        if (!moveFile(m_staging + u'/' + rel, dest))
            return false;
        m_placed << rel;
        return true;
    }

    void undo()
    {
        for (const QString& rel : std::as_const(m_placed))
            QFile::remove(m_folder + u'/' + rel);
        for (const QString& rel : std::as_const(m_movedAside))
            moveFile(m_previous + u'/' + rel, m_folder + u'/' + rel);
        m_placed.clear();
        m_movedAside.clear();
        QDir(m_previous).removeRecursively();
    }

    void commit() { QDir(m_previous).removeRecursively(); }

private:
    QString m_folder, m_staging, m_previous;
    QStringList m_movedAside, m_placed;
};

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

} // namespace

RestoreOutcome restoreStaged(TBackupFile& engine, const QString& archive, const QString& folder,
                             const RestoreOptions& options)
{
    RestoreOutcome out;
    const QString target = QDir::cleanPath(QFileInfo(fromWindowsPath(folder)).absoluteFilePath());
    const QString staging = target + QStringLiteral(".ripristino");
    const QString previous = target + QStringLiteral(".precedente");
    if (QFileInfo::exists(previous) && !QDir(previous).isEmpty()) {
        out.failure = QStringLiteral("La cartella \"%1\" contiene ancora i file di un ripristino interrotto.\r"
                                     "Controllarla e rimuoverla prima di un nuovo ripristino.")
                          .arg(QDir::toNativeSeparators(previous));
        return out;
    }
    QDir(previous).removeRecursively();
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

    Swap swap(target, staging, previous);
    for (const QString& rel : std::as_const(out.written)) {
        if (!swap.place(rel)) {
            swap.undo();
            QDir(staging).removeRecursively();
            out.failure = QStringLiteral("Impossibile sostituire il file \"%1\": l'archivio è rimasto com'era.")
                              .arg(QDir::toNativeSeparators(target + u'/' + rel));
            return out;
        }
    }
    QString why;
    const QString broken = options.tablesOnly ? tableThatDoesNotOpen(target, out.written, &why) : QString();
    if (!broken.isEmpty()) {
        swap.undo();
        QDir(staging).removeRecursively();
        out.failure = QStringLiteral("La tabella %1 del backup non si apre (%2): l'archivio è rimasto com'era.")
                          .arg(broken, why);
        return out;
    }
    swap.commit();
    QDir(staging).removeRecursively();
    out.ok = true;
    return out;
}

} // namespace orv::maintenance
