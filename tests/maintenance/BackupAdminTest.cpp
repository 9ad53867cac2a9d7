// orvanta-admin backup / restore / list, run as a user would run them.
#include "BackupFixture.h"

#include "maintenance/ArchiveMaintenance.h"
#include "storage/FolderSwap.h"

#include <QProcess>

using namespace orv;
using namespace orv::test;

namespace {
struct Result {
    // Starts at -1 so a result that was never filled in is not mistaken for success.
    int exitCode = -1;
    QString out;
    QString err;
};

QString adminTool() { return binaryDir() + "/bin/orvanta-admin"; }

// Runs the admin tool with the given arguments, writes input to its stdin and closes it, so a
// prompt reading stdin reaches end of input instead of waiting; without workingFolder the tool
// inherits the test's current folder.
Result admin(const QStringList& args, const QByteArray& input = {}, const QString& workingFolder = {})
{
    QProcess p;
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(adminTool(), args);
    p.write(input);
    p.closeWriteChannel();
    // Waits at most 120000 ms, two minutes; the result is read either way.
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}
} // namespace

class AdminBackupTest : public BackupTest {
protected:
    void SetUp() override
    {
        BackupTest::SetUp();
        // Skips rather than fails when the tool binary is missing.
        if (!QFileInfo::exists(adminTool()))
            GTEST_SKIP() << "orvanta-admin not built";
    }
};

