/*
 * Implements the archive's shared helpers: error texts, volume markers and volume file names, the
 * stored form of a path and its parsing, file-ID lines, and ArchiveSource, which wraps a QIODevice
 * so that every read is length-checked. A reader calls readSignature once per block stream, then
 * readBlockLength and readInto for each block. Any shortfall goes through throwDamaged, so a
 * caller never receives a partial value.
 */
#include "maintenance/BackupFormat.h"

#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"

#include <QFileInfo>
#include <QtEndian>

namespace orv::backup {

QString errorMessage(int code)
{
    switch (code) {
    case errCannotReadFile: return QStringLiteral("Impossibile leggere il file");
    case errOverwriteFailed: return QStringLiteral("Impossibile sovrascrivere il file");
    case errCannotReadArchive: return QStringLiteral("Impossibile leggere l'archivio di salvataggio");
    case errCannotWriteArchive: return QStringLiteral("Impossibile scrivere nell'archivio di salvataggio");
    case errInvalidArchiveType: return QStringLiteral("Il file non è un archivio di salvataggio valido");
    case errCompression: return QStringLiteral("Errore di compressione dei dati");
    case errFileIdTempFile: return QStringLiteral("Impossibile creare il file temporaneo degli identificativi dei file");
    case errUnsafeName: return QStringLiteral("Nome di file non sicuro nell'archivio");
    // Codes without a message, errNone included, give an empty string.
    default: return {};
    }
}

QByteArray volumeMarker(int volume)
{
    // The last three characters of "00" + the number, as the volume names use.
    const QByteArray digits = ("00" + QByteArray::number(volume)).right(3);
    return QByteArray(kNextDisk) + digits;
}

QString volumeName(const QString& firstVolume, int volume)
{
    // Volume 1 is the name the caller gave, unchanged.
    if (volume <= 1)
        return firstVolume;
    const QString ext = QString::fromLatin1(("00" + QByteArray::number(volume)).right(3));
    // The extension is what follows the last dot of the file name, not of a folder.
    int sep = qMax(firstVolume.lastIndexOf(QLatin1Char('/')), firstVolume.lastIndexOf(QLatin1Char('\\')));
    const int dot = firstVolume.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the last separator counts. With volume 2, "x.001" gives "x.002", while
    // "d.v/backup" with volume 3 gives "d.v/backup.003".
    if (dot > sep)
        return firstVolume.left(dot + 1) + ext;
    return firstVolume + QLatin1Char('.') + ext;
}

QString storedName(const QString& absolutePath)
{
    QString win = toDisplayPath(absolutePath);
    // When toDisplayPath returns the path unchanged, the Windows form is built by hand, so
    // "/home/a/b.txt" becomes "c:\home\a\b.txt". Either way the result is lower case.
    if (win == absolutePath) {
        win = absolutePath;
        win.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (!win.startsWith(QLatin1Char('\\')))
            win.prepend(QLatin1Char('\\'));
        win.prepend(QLatin1String("c:"));
    }
    return win.toLower();
}

std::optional<StoredPath> parseStoredName(const QString& name)
{
    StoredPath p;
    QString rest = name;
    // A drive is taken only for an ASCII letter followed by ':', so "C:\a\b" yields drive 'c',
    // rooted, with components "a" and "b".
    if (rest.size() >= 2 && rest[1] == QLatin1Char(':') && rest[0].isLetter() && rest[0].unicode() < 128) {
        p.drive = rest[0].toLower();
        rest = rest.mid(2);
    }
    if (rest.startsWith(QLatin1Char('\\')) || rest.startsWith(QLatin1Char('/'))) {
        p.rooted = true;
        rest = rest.mid(1);
    }
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Splitting an empty rest yields one empty part. As a result, an empty name, a doubled
    // separator or a trailing separator is rejected by the check below.
    p.components = rest.split(QLatin1Char('\\'));
    for (const QString& c : p.components) {
        if (c.isEmpty() || c == QLatin1String(".") || c == QLatin1String(".."))
            return std::nullopt;
        for (QChar ch : c)
            if (ch.unicode() < 32 || ch == QLatin1Char(':'))
                return std::nullopt;
    }
    return p;
}

QByteArray fileIdLine(const QString& name, qint32 dosDateTime, qint64 size)
{
    // For example, "c:\a.txt" with date 1234 and size 10 gives "c:\a.txt\t1234=10\r\n", with the
    // name in Windows-1252.
    return encodeWindows1252(name) + '\t' + QByteArray::number(dosDateTime) + '=' + QByteArray::number(size) + "\r\n";
}

void putInt32(QByteArray& to, qint32 value)
{
    char b[4];
    // The bytes are little-endian whatever the host, so 12 is written as 0C 00 00 00.
    qToLittleEndian<qint32>(value, b);
    to.append(b, 4);
}

void throwDamaged()
{
    throw Error(errorMessage(errCannotReadArchive), errCannotReadArchive);
}

void ArchiveSource::ensureAvailable(qint64 length)
{
    // Random-access devices are checked against the bytes left. Sequential ones cannot be checked
    // here, so readInto catches their short reads.
    if (!m_device || length < 0)
        throwDamaged();
    if (!m_device->isSequential() && m_device->size() - m_device->pos() < length)
        throwDamaged();
}

void ArchiveSource::readInto(char* to, qint32 length)
{
    ensureAvailable(length);
    qint64 done = 0;
    while (done < length) {
        const qint64 n = m_device->read(to + done, length - done);
        if (n <= 0) {
            // A sequential device with nothing ready may still deliver, so each empty read waits
            // up to 30 seconds before the data is treated as truncated.
            if (n == 0 && m_device->isSequential() && m_device->waitForReadyRead(30000))
                continue;
            throwDamaged();
        }
        done += n;
    }
}

qint32 ArchiveSource::readInt32()
{
    char b[4];
    readInto(b, 4);
    return qFromLittleEndian<qint32>(b);
}

QByteArray ArchiveSource::readBytes(qint32 length)
{
    // The bound keeps a damaged length from driving the allocation below.
    if (length < 0 || length > kMaxNameLength)
        throwDamaged();
    QByteArray bytes(length, Qt::Uninitialized);
    readInto(bytes.data(), length);
    return bytes;
}

void ArchiveSource::skip(qint64 length)
{
    ensureAvailable(length);
    // Random-access devices seek past the data; sequential ones are read through and discarded in
    // chunks of 4096 bytes.
    if (!m_device->isSequential()) {
        if (!m_device->seek(m_device->pos() + length))
            throwDamaged();
        return;
    }
    char buf[4096];
    while (length > 0) {
        const qint32 n = qint32(qMin<qint64>(length, sizeof buf));
        readInto(buf, n);
        length -= n;
    }
}

void ArchiveSource::readSignature()
{
    char sig[4];
    readInto(sig, 4);
    // Read as text up to the first zero byte, it must say "EC2".
    if (qstrncmp(sig, kSignature, 4) != 0 || sig[3] != 0)
        throw Error(errorMessage(errInvalidArchiveType), errInvalidArchiveType);
}

qint32 ArchiveSource::readBlockLength()
{
    const qint32 l = readInt32();
    // Zero passes because it ends a block stream. Any value beyond ±16384 could not fit the
    // caller's block buffers.
    if (l > kBlockSize || l < -kBlockSize)
        throwDamaged();
    return l;
}

} // namespace orv::backup
