/*
 * Writes and reads the block archive format. Backup expands a file list into ListedFile entries.
 * FileFeed reads those files ahead into a BlockPool, and writeFile and writeBlocks emit each
 * file's name, date, signature and length-prefixed blocks, moving to numbered volumes when a size
 * limit is set. Restore reads the header and then each record, reads blocks ahead into the pool,
 * and writes them into a PendingFile that replaces its target only when the next record or the
 * archive end is read. Run holds one call's state; m_error keeps the first failure, and running()
 * ends both loops once it is set or a callback clears m_continue.
 */
#include "maintenance/BackupFile.h"

#include "maintenance/BackupPaths.h"
#include "maintenance/BlockCodec.h"
#include "maintenance/BlockPool.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/FileAttributes.h"
#include "platform/Paths.h"
#include "platform/PendingMessages.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cmath>
#include <cstdio>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace orv {

using namespace backup;

namespace {
// A volume replaces a file of its name, but is never written through a link
// someone put there.
bool openVolumeForWriting(QFile& file)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_TRUNC
    // empties an existing regular file, and the 0666 mode is reduced by the umask.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // With AutoCloseHandle the QFile owns fd from here on; if QFile refuses it, the descriptor is
    // still ours and is closed below.
    if (file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}
} // namespace

// A restored file on its way: written under a temporary name beside its
// target and renamed over it only when complete, so that a failed or stopped
// restore leaves the old file (or none), never a part of the new one.
class TBackupFile::PendingFile {
public:
    // date is the stored DOS date-time; commit applies it as the modification time.
    PendingFile(const QString& target, qint32 date) : target(target), date(date) {}
    // An uncommitted file's temporary name is removed here, so resetting Run::pending is how
    // Restore abandons an entry.
    ~PendingFile() { discard(); }

    bool open()
    {
        const QFileInfo fi(target);
        // Up to 16 random base-36 names are tried. NewOnly refuses any existing name, including a
        // link, so a clash moves on to another name and never writes through what is there.
        for (int attempt = 0; attempt < 16; ++attempt) {
            tempPath = fi.absolutePath() + QLatin1Char('/') + fi.fileName() + QLatin1Char('.')
                + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".partial");
            file.setFileName(tempPath);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return true;
            // Only an open error with the name now present counts as a clash. A missing folder or
            // a permission error would fail the same way for every name.
            if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(tempPath))
                break; // not a name clash: trying other names will not help
        }
        // An empty tempPath tells discard and the destructor that nothing is left to remove.
        tempPath.clear();
        return false;
    }

    // A short write counts as a failure; readBlocks turns it into errCannotReadFile.
    bool write(const char* data, qint64 length) { return file.write(data, length) == length; }

    // The order is flush Qt's buffer, set the time, fsync, close, rename. The target name thus
    // only ever points at a whole file whose data was synced.
    bool commit()
    {
        bool ok = file.flush();
        if (ok) {
            const QDateTime t = fromDosDateTime(quint32(date));
            if (t.isValid())
                file.setFileTime(t, QFileDevice::FileModificationTime);
            // handle() is still valid here because close comes after; an fsync failure keeps the
            // temporary file from being renamed.
            ok = ::fsync(file.handle()) == 0;
        }
        file.close();
        // error() after close catches a failure of the final write-out. rename within one folder
        // replaces an existing target in one step.
        ok = ok && file.error() == QFileDevice::NoError
            && std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(target).constData()) == 0;
        if (!ok) {
            discard();
            return false;
        }
        // Clearing tempPath keeps discard in the destructor from deleting the file that now lives
        // under the target's name.
        tempPath.clear();
        return true;
    }

    // Can run any number of times: a later call finds the file closed and tempPath empty.
    void discard()
    {
        if (file.isOpen())
            file.close();
        if (!tempPath.isEmpty())
            QFile::remove(tempPath);
        tempPath.clear();
    }

    QString target;
    qint32 date;
    QFile file;
    QString tempPath;
};

// Reads the files of a backup's list in order, a few blocks ahead of the
// writer, into the blocks of the pool that compresses them. For each listed
// file it puts one block that says how the file was found, then its pieces.
// A file's turn (gone, unreadable, its date) is when the reader reaches it.
class TBackupFile::FileFeed {
public:
    // Missing, OpenFailed and Opened are the single status block put for each listed file and
    // carry no data. Piece carries file bytes, and ReadFailed marks a read that returned an error.
    enum Tag { Missing, OpenFailed, Opened, Piece, ReadFailed };

