// The archive's byte layout, volumes and the file list a backup stores.
#include "BackupFixture.h"

#include "maintenance/BackupListing.h"
#include "maintenance/BlockCodec.h"
#include "platform/FileAttributes.h"

#include <QBuffer>

using namespace orv;
using namespace orv::test;

namespace {
// Collects each entry's stored name as Latin-1, in the order parseArchive returns the entries, so
// the mask test can check the order and the absence of duplicates as well as the names.
QStringList storedNames(const QByteArray& archive)
{
    QStringList names;
    for (const ParsedEntry& e : parseArchive(archive).entries)
        names << QString::fromLatin1(e.name);
    return names;
}
} // namespace

// Masks that match nothing, whether from a missing folder or an extension no file has, still
// succeed without an error. The archive is 16 zero bytes: the 12-byte header (title length 0,
// total 0, count 0) followed by the 4-byte end marker.
TEST_F(BackupTest, ArchiveWithoutFilesIsHeaderAndEndMarker)
{
    const QString archive = path("KELMA.001");
    ASSERT_TRUE(engine.Backup({path("missing/*.dat"), path("*.xyz")}, archive));
    EXPECT_EQ(readFile(archive), QByteArray(16, '\0'));
    EXPECT_TRUE(errors.empty());
}

// Walks a one-file archive field by field. The header has an empty title, so the first record
// starts at offset 12 and every later offset is written in terms of the name length n and the
// block length l.
TEST_F(BackupTest, AbcArchiveOffsetByOffset)
{
    // 58 seconds is used because a DOS time keeps seconds in steps of two, so the stored value can
    // be compared exactly.
    const quint32 date = dos(2004, 3, 15, 14, 30, 58);
    const QString file = make("Data/abc.txt", "abc", date);
    const QString archive = path("out.001");
    ASSERT_TRUE(engine.Backup({path("Data/*.txt")}, archive));

    const QByteArray b = readFile(archive);
    // Stored names are expected to use a "c:\" drive, backslashes and lower case even for a
    // temporary folder, so only the start and the tail of the name are checked.
    const QByteArray name = backup::storedName(file).toLatin1();
    EXPECT_TRUE(name.startsWith("c:\\")) << name.constData();
    EXPECT_EQ(name, name.toLower());
    EXPECT_TRUE(name.endsWith("\\data\\abc.txt")) << name.constData();
    const int n = int(name.size());
    // The expected block is the encoder's own one-shot stream for "abc" at level 1; its size l
    // drives the offsets below.
    const QByteArray z = encoderStream("abc", 1);
    const int l = int(z.size());
    EXPECT_EQ(int32At(b, 0), 0);  // title length
    EXPECT_EQ(int32At(b, 4), 3);  // total size
    EXPECT_EQ(int32At(b, 8), 1);  // file count
    EXPECT_EQ(int32At(b, 12), n);
    EXPECT_EQ(b.mid(16, n), name);
    // The record is the int32 name length, the name, and the int32 DOS date. The block stream then
    // follows as the 4-byte "EC2\0" signature, one int32 length per block, the block bytes, and an
    // int32 0 terminator.
    EXPECT_EQ(quint32(int32At(b, 16 + n)), date);
    EXPECT_EQ(b.mid(20 + n, 4), QByteArray("EC2\0", 4));
    EXPECT_EQ(int32At(b, 24 + n), l);
    EXPECT_EQ(b.mid(28 + n, l), z);
    EXPECT_EQ(int32At(b, 28 + n + l), 0); // terminator
    EXPECT_EQ(int32At(b, 32 + n + l), 0); // end marker
    // 12 header + 4 + n + 4 date + 4 signature + 4 length + l + 4 terminator + 4 end marker = 36 +
    // n + l; for example, n = 20 and l = 11 give 67 bytes.
    EXPECT_EQ(b.size(), 36 + n + l);
}

