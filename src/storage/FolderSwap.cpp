#include "storage/FolderSwap.h"

#include "platform/Error.h"
#include "platform/Paths.h"
#include "storage/File.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace orv::storage {

namespace {

const QString kHeader = QStringLiteral("ORVANTA ELENCO RIPRISTINO 1");
const QString kRunning = QStringLiteral("IN CORSO");
const QString kComplete = QStringLiteral("COMPLETO");

std::function<void(SwapStep)>& killPoint()
{
    static std::function<void(SwapStep)> hook;
    return hook;
}

void reach(SwapStep step)
{
    if (killPoint())
        killPoint()(step);
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// A rename that never replaces a file: a target already there means the disk
// no longer matches the journal, and guessing would risk the archive.
bool moveNoReplace(const QString& from, const QString& to)
{
    if (QFileInfo::exists(to))
        return false;
    QDir().mkpath(QFileInfo(to).absolutePath());
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Written under a temporary name and renamed, so that a journal that exists
// is always whole.
void writeJournal(const SwapPaths& p, const QStringList& files, bool complete)
{
    const QString text = kHeader + u'\n' + files.join(u'\n') +
                         (files.isEmpty() ? QString() : QStringLiteral("\n")) + (complete ? kComplete : kRunning) +
                         u'\n';
    const QString temp = p.journal + QStringLiteral(".tmp");
    detail::writeFileDurably(temp, text.toUtf8(), native(p.journal));
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(p.journal).constData()) != 0) {
        QFile::remove(temp);
        throw Error(QStringLiteral("Impossibile scrivere il file \"%1\".").arg(native(p.journal)));
    }
    detail::syncFolder(QFileInfo(p.journal).absolutePath());
}

struct Journal {
    QStringList files;
    bool complete = false;
};

Journal readJournal(const SwapPaths& p)
{
    QFile f(p.journal);
    QStringList lines;
    if (f.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 2 || lines.first() != kHeader || (lines.last() != kRunning && lines.last() != kComplete))
        throw Error(QStringLiteral("Il file \"%1\" di un ripristino interrotto non è leggibile.\r"
                                   "Controllare le cartelle \"%2\" e \"%3\" prima di aprire gli archivi.")
                        .arg(native(p.journal), native(p.staging), native(p.previous)));
    Journal j;
    j.complete = lines.last() == kComplete;
    j.files = lines.mid(1, lines.size() - 2);
    return j;
}

void removeSwapFolders(const SwapPaths& p)
{
    reach(SwapStep::Cleanup);
    QDir(p.previous).removeRecursively();
    QDir(p.staging).removeRecursively();
    detail::syncFolder(QFileInfo(p.folder).absolutePath());
    reach(SwapStep::Cleanup);
    QFile::remove(p.journal);
    detail::syncFolder(QFileInfo(p.folder).absolutePath());
}

// Each file is in one of three states: not moved (new file staged, old one in
// place), old moved aside, new moved in. Undoing walks back from any of them.
void undoFiles(const SwapPaths& p, const QStringList& files)
{
    for (const QString& rel : files) {
        const QString dest = p.folder + u'/' + rel;
        const QString staged = p.staging + u'/' + rel;
        const QString old = p.previous + u'/' + rel;
        bool ok = true;
        if (!QFileInfo::exists(staged) && QFileInfo::exists(dest)) {
            reach(SwapStep::Undo);
            ok = moveNoReplace(dest, staged);
        }
        if (ok && QFileInfo::exists(old)) {
            reach(SwapStep::Undo);
            ok = moveNoReplace(old, dest);
        }
        if (!ok)
            throw Error(QStringLiteral("Impossibile rimettere al suo posto il file \"%1\" dopo un ripristino "
                                       "interrotto.\rControllare le cartelle \"%2\" e \"%3\" prima di aprire gli archivi.")
                            .arg(native(dest), native(p.staging), native(p.previous)));
    }
    detail::syncFolder(p.folder);
}

} // namespace

SwapPaths swapPaths(const QString& folder)
{
    const QString target = QDir::cleanPath(QFileInfo(fromWindowsPath(folder)).absoluteFilePath());
    return {target, target + QStringLiteral(".ripristino"), target + QStringLiteral(".precedente"),
            target + QStringLiteral(".ripristino.elenco")};
}

FolderSwap::FolderSwap(const QString& folder, const QStringList& files) : m_paths(swapPaths(folder)), m_files(files) {}

bool FolderSwap::moveIn(QString* failedFile)
{
    // The journal holds one name a line.
    for (const QString& rel : std::as_const(m_files)) {
        if (rel.contains(u'\n') || rel.contains(u'\r') || rel.isEmpty()) {
            *failedFile = m_paths.folder + u'/' + rel;
            return false;
        }
    }
    reach(SwapStep::Journal);
    writeJournal(m_paths, m_files, false);
    for (const QString& rel : std::as_const(m_files)) {
        const QString dest = m_paths.folder + u'/' + rel;
        bool ok = true;
        if (QFileInfo::exists(dest)) {
            reach(SwapStep::MoveAside);
            ok = moveNoReplace(dest, m_paths.previous + u'/' + rel);
        }
        if (ok) {
            reach(SwapStep::MoveIn);
            ok = moveNoReplace(m_paths.staging + u'/' + rel, dest);
        }
        if (!ok) {
            *failedFile = dest;
            rollBack();
            return false;
        }
    }
    // Every move must be on disk before the mark that makes them final.
    detail::syncFolder(m_paths.folder);
    return true;
}

void FolderSwap::commit()
{
    reach(SwapStep::Commit);
    writeJournal(m_paths, m_files, true);
    removeSwapFolders(m_paths);
}

void FolderSwap::rollBack()
{
    undoFiles(m_paths, m_files);
    removeSwapFolders(m_paths);
}

SwapRecovery settleInterruptedSwap(const QString& folder)
{
    const SwapPaths p = swapPaths(folder);
    QFile::remove(p.journal + QStringLiteral(".tmp"));
    if (!QFileInfo::exists(p.journal)) {
        // A restore killed while it was still reading the archive: the folder
        // was never touched, only the staged files are left.
        if (QFileInfo::exists(p.staging))
            QDir(p.staging).removeRecursively();
        return SwapRecovery::Nothing;
    }
    const Journal j = readJournal(p);
    if (j.complete) {
        removeSwapFolders(p);
        return SwapRecovery::Completed;
    }
    undoFiles(p, j.files);
    removeSwapFolders(p);
    return SwapRecovery::RolledBack;
}

QString recoverInterruptedRestore(const QString& folder)
{
    switch (settleInterruptedSwap(folder)) {
    case SwapRecovery::RolledBack:
        return QStringLiteral("L'ultimo ripristino degli archivi è stato interrotto mentre i file venivano sostituiti.\r"
                              "Gli archivi sono stati riportati com'erano prima del ripristino: "
                              "ripetere il ripristino se necessario.");
    case SwapRecovery::Completed:
        return QStringLiteral("L'ultimo ripristino degli archivi è stato interrotto mentre venivano rimossi i file "
                              "sostituiti.\rIl ripristino è stato completato: gli archivi contengono i dati del backup.");
    case SwapRecovery::Nothing:
        break;
    }
    return QString();
}

void setSwapKillPoint(std::function<void(SwapStep)> hook) { killPoint() = std::move(hook); }

} // namespace orv::storage