    FileFeed(const std::vector<ListedFile>& list, BlockPool& pool) : m_list(list), m_pool(pool) {}

    // The next block, compressed when it is a piece.
    PoolBlock& take()
    {
        fill();
        return m_pool.front();
    }
    // Each take is matched by one done, which pops the front block so that fill can reuse it.
    void done() { m_pool.pop(); }

private:
    void fill()
    {
        // Filling stops when the pool is full, so the reader runs at most the pool's capacity
        // ahead of the writer.
        while (!m_pool.full()) {
            if (!m_file && m_next >= m_list.size())
                return;
            PoolBlock& b = m_pool.next();
            if (m_file)
                readPiece(b);
            else
                openNext(b);
        }
    }

    void openNext(PoolBlock& b)
    {
        // m_next advances even when the file is gone or unreadable, so every listed entry gets
        // exactly one status block, in list order.
        const QString& path = m_list[m_next++].path;
        b.length = 0;
        // last stays true (no pieces follow) unless an opened file still has bytes to read.
        b.last = true;
        if (!QFileInfo(path).isFile()) {
            b.tag = Missing; // gone since the list was made
        } else {
            m_file = std::make_unique<QFile>(path);
            if (m_file->open(QIODevice::ReadOnly)) {
                b.tag = Opened;
                // The date is read when the reader opens the file, which can be later than when
                // Backup probed it.
                b.value = qint32(fileDosDateTime(path));
                // An empty file is finished at once: no Piece block follows its Opened block.
                b.last = m_file->atEnd();
            } else {
                b.tag = OpenFailed;
            }
            if (b.last)
                m_file.reset();
        }
        // Status blocks are put with false: they carry no bytes for the pool's step.
        m_pool.put(false);
    }

    void readPiece(PoolBlock& b)
    {
        // A piece holds up to kBlockSize bytes; a file's final piece is usually shorter.
        const qint64 n = m_file->read(b.in, kBlockSize);
        b.tag = n < 0 ? ReadFailed : Piece;
        b.length = int(qMax<qint64>(n, 0));
        // A failed read, an empty read or reaching the end closes the file, so the next fill opens
        // the next entry.
        b.last = n <= 0 || m_file->atEnd();
        if (b.last)
            m_file.reset();
        // Only a piece with bytes is flagged for the pool's step; writeBlocks later reads that
        // step's outcome from result.
        m_pool.put(n > 0);
    }

    const std::vector<ListedFile>& m_list;
    BlockPool& m_pool;
    size_t m_next = 0;
    std::unique_ptr<QFile> m_file;
};

// What one Backup or Restore run holds: the current volume, the block pool
// and the file being restored.
struct TBackupFile::Run {
    bool stream = false;
    QString firstVolume;
    std::unique_ptr<QFile> volumeFile;
    // Null when the output could not be opened and between volumes; write then fails instead of
    // touching a closed file.
    QIODevice* device = nullptr; // where Backup writes
    // Bytes on the current volume, checked against the size limit before each block; a new volume
    // starts again at zero.
    qint64 volumeLength = 0;
    // Once set, every later write fails as well, until changeVolumeForWriting opens the next
    // volume.
    bool writeFailed = false;
    bool fileDone = false; // Backup: the current file has no bytes left
    int level = 1;
    ArchiveSource source;
    // Restore only: the entry being written, committed when the next file record or the end marker
    // is read.
    std::unique_ptr<PendingFile> pending;
    std::unique_ptr<BlockPool> pool;
    std::unique_ptr<FileFeed> feed; // Backup

    bool write(const char* data, qint64 length)
    {
        if (writeFailed || !device || device->write(data, length) != length) {
            writeFailed = true;
            return false;
        }
        volumeLength += length;
        return true;
    }
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    bool writeInt32(qint32 value)
    {
        QByteArray b;
        putInt32(b, value);
        return write(b);
    }
};

TBackupFile::TBackupFile() = default;
TBackupFile::~TBackupFile() = default;

// Incremental mode turns on clearing of archive flags, so files it stores leave the next
// incremental run. Choosing another mode leaves that setting as it was.
void TBackupFile::setBackupMode(TBackupMode mode)
{
    m_backupMode = mode;
    if (mode == bmIncremental)
        m_setArchiveFlag = true;
}

int TBackupFile::zlibLevel(TCompressionLevel level)
{
    switch (level) {
    case clFastest: return 1;
    case clNone: return 0;
    case clDefault: return -1; // zlib's default level
    case clMax: return 9;
    }
    // A value outside the enum falls back to level 1, as clFastest does.
    return 1;
}