TEST_F(BackupTest, HeaderCarriesTitleTotalAndCount)
{
    make("d/a.dat", QByteArray(1000, 'a'));
    // b.dat is empty, so the header total is expected to be 1000, the size of a.dat alone, while
    // the count is still 2.
    make("d/b.dat", QByteArray(), dos(2001, 1, 1));
    engine.setBackupTitle(QStringLiteral("Archivio è"));
    ASSERT_TRUE(engine.Backup({path("d/*.dat")}, path("t.001")));
    const ParsedArchive a = parseArchive(readFile(path("t.001")));
    // The title is stored in a single-byte Windows-1252 encoding, so "è" becomes the one byte 0xE8
    // and not the two bytes of its UTF-8 form.
    EXPECT_EQ(a.title, QByteArray("Archivio \xE8")); // Windows-1252
    EXPECT_EQ(a.total, 1000);
    EXPECT_EQ(a.count, 2);
    ASSERT_EQ(a.entries.size(), 2);
    // An empty file is its record and the 8-byte block stream.
    const QByteArray b = readFile(path("t.001"));
    // The archive ends with b.dat's stream: the signature, a 0 terminator with no blocks before
    // it, and then the 0 end marker.
    const QByteArray tail = QByteArray("EC2\0", 4) + int32le(0) + int32le(0);
    EXPECT_TRUE(b.endsWith(tail));
    EXPECT_TRUE(a.entries[1].blockLengths.isEmpty());
    EXPECT_TRUE(a.ended);
}

// Each piece is compressed by itself, and stored as it is when its stream
// does not fit in 16384 bytes. The expected blocks come from the encoder's
// own one-shot compression of each piece; zlib reads every block back.
TEST_F(BackupTest, BlocksAreCompressedAloneOrStoredWhenTheStreamDoesNotFit)
{
    // The line is repeated until the text reaches at least 40000 bytes, which splits into 16384 +
    // 16384 + the rest, i.e. three pieces; text.left(20000) gives two pieces (16384 + 3616).
    QByteArray text;
    while (text.size() < 40000)
        text += "Determina a contrarre n. 123 del 15/03/2004 - Comune di Roccabruna\r\n";
    const struct {
        const char* name;
        TCompressionLevel level;
        QByteArray data;
    } cases[] = {
        {"random full piece", clFastest, randomBytes(16384, 3)},
        {"random short piece", clFastest, randomBytes(100, 4)},
        {"text, three pieces", clFastest, text},
        {"text, max", clMax, text},
        {"text, default", clDefault, text.left(20000)},
        {"level none, full piece", clNone, text.left(16384)},
        {"level none, short piece", clNone, text.left(500)},
        {"random, three pieces", clMax, randomBytes(40000, 5)},
    };
    // Every case rewrites the same source file and the same archive, so each parse sees only that
    // case's data.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = make("blk/f.bin", c.data);
        engine.setCompressionLevel(c.level);
        ASSERT_TRUE(engine.Backup({file}, path("blk.001")));
        const ParsedArchive a = parseArchive(readFile(path("blk.001")));
        ASSERT_EQ(a.entries.size(), 1);
        QList<qint32> expected;
        // For each piece of up to 16384 bytes, a positive length is the size of the compressed
        // stream. When the encoder returns an empty stream, meaning the piece did not fit, the
        // negative piece length marks it as stored raw; a full random 16384-byte piece is
        // therefore expected as -16384.
        for (qsizetype off = 0; off < c.data.size(); off += 16384) {
            const QByteArray piece = c.data.mid(off, 16384);
            // The level goes through zlibLevel and then encoderLevel, the same translation the
            // engine is expected to use, so the test pins the block sizes for every
            // TCompressionLevel.
            const QByteArray z = encoderStream(piece, backup::encoderLevel(TBackupFile::zlibLevel(c.level)));
            expected << (!z.isEmpty() ? qint32(z.size()) : -qint32(piece.size()));
        }
        EXPECT_EQ(a.entries[0].blockLengths, expected);
        // The parser must read every block back, so the reassembled data has to equal the input
        // whatever mix of compressed and stored blocks was written.
        EXPECT_EQ(a.entries[0].data, c.data);
    }
    // A short piece that does not compress still goes as a (longer) zlib stream.
    EXPECT_GT(encoderStream(randomBytes(100, 4), 1).size(), 100);
}