TEST_F(AdminBackupTest, BackupListAndRestoreAcrossVolumes)
{
    // 1,500,000 bytes against a 1,200,000 volume limit forces a second volume, KELMA.002; --yes
    // answers the next-disk prompt, whose text still goes to stderr.
    const QByteArray big = randomBytes(1'500'000, 3);
    make("data/ST_DOCUMENTI.BLB", big, dos(2005, 6, 7, 8, 9, 10));
    make("data/sub/x.dat", "x");
    folder("vol");
    const QString archive = path("vol/KELMA.001");
    Result r = admin({"backup", archive, path("data/*.* /s"), "--max-size", "1200000", "--level", "max",
                      "--title", "notte", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Inserire il disco 2 e premere OK per continuare."));
    ASSERT_TRUE(QFile::exists(path("vol/KELMA.002")));

    r = admin({"list", archive});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // list prints one line per file: stored name in lower case, date and time, size in bytes,
    // separated by tabs.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("\\data\\sub\\x.dat\t" + fromDosDateTime(fileDosDateTime(path("data/sub/x.dat")))
                                      .toString("dd/MM/yyyy HH:mm:ss") + "\t1")) << lines[0].toStdString();
    // dos(2005, 6, 7, 8, 9, 10) reads back as 07/06/2005 08:09:10.
    EXPECT_TRUE(lines[1].endsWith("\\data\\st_documenti.blb\t07/06/2005 08:09:10\t1500000")) << lines[1].toStdString();

    // The disk question answered on stdin.
    r = admin({"restore", archive, path("back"), "--full-path"}, "ok\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // --full-path recreates the stored folder below back: storedName of data with its first three
    // characters, the drive part such as c:\, dropped and backslashes turned into slashes.
    const QString rel = backup::storedName(path("data")).mid(3).replace('\\', '/');
    EXPECT_EQ(readFile(path("back/" + rel + "/st_documenti.blb")), big);

    // A missing volume with --yes gives up instead of asking forever.
    QFile::remove(path("vol/KELMA.002"));
    // With the second volume gone, --yes makes the restore fail, and no .blb file may be left in
    // the target.
    r = admin({"restore", archive, path("back2"), "--yes"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(filesBelow(path("back2")).filter("blb").isEmpty());
}

TEST_F(AdminBackupTest, FailuresExitNonZeroWithTheEngineMessage)
{
    make("d/a.dat", "a");
    // The folder nofolder does not exist, so the archive cannot be written.
    Result r = admin({"backup", path("nofolder/x.001"), path("d/*.dat")});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("Impossibile scrivere nell'archivio di salvataggio")) << r.err.toStdString();

    const QString damaged = make("bad.001", QByteArray(10, '\x01'));
    r = admin({"restore", damaged, path("r")});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("Impossibile leggere l'archivio di salvataggio")) << r.err.toStdString();
    r = admin({"list", damaged});
    EXPECT_NE(r.exitCode, 0);

    // Unknown values for --level and --mode also end with a non-zero exit.
    r = admin({"backup", path("x.001"), path("d/*.dat"), "--level", "extreme"});
    EXPECT_NE(r.exitCode, 0);
    r = admin({"restore", path("x.001"), path("r"), "--mode", "sometimes"});
    EXPECT_NE(r.exitCode, 0);
}

// A restore killed half way through the swap: the next admin command on that
// folder puts it back whole first and says so; a backup never saves the mix.
TEST_F(AdminBackupTest, CommandsSettleAnInterruptedRestoreFirst)
{
    // A type no other code throws, so EXPECT_THROW tells the planted kill apart from a real error.
    struct Killed {};
    const QString data = folder("DATI");
    make("DATI/a.dat", "old a");
    make("DATI/b.dat", "old b");
    const QString archive = archiveFile("new.001", ArchiveBuilder().file("c:\\DATI\\a.dat", "new a")
                                                       .file("c:\\DATI\\b.dat", "new b").end().bytes());
    int step = 0;
    storage::setSwapKillPoint([&](storage::SwapStep) {
        // step++ == 3 is true on the fourth call of the kill point.
        if (step++ == 3) // a moved in, b moved aside
            throw Killed{};
    });
    EXPECT_THROW(maintenance::restoreStaged(engine, archive, data), Killed);
    storage::setSwapKillPoint(nullptr);
    // The journal left behind is what marks the swap as interrupted for the next command.
    ASSERT_TRUE(QFileInfo::exists(storage::swapPaths(data).journal));

    // The admin backup rolls the folder back to the old files and removes the previous copy before
    // it reads anything.
    const Result r = admin({"backup", path("nightly.001"), path("DATI/*.dat"), "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Gli archivi sono stati riportati com'erano prima del ripristino")) << r.err.toStdString();
    EXPECT_EQ(readFile(path("DATI/a.dat")), "old a");
    EXPECT_EQ(readFile(path("DATI/b.dat")), "old b");
    EXPECT_FALSE(QFileInfo::exists(storage::swapPaths(data).previous));

    // Restoring the new archive elsewhere checks that it holds the old contents, not a mix.
    TBackupFile check;
    ASSERT_TRUE(check.Restore(path("nightly.001"), folder("check")));
    EXPECT_EQ(readFile(path("check/a.dat")), "old a");
    EXPECT_EQ(readFile(path("check/b.dat")), "old b");
}

// A link where the backup's temporary file or the archive goes: the archive
// is written under a name of its own and renamed, the link's target untouched.
TEST_F(AdminBackupTest, TheBackupNeverWritesThroughALinkBesideTheArchive)
{
    make("d/a.dat", "a");
    // Each pass plants a symlink first at the temporary name, then at the archive name itself.
    for (const char* planted : {"vol/KELMA.001.tmp", "vol/KELMA.001"}) {
        SCOPED_TRACE(planted);
        const QString victim = make("victim.txt", "di un altro");
        folder("vol");
        // QFile::link does not overwrite an existing entry, so what the previous pass left is
        // removed first.
        QFile::remove(path(planted));
        ASSERT_TRUE(QFile::link(victim, path(planted)));
        const Result r = admin({"backup", path("vol/KELMA.001"), path("d/*.dat"), "--yes"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(readFile(victim), "di un altro");
        EXPECT_FALSE(QFileInfo(path("vol/KELMA.001")).isSymLink());
        TBackupFile check;
        ASSERT_TRUE(check.Restore(path("vol/KELMA.001"), folder("check")));
        EXPECT_EQ(readFile(path("check/a.dat")), "a");
        // Hidden files are listed too, so a leftover temporary name starting with a dot is caught.
        for (const QString& name : QDir(path("vol")).entryList(QDir::Hidden | QDir::Files | QDir::System))
            EXPECT_FALSE(name.startsWith('.')) << "temporary file left: " << name.toStdString();
    }
}

// Stored names are the archive's: escape sequences must not reach the terminal.
TEST_F(AdminBackupTest, ListShowsControlCharactersEscaped)
{
    const QString archive = archiveFile("x.001", ArchiveBuilder()
                                                     .file("c:\\DATI\\a\x1b]0;titolo\x07\x1b[2J.dat", "a")
                                                     .end()
                                                     .bytes());
    const Result r = admin({"list", archive});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Each control character is printed as a backslash, x and two hex digits; the comparison
    // ignores case because list prints names in lower case.
    EXPECT_FALSE(r.out.contains(QChar(0x1b)) || r.out.contains(QChar(0x07)));
    EXPECT_TRUE(r.out.startsWith("c:\\dati\\a\\x1b]0;titolo\\x07\\x1b[2J.dat\t", Qt::CaseInsensitive))
        << r.out.toStdString();
}

// An unset variable in a cron line gives "": nothing is restored anywhere.
TEST_F(AdminBackupTest, RestoreRefusesAFolderThatIsNotAWholePath)
{
    const QString archive = archiveFile("x.001", ArchiveBuilder().file("c:\\DATI\\a.dat", "a").end().bytes());
    const QString cwd = folder("cwd");
    // An empty target, as an unset variable gives, and a relative name are both refused with exit
    // code 2.
    for (const char* target : {"", "DATI"}) {
        SCOPED_TRACE(target);
        // Run from cwd so that a relative target would land inside it.
        const Result r = admin({"restore", archive, QString::fromLatin1(target), "--yes"}, {}, cwd);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains("deve essere indicata per intero")) << r.err.toStdString();
    }
    // cwd still has no entries, hidden ones included: nothing was written relative to it.
    EXPECT_TRUE(QDir(cwd).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}