// ---------------------------------------------------------------- shared

bool TBackupFile::running() const { return m_continue && m_error == 0; }

void TBackupFile::recordError(int code)
{
    if (m_error == 0) // the first failure is the one reported
        m_error = code;
}

TPercentage TBackupFile::percent() const
{
    // Restore's total can be only the low 32 bits of the real one, so processed can exceed it;
    // qBound clamps the result to 0–100.
    if (m_total <= 0)
        return 0; // nothing to measure against (only empty files)
    // With the default rounding mode halves go to the even neighbour: 5 of 200 bytes is 2.5 and
    // gives 2, and 7 of 200 is 3.5 and gives 4.
    const double p = std::nearbyint(double(m_processed) / double(m_total) * 100.0); // ties to even
    return TPercentage(qBound(0.0, p, 100.0));
}

void TBackupFile::progress(const QString& file, int forcedPercent)
{
    if (OnProgress)
        OnProgress(*this, file, forcedPercent >= 0 ? TPercentage(forcedPercent) : percent(), m_continue);
}

void TBackupFile::askDisk(int volume)
{
    // A handler decides alone; without one a modal box asks, and any answer other than OK stops
    // the run.
    if (OnNeedDisk) {
        OnNeedDisk(*this, quint16(volume), m_continue);
        return;
    }
    const int answer = messageBox(applicationTitle(),
                                  QStringLiteral("Inserire il disco %1 e premere OK per continuare.").arg(volume),
                                  MessageIcon::Information, mbOK | mbCancel, mbOK);
    if (answer != mbOK)
        m_continue = false;
}

void TBackupFile::reportError()
{
    // Called once at the end of Backup and Restore, and only for the first error recorded.
    if (m_error == 0)
        return;
    const QString text = errorMessage(m_error);
    if (OnError)
        OnError(*this, m_error, text);
    else
        messageBox(applicationTitle(), text, MessageIcon::Critical, mbOK, mbOK);
}

// ---------------------------------------------------------------- Backup

namespace {
// The position of the recursion switch, or -1. In a Windows-style entry any
// "/s" counts, since '/' is no separator there; in a native path '/' is the
// separator, so only a separate word "/s" does.
int recursionSwitch(const QString& entry, bool windowsStyle)
{
    // In "C:\DATI\*.DAT /S" the switch is found at index 14, and expandList keeps "C:\DATI\*.DAT".
    if (windowsStyle)
        return entry.indexOf(QLatin1String("/s"), 0, Qt::CaseInsensitive);
    static const QRegularExpression word(QStringLiteral("(?:^|\\s)(/s)(?=\\s|$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = word.match(entry);
    return m.hasMatch() ? int(m.capturedStart(1)) : -1;
}

bool isWindowsStyle(const QString& entry)
{
    // A backslash anywhere, or a drive letter followed by ':', marks an entry as written for
    // Windows.
    return entry.contains(QLatin1Char('\\'))
        || (entry.size() >= 2 && entry[1] == QLatin1Char(':') && entry[0].isLetter());
}

// The archive itself and its further volumes are never stored.
bool isArchiveVolume(const QString& key, const QString& archiveKey)
{
    // With no archive path, as for ":STREAM", no file is excluded.
    if (archiveKey.isEmpty())
        return false;
    if (key == archiveKey)
        return true;
    // The stem is the second volume's name without its last three characters. Any key made of that
    // stem plus exactly three digits counts as a volume, whatever the number.
    const QString stem = volumeName(archiveKey, 2).chopped(3);
    if (key.size() != stem.size() + 3 || !key.startsWith(stem))
        return false;
    for (int i = stem.size(); i < key.size(); ++i)
        if (!key[i].isDigit())
            return false;
    return true;
}
} // namespace

std::vector<TBackupFile::ListedFile> TBackupFile::expandList(const QStringList& fileList,
                                                             const QString& archivePath) const
{
    std::vector<ListedFile> list;
    QSet<QString> seen;
    for (QString entry : fileList) {
        const bool windowsStyle = isWindowsStyle(entry);
        const int sw = recursionSwitch(entry, windowsStyle);
        const bool recursive = sw >= 0;
        if (recursive)
            entry = entry.left(sw).trimmed();
        if (entry.isEmpty())
            continue;
        // A relative entry is resolved against the process's current folder.
        const QString native = QFileInfo(windowsStyle ? fromWindowsPath(entry) : entry).absoluteFilePath();
        const int slash = native.lastIndexOf(QLatin1Char('/'));
        const QString mask = native.mid(slash + 1);
        // A path with its only slash at the start, such as "/x.dat", takes "/" as its folder.
        const QString folder = resolveExistingCase(QDir::cleanPath(slash <= 0 ? QStringLiteral("/") : native.left(slash)));
        // seen is shared across all entries, so a file matched by several entries is stored once,
        // in the position of its first match.
        expandFolder(folder, mask, recursive, archivePath, list, seen);
    }
    return list;
}

void TBackupFile::expandFolder(const QString& folder, const QString& mask, bool recursive,
                               const QString& archivePath, std::vector<ListedFile>& list,
                               QSet<QString>& seen) const
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    // Names sort case-insensitively. Subfolders are expanded before the folder's own files, so
    // deeper files come first in the list.
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    if (recursive) {
        // Linked folders are not followed: a link to a parent would never end.
        const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, order);
        for (const QString& sub : subs)
            expandFolder(dir.filePath(sub), mask, true, archivePath, list, seen);
    }
    // An empty mask lists no files here or in any subfolder, since subfolders get the same mask.
    if (mask.isEmpty())
        return;
    const QString archiveKey = archivePath.isEmpty() ? QString() : storedName(archivePath);
    // "*.*" matches every file, with or without a dot, as lists written for
    // Windows expect.
    const QString filter = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    const QFileInfoList files = dir.entryInfoList({filter}, QDir::Files | QDir::Hidden, order);
    for (const QFileInfo& fi : files) {
        const QString path = fi.absoluteFilePath();
        const QString key = storedName(path);
        // Duplicates and archive volumes are recognised by stored name, not by path.
        if (seen.contains(key) || isArchiveVolume(key, archiveKey))
            continue;
        // In incremental mode only files whose archive flag is set are listed.
        if (m_backupMode == bmIncremental && !archiveFlag(path))
            continue;
        seen.insert(key);
        list.push_back({path, key});
    }
}