// "Maximum" writes the smallest archive of the four levels, and on the
// library's own documents no larger one than the previous engine did (zlib at
// level 9, block by block).
TEST_F(BackupTest, MaximumLevelWritesTheSmallestArchive)
{
    QByteArray text;
    QDirIterator it(sourceDir() + "/library", {"*.txt"}, QDir::Files, QDirIterator::Subdirectories);
    QStringList sources;
    while (it.hasNext())
        sources << it.next();
    // Sorting the paths keeps the concatenated input identical on every run, whatever order the
    // directory iterator returns.
    sources.sort();
    for (const QString& f : sources)
        text += readFile(f);
    // More than 100000 bytes gives at least seven 16384-byte pieces, so the size comparisons rest
    // on many blocks and not on one.
    ASSERT_GT(text.size(), 100000);
    const QString file = make("lv/testo.txt", text);
    qint64 previous = 0;
    for (qsizetype off = 0; off < text.size(); off += 16384)
        previous += 4 + zlibStream(text.mid(off, 16384), 9).size();
    // Only the blocks and their length words are counted, not the records, signature or
    // terminator, so the levels are compared on their data alone.
    std::map<TCompressionLevel, qint64> size; // the blocks, each with its length
    for (TCompressionLevel level : {clNone, clFastest, clDefault, clMax}) {
        engine.setCompressionLevel(level);
        ASSERT_TRUE(engine.Backup({file}, path("lv.001")));
        const ParsedArchive a = parseArchive(readFile(path("lv.001")));
        ASSERT_EQ(a.entries.size(), 1);
        EXPECT_EQ(a.entries[0].data, text);
        for (qint32 l : a.entries[0].blockLengths)
            size[level] += 4 + qAbs(l);
    }
    EXPECT_LT(size[clMax], size[clDefault]);
    EXPECT_LT(size[clDefault], size[clFastest]);
    EXPECT_LT(size[clFastest], size[clNone]);
    EXPECT_LE(size[clMax], previous);
}

TEST_F(BackupTest, VolumeNamesReplaceTheExtension)
{
    // Any extension is replaced by a three-digit volume number; volume 1 of a name already ending
    // in ".001" is the name itself.
    EXPECT_EQ(backup::volumeName("/m/KELMA.001", 1), "/m/KELMA.001");
    EXPECT_EQ(backup::volumeName("/m/KELMA.001", 2), "/m/KELMA.002");
    EXPECT_EQ(backup::volumeName("/m/KELMA.001", 999), "/m/KELMA.999");
    EXPECT_EQ(backup::volumeName("/m/KELMA", 12), "/m/KELMA.012");
    // A dot in a folder name is not taken as the extension, so ".003" is appended to "KELMA".
    EXPECT_EQ(backup::volumeName("/m.d/KELMA", 3), "/m.d/KELMA.003");
    // The marker is 12 bytes long, which matches the int32le(12) written before it in the volume
    // tests.
    EXPECT_EQ(backup::volumeMarker(2), QByteArray("NEXT:DISK002"));
}

