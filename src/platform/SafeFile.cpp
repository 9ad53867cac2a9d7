/*
 * Writes files through a temporary sibling whose hidden random name is created exclusively and
 * without following links, then renamed over the target. Trees are deleted through descriptors
 * relative to their parent folder, so a link is removed itself rather than followed. A SafeFile
 * goes open, write, then commit; otherwise discard, which the destructor also runs, removes the
 * temporary. release hands the descriptor over instead. writeFileSafely and openFreshFile are two
 * ready-made uses of that sequence.
 */
#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv {

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// rename() that fails instead of replacing an existing entry.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // With RENAME_NOREPLACE an existing target makes the call fail with EEXIST, which reaches the
    // caller as a failure.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the flag or the call is unsupported. Any other error, EEXIST included,
    // is a real failure.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link cannot replace either.
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    ::unlink(from.constData());
    // Once the link exists, the target is in place; the temporary name is only dropped afterwards.
    return 0;
}

} // namespace

SafeFile::SafeFile(const QString& target, mode_t mode)
    : m_target(QFileInfo(target).absoluteFilePath()), m_mode(mode)
{
}

SafeFile::~SafeFile() { discard(); }

bool SafeFile::fail(const char* what)
{
    m_error = QStringLiteral("%1 (%2): %3")
                  .arg(QDir::toNativeSeparators(m_target), QString::fromLatin1(what),
                       QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool SafeFile::open()
{
    // Any earlier temporary file of this object is closed and removed first, so open may be called
    // again.
    discard();
    const QFileInfo fi(m_target);
    // A hidden name, so that listings of the folder pass it by.
    const QString stem = fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + u'.';
    // Up to 32 names are tried. Only EEXIST (a name already taken) leads to another try; any other
    // error ends at once.
    for (int attempt = 0; attempt < 32; ++attempt) {
        // The name is the stem, a random number in base 36 and ".tmp", for example
        // "/data/.KELMA.ini.k3f9z.tmp" beside "/data/KELMA.ini".
        const QString name = stem + QString::number(QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFull, 36)
                             + QStringLiteral(".tmp");
        m_fd = ::open(encoded(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m_mode);
        if (m_fd >= 0) {
            m_temp = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return fail("create");
}

bool SafeFile::write(const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // write may write fewer bytes than asked, so the loop resumes from the offset reached and
        // retries after a signal interruption. Empty data writes nothing and succeeds.
        const ssize_t r = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return fail("write");
        }
        done += r;
    }
    return true;
}

bool SafeFile::commit(bool replace)
{
    if (m_fd < 0)
        return false;
    // The data must be on disk before the rename, or a power loss could leave the target name on
    // an incomplete file.
    if (::fsync(m_fd) != 0)
        return fail("sync");
    const QByteArray from = encoded(m_temp), to = encoded(m_target);
    // On a failed rename the descriptor and temporary file stay, and discard or the destructor
    // removes them.
    const int r = replace ? std::rename(from.constData(), to.constData()) : renameNoReplace(from, to);
    if (r != 0)
        return fail("rename");
    ::close(m_fd);
    m_fd = -1;
    m_temp.clear();
    // Syncing the folder makes the rename itself survive a power loss.
    syncFolderOf(folderOf(m_target));
    return true;
}

int SafeFile::release()
{
    // After this the destructor neither closes the descriptor nor unlinks the temporary name.
    const int fd = m_fd;
    m_fd = -1;
    m_temp.clear();
    return fd;
}

void SafeFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.isEmpty())
        ::unlink(encoded(m_temp).constData());
    m_temp.clear();
}

bool writeFileSafely(const QString& target, const QByteArray& bytes, mode_t mode, QString* error)
{
    SafeFile file(target, mode);
    // Each step runs only when the one before succeeded. On any failure the destructor removes the
    // temporary file.
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool openFreshFile(QFile& file, const QString& path, QIODevice::OpenMode openMode, mode_t mode)
{
    SafeFile fresh(path, mode);
    if (!fresh.open())
        return false;
    // The rename comes before any write, so the target is replaced by an empty file at once. It
    // replaces what is there, unlike commit(false).
    if (std::rename(encoded(fresh.tempPath()).constData(), encoded(fresh.target()).constData()) != 0)
        return false;
    const int fd = fresh.release();
    // With AutoCloseHandle the QFile owns the descriptor on success; on failure it is closed here.
    if (!file.open(fd, openMode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool removeTreeAt(int dirFd, const QByteArray& name)
{
    // A plain file or a link is removed directly. ENOENT counts as done, since nothing is left.
    if (::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    // Only the errors unlinkat gives for a folder lead on to removing one; anything else is a
    // failure.
    if (errno != EISDIR && errno != EPERM)
        return false;
    // If the entry was swapped for a link meanwhile, O_NOFOLLOW makes the open fail instead of
    // entering the folder it points to.
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Names first: deleting while reading the folder may skip entries.
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    bool ok = true;
    for (const QByteArray& n : names)
        ok = removeTreeAt(::dirfd(dir), n) && ok;
    ::closedir(dir);
    if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        ok = false;
    return ok;
}

bool removeTree(const QString& path)
{
    // cleanPath drops a trailing slash so fileName is the last component. An empty path or "/" has
    // no file name and gives false.
    const QFileInfo fi(QDir::cleanPath(path));
    if (fi.fileName().isEmpty())
        return false;
    const int parent = ::open(encoded(fi.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno == ENOENT;
    const bool ok = removeTreeAt(parent, encoded(fi.fileName()));
    ::close(parent);
    return ok;
}

void syncFolderOf(const QString& folder)
{
    // A folder that cannot be opened is simply not synced; no error is reported.
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace orv