bool TBackupFile::Backup(const QStringList& FileList, const QString& ArchiveName)
{
    Run run;
    m_error = 0;
    m_processed = 0;
    m_total = 0;
    m_volume = 1;
    m_currentFile.clear();
    run.level = zlibLevel(m_level);
    run.stream = ArchiveName == QLatin1String(":STREAM");
    if (!run.stream)
        run.firstVolume = QFileInfo(fromWindowsPath(ArchiveName)).absoluteFilePath();

    // firstVolume is empty for a stream, so isArchiveVolume excludes nothing then.
    std::vector<ListedFile> list = expandList(FileList, run.firstVolume);
    // Counted before the file-id entry is inserted, so the header's count leaves that entry out.
    const qint32 fileCount = qint32(list.size());
    m_continue = true;
    progress(QString(), 0);

    QByteArray ids;
    for (const ListedFile& f : list) {
        // Files already gone are skipped here and become Missing records later. A file that exists
        // but does not open throws before any archive is created.
        if (!QFileInfo(f.path).isFile())
            continue;
        QFile probe(f.path);
        if (!probe.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Impossibile aprire il file \"%1\"").arg(f.path), errCannotReadFile);
        m_total += probe.size();
        if (m_saveFileId)
            ids += fileIdLine(f.stored, qint32(fileDosDateTime(f.path)), probe.size());
    }

    std::unique_ptr<QTemporaryFile> idFile;
    bool withIds = false;
    if (m_saveFileId) {
        // QTemporaryFile replaces the X characters with a unique suffix; the file is removed when
        // idFile is reset after the run.
        idFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/FIDXXXXXX"));
        if (!idFile->open() || idFile->write(ids) != ids.size() || !idFile->flush()) {
            // A recorded error makes running() false, so no archive is opened or written at all.
            recordError(errFileIdTempFile);
        } else {
            idFile->close();
            // Inserted first, so the id list is the archive's first record; Backup passes
            // fileIdList only for index 0.
            list.insert(list.begin(), ListedFile{idFile->fileName(), QString::fromLatin1(kFileListName)});
            m_total += ids.size();
            withIds = true;
        }
    }

    // A volume limit without room for one block would ask for volumes forever.
    if (running() && !run.stream && m_maxSize != 0 && m_maxSize < kMinMaxSize)
        recordError(errCannotWriteArchive);

    if (running()) {
        if (run.stream) {
            // A missing or unwritable stream leaves device null, so the header write below fails
            // and records errCannotWriteArchive.
            if (m_outputStream && m_outputStream->isWritable())
                run.device = m_outputStream;
        } else {
            run.volumeFile = std::make_unique<QFile>(run.firstVolume);
            if (openVolumeForWriting(*run.volumeFile))
                run.device = run.volumeFile.get();
        }
        // Header layout: title length, title in Windows-1252, total byte count, file count.
        QByteArray header;
        const QByteArray title = encodeWindows1252(m_title);
        putInt32(header, qint32(title.size()));
        header += title;
        // A total past 2 GB keeps only its low 32 bits, which Restore reads back as unsigned.
        putInt32(header, qint32(m_total));
        putInt32(header, fileCount);
        if (!run.write(header))
            recordError(errCannotWriteArchive);
    }

    bool ended = false;
    if (running()) {
        m_processed = 0;
        const int level = run.level;
        run.pool = std::make_unique<BlockPool>(BlockPool::threadCount(), [level] {
            auto coder = std::make_shared<BlockCompressor>(level);
            return BlockStep([coder](const char* in, int n, char* out) { return coder->compress(in, n, out); });
        });
        run.feed = std::make_unique<FileFeed>(list, *run.pool);
        // One writeFile call per list entry; the loop stops at the first recorded error or at a
        // stop request.
        for (size_t i = 0; i < list.size() && running(); ++i)
            writeFile(run, list[i], withIds && i == 0);
        if (running()) {
            // A zero where a name length would stand is the end marker; Restore needs it to set
            // endReached.
            if (run.writeInt32(0))
                ended = true;
            else
                recordError(errCannotWriteArchive);
        }
    }
    // Runs after failures too, so a partial volume is still closed.
    if (run.volumeFile && run.volumeFile->isOpen()) {
        // Buffered bytes that cannot reach the disk make the archive unusable.
        const bool flushed = run.volumeFile->flush();
        run.volumeFile->close();
        if (!flushed || run.volumeFile->error() != QFileDevice::NoError)
            recordError(errCannotWriteArchive);
    }
    // The feed holds a reference to the pool, so it is released first.
    run.feed.reset(); // lets go of the file it was reading ahead
    run.pool.reset();
    idFile.reset();
    m_currentFile.clear();
    progress(QString(), 100);
    reportError();
    // A stop through a callback leaves ended false, so it also returns false, but reportError
    // stays silent because no error code was set.
    return ended && m_error == 0;
}

