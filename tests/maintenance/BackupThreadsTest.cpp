// Blocks coded on several threads: the archive, the events and the restored
// files are those of a single-threaded run; archives of the previous engine
// and of an independent writer still restore.
#include "BackupFixture.h"

#include "maintenance/BlockPool.h"
#include "platform/FileAttributes.h"

using namespace orv;
using namespace orv::test;

namespace {

// Sets the pool's thread count for one scope.
struct Threads {
    // BlockPool's thread count is process-wide state. Each run sets it before it builds its
    // engine, and the destructor puts it back to 0 when the scope ends, even when a failed ASSERT
    // leaves the test early.
    explicit Threads(int n) { backup::BlockPool::setThreadCount(n); }
    ~Threads() { backup::BlockPool::setThreadCount(0); }
};

// Numbered text lines are appended until there are at least `bytes`, then the result is cut to
// exactly that size. textOf(7) is "Riga 0 " and textOf(0) is empty. This gives data that
// compresses well, unlike randomBytes.
QByteArray textOf(int bytes)
{
    QByteArray t;
    for (int i = 0; t.size() < bytes; ++i)
        t += "Riga " + QByteArray::number(i) + " del verbale di gara - seduta pubblica\r\n";
    return t.left(bytes);
}

// Everything a run shows: its result, events, errors and the files it wrote.
struct Outcome {
    bool ok = false;
    QStringList events;
    // A sorted map of relative path to bytes. Two runs compare equal whatever order the files were
    // listed in, and every volume a backup wrote is part of the comparison.
    std::map<QString, QByteArray> files;
    QString thrown;
    QString archive; // the first volume a backup wrote
    // `archive` is left out because each run writes into its own folder, so the path always
    // differs between runs that are otherwise the same.
    bool operator==(const Outcome& o) const
    {
        return ok == o.ok && events == o.events && files == o.files && thrown == o.thrown;
    }
};

// Each file below `folder` is read under its relative path. Through filesBelow this includes
// hidden and system files, so a stray temporary file would make two outcomes differ.
std::map<QString, QByteArray> contentsBelow(const QString& folder)
{
    std::map<QString, QByteArray> out;
    for (const QString& f : filesBelow(folder))
        out[f] = readFile(folder + "/" + f);
    return out;
}

// Every callback is turned into a line of text, so a run on one thread and a run on several
// compare as plain string lists. File names are cut to their last part so that the different
// output folders do not show.
void listen(TBackupFile& engine, Outcome& o, int stopAfter)
{
    int reports = 0;
    // `reports` is captured by value and the lambda is mutable, so the counter lives in this
    // handler's own copy and starts at zero for each engine.
    engine.OnProgress = [&o, stopAfter, reports](TBackupFile&, const QString& file, TPercentage pct, bool& go) mutable {
        o.events << QStringLiteral("progress %1 %2").arg(QFileInfo(file).fileName()).arg(pct);
        // Reports with an empty file name are logged but not counted. Because the counter is
        // incremented before the comparison, it is at least 1 there, so stopAfter 0 never asks for
        // a stop.
        if (!file.isEmpty() && ++reports == stopAfter)
            go = false;
    };
    engine.OnNeedDisk = [&o](TBackupFile&, quint16 disk, bool&) { o.events << QStringLiteral("disk %1").arg(disk); };
    engine.OnError = [&o](TBackupFile&, qint32 code, const QString&) { o.events << QStringLiteral("error %1").arg(code); };
    engine.OnFileRestored = [&o](TBackupFile&, QString& name, QFileDevice*&) {
        o.events << QStringLiteral("restored %1").arg(QFileInfo(name).fileName());
    };
}

} // namespace

class BackupThreadsTest : public BackupTest {
protected:
    // Each call writes to a fresh folder, named by thread count and a running counter, so no run
    // sees another run's volumes. `files` then holds every volume written, which makes the
    // comparison byte for byte over the whole archive.
    Outcome backupWith(int threads, const QStringList& masks, qint32 maxSize, TCompressionLevel level, int stopAfter)
    {
        const Threads t(threads);
        const QString out = path(QStringLiteral("out%1-%2").arg(threads).arg(++m_runs));
        QDir().mkpath(out);
        Outcome o;
        TBackupFile engine;
        listen(engine, o, stopAfter);
        engine.setMaxSize(maxSize);
        engine.setCompressionLevel(level);
        o.archive = out + "/KELMA.001";
        o.ok = engine.Backup(masks, o.archive);
        o.files = contentsBelow(out);
        return o;
    }

    // The target starts with an "a.dat" holding "old a", so after a failed restore the test can
    // see whether that file was touched. An Error thrown by Restore is kept as text instead of
    // ending the test.
    Outcome restoreWith(int threads, const QString& archive, int stopAfter = 0)
    {
        const Threads t(threads);
        const QString target = path(QStringLiteral("back%1-%2").arg(threads).arg(++m_runs));
        QDir().mkpath(target);
        writeFile(target + "/a.dat", "old a");
        Outcome o;
        TBackupFile engine;
        listen(engine, o, stopAfter);
        // This replaces the logging handler that listen installed, so disk requests are neither
        // recorded nor answered during a restore.
        engine.OnNeedDisk = [](TBackupFile&, quint16, bool&) {};
        try {
            o.ok = engine.Restore(archive, target);
        } catch (const Error& e) {
            o.thrown = e.message();
        }
        o.files = contentsBelow(target);
        return o;
    }

