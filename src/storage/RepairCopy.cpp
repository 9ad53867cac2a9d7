// Repairs that keep a copy of what they change.
#include "storage/EngineError.h"
#include "storage/Repair.h"
#include "storage/Store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orv::storage {

namespace {

// A report with no dropped rows or objects still counts as a problem when it carries any note, so
// a repair that only wrote notes keeps its copy as well.
bool anythingMet(const RepairReport& r) { return r.rowsDropped > 0 || r.blobsDropped > 0 || !r.notes.isEmpty(); }

// Removes the copied files and then every folder left empty up to `root`.
void removeCopy(const QStringList& copies, const QString& root)
{
    for (const QString& c : copies)
        QFile::remove(c);
    if (copies.isEmpty())
        return;
    // Every copy sits in the same target folder, so a single upward walk from the first one is
    // enough. Each pass removes a folder that has become empty and moves to its parent, stopping
    // at the first folder that still holds something.
    QDir dir = QFileInfo(copies.first()).absoluteDir();
    const QString stop = QDir(root).absolutePath();
    // The prefix test on the absolute path keeps the walk inside `root`. Example: with copies in
    // root/SUB/, SUB is removed first, then root itself if it is now empty.
    while (dir.absolutePath().startsWith(stop) && dir.isEmpty()) {
        const QString name = dir.dirName();
        if (!dir.cdUp() || !dir.rmdir(name))
            break;
        // A path shorter than `root` means root itself was just removed and the loop now stands on
        // its parent, which must be left alone.
        if (dir.absolutePath().size() < stop.size())
            break;
    }
}

} // namespace

QString repairCopyFolder(const QString& dataFolder, const QDateTime& when)
{
    QString folder = dataFolder;
    // A separator is added only when neither kind ends the path, so a data folder given with a
    // trailing backslash gets no doubled separator.
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    return folder + QStringLiteral(".riparazioni/") + when.toString(QStringLiteral("yyyy-MM-dd_HH.mm.ss")) + u'/';
}

RepairReport repairTableKeepingCopy(const QString& folder, const QString& fileName, const QString& copyFolder,
                                    const RepairProgress& progress)
{
    const detail::TablePaths paths = detail::tablePaths(folder, fileName);
    QString sub = fileName;
    sub.replace(u'\\', u'/');
    // The copy keeps the table's subfolder. Example: "SUB\\X.DAT" becomes "SUB/X.DAT", then
    // "SUB/", so the target is copyFolder/SUB/. Plain "X.DAT" gives an empty sub, and the target
    // is copyFolder/ itself.
    sub = sub.contains(u'/') ? sub.left(sub.lastIndexOf(u'/') + 1) : QString();
    const QString target = QDir::cleanPath(copyFolder + u'/' + sub) + u'/';
    if (!QDir().mkpath(target))
        throw EngineError(code::WriteFailed,
                          QStringLiteral("Impossibile creare la cartella \"%1\" per la copia della tabella %2.")
                              .arg(QDir::toNativeSeparators(target), fileName));
    QStringList copies;
    for (const QString& file : {paths.dat, paths.idx, paths.blb}) {
        if (!QFileInfo::exists(file))
            continue;
        const QString copy = target + QFileInfo(file).fileName();
        // QFile::copy does not overwrite an existing file, so a leftover with the same name is
        // removed first.
        QFile::remove(copy);
        if (!QFile::copy(file, copy)) {
            // Only the copies already made are removed. The table's own files have not been
            // touched yet at this point.
            removeCopy(copies, copyFolder);
            throw EngineError(code::WriteFailed,
                              QStringLiteral("Impossibile copiare \"%1\" prima della riparazione: la tabella %2 "
                                             "non è stata toccata.")
                                  .arg(QDir::toNativeSeparators(file), fileName));
        }
        copies << copy;
    }
    RepairReport report;
    try {
        report = repairTable(folder, fileName, progress);
    } catch (...) {
        // When the repair throws, the copy is discarded and the same error is rethrown to the
        // caller.
        removeCopy(copies, copyFolder);
        throw;
    }
    if (anythingMet(report))
        report.savedCopy = target;
    else
        removeCopy(copies, copyFolder);
    return report;
}

QString lossDescription(const RepairReport& r)
{
    // When either count is non-zero, both are named. Example: rowsDropped 3 and blobsDropped 0
    // give "3 righe e 0 documenti non recuperati", because only a count of exactly 1 takes the
    // singular.
    if (r.rowsDropped == 0 && r.blobsDropped == 0)
        return QString();
    const QString rows = r.rowsDropped == 1 ? QStringLiteral("1 riga") : QStringLiteral("%1 righe").arg(r.rowsDropped);
    const QString docs = r.blobsDropped == 1 ? QStringLiteral("1 documento")
                                             : QStringLiteral("%1 documenti").arg(r.blobsDropped);
    return rows + QStringLiteral(" e ") + docs + QStringLiteral(" non recuperati");
}

} // namespace orv::storage