void TBackupFile::writeFile(Run& run, const ListedFile& entry, bool fileIdList)
{
    // The status block is taken even for a missing file, which keeps the feed in step with the
    // list.
    const PoolBlock& found = run.feed->take();
    const int how = found.tag;
    const qint32 date = found.value;
    run.fileDone = found.last;
    run.feed->done();
    if (how == FileFeed::Missing)
        return; // gone since the list was made: skipped, still counted in the header
    m_currentFile = entry.path;
    const QByteArray name = encodeWindows1252(fileIdList ? QString::fromLatin1(kFileListName) : entry.stored.trimmed());
    QByteArray record;
    putInt32(record, qint32(name.size()));
    record += name;
    if (!run.write(record)) {
        recordError(errCannotWriteArchive);
        return;
    }
    // For an OpenFailed file the name is already written when errCannotReadFile is recorded, and
    // the run ends there.
    if (how != FileFeed::Opened || !run.writeInt32(date)) {
        recordError(errCannotReadFile);
        return;
    }
    // Each writeBlocks call writes one signature-to-terminator stream. When the volume limit cuts
    // it short, it switches volume and the loop writes the rest after the marker.
    do
        writeBlocks(run);
    while (running() && !run.fileDone);
    const bool stored = run.fileDone && m_error == 0;
    // Only a file stored whole loses its archive flag; one cut short by a stop
    // must go into the next incremental backup again.
    if (stored && m_setArchiveFlag && !fileIdList)
        orv::setArchiveFlag(entry.path, false);
}

