#pragma once
// Files and folders in places other users may write to (a shared data
// folder, a program folder): nothing here opens, writes or deletes through a
// link planted under a name we use.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/types.h>

namespace orv {

// A file written under a fresh random name in the target's folder and put in
// place of the target only when complete.
//
// The name is created with O_CREAT|O_EXCL|O_NOFOLLOW, so whatever someone
// planted under any name is never opened; the final rename replaces a link at
// the target itself, never the file it points to. `mode` is filtered by the
// umask, as open() does. The destructor removes an uncommitted file.
class SafeFile {
public:
    explicit SafeFile(const QString& target, mode_t mode = 0600);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Creates the temporary file; false (see errorString) when it cannot.
    bool open();
    int handle() const { return m_fd; }
    const QString& tempPath() const { return m_temp; }
    const QString& target() const { return m_target; }
    bool write(const QByteArray& bytes);
    // Syncs the file, renames it over the target and syncs the folder. With
    // `replace` false an existing target (a link included) is left alone and
    // the commit fails.
    bool commit(bool replace = true);
    // Removes the temporary file.
    void discard();
    // Hands the descriptor over to the caller and forgets the temporary name
    // (the caller has renamed it).
    int release();
    QString errorString() const { return m_error; }

private:
    bool fail(const char* what);

    QString m_target;
    QString m_temp;
    mode_t m_mode;
    int m_fd = -1;
    QString m_error;
};

// The whole file at once through SafeFile; false with *error set on failure.
bool writeFileSafely(const QString& target, const QByteArray& bytes, mode_t mode = 0600, QString* error = nullptr);

// Opens `file` on a new, empty file under `path` that replaces whatever was
// there (a planted link is replaced, not followed): a SafeFile renamed into
// place at once, before anything is written.
bool openFreshFile(QFile& file, const QString& path, QIODevice::OpenMode openMode, mode_t mode = 0600);

// Deletes `path` and, when it is a folder, everything below it, without ever
// following a link: a link is removed itself, wherever it is in the tree.
// True when nothing is left (also when there was nothing).
bool removeTree(const QString& path);
// The same for the entry `name` of the open folder `dirFd`.
bool removeTreeAt(int dirFd, const QByteArray& name);

// Syncs a folder, so that the names created or renamed in it survive a power loss.
void syncFolderOf(const QString& folder);

} // namespace orv