    int m_runs = 0;
};

TEST_F(BackupThreadsTest, ArchiveAndEventsAreThoseOfOneThread)
{
    const QByteArray random = randomBytes(200'000, 31);
    const struct {
        const char* what;
        std::vector<std::pair<const char*, QByteArray>> files;
        qint32 maxSize;
        TCompressionLevel level;
        int stopAfter; // progress reports before the stop request; 0 for none
    } cases[] = {
        {"empty file", {{"a.dat", {}}}, 0, clMax, 0},
        {"one byte", {{"a.dat", "x"}}, 0, clMax, 0},
        {"exactly one block", {{"a.dat", textOf(16384)}}, 0, clMax, 0},
        {"a block that does not compress", {{"a.dat", random.left(16384)}}, 0, clFastest, 0},
        {"many small files", {{"a.dat", "1"}, {"b.dat", {}}, {"c.dat", textOf(20000)}, {"d.dat", random.left(300)},
                              {"e.dat", textOf(7)}, {"f.dat", random.left(16385)}, {"g.dat", {}}}, 0, clDefault, 0},
        {"level none", {{"a.dat", textOf(70000)}}, 0, clNone, 0},
        {"volumes at the smallest size", {{"a.dat", random.left(70000)}, {"b.dat", {}}, {"c.dat", textOf(50000)}},
         backup::kMinMaxSize, clMax, 0},
        {"threshold inside the second file", {{"a.dat", random.left(30000)}, {"b.dat", random.mid(30000, 60000)}},
         60000, clFastest, 0},
        {"threshold one byte later", {{"a.dat", random.left(30000)}, {"b.dat", random.mid(30000, 60000)}},
         60001, clFastest, 0},
        {"many volumes", {{"a.dat", random}, {"b.dat", textOf(100000)}}, 40000, clMax, 0},
        {"stop in the middle of a file", {{"a.dat", textOf(200000)}, {"b.dat", "b"}}, 0, clMax, 5},
        {"stop at the end of a file", {{"a.dat", textOf(16384 * 2)}, {"b.dat", textOf(50000)}}, 0, clMax, 2},
        {"stop across volumes", {{"a.dat", random}}, 50000, clFastest, 7},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = folder(QStringLiteral("in%1").arg(i++));
        for (const auto& [name, data] : c.files)
            writeFile(dir + "/" + name, data);
        const QStringList masks = {dir + "/*.dat"};
        const Outcome one = backupWith(1, masks, c.maxSize, c.level, c.stopAfter);
        // Only a run without a stop request is expected to succeed. Every other outcome of the
        // multi-threaded runs is compared with this single-threaded one, not with fixed values.
        EXPECT_EQ(one.ok, c.stopAfter == 0);
        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            const Outcome many = backupWith(threads, masks, c.maxSize, c.level, c.stopAfter);
            EXPECT_EQ(many.events, one.events);
            EXPECT_TRUE(many.files == one.files) << "the archives differ";
            EXPECT_EQ(many.ok, one.ok);
        }
        // Stopped backups are not restored. Each finished archive is restored on two threads and
        // must give back exactly the bytes that were written.
        if (c.stopAfter == 0) { // and it restores to the same bytes
            const Outcome back = restoreWith(2, one.archive);
            ASSERT_TRUE(back.ok) << back.thrown.toStdString();
            for (const auto& [name, data] : c.files)
                EXPECT_EQ(back.files.at(name), data) << name;
        }
    }
}