TEST_F(BackupTest, FileSpanningThreeVolumesStaysBelowMaxSize)
{
    // 3,000,000 random bytes do not compress, so the data is written as stored blocks and fills
    // the volumes predictably.
    const QByteArray data = randomBytes(3'000'000, 11);
    const QString file = make("big/tabella.blb", data);
    const QString archive = path("vol/KELMA.001");
    folder("vol");
    std::vector<int> asked;
    engine.OnNeedDisk = [&](TBackupFile&, quint16 disk, bool&) { asked.push_back(disk); };
    engine.setMaxSize(1200000);
    ASSERT_TRUE(engine.Backup({file}, archive));
    // Only volumes 2 and 3 are asked for; volume 1 is the archive path passed to Backup.
    EXPECT_EQ(asked, (std::vector<int>{2, 3}));
    EXPECT_FALSE(QFile::exists(path("vol/KELMA.004")));

    const QByteArray v[3] = {readFile(archive), readFile(path("vol/KELMA.002")), readFile(path("vol/KELMA.003"))};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_LT(v[i].size(), 1200000);
        if (i < 2) {
            // The lower bound is MaxSize less 16484 bytes, the same reserve the exact-threshold
            // test below builds its MaxSize from.
            EXPECT_GE(v[i].size(), 1183516); // ends shortly past the threshold
            // A full volume ends with the stream's 0 terminator, the int32 12 and the marker
            // naming the next volume.
            EXPECT_TRUE(v[i].endsWith(int32le(0) + int32le(12) + backup::volumeMarker(i + 2)));
        }
        if (i > 0) { // the same file goes on
            // A following volume has no header or record: it resumes the same file's block stream
            // at its signature.
            EXPECT_TRUE(v[i].startsWith(QByteArray("EC2\0", 4)));
        }
    }
    EXPECT_TRUE(v[2].endsWith(int32le(0) + int32le(0)));

    const backup::ArchiveListing listing = backup::listArchive(archive);
    ASSERT_EQ(listing.entries.size(), 1u);
    // listArchive follows the volume chain, so the one file reports its whole size and the three
    // volumes it spans.
    EXPECT_EQ(listing.entries[0].size, data.size());
    EXPECT_EQ(listing.entries[0].volumes, 3);

    asked.clear();
    ASSERT_TRUE(engine.Restore(archive, folder("back")));
    EXPECT_EQ(asked, (std::vector<int>{2, 3}));
    EXPECT_EQ(readFile(path("back/tabella.blb")), data);
    EXPECT_TRUE(errors.empty());
}