void TBackupFile::writeBlocks(Run& run)
{
    // Every block stream, including one that continues a file on a new volume, starts with the
    // four signature bytes.
    if (!run.write(kSignature, 4)) {
        recordError(errCannotWriteArchive);
        return;
    }
    const bool limited = !run.stream && m_maxSize != 0;
    // The check comes before each block, so a volume can pass threshold by up to one block plus
    // the terminator and marker.
    const qint64 threshold = qint64(m_maxSize) - kVolumeReserve;
    while (!run.fileDone && running()) {
        if (limited && run.volumeLength >= threshold)
            break;
        const PoolBlock& piece = run.feed->take();
        // An empty piece ends the file without a block; a ReadFailed piece also records an error,
        // which stops the run.
        if (piece.tag != FileFeed::Piece || piece.length == 0) {
            if (piece.tag == FileFeed::ReadFailed)
                recordError(errCannotWriteArchive);
            run.feed->done();
            run.fileDone = true;
            break;
        }
        m_processed += piece.length;
        // A positive result is the compressed size, and the out bytes follow. Otherwise the result
        // is written as the length and the raw input follows, which Restore reads as a stored
        // block. Zero is recorded as a compression failure.
        const int length = piece.result;
        if (length == 0)
            recordError(errCompression);
        if (running()) {
            const bool written = run.writeInt32(length)
                && (length > 0 ? run.write(piece.out, length) : run.write(piece.in, piece.length));
            if (!written)
                recordError(errCannotWriteArchive);
        }
        run.fileDone = piece.last;
        run.feed->done();
        // Pending messages run between blocks, and OnProgress may clear m_continue there.
        processMessages();
        progress(m_currentFile);
    }
    // The terminator closes the stream even when stopping or at the volume limit.
    if (!run.writeInt32(0))
        recordError(errCannotWriteArchive);
    if (!run.fileDone && running())
        changeVolumeForWriting(run);
}

void TBackupFile::changeVolumeForWriting(Run& run)
{
    // Volume numbers have three digits, so the run fails at kMaxVolume instead of opening a volume
    // that could not be named.
    if (m_volume >= kMaxVolume) { // no three-digit name for the next one
        recordError(errCannotWriteArchive);
        return;
    }
    ++m_volume;
    const QByteArray marker = volumeMarker(m_volume);
    // The marker is written like a file record's name length and name; Restore recognises it by
    // its kNextDisk prefix.
    if (!run.writeInt32(qint32(marker.size())) || !run.write(marker)) {
        recordError(errCannotWriteArchive);
        return;
    }
    const bool flushed = run.volumeFile->flush();
    run.volumeFile->close();
    run.device = nullptr;
    if (!flushed || run.volumeFile->error() != QFileDevice::NoError) {
        recordError(errCannotWriteArchive);
        return;
    }
    // Asking for the disk can stop the run; the next volume's file is not created then.
    askDisk(m_volume);
    if (!running())
        return;
    run.volumeFile = std::make_unique<QFile>(volumeName(run.firstVolume, m_volume));
    if (!openVolumeForWriting(*run.volumeFile)) {
        recordError(errCannotWriteArchive);
        return;
    }
    run.device = run.volumeFile.get();
    run.volumeLength = 0;
    // Earlier write failures were already recorded and stop the run, so only the new volume's
    // writes count from here.
    run.writeFailed = false;
}

// ---------------------------------------------------------------- Restore

