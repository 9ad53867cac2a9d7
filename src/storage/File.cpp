/*
 * Builds the paths of a table's .DAT/.IDX/.BLB files, falling back to a name that differs only in
 * case. It wraps a POSIX descriptor in File, whose positional reads and writes retry after EINTR
 * and throw EngineError on failure. It reads and writes whole files. It also finishes or cleans up
 * a repair that swapped side files over a table. openLocked ties these together: open, take the
 * exclusive lock, settle a pending repair swap, and reopen if the swap replaced the file.
 */
#include "storage/Store.h"

#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::storage::detail {

namespace {
// Shared by every File in the process and updated with relaxed ordering, because it is only a
// running total for measurement.
std::atomic<qint64> g_bytesRead{0};

// errno is read when the message is built, so this must be called straight after the failing
// system call. WriteFailed picks the write wording; every other code picks the read wording.
[[noreturn]] void ioFail(int c, const QString& what, const char* /*op*/)
{
    throw EngineError(c, QStringLiteral("%1 %2: %3.")
                             .arg(c == code::WriteFailed ? QStringLiteral("Errore di scrittura su")
                                                         : QStringLiteral("Errore di lettura da"),
                                  what, QString::fromLocal8Bit(std::strerror(errno))));
}
} // namespace

// The archive's files came from a file system that ignores case (and a
// restored backup names them in lower case): an exact name that is missing
// falls back to the one file of the folder that differs from it only in case.
QString existingCaseVariant(const QString& path)
{
    const QFileInfo want(path);
    if (want.exists())
        return path;
    const QDir dir = want.absoluteDir();
    if (!dir.exists())
        return path;
    // Hidden and system files are listed too. The first case-insensitive match in listing order
    // wins.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : names)
        if (n.compare(want.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(n);
    return path;
}

TablePaths tablePaths(const QString& folder, const QString& tableName, CaseLookup lookup)
{
    QString name = tableName;
    name.replace(u'\\', u'/');
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    // Backslashes already count as separators here. Absolute names and any "." or ".." part are
    // rejected, so a table cannot point outside `folder`.
    if (name.isEmpty() || name.startsWith(u'/') || parts.isEmpty() || parts.contains(QStringLiteral(".."))
        || parts.contains(QStringLiteral(".")))
        throw EngineError(code::InvalidName, QStringLiteral("Nome di tabella non valido: \"%1\".").arg(tableName));
    QString dir = folder;
    dir.replace(u'\\', u'/');
    if (dir.isEmpty())
        dir = QStringLiteral(".");
    QString rel = parts.join(u'/');
    QString base = rel;
    QString datExt = QStringLiteral(".DAT");
    bool upper = true;
    // The case of the given extension sets the others. "anag.dat" keeps ".dat", and its lower-case
    // 'd' gives ".idx" and ".blb". "ANAG" has no extension, so it gets ".DAT", ".IDX" and ".BLB".
    if (rel.endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive)) {
        datExt = rel.right(4);
        upper = datExt.at(1).isUpper();
        base = rel.left(rel.size() - 4);
    }
    // Catches names that are only an extension, such as ".dat", or a folder followed by one, such
    // as "clienti/.dat".
    if (base.isEmpty() || base.endsWith(u'/'))
        throw EngineError(code::InvalidName, QStringLiteral("Nome di tabella non valido: \"%1\".").arg(tableName));
    TablePaths p;
    p.display = tableName;
    p.base = QDir::cleanPath(dir + u'/' + base);
    p.dat = p.base + datExt;
    p.idx = p.base + (upper ? QStringLiteral(".IDX") : QStringLiteral(".idx"));
    p.blb = p.base + (upper ? QStringLiteral(".BLB") : QStringLiteral(".blb"));
    // Opening looks names up only when missing (see openLocked).
    if (lookup == CaseLookup::AllFiles)
        resolveCase(p);
    // Taken from the .DAT path after any case lookup; syncFolder uses it after a repair swap.
    p.folderOfFiles = QFileInfo(p.dat).absolutePath();
    return p;
}

void resolveCase(TablePaths& p)
{
    p.dat = existingCaseVariant(p.dat);
    p.idx = existingCaseVariant(p.idx);
    p.blb = existingCaseVariant(p.blb);
}

File::~File() { close(); }

bool File::open(const QString& path, bool create, const QString& what)
{
    close();
    m_what = what;
    const QByteArray n = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor out of child processes. The 0644 mode matters only when
    // `create` makes a new file.
    m_fd = ::open(n.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (m_fd < 0) {
        // Only a missing file returns false; a missing parent folder also gives ENOENT. Any other
        // failure, such as a permission error, throws.
        if (errno == ENOENT)
            return false;
        ioFail(code::ReadFailed, what, "open");
    }
    return true;
}

void File::adopt(int fd, const QString& what)
{
    close();
    m_fd = fd;
    m_what = what;
}

void File::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

qint64 File::size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        ioFail(code::ReadFailed, m_what, "stat");
    return st.st_size;
}

qint64 File::readAt(qint64 off, char* buf, qint64 n) const
{
    qint64 done = 0;
    while (done < n) {
        // pread may return fewer bytes than asked for, so the loop continues from where it
        // stopped. A return of 0 means end of file, and the shorter count is returned.
        const ssize_t r = ::pread(m_fd, buf + done, size_t(n - done), off_t(off + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ioFail(code::ReadFailed, m_what, "read");
        }
        if (r == 0)
            break;
        done += r;
    }
    g_bytesRead.fetch_add(done, std::memory_order_relaxed);
    return done;
}

qint64 File::bytesReadInProcess() { return g_bytesRead.load(std::memory_order_relaxed); }

void File::writeAt(qint64 off, const char* buf, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        // Short writes continue from the byte where they stopped; an interrupted call is retried.
        const ssize_t r = ::pwrite(m_fd, buf + done, size_t(n - done), off_t(off + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ioFail(code::WriteFailed, m_what, "write");
        }
        done += r;
    }
}

void File::sync()
{
    // fdatasync flushes the data, plus whatever metadata is needed to read it back, such as the
    // size.
    if (::fdatasync(m_fd) != 0)
        ioFail(code::WriteFailed, m_what, "sync");
}

void File::truncate(qint64 size)
{
    if (::ftruncate(m_fd, off_t(size)) != 0)
        ioFail(code::WriteFailed, m_what, "truncate");
}

bool File::tryLock()
{
    // The lock belongs to this descriptor and lasts until it is closed. Another holder makes flock
    // fail with EWOULDBLOCK, which returns false, as does any failure other than EINTR.
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return false;
    }
    return true;
}

void syncFolder(const QString& folder)
{
    // Makes renames and removals in the folder durable. A folder that cannot be opened is skipped
    // without an error.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray readWholeFile(const QString& path, bool* exists, const QString& what)
{
    File f;
    *exists = f.open(path, false, what);
    if (!*exists)
        return {};
    const qint64 n = f.size();
    // Files above 2^31 bytes are refused before a buffer of that size is allocated.
    if (n > (qint64(1) << 31))
        throw EngineError(code::IndexCorrupt, QStringLiteral("File %1 troppo grande.").arg(what));
    QByteArray b(n, Qt::Uninitialized);
    // A shorter read means the file shrank after size() was taken; that counts as a read failure.
    if (f.readAt(0, b.data(), n) != n)
        ioFail(code::ReadFailed, what, "read");
    return b;
}

// Written under a fresh name and renamed over `path`: a file or link planted
// under that name is replaced, never written through.
void writeFileDurably(const QString& path, const QByteArray& bytes, const QString& what)
{
    SafeFile file(path, 0644);
    if (!file.open() || !file.write(bytes) || !file.commit())
        ioFail(code::WriteFailed, what, "create");
}

bool settleRepairFiles(const TablePaths& p)
{
    // The marker is written only after the repaired side files are complete and synced, so its
    // presence means the swap can be finished.
    const QString marker = p.base + QStringLiteral(".rswap");
    const QString side[3] = {p.base + QStringLiteral(".rblb"), p.base + QStringLiteral(".ridx"), p.base + QStringLiteral(".rdat")};
    const QString target[3] = {p.blb, p.idx, p.dat};
    if (QFileInfo::exists(marker)) {
        // The repaired files were complete and synced before the marker: finish the swap.
        // Only files the repair wrote: a link under a side name is dropped, never made a table.
        for (int i = 0; i < 3; ++i) {
            const QByteArray from = QFile::encodeName(side[i]);
            struct stat st;
            // lstat does not follow a link, so a link under a side name is unlinked rather than
            // renamed over a table file. A missing side file is skipped, which covers a swap that
            // was partly done.
            if (::lstat(from.constData(), &st) != 0)
                continue;
            if (S_ISREG(st.st_mode))
                ::rename(from.constData(), QFile::encodeName(target[i]).constData());
            else
                ::unlink(from.constData());
        }
        // The renames must be on disk before the marker goes; the second sync makes the marker's
        // removal durable too.
        syncFolder(p.folderOfFiles);
        QFile::remove(marker);
        syncFolder(p.folderOfFiles);
        return true;
    }
    return false;
}

void removeRepairLeftovers(const TablePaths& p)
{
    // Repair creates .rblb first; leftovers go with .rblb last, so without it
    // there is nothing to clean up.
    const QString rblb = p.base + QStringLiteral(".rblb");
    // Without .rblb, no repair files remain, because repair creates .rblb first and this cleanup
    // removes it last.
    if (QFileInfo::exists(rblb)) {
        QFile::remove(p.base + QStringLiteral(".rdat"));
        QFile::remove(p.base + QStringLiteral(".ridx"));
        QFile::remove(rblb);
    }
}

void openLocked(File& dat, TablePaths& p)
{
    // At most two rounds. If the first round settles a swap, the .DAT under the lock was replaced,
    // so the new file is opened and locked in the second. A second settle ends the loop anyway.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!dat.open(p.dat, false, p.display)) {
            // Files named in another case (as restored backups name them).
            const QString asked = p.dat;
            resolveCase(p);
            // A lookup that finds no other name leaves p.dat unchanged, which means the table does
            // not exist.
            if (p.dat == asked || !dat.open(p.dat, false, p.display))
                throw EngineError(code::TableNotFound, QStringLiteral("La tabella %1 non esiste.").arg(p.display));
        }
        if (!dat.tryLock())
            throw EngineError(code::TableLocked, QStringLiteral("La tabella %1 è in uso da un altro utente.").arg(p.display));
        // A finished swap replaced the file under the lock just taken: lock the new one.
        if (!settleRepairFiles(p))
            return;
    }
}

} // namespace orv::storage::detail