// When the volume reaches its threshold just as a file's data would start,
// the volume holds the file's record, an empty block stream and the volume
// change; one byte more of room and the first block goes in.
TEST_F(BackupTest, ThresholdReachedExactlyAtTheStartOfAFile)
{
    const QByteArray dataA = randomBytes(100, 21), dataB = randomBytes(50000, 22);
    const QString a = make("t/a.bin", dataA), b = make("t/b.bin", dataB);
    const int nA = int(backup::storedName(a).size()), nB = int(backup::storedName(b).size());
    const int lA = int(encoderStream(dataA, 1).size());
    // atB is the offset of b.bin's stream. It adds the 12-byte header, a.bin's record (4 + nA +
    // 4), a.bin's stream with one block (4 signature + 4 length + lA + 4 terminator), and b.bin's
    // record (4 + nB + 4).
    const int atB = 12 + (4 + nA + 4) + (4 + 4 + lA + 4) + (4 + nB + 4);
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        int disks = 0;
        engine.OnNeedDisk = [&](TBackupFile&, quint16, bool&) { ++disks; };
        // With extra 0 the volume reaches its threshold right after b.bin's signature; one more
        // byte lets the first block of b.bin go in before the change.
        engine.setMaxSize(atB + 4 + 16484 + extra); // the length is read after the signature
        const QString archive = path(QStringLiteral("x%1/t.001").arg(extra));
        folder(QStringLiteral("x%1").arg(extra));
        ASSERT_TRUE(engine.Backup({path("t/*.bin")}, archive));
        const QByteArray v1 = readFile(archive);
        const QByteArray emptyStream = QByteArray("EC2\0", 4) + int32le(0);
        if (extra == 0) {
            // With extra 0, volume 1 is atB + 8 (signature and 0 terminator) + 16 (int32 12 and
            // the 12-byte marker) bytes long, with no end marker.
            EXPECT_EQ(v1.size(), atB + 8 + 16);
            EXPECT_EQ(v1.mid(atB, 8), emptyStream);
            EXPECT_TRUE(v1.endsWith(int32le(12) + "NEXT:DISK002"));
        } else {
            EXPECT_NE(v1.mid(atB, 8), emptyStream);
        }
        EXPECT_GE(disks, 1);
        // Restore has to join b.bin's empty first stream with its data on the next volume and
        // still rebuild both files exactly.
        ASSERT_TRUE(engine.Restore(archive, folder(QStringLiteral("r%1").arg(extra))));
        EXPECT_EQ(readFile(path(QStringLiteral("r%1/a.bin").arg(extra))), dataA);
        EXPECT_EQ(readFile(path(QStringLiteral("r%1/b.bin").arg(extra))), dataB);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(BackupTest, MasksExpandSubfoldersFirstOnceEachAndNeverTheArchive)
{
    for (const char* f : {"data/a.dat", "data/B.DAT", "data/readme.txt", "data/noext", "data/.hidden.dat",
                          "data/sub1/c.dat", "data/sub1/deep/d.dat", "data/sub2/e.dat", "data/backup.002",
                          "data/src/x.dat", "data/src/inner/y.dat"})
        make(f, f);
    // The archive lies inside the folder being backed up and matches "*.dat", and "backup.002" is
    // its second volume name; both must be left out.
    const QString archive = path("data/backup.dat");
    // Names are compared relative to the stored name of the data folder, which is lower case with
    // backslashes.
    const QString prefix = backup::storedName(path("data")) + QLatin1Char('\\');
    auto names = [&](const QStringList& masks) {
        // A failed backup is reported inside the lambda, and the names of whatever archive is left
        // on disk are still returned.
        EXPECT_TRUE(engine.Backup(masks, archive));
        QStringList rel;
        for (const QString& n : storedNames(readFile(archive)))
            rel << (n.startsWith(prefix) ? n.mid(prefix.size()) : n);
        return rel;
    };
    // " /s": each subfolder (its own subfolders first) before the folder's files;
    // the archive and its other volumes are left out; a file is stored once.
    EXPECT_EQ(names({path("data/*.dat /s"), path("data/a.dat")}),
              QStringList({"src\\inner\\y.dat", "src\\x.dat", "sub1\\deep\\d.dat", "sub1\\c.dat", "sub2\\e.dat",
                           ".hidden.dat", "a.dat", "b.dat"}));
    // A '/'-separated path that merely contains "/s" is not recursive here;
    // "*.*" also takes names without a dot.
    EXPECT_EQ(names({path("data/src/*.dat"), path("data/*.*")}),
              QStringList({"src\\x.dat", ".hidden.dat", "a.dat", "b.dat", "noext", "readme.txt"}));
    // A Windows-style entry, in lower case, finds the folders of any case; its
    // "/S" switch counts anywhere.
    const QString windowsEntry = backup::storedName(path("data")) + QStringLiteral("\\sub1\\*.DAT/S");
    // The "/S" switch is joined to the mask without a space and the folder names differ in case
    // from those on disk, yet sub1 and its deep subfolder are both found.
    EXPECT_EQ(names({windowsEntry}), QStringList({"sub1\\deep\\d.dat", "sub1\\c.dat"}));
    // The header count matches the two files actually stored.
    EXPECT_EQ(parseArchive(readFile(archive)).count, 2);
}

TEST_F(BackupTest, FileThatVanishesIsSkippedButCounted)
{
    make("v/a.dat", "aaa");
    const QString gone = make("v/b.dat", "bbb");
    engine.OnProgress = [&](TBackupFile&, const QString& file, TPercentage, bool&) {
        // The report with an empty file name comes before any file is read (see
        // ProgressRoundsHalvesToEven), so b.dat is removed after it was matched but before it is
        // stored.
        if (file.isEmpty())
            QFile::remove(gone);
    };
    ASSERT_TRUE(engine.Backup({path("v/*.dat")}, path("v.001")));
    const ParsedArchive a = parseArchive(readFile(path("v.001")));
    // The count keeps both matched files, while the total of 3 is the bytes of a.dat alone; only
    // a.dat has an entry.
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.total, 3);
    ASSERT_EQ(a.entries.size(), 1);
    EXPECT_EQ(a.entries[0].data, "aaa");
}