// Every way a restore can end shows the same events and leaves the same
// files, on one thread and on several.
TEST_F(BackupThreadsTest, RestoreEndsAsOnOneThread)
{
    // There are twelve blocks. Those with k = 2, 5, 8 and 11 are stored blocks of 5000 random
    // bytes seeded by k, and the rest are compressed 16384-byte text blocks. Block 6 (6 % 3 == 0)
    // is therefore a compressed one.
    QList<QByteArray> blocks;
    for (int k = 0; k < 12; ++k)
        blocks << (k % 3 == 2 ? ArchiveBuilder::stored(randomBytes(5000, k)) : ArchiveBuilder::compressed(textOf(16384)));
    QByteArray damaged = blocks[6];
    // The last byte of a compressed block is the last byte of its zlib stream, which falls in the
    // stream's trailing checksum. The data still inflates, but the check fails.
    damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x55); // breaks the checksum
    QList<QByteArray> withDamage = blocks;
    withDamage[6] = damaged;
    // One file "a.dat" made of the twelve blocks, then a small "b.dat", then the end mark.
    const QByteArray good = ArchiveBuilder().record("c:\\d\\a.dat").stream(blocks).file("c:\\d\\b.dat", "bee").end().bytes();
    const QByteArray bad = ArchiveBuilder().record("c:\\d\\a.dat").stream(withDamage).file("c:\\d\\b.dat", "bee").end().bytes();
    // The last 12288 bytes (3 × 4096) are dropped. That removes b.dat, the end mark and the tail
    // of a.dat's blocks, so the restore fails partway through a.dat.
    const qsizetype cut = good.size() - 3 * (16384 / 4); // inside a later block of a.dat
    const struct {
        const char* what;
        QByteArray archive;
        int stopAfter;
        bool ok;
    } cases[] = {
        {"whole", good, 0, true},
        {"damaged block in the middle", bad, 0, false},
        {"truncated", good.left(cut), 0, false},
        {"stop in the middle", good, 4, false},
        {"stop at the last block", good, 12, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = archiveFile(QStringLiteral("r%1.001").arg(i++), c.archive);
        const Outcome one = restoreWith(1, archive, c.stopAfter);
        EXPECT_EQ(one.ok, c.ok);
        // A restore that fails must not replace the seeded a.dat with a partial copy, so the old
        // content has to survive.
        if (!c.ok) {
            EXPECT_EQ(one.files.at("a.dat"), "old a"); // nothing of a file cut short
        }
        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            const Outcome many = restoreWith(threads, archive, c.stopAfter);
            EXPECT_EQ(many.events, one.events);
            EXPECT_EQ(many.thrown, one.thrown);
            EXPECT_TRUE(many.files == one.files) << "the restored files differ";
            EXPECT_EQ(many.ok, one.ok);
        }
    }
}

// An archive written by the engine before blocks went to several threads
// and a faster encoder (committed as it was written), and archives of zlib's
// own one-shot calls at every level, as the engine before wrote them.
TEST_F(BackupThreadsTest, ArchivesOfThePreviousEngineStillRestore)
{
    // A fixed linear congruential generator, keeping its top byte, gives noise that can be rebuilt
    // exactly as the committed fixture holds it. Its 16484 bytes are 100 more than one 16384-byte
    // block.
    QByteArray noise;
    quint32 x = 12345;
    for (int k = 0; k < 16484; ++k) {
        x = x * 1103515245u + 12345u;
        noise += char(x >> 24);
    }
    QByteArray lines;
    for (int k = 0; k < 800; ++k)
        lines += QByteArray("Riga ") + QByteArray::number(k).rightJustified(5, '0') + " del verbale di gara - seduta pubblica\r\n";
    const quint32 date = dos(2004, 3, 15, 10, 20, 30);
    const std::map<QString, QByteArray> expected = {
        {"abc.txt", "abc"}, {"rumore.bin", noise}, {"verbale.txt", lines}, {"vuoto.dat", {}}};

    const QString fixture = sourceDir() + "/tests/maintenance/data/previous-engine.001";
    ASSERT_TRUE(QFileInfo::exists(fixture));
    // A negative block length marks a stored block, as ArchiveBuilder::stored writes it. So -16384
    // is a full block kept uncompressed, and the fixture covers that path as well.
    const QList<qint32> lengths = parseArchive(readFile(fixture)).entries[2].blockLengths;
    EXPECT_EQ(lengths.first(), -16384); // it holds a stored block too
    for (int threads : {1, 2}) {
        const Outcome o = restoreWith(threads, fixture);
        ASSERT_TRUE(o.ok) << o.thrown.toStdString();
        // "a.dat" is the file restoreWith seeds in the target, not part of the archive, so it is
        // dropped before the comparison.
        auto files = o.files;
        files.erase("a.dat");
        EXPECT_TRUE(files == expected);
    }
    // The DOS date recorded for each entry must come back as the restored file's modification
    // time.
    ASSERT_TRUE(engine.Restore(fixture, folder("dated")));
    for (const auto& [name, data] : expected)
        EXPECT_EQ(fileDosDateTime(path("dated/" + name)), date) << name.toStdString();

    for (int level : {0, 1, 6, 9}) {
        SCOPED_TRACE(level);
        QList<QByteArray> blocks;
        // Level 0 output is a little larger than its input. With 10000-byte slices each stream
        // still stays well below the 16384-byte block size, and the last slice holds whatever is
        // left.
        for (qsizetype off = 0; off < lines.size(); off += 10000) // level 0 streams must fit too
            blocks << ArchiveBuilder::compressed(lines.mid(off, 10000), level);
        // A stored block of raw noise ends the stream, so compressed and stored blocks are mixed
        // within one file.
        blocks << ArchiveBuilder::stored(noise.left(16384));
        const QString archive = archiveFile(QStringLiteral("z%1.001").arg(level),
                                            ArchiveBuilder().record("c:\\d\\v.txt").stream(blocks).end().bytes());
        const Outcome o = restoreWith(2, archive);
        ASSERT_TRUE(o.ok) << o.thrown.toStdString();
        EXPECT_EQ(o.files.at("v.txt"), lines + noise.left(16384));
    }
}
