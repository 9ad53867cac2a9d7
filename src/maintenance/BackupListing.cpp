/*
 * Lists an archive by walking it from the header, through each record, to the end marker. Names
 * and dates are decoded, and each entry's data is counted by reading its block streams; compressed
 * blocks are inflated into a scratch buffer only to learn their size. A volume-change record opens
 * the next volume file and adds that volume's block stream to the entry listed last.
 */
#include "maintenance/BackupListing.h"

#include "maintenance/BackupFormat.h"
#include "maintenance/BlockCodec.h"
#include "platform/Error.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace orv::backup {

namespace {
// Returns the bytes of file data in one block stream: the inflated size for compressed blocks and
// the raw length for stored ones.
qint64 readStream(ArchiveSource& source, char* in, char* out, BlockDecompressor& coder)
{
    source.readSignature();
    qint64 size = 0;
    for (;;) {
        const qint32 l = source.readBlockLength();
        if (l == 0)
            return size;
        const int n = l > 0 ? l : -l;
        source.readInto(in, n);
        if (l > 0) {
            const int produced = coder.decompress(in, n, out);
            if (produced < 0)
                throw Error(errorMessage(errCompression), errCompression);
            size += produced;
        } else {
            size += n;
        }
    }
}
} // namespace

ArchiveListing listArchive(const QString& firstVolume, const VolumeRequest& request)
{
    auto file = std::make_unique<QFile>(firstVolume);
    if (!file->open(QIODevice::ReadOnly))
        throwDamaged();
    ArchiveSource source(file.get());
    std::vector<char> in(kBlockSize), out(kBlockSize);
    BlockDecompressor coder;
    ArchiveListing listing;
    listing.title = decodeWindows1252(source.readBytes(source.readInt32()));
    listing.totalSize = source.readInt32();
    listing.fileCount = source.readInt32();
    int volume = 1;
    for (;;) {
        const qint32 length = source.readInt32();
        if (length == 0)
            return listing;
        // Negative integers where a record may start are skipped, as the format allows.
        if (length < 0)
            continue;
        const QByteArray name = source.readBytes(length);
        if (name.startsWith(kNextDisk)) {
            const QByteArray digits = name.mid(int(sizeof kNextDisk) - 1);
            // The marker must name exactly the next volume and must follow an entry, since its
            // data continues that entry.
            if (digits.size() != 3 || digits.toInt() != volume + 1 || listing.entries.empty())
                throwDamaged();
            ++volume;
            const QString next = volumeName(firstVolume, volume);
            // The request may supply the missing file, so the loop checks again. It gives up only
            // when the request is absent or returns false.
            while (!QFileInfo::exists(next))
                if (!request || !request(volume, next))
                    throw Error(QStringLiteral("Manca il volume %1").arg(next), errCannotReadArchive);
            // Replacing the pointer closes the previous volume, and source is pointed at the new
            // file straight away so that no read uses the freed device.
            file = std::make_unique<QFile>(next);
            if (!file->open(QIODevice::ReadOnly))
                throwDamaged();
            source.setDevice(file.get());
            listing.entries.back().size += readStream(source, in.data(), out.data(), coder);
            ++listing.entries.back().volumes;
            continue;
        }
        ListedEntry entry;
        entry.name = decodeWindows1252(name);
        entry.dosDate = source.readInt32();
        entry.size = readStream(source, in.data(), out.data(), coder);
        listing.entries.push_back(entry);
    }
}

} // namespace orv::backup