TEST_F(BackupTest, IncrementalStoresFilesWithTheArchiveFlagAndClearsIt)
{
    const QString changed = make("inc/changed.dat", "1"), same = make("inc/same.dat", "2");
    ASSERT_TRUE(setArchiveFlag(changed, true));
    ASSERT_TRUE(setArchiveFlag(same, false));
    // On a file system that cannot keep the flag, it reads back as set after being cleared, and
    // the test is skipped.
    if (archiveFlag(same))
        GTEST_SKIP() << "no extended attributes on this file system";
    engine.setBackupMode(bmIncremental);
    // Switching to incremental mode turns the archive-flag option on, and switching back to bmAll
    // does not turn it off again.
    EXPECT_TRUE(engine.SetArchiveFlag());
    engine.setBackupMode(bmAll);
    EXPECT_TRUE(engine.SetArchiveFlag()); // bmAll leaves it as it is
    engine.setBackupMode(bmIncremental);
    ASSERT_TRUE(engine.Backup({path("inc/*.dat")}, path("inc.001")));
    const QStringList names = storedNames(readFile(path("inc.001")));
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].endsWith("changed.dat"));
    EXPECT_FALSE(archiveFlag(changed));
    // Clearing the archive flag must not leave the file read-only.
    EXPECT_EQ(fileAttributes(changed) & faReadOnly, 0u);
}

TEST_F(BackupTest, StopInTheMiddleKeepsTheArchiveFlag)
{
    const QString f = make("stop/f.dat", randomBytes(40000, 9));
    // Checks that the flag can be both set and cleared before relying on it.
    if (!setArchiveFlag(f, true) || !setArchiveFlag(f, false) || archiveFlag(f))
        GTEST_SKIP() << "no extended attributes on this file system";
    setArchiveFlag(f, true);
    engine.setSetArchiveFlag(true);
    engine.OnProgress = [](TBackupFile&, const QString& file, TPercentage, bool& go) {
        if (!file.isEmpty())
            go = false;
    };
    EXPECT_FALSE(engine.Backup({f}, path("stop.001")));
    EXPECT_TRUE(archiveFlag(f)); // not stored whole: the next backup must take it
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(dialogs.records().empty());
    // The archive ends with the terminator of the stream it was writing.
    const QByteArray b = readFile(path("stop.001"));
    const int n = int(backup::storedName(f).size());
    // The first block length sits at 12 header + 4 + n + 4 date + 4 signature = 24 + n; qAbs is
    // needed because 40000 random bytes are written as stored blocks.
    const int l = qAbs(int32At(b, 24 + n));
    // The archive ends after the first block and its 0 terminator, with no end marker.
    EXPECT_EQ(b.size(), 28 + n + l + 4);
    EXPECT_EQ(int32At(b, b.size() - 4), 0);
}

