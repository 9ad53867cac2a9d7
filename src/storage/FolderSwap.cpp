/*
 * Replaces a set of files in a data folder with staged copies so that a crash at any point can be
 * completed or undone. moveIn writes a journal marked "in progress", then for each file moves the
 * old copy into a "previous" folder and the staged one into place. After moveIn returns true,
 * commit marks the journal complete and removes the swap folders; a false return has already
 * rolled back. settleInterruptedSwap reads a leftover journal at start-up and either finishes the
 * cleanup or undoes the moves. Folders are reached through descriptors that never follow links and
 * must belong to the effective user. A hook set with setSwapKillPoint is called before each step.
 */
#include "storage/FolderSwap.h"

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "storage/File.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orv::storage {

namespace {

// Journal layout: this header line, then one relative path per line, then kRunning or kComplete as
// the last line.
const QString kHeader = QStringLiteral("ORVANTA ELENCO RIPRISTINO 1");
const QString kRunning = QStringLiteral("IN CORSO");
const QString kComplete = QStringLiteral("COMPLETO");

// A function-local static, so the hook exists before its first use. It starts empty, and reach()
// then does nothing.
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
QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

[[noreturn]] void refuse(const QString& path)
{
    throw Error(QStringLiteral("Il ripristino degli archivi si è fermato senza modificare nulla: \"%1\" è un "
                               "collegamento, oppure non è un file o una cartella di questo utente.\r"
                               "Controllarlo prima di aprire gli archivi.")
                    .arg(native(path)));
}

// A descriptor closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    // Declaring the move operations removes the implicit copy, so each descriptor has a single
    // owner.
    Fd(Fd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_fd = std::exchange(o.m_fd, -1);
        }
        return *this;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// The journal and the moves take only relative paths of plain names: no
// "..", no ".", no empty part, no control character.
bool plainRelative(const QString& rel)
{
    // Control characters are refused because a newline would split a journal entry. Example:
    // "dati/ANAG.DAT" passes; "a//b" fails on its empty part, and "../x" fails on "..".
    if (rel.isEmpty() || rel.startsWith(u'/') || rel.contains(u'\\'))
        return false;
    for (const QChar c : rel)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    const QStringList parts = rel.split(u'/');
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// A folder of the swap, opened without following a link; it must be this
// user's own. Missing: an invalid Fd, or created (private) with `create`.
Fd openOwnFolder(const QString& path, bool create)
{
    const QByteArray n = encoded(path);
    // O_NOFOLLOW makes a link as the last component fail with ELOOP. A newly created folder is
    // private (0700).
    Fd fd(::open(n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT && create && ::mkdir(n.constData(), 0700) == 0)
        fd.reset(::open(n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT && !create)
            return fd;
        refuse(path); // a link (ELOOP), not a folder (ENOTDIR), or not reachable
    }
    struct stat st;
    // fstat checks the object actually opened, not whatever the path names later. The folder must
    // be owned by the effective user.
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        refuse(path);
    return fd;
}

// The folder `parts` below `root`, each step without following a link.
Fd openBelow(int root, const QStringList& parts, bool create)
{
    // The root is duplicated so that stepping down and closing `cur` never closes the caller's
    // descriptor. A step that fails leaves an invalid Fd, which ends the walk.
    Fd cur(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const QString& part : parts) {
        if (!cur.valid())
            break;
        const QByteArray n = encoded(part);
        // mkdirat errors are ignored: an existing folder is fine, and the openat that follows
        // decides.
        if (create)
            ::mkdirat(cur.get(), n.constData(), 0777);
        cur.reset(::openat(cur.get(), n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return cur;
}

bool present(int root, const QString& rel)
{
    if (root < 0)
        return false;
    QStringList parts = rel.split(u'/');
    // The last part is the file's own name; the parts before it are folders under `root`.
    const QByteArray name = encoded(parts.takeLast());
    const Fd dir = openBelow(root, parts, false);
    struct stat st;
    // AT_SYMLINK_NOFOLLOW counts a link under the name as present.
    return dir.valid() && ::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A rename that never replaces a file: a target already there means the disk
// no longer matches the journal, and guessing would risk the archive.
bool moveNoReplace(int fromRoot, int toRoot, const QString& rel)
{
    if (fromRoot < 0 || toRoot < 0)
        return false;
    QStringList parts = rel.split(u'/');
    const QByteArray name = encoded(parts.takeLast());
    const Fd from = openBelow(fromRoot, parts, false);
    // Target subfolders are created as needed; the source ones must already exist.
    const Fd to = openBelow(toRoot, parts, true);
    if (!from.valid() || !to.valid())
        return false;
    if (::renameat2(from.get(), name.constData(), to.get(), name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS come from a file system or kernel without RENAME_NOREPLACE. Then an
    // explicit existence check comes before a plain renameat; any other error, such as EEXIST,
    // fails.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st;
    if (::fstatat(to.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    return ::renameat(from.get(), name.constData(), to.get(), name.constData()) == 0;
}

// The data folder and the two swap folders, each checked as above.
struct Roots {
    Fd folder, staging, previous;
};

Roots openRoots(const SwapPaths& p, bool createStaging)
{
    Roots r;
    // The data folder must already exist. Staging is created only on request, and "previous" may
    // be missing, which leaves an invalid Fd.
    r.folder = openOwnFolder(p.folder, false);
    if (!r.folder.valid())
        refuse(p.folder);
    r.staging = openOwnFolder(p.staging, createStaging);
    r.previous = openOwnFolder(p.previous, false);
    return r;
}

QString anchorOf(const SwapPaths& p) { return QFileInfo(p.journal).absolutePath(); }

// Written under a fresh name and renamed, so that a journal that exists is
// always whole, and never through a link planted under its name.
void writeJournal(const SwapPaths& p, const QStringList& files, bool complete)
{
    // Example: files {"A.DAT","B.DAT"} while running give "ORVANTA ELENCO RIPRISTINO
    // 1\nA.DAT\nB.DAT\nIN CORSO\n"; an empty list gives just the header and the status line.
    const QString text = kHeader + u'\n' + files.join(u'\n') +
                         (files.isEmpty() ? QString() : QStringLiteral("\n")) + (complete ? kComplete : kRunning) +
                         u'\n';
    if (!writeFileSafely(p.journal, text.toUtf8(), 0600))
        throw Error(QStringLiteral("Impossibile scrivere il file \"%1\".").arg(native(p.journal)));
}

struct Journal {
    QStringList files;
    bool complete = false;
};

Journal readJournal(const SwapPaths& p)
{
    const auto unreadable = [&] {
        return Error(QStringLiteral("Il file \"%1\" di un ripristino interrotto non è leggibile.\r"
                                    "Controllare le cartelle \"%2\" e \"%3\" prima di aprire gli archivi.")
                         .arg(native(p.journal), native(p.staging), native(p.previous)));
    };
    const Fd fd(::open(encoded(p.journal).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // ELOOP means the journal is a link, which is refused below. Any other open failure reports it
    // as unreadable.
    if (!fd.valid() && errno != ELOOP)
        throw unreadable();
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        refuse(p.journal);
    // Journals above 1 MiB are treated as unreadable before being read.
    if (st.st_size > (1 << 20))
        throw unreadable();
    QFile f;
    QStringList lines;
    if (f.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // The trailing newline leaves an empty last piece after the split.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 2 || lines.first() != kHeader || (lines.last() != kRunning && lines.last() != kComplete))
        throw unreadable();
    Journal j;
    j.complete = lines.last() == kComplete;
    j.files = lines.mid(1, lines.size() - 2);
    for (const QString& rel : std::as_const(j.files))
        if (!plainRelative(rel))
            throw unreadable();
    return j;
}

void removeSwapFolders(const SwapPaths& p)
{
    // The journal is unlinked only after both folders are gone and the removal is synced. An
    // interrupted cleanup therefore still leaves a journal for settleAt to act on.
    reach(SwapStep::Cleanup);
    removeTree(p.previous);
    removeTree(p.staging);
    detail::syncFolder(anchorOf(p));
    reach(SwapStep::Cleanup);
    ::unlink(encoded(p.journal).constData());
    detail::syncFolder(anchorOf(p));
}

// Each file is in one of three states: not moved (new file staged, old one in
// place), old moved aside, new moved in. Undoing walks back from any of them.
void undoFiles(const SwapPaths& p, const QStringList& files)
{
    // Staging is created if a cleanup already removed it, so that new copies have somewhere to go
    // back to.
    const Roots r = openRoots(p, true);
    for (const QString& rel : files) {
        bool ok = true;
        // Staging lacks the file but the folder has it, so the new copy was moved in; it goes back
        // to staging first. An old copy in "previous" is then put back. Example: moved aside but
        // not yet in, with staging and previous both holding the file, takes only the second move.
        if (!present(r.staging.get(), rel) && present(r.folder.get(), rel)) {
            reach(SwapStep::Undo);
            ok = moveNoReplace(r.folder.get(), r.staging.get(), rel);
        }
        if (ok && present(r.previous.get(), rel)) {
            reach(SwapStep::Undo);
            ok = moveNoReplace(r.previous.get(), r.folder.get(), rel);
        }
        if (!ok)
            throw Error(QStringLiteral("Impossibile rimettere al suo posto il file \"%1\" dopo un ripristino "
                                       "interrotto.\rControllare le cartelle \"%2\" e \"%3\" prima di aprire gli archivi.")
                            .arg(native(p.folder + u'/' + rel), native(p.staging), native(p.previous)));
    }
    detail::syncFolder(p.folder);
}

SwapRecovery settleAt(const SwapPaths& p)
{
    struct stat st;
    // No journal means the data folder was never touched: only staging is cleared. A link is
    // unlinked, and a folder not owned by this user is left in place.
    if (::lstat(encoded(p.journal).constData(), &st) != 0) {
        // A restore killed while it was still reading the archive: the folder
        // was never touched, only the staged files are left. What is not ours
        // stays, a link goes without being followed.
        const QByteArray staging = encoded(p.staging);
        if (::lstat(staging.constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                ::unlink(staging.constData());
            else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
                removeTree(p.staging);
        }
        return SwapRecovery::Nothing;
    }
    const Journal j = readJournal(p);
    // The result is discarded; the call only refuses a linked or foreign folder before anything
    // moves.
    openRoots(p, false); // every folder checked before anything moves
    // A complete journal means every file is in place, so only the cleanup remains.
    if (j.complete) {
        removeSwapFolders(p);
        return SwapRecovery::Completed;
    }
    undoFiles(p, j.files);
    removeSwapFolders(p);
    return SwapRecovery::RolledBack;
}

bool isRealFolder(const QString& path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

SwapPaths swapPaths(const QString& folder, SwapPlace place)
{
    const QString target = QDir::cleanPath(QFileInfo(fromWindowsPath(folder)).absoluteFilePath());
    // Example for "/srv/dati": Beside gives "/srv/dati.ripristino", "/srv/dati.precedente" and
    // "/srv/dati.ripristino.elenco"; Inside gives "/srv/dati/.ripristino" and so on.
    const QString base = target + (place == SwapPlace::Inside ? QStringLiteral("/.") : QStringLiteral("."));
    return {target, base + QStringLiteral("ripristino"), base + QStringLiteral("precedente"),
            base + QStringLiteral("ripristino.elenco")};
}

SwapPlace swapPlaceFor(const QString& folder)
{
    const QString above = QFileInfo(swapPaths(folder).folder).absolutePath();
    // Beside is chosen when the parent folder is writable and searchable for the effective ids;
    // otherwise the swap folders go inside the data folder.
    return ::faccessat(AT_FDCWD, encoded(above).constData(), W_OK | X_OK, AT_EACCESS) == 0 ? SwapPlace::Beside
                                                                                          : SwapPlace::Inside;
}

FolderSwap::FolderSwap(const QString& folder, const QStringList& files, SwapPlace place)
    : m_paths(swapPaths(folder, place)), m_files(files)
{
}

bool FolderSwap::moveIn(QString* failedFile)
{
    // Every name is checked before anything on disk changes.
    for (const QString& rel : std::as_const(m_files)) {
        if (!plainRelative(rel)) {
            *failedFile = m_paths.folder + u'/' + rel;
            return false;
        }
    }
    Roots r = openRoots(m_paths, false);
    // The staging folder must already exist, filled by the caller.
    if (!r.staging.valid())
        refuse(m_paths.staging);
    reach(SwapStep::Journal);
    // The journal comes before the first move, so a crash after any move finds it and can undo.
    writeJournal(m_paths, m_files, false);
    for (const QString& rel : std::as_const(m_files)) {
        bool ok = true;
        if (present(r.folder.get(), rel)) {
            reach(SwapStep::MoveAside);
            // "previous" is created only when an old copy actually has to move aside.
            if (!r.previous.valid())
                r.previous = openOwnFolder(m_paths.previous, true);
            ok = moveNoReplace(r.folder.get(), r.previous.get(), rel);
        }
        if (ok) {
            reach(SwapStep::MoveIn);
            ok = moveNoReplace(r.staging.get(), r.folder.get(), rel);
        }
        if (!ok) {
            *failedFile = m_paths.folder + u'/' + rel;
            // Undoes every listed file, including ones not reached yet; undoFiles leaves an
            // unmoved file alone.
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
    // Once the journal says complete, a crash during cleanup is finished, not undone, at the next
    // start.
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
    const SwapRecovery beside = settleAt(swapPaths(folder, SwapPlace::Beside));
    const SwapPaths inside = swapPaths(folder, SwapPlace::Inside);
    // Both places are checked. The inside one is read only when the data folder is a real folder,
    // not a link. A result from beside wins.
    const SwapRecovery within = isRealFolder(inside.folder) ? settleAt(inside) : SwapRecovery::Nothing;
    return beside != SwapRecovery::Nothing ? beside : within;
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

// Replaces any earlier hook; an empty function turns the calls off.
void setSwapKillPoint(std::function<void(SwapStep)> hook) { killPoint() = std::move(hook); }

} // namespace orv::storage