bool TBackupFile::Restore(const QString& ArchiveName, const QString& TargetFolder)
{
    Run run;
    m_error = 0;
    m_continue = true;
    m_processed = 0;
    m_total = 0;
    m_volume = 1;
    m_currentFile.clear();
    run.stream = ArchiveName == QLatin1String(":STREAM");
    if (run.stream) {
        // A missing or unreadable input stream is reported as damage, by exception.
        if (!m_inputStream || !m_inputStream->isReadable())
            throwDamaged();
        run.source.setDevice(m_inputStream);
    } else {
        run.firstVolume = fromWindowsPath(ArchiveName);
        // A missing first volume returns false without an exception or a message.
        if (!QFileInfo::exists(run.firstVolume))
            return false;
        run.volumeFile = std::make_unique<QFile>(run.firstVolume);
        if (!run.volumeFile->open(QIODevice::ReadOnly))
            throwDamaged();
        run.source.setDevice(run.volumeFile.get());
    }
    run.pool = std::make_unique<BlockPool>(BlockPool::threadCount(), [] {
        auto coder = std::make_shared<BlockDecompressor>();
        return BlockStep([coder](const char* in, int n, char* out) { return coder->decompress(in, n, out); });
    });

    // Header order as Backup writes it: title length and title, total, file count.
    run.source.readBytes(run.source.readInt32()); // the title, not used
    // A total past 2 GB was written as its low 32 bits.
    m_total = quint32(run.source.readInt32());
    run.source.readInt32(); // the file count, not relied upon

    // An empty TargetFolder is passed on empty to restorePath.
    const QString folder = TargetFolder.isEmpty() ? QString() : withTrailingSeparator(fromWindowsPath(TargetFolder));
    bool endReached = false;
    bool restoring = true; // whether the current entry is being restored
    while (running()) {
        const qint32 length = run.source.readInt32();
        if (length == 0) {
            endReached = true;
            break;
        }
        // A negative name length is skipped without reading anything after it.
        if (length < 0)
            continue;
        const QByteArray rawName = run.source.readBytes(length);
        // A volume marker falls inside a file split over volumes. The rest of that entry follows,
        // and goes into the pending file only if the entry is being restored.
        if (rawName.startsWith(kNextDisk)) {
            if (!changeVolumeForReading(run, rawName))
                break;
            // OnFileRestored fires after each part of a split file completes, so a file spread
            // over volumes triggers it more than once.
            if (restoring && run.pending) {
                if (readBlocks(run, run.pending.get()))
                    fileRestored(run);
            } else {
                readBlocks(run, nullptr);
            }
            continue;
        }
        // A new file record: the entry before it is complete.
        if (run.pending && !commitPending(run))
            break;
        const QString name = decodeWindows1252(rawName);
        // The date follows every name, including the file-id list's, so it is read before the name
        // is checked.
        const qint32 date = run.source.readInt32();
        restoring = false;
        if (name == QLatin1String(kFileListName)) {
            readBlocks(run, nullptr);
            continue;
        }
        QString target;
        // A stored name that restorePath refuses ends the whole restore with errUnsafeName.
        if (!restorePath(name, folder, m_restoreFullPath, &target)) {
            recordError(errUnsafeName);
            break;
        }
        bool doRestore = presetRestore(target, date);
        // The callback may change both target and doRestore; restoreStaged uses this to skip files
        // and redirect the rest into its staging folder.
        if (OnRestoreFile)
            OnRestoreFile(*this, target, date, doRestore);
        if (doRestore) {
            // A folder that cannot be made is a failure, not a silent skip.
            const QString dir = QFileInfo(target).absolutePath();
            // mkpath's result is not used; the isDir check after it decides.
            QDir().mkpath(dir);
            if (!QFileInfo(dir).isDir()) {
                recordError(errCannotReadFile);
                break;
            }
            m_currentFile = target;
            run.pending = std::make_unique<PendingFile>(target, date);
            if (!run.pending->open()) {
                run.pending.reset();
                recordError(errCannotReadFile);
                break;
            }
            restoring = true;
            if (readBlocks(run, run.pending.get()))
                fileRestored(run);
        } else {
            readBlocks(run, nullptr);
        }
    }
    // The last entry is kept only when the end marker was read; otherwise the reset below removes
    // its temporary file.
    if (endReached && run.pending)
        commitPending(run);
    run.pending.reset(); // an entry left unfinished keeps the old file
    if (run.volumeFile)
        run.volumeFile->close();
    // A stop request, an error or a missing end marker each give false.
    const bool ok = m_error == 0 && m_continue && endReached;
    m_currentFile.clear();
    progress(QString(), 100);
    reportError();
    return ok;
}

bool TBackupFile::presetRestore(const QString& target, qint32 storedDate) const
{
    const bool exists = QFileInfo::exists(target);
    // DOS date-times are compared as signed numbers; a missing file is never older, so
    // rmExistingNewer also requires the file to exist.
    const bool older = exists && qint32(fileDosDateTime(target)) < storedDate;
    switch (m_restoreMode) {
    case rmAll: return true;
    case rmNoOverwrite: return !exists;
    case rmNewer: return !exists || older;
    case rmExisting: return exists;
    case rmExistingNewer: return older;
    }
    // An unknown mode restores nothing.
    return false;
}

namespace {
enum RestoreTag { CompressedBlock, StoredBlock, Terminator };
} // namespace

