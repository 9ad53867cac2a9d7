#pragma once
// The byte layout of backup archives, shared by the writer, the reader and
// the listing.
//
// Integers are 32-bit signed little-endian; strings are Windows-1252 bytes
// preceded by their length, no terminator; no padding anywhere.
//
//   archive     := header entry* end
//   header      := int32 titleLength, title, int32 totalSize, int32 fileCount
//   entry       := fileRecord blockStream (volumeChange blockStream)*
//   fileRecord  := int32 nameLength (> 0), name, int32 dosDateTime
//   blockStream := "EC2\0" block* int32 0
//   block       := int32 L (L != 0, |L| <= 16384), |L| bytes:
//                    L > 0: one complete zlib stream inflating to <= 16384 bytes
//                    L < 0: -L bytes of file data stored as they are
//   volumeChange:= int32 12, "NEXT:DISK" + three digits; the volume file ends
//                  here and the next one starts with the entry's next blockStream
//   end         := int32 0
//
// Where a record may start, a reader skips negative integers. A name starting
// with "NEXT:DISK" is always a volume change. The entry named "FILE:LIST"
// holds the file-ID list (one "name\tdate=size\r\n" line per file).
// Volume k (2..999) of "x.001" is "x.00k": the extension is replaced.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace orv::backup {

constexpr int kBlockSize = 16384;
// A volume takes no further block once its length reaches MaxSize minus this.
constexpr int kVolumeReserve = kBlockSize + 100;
// Below this a MaxSize leaves no room for a block in a volume.
constexpr qint32 kMinMaxSize = 16489;
constexpr int kMaxVolume = 999;
// Longer names or titles than this come only from a damaged archive.
constexpr qint32 kMaxNameLength = 32767;

inline constexpr char kSignature[4] = {'E', 'C', '2', '\0'};
inline constexpr char kNextDisk[] = "NEXT:DISK";
inline constexpr char kFileListName[] = "FILE:LIST";

// The engine's error codes and their messages, in Italian like every text
// the user reads.
enum ErrorCode : int {
    errNone = 0,
    errCannotReadFile = 1,
    errOverwriteFailed = 2,
    errCannotReadArchive = 3,
    errCannotWriteArchive = 4,
    errInvalidArchiveType = 5,
    errCompression = 6,
    errFileIdTempFile = 7,
    errUnsafeName = 8,
};
QString errorMessage(int code);

// "NEXT:DISK" + the volume number as three digits.
QByteArray volumeMarker(int volume);
// The file of volume `volume` (1 = the first volume itself).
QString volumeName(const QString& firstVolume, int volume);

// The name under which a file of this machine is stored: its absolute path
// written the Windows way (A:/B: for the diskette folders, C: for the rest),
// lower case.
QString storedName(const QString& absolutePath);

// A stored name taken apart, or nothing when it could lead a restore astray
// (empty parts, "." or "..", control characters).
struct StoredPath {
    QChar drive;             // null when the name has none
    bool rooted = false;     // a separator after the drive (or at the start)
    QStringList components;  // at least one, each a plain name
};
std::optional<StoredPath> parseStoredName(const QString& name);

// One line of the file-ID list, CR LF included.
QByteArray fileIdLine(const QString& storedName, qint32 dosDateTime, qint64 size);

void putInt32(QByteArray& to, qint32 value);

// Reads an archive volume with every length checked: a short read, a lying
// length or an oversized block throws orv::Error "Impossibile leggere l'archivio di salvataggio" and
// nothing is read past the data at hand.
class ArchiveSource {
public:
    explicit ArchiveSource(QIODevice* device = nullptr) : m_device(device) {}
    void setDevice(QIODevice* device) { m_device = device; }
    QIODevice* device() const { return m_device; }

    qint32 readInt32();
    QByteArray readBytes(qint32 length);
    void readInto(char* to, qint32 length);
    void skip(qint64 length);
    // Reads the signature of a block stream; throws "Il file non è un archivio di salvataggio valido".
    void readSignature();
    // A block length, checked against the format's limit.
    qint32 readBlockLength();

private:
    void ensureAvailable(qint64 length);
    QIODevice* m_device;
};

[[noreturn]] void throwDamaged();

} // namespace orv::backup