TEST_F(BackupTest, ProgressRoundsHalvesToEven)
{
    make("p/f.dat", randomBytes(8 * 16384, 2));
    std::vector<std::pair<QString, int>> seen;
    engine.OnProgress = [&](TBackupFile&, const QString& file, TPercentage pct, bool&) {
        seen.push_back({QFileInfo(file).fileName(), pct});
    };
    ASSERT_TRUE(engine.Backup({path("p/*.dat")}, path("p.001")));
    // Eight blocks give k × 100 / 8 percent: 12.5 → 12, 37.5 → 38, 62.5 → 62 and 87.5 → 88, each
    // half rounded to the even neighbour. Reports with an empty name mark the start at 0 and the
    // end at 100.
    const std::vector<std::pair<QString, int>> expected = {
        {"", 0}, {"f.dat", 12}, {"f.dat", 25}, {"f.dat", 38}, {"f.dat", 50}, {"f.dat", 62},
        {"f.dat", 75}, {"f.dat", 88}, {"f.dat", 100}, {"", 100}};
    EXPECT_EQ(seen, expected);

    seen.clear();
    ASSERT_TRUE(engine.Restore(path("p.001"), folder("pr")));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(QString(), 100));
    // On restore, the file's 100 percent is reported after its terminator has been read, then one
    // more empty-name report follows.
    EXPECT_EQ(seen[seen.size() - 2], std::make_pair(QStringLiteral("f.dat"), 100)); // after the terminator
    EXPECT_EQ(seen.front(), std::make_pair(QStringLiteral("f.dat"), 12));
}

TEST_F(BackupTest, FileIdListComesFirstAndIsNeverRestored)
{
    const quint32 da = dos(2003, 5, 6, 7, 8, 10), db = dos(2020, 12, 31, 23, 59, 58);
    const QString a = make("id/a.dat", "abc", da), b = make("id/b.dat", "hello", db);
    engine.setSaveFileID(true);
    ASSERT_TRUE(engine.Backup({path("id/*.dat")}, path("id.001")));
    const ParsedArchive arc = parseArchive(readFile(path("id.001")));
    // Each line of the file list is the stored name, a tab, the DOS date in signed decimal, "="
    // and the size, ended by CRLF.
    const QByteArray lines = backup::storedName(a).toLatin1() + '\t' + QByteArray::number(qint32(da)) + "=3\r\n"
        + backup::storedName(b).toLatin1() + '\t' + QByteArray::number(qint32(db)) + "=5\r\n";
    ASSERT_EQ(arc.entries.size(), 3);
    EXPECT_EQ(arc.entries[0].name, "FILE:LIST");
    EXPECT_EQ(arc.entries[0].data, lines);
    EXPECT_EQ(arc.count, 2);
    // The list is stored as the first entry and adds to the total (3 + 5 bytes of data plus the
    // list), but not to the count.
    EXPECT_EQ(arc.total, 8 + lines.size());

    QStringList offered;
    engine.OnRestoreFile = [&](TBackupFile&, QString& name, qint32, bool&) { offered << QFileInfo(name).fileName(); };
    ASSERT_TRUE(engine.Restore(path("id.001"), folder("idr")));
    // OnRestoreFile is never offered the "FILE:LIST" entry, and no file is written for it.
    EXPECT_EQ(offered, QStringList({"a.dat", "b.dat"}));
    EXPECT_EQ(filesBelow(path("idr")), QStringList({"a.dat", "b.dat"}));
    EXPECT_EQ(fileDosDateTime(path("idr/b.dat")), db);
}

TEST_F(BackupTest, StreamArchiveRoundTripLeavesTheStreamOpen)
{
    make("s/one.dat", QByteArray(50000, 'x'));
    make("s/two.dat", "two");
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    engine.setOutputStream(&out);
    // The name ":STREAM" sends the archive to the QIODevice set with setOutputStream, and the
    // device stays open when Backup returns.
    ASSERT_TRUE(engine.Backup({path("s/*.dat")}, ":STREAM"));
    EXPECT_TRUE(out.isOpen());
    // The reading buffer shares the bytes just written; 50000 bytes span several blocks, so a
    // multi-block stream is read back from memory.
    QBuffer in(&out.buffer());
    in.open(QIODevice::ReadOnly);
    engine.setInputStream(&in);
    ASSERT_TRUE(engine.Restore(":STREAM", folder("sr")));
    EXPECT_TRUE(in.isOpen());
    EXPECT_EQ(readFile(path("sr/one.dat")), QByteArray(50000, 'x'));
    EXPECT_EQ(readFile(path("sr/two.dat")), "two");
}