bool TBackupFile::readBlocks(Run& run, PendingFile* sink)
{
    // Entries not being restored are read past without decompressing.
    if (!sink)
        return skipBlocks(run);
    run.source.readSignature();
    BlockPool& pool = *run.pool;
    bool streamEnded = false;
    for (;;) {
        // Each turn tops up the pool, so blocks are read and decompressed ahead of the one being
        // written.
        readAhead(run, streamEnded);
        if (!running()) {
            pool.clear();
            return false;
        }
        PoolBlock& block = pool.front();
        // A read failure is raised only at its own block's turn, after every earlier block has
        // reached the file.
        if (block.error) { // the archive failed where this block should be
            const std::exception_ptr error = block.error;
            pool.clear();
            std::rethrow_exception(error);
        }
        if (block.tag == Terminator) {
            pool.pop();
            break;
        }
        const char* data = block.in;
        int produced = block.length;
        if (block.tag == CompressedBlock) {
            produced = block.result;
            // A negative result marks a block that failed to decompress; the entry stops and the
            // pending file is never committed.
            if (produced < 0) {
                pool.clear(); // nothing past a damaged block is written
                recordError(errCompression);
                processMessages();
                return false;
            }
            data = block.out;
        }
        const bool written = sink->write(data, produced);
        pool.pop();
        if (!written) {
            pool.clear();
            recordError(errCannotReadFile);
            return false;
        }
        processMessages();
        m_processed += produced;
        progress(m_currentFile);
    }
    progress(m_currentFile);
    return true;
}

// Reads the blocks of the current stream into the pool until it is full or
// the terminator is in. A read failure travels in its block and is raised
// when that block's turn comes, after the blocks before it are written.
void TBackupFile::readAhead(Run& run, bool& streamEnded)
{
    BlockPool& pool = *run.pool;
    while (!streamEnded && !pool.full()) {
        PoolBlock& block = pool.next();
        block.error = nullptr;
        // A block defaults to terminator, so a zero length needs no further reading.
        block.tag = Terminator;
        block.length = 0;
        try {
            const qint32 length = run.source.readBlockLength();
            if (length != 0) {
                // Positive lengths are compressed blocks and negative ones are stored blocks of
                // -length bytes.
                block.tag = length > 0 ? CompressedBlock : StoredBlock;
                block.length = length > 0 ? length : -length;
                run.source.readInto(block.in, block.length);
            }
        } catch (...) {
            block.error = std::current_exception();
        }
        // Nothing more is read after the terminator or a failure, so the next readBlocks call
        // starts at the following record.
        streamEnded = block.tag == Terminator || block.error;
        // Only compressed blocks are flagged for the pool's decompression step.
        pool.put(!block.error && block.tag == CompressedBlock);
    }
}

bool TBackupFile::skipBlocks(Run& run)
{
    run.source.readSignature();
    for (;;) {
        if (!running())
            return false;
        const qint32 length = run.source.readBlockLength();
        if (length == 0)
            return true;
        // Stored blocks have negative lengths; both kinds are skipped by their absolute size.
        run.source.skip(length > 0 ? length : -length);
        processMessages();
    }
}

bool TBackupFile::changeVolumeForReading(Run& run, const QByteArray& marker)
{
    // A stream is one volume; and volumes follow each other one by one, so a
    // marker naming any other number (a loop back, say) is damage.
    const QByteArray digits = marker.mid(int(sizeof kNextDisk) - 1);
    // The number must be exactly three digits: with m_volume 1, a marker naming 003, or one with
    // non-digit characters, is damage.
    bool isNumber = digits.size() == 3;
    for (char c : digits)
        isNumber = isNumber && c >= '0' && c <= '9';
    if (run.stream || !isNumber || digits.toInt() != m_volume + 1)
        throwDamaged();
    run.volumeFile->close();
    m_volume = digits.toInt();
    const QString next = volumeName(run.firstVolume, m_volume);
    askDisk(m_volume);
    // The request is repeated until the volume's file exists or the user cancels.
    while (m_continue && !QFileInfo::exists(next))
        askDisk(m_volume);
    if (!m_continue)
        return false;
    run.volumeFile = std::make_unique<QFile>(next);
    if (!run.volumeFile->open(QIODevice::ReadOnly))
        throwDamaged();
    run.source.setDevice(run.volumeFile.get());
    return true;
}

void TBackupFile::fileRestored(Run& run)
{
    if (!OnFileRestored)
        return;
    // The callback receives the still-open temporary file and the target name. A changed name is
    // written back, so commit renames the file to the new name.
    QFileDevice* stream = &run.pending->file;
    QString name = run.pending->target;
    OnFileRestored(*this, name, stream);
    run.pending->target = name;
}

bool TBackupFile::commitPending(Run& run)
{
    const bool ok = run.pending->commit();
    // The pending file is released whether or not the commit succeeded; a failed commit has
    // already removed its temporary file.
    run.pending.reset();
    if (!ok)
        recordError(errCannotReadFile);
    return ok;
}

} // namespace orv