TEST_F(BackupTest, UnwritableArchiveRecordsCode4AndShowsIt)
{
    make("w/a.dat", "a");
    // The folder of the archive does not exist, so writing fails with code 4.
    EXPECT_FALSE(engine.Backup({path("w/*.dat")}, path("no/such/folder/x.001")));
    EXPECT_EQ(errors, (std::vector<std::pair<int, QString>>{{4, "Impossibile scrivere nell'archivio di salvataggio"}}));

    // Without an OnError handler the engine shows its own error box.
    TBackupFile plain;
    dialogs.answerMessage(mbOK);
    EXPECT_FALSE(plain.Backup({path("w/*.dat")}, path("no/such/folder/x.001")));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Impossibile scrivere nell'archivio di salvataggio");
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Critical);
    EXPECT_EQ(dialogs.messages()[0].buttons, int(mbOK));
}

TEST_F(BackupTest, CancelInTheDiskRequestStopsWithoutAnError)
{
    // 1,500,000 random bytes exceed the 1,200,000 MaxSize, so a second volume is needed; with the
    // request dialog answered Cancel, Backup returns false without an error.
    make("c/big.bin", randomBytes(1'500'000, 5));
    dialogs.answerMessage(mbCancel);
    engine.setMaxSize(1200000);
    const QString archive = path("c.001");
    EXPECT_FALSE(engine.Backup({path("c/*.bin")}, archive));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Inserire il disco 2 e premere OK per continuare.");
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Information);
    EXPECT_EQ(dialogs.messages()[0].buttons, int(mbOK | mbCancel));
    EXPECT_TRUE(errors.empty());
    // Volume 1 is already closed with the marker for disk 2, and nothing is written after the
    // cancel.
    EXPECT_TRUE(readFile(archive).endsWith(int32le(12) + "NEXT:DISK002")); // no end marker
    EXPECT_FALSE(QFile::exists(path("c.002")));
}

TEST_F(BackupTest, MaxSizeWithoutRoomForABlockIsRefused)
{
    make("m/a.dat", "a");
    // At 16488 the backup is refused with one error before any second volume is created; one byte
    // more is accepted.
    engine.setMaxSize(16488);
    EXPECT_FALSE(engine.Backup({path("m/*.dat")}, path("m.001")));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(QFile::exists(path("m.002")));
    engine.setMaxSize(16489);
    errors.clear();
    int disks = 0;
    engine.OnNeedDisk = [&](TBackupFile&, quint16, bool&) { ++disks; };
    EXPECT_TRUE(engine.Backup({path("m/*.dat")}, path("m.001")));
    EXPECT_TRUE(errors.empty());
}

TEST_F(BackupTest, PropertiesOfANewInstance)
{
    TBackupFile b;
    // setVersion does not change what Version reports.
    EXPECT_EQ(b.Version(), "5.10");
    b.setVersion("9");
    EXPECT_EQ(b.Version(), "5.10");
    EXPECT_EQ(b.BackupMode(), bmAll);
    EXPECT_EQ(b.CompressionLevel(), clFastest);
    EXPECT_EQ(b.RestoreMode(), rmAll);
    EXPECT_EQ(b.MaxSize(), 0);
    EXPECT_FALSE(b.SetArchiveFlag() || b.RestoreFullPath() || b.SaveFileID());
    EXPECT_TRUE(b.BackupTitle().isEmpty());
    EXPECT_EQ(int(clFastest), 0);
    EXPECT_EQ(int(clMax), 3);
    EXPECT_EQ(int(rmExistingNewer), 4);
    for (int code = 1; code <= 7; ++code)
        EXPECT_FALSE(TBackupFile::ErrorMessage(code).isEmpty());
    EXPECT_EQ(TBackupFile::ErrorMessage(7), "Impossibile creare il file temporaneo degli identificativi dei file");
}
