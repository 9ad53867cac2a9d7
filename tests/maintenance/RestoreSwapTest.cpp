// A restore killed while the restored files are moved in: the next start
// settles the folder to all old or all new files, never a mix.
#include "BackupFixture.h"

#include "maintenance/ArchiveMaintenance.h"
#include "storage/FolderSwap.h"

#include <QDir>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orv;
using namespace orv::test;
using storage::SwapRecovery;
using storage::SwapStep;

namespace {

// Stands for the process dying at a swap step. Unlike Error, which the swap settles before it
// propagates (see AnErrorDuringTheSwapIsSettledAtOnce), a Killed leaves the folder as a dead
// process would, for a later settleInterruptedSwap to find.
struct Killed {};

using Snapshot = std::map<QString, QByteArray>;

// Maps each file's path relative to folder to its bytes. Two states compare equal only if the same
// names hold the same contents, and std::map's ordering makes the comparison independent of
// listing order.
Snapshot snapshot(const QString& folder)
{
    Snapshot s;
    for (const QString& rel : filesBelow(folder))
        s[rel] = readFile(folder + u'/' + rel);
    return s;
}

// Throws Killed at the n-th step (0-based) and records the steps reached.
class KillAt {
public:
    // Installs the single global hook that each swap step calls. The hook replaces any earlier one
    // rather than stacking on it, so each KillAt is scoped in its own block, as the tests do.
    explicit KillAt(int n) : m_n(n)
    {
        storage::setSwapKillPoint([this](SwapStep step) {
            steps.push_back(step);
            // The step is recorded before the index check. Example: with KillAt(2), the third call
            // pushes a third entry, gives index 2 == n and throws, so steps holds 3 entries. With
            // n = -1 the index is never -1, so nothing throws and steps ends up as the full
            // sequence.
            if (int(steps.size()) - 1 == m_n)
                throw Killed{};
        });
    }
    // Clearing the hook lets later restores or settles in the same test run without kills. The
    // lambda captures this, so the hook must not outlive the object.
    ~KillAt() { storage::setSwapKillPoint(nullptr); }
    std::vector<SwapStep> steps;

private:
    int m_n;
};

class RestoreSwapTest : public BackupTest {
protected:
    // DATI with two tables the archive replaces, one it leaves alone.
    QString oldData(const QString& rel)
    {
        // d.dat is not in the archive, so it checks that files the archive does not name pass
        // through a swap untouched.
        const QString dir = folder(rel + "/DATI");
        make(rel + "/DATI/a.dat", "old a");
        make(rel + "/DATI/b.idx", "old b");
        make(rel + "/DATI/d.dat", "old d, not in the archive");
        return dir;
    }
    // Windows-style paths under DATI: a and b replace existing files and c is new, so a swap moves
    // two files aside and three in. The tag is written into every content, so restores of
    // different archives ("first", "second") can be told apart.
    QString archive(const QByteArray& tag)
    {
        return archiveFile("backup-" + QString::fromLatin1(tag) + ".001", ArchiveBuilder()
                                                                              .file("c:\\DATI\\a.dat", tag + " a")
                                                                              .file("c:\\DATI\\b.idx", tag + " b")
                                                                              .file("c:\\DATI\\c.blb", tag + " c, new")
                                                                              .end()
                                                                              .bytes());
    }
    maintenance::RestoreOutcome restore(const QString& archivePath, const QString& data)
    {
        return maintenance::restoreStaged(engine, archivePath, data);
    }
    // Nothing of a swap is left beside the folder.
    static void expectNoLeftovers(const QString& data)
    {
        // These are the entries a swap creates for data: staging, previous (the aside folder) and
        // the journal. The journal's ".tmp" sibling must not survive either.
        const storage::SwapPaths p = storage::swapPaths(data);
        EXPECT_FALSE(QFileInfo::exists(p.staging));
        EXPECT_FALSE(QFileInfo::exists(p.previous));
        EXPECT_FALSE(QFileInfo::exists(p.journal));
        EXPECT_FALSE(QFileInfo::exists(p.journal + ".tmp"));
    }
};

// A clean run first records the full step list. Then, for each step k, a fresh folder is killed at
// k. settleInterruptedSwap must report the expected outcome, yield wholly old or wholly new
// contents, leave no swap entries, and change nothing when it is called a second time.
TEST_F(RestoreSwapTest, EveryKillPointSettlesToAWholeStateOnce)
{
    const QString backup = archive("new");
    const QString reference = oldData("reference");
    const Snapshot before = snapshot(reference);
    std::vector<SwapStep> allSteps;
    {
        // Runs against a separate reference copy to learn both the step sequence and the "after"
        // snapshot that every completed case must match.
        KillAt never(-1);
        ASSERT_TRUE(restore(backup, reference).ok);
        allSteps = never.steps;
    }
    const Snapshot after = snapshot(reference);
    // Without this, a restore that changed nothing would make before == after, and every kill
    // point would pass trivially.
    ASSERT_NE(before, after);
    // Journal, aside + in for a and b, in for c, the complete mark, two cleanup steps.
    ASSERT_EQ(allSteps.size(), 9u);

    // At kill index k, step k has been recorded but its work was not done, hence "killed before
    // step k".
    for (int k = 0; k < int(allSteps.size()); ++k) {
        const SwapStep step = allSteps[size_t(k)];
        SCOPED_TRACE(testing::Message() << "killed before step " << k << " (kind " << int(step) << ")");
        const QString data = oldData(QStringLiteral("run%1").arg(k));
        {
            KillAt kill(k);
            EXPECT_THROW(restore(backup, data), Killed);
        }
        // Without a journal nothing was moved; without the complete mark the
        // restored tables were never accepted.
        const SwapRecovery expected = step == SwapStep::Journal ? SwapRecovery::Nothing
            : step == SwapStep::Cleanup                         ? SwapRecovery::Completed
                                                                : SwapRecovery::RolledBack;
        // With indices 0 journal, 1-4 a and b, 5 c, 6 complete mark and 7-8 cleanup: a kill at 0
        // moved nothing. Kills at 7 or 8 come after the mark, so recovery finishes the swap. Kills
        // at 1 through 6 are undone.
        EXPECT_EQ(storage::settleInterruptedSwap(data), expected);
        // snapshot looks only inside DATI, so entries left beside it are checked separately by
        // expectNoLeftovers.
        EXPECT_EQ(snapshot(data), expected == SwapRecovery::Completed ? after : before);
        expectNoLeftovers(data);
        // Recovery removed its journal, so a restart after a successful settle finds nothing to do
        // and leaves the contents as they were.
        EXPECT_EQ(storage::settleInterruptedSwap(data), SwapRecovery::Nothing);
        EXPECT_EQ(snapshot(data), expected == SwapRecovery::Completed ? after : before);
    }
}

// An Error at a swap step leaves the folder whole and nothing beside it by the time it propagates,
// with no settle call. Cases 0 (journal), 4 (last move of a and b) and 6 (complete mark) end with
// the old files. Case 7, the first cleanup after the mark, keeps the restored ones.
TEST_F(RestoreSwapTest, AnErrorDuringTheSwapIsSettledAtOnce)
{
    const QString backup = archive("new");
    const QString reference = oldData("reference");
    const Snapshot before = snapshot(reference);
    ASSERT_TRUE(restore(backup, reference).ok);
    const Snapshot after = snapshot(reference);
    const struct {
        int failAt;
        bool restoredKept;
    } cases[] = {{0, false}, {4, false}, {6, false}, {7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        const QString data = oldData(QStringLiteral("run%1").arg(c.failAt));
        int step = 0;
        // The counter is compared before it is incremented, so failAt 0 throws on the first call.
        // The lambda captures locals by reference, so the hook is cleared right after the restore,
        // before they go out of scope.
        storage::setSwapKillPoint([&](SwapStep) {
            if (step++ == c.failAt)
                throw Error(QStringLiteral("disco pieno"));
        });
        EXPECT_THROW(restore(backup, data), Error);
        storage::setSwapKillPoint(nullptr);
        EXPECT_EQ(snapshot(data), c.restoredKept ? after : before);
        expectNoLeftovers(data);
    }
}

// KillAt(5) kills the restore after a and b were moved in but before c. The recovery is then
// killed at each of its first four steps, and a further recovery must still roll back completely.
TEST_F(RestoreSwapTest, ARecoveryKilledItselfIsFinishedByTheNextOne)
{
    const QString backup = archive("new");
    const QString reference = oldData("reference");
    const Snapshot before = snapshot(reference);
    // Killed after a and b were moved in, then killed again at each step of the rollback.
    for (int undo = 0; undo < 4; ++undo) {
        SCOPED_TRACE(testing::Message() << "recovery killed at its step " << undo);
        const QString data = oldData(QStringLiteral("run%1").arg(undo));
        {
            KillAt kill(5);
            EXPECT_THROW(restore(backup, data), Killed);
        }
        {
            KillAt kill(undo);
            // settleInterruptedSwap reports its own steps through the same hook, so KillAt(undo)
            // kills it at its undo-th step. The scope ends before the next settle, which therefore
            // runs unhooked.
            EXPECT_THROW(storage::settleInterruptedSwap(data), Killed);
        }
        // The interrupted recovery left a state the next one recognises, and it ends with the same
        // outcome an unbroken recovery gives.
        EXPECT_EQ(storage::settleInterruptedSwap(data), SwapRecovery::RolledBack);
        EXPECT_EQ(snapshot(data), before);
        expectNoLeftovers(data);
    }
}

// recoverInterruptedRestore turns the recovery outcome into text for the user. It is empty when no
// restore was interrupted (killAt -1 runs none). One message is shown for a rollback (a kill at
// step 1, after the journal) and another when the swap is completed (a kill at step 7, the first
// cleanup). The two sentences of each message are joined by \r.
TEST_F(RestoreSwapTest, TheUserIsToldWhatTheRecoveryDid)
{
    const struct {
        int killAt;
        const char* message;
    } cases[] = {
        {-1, ""},
        {1, "L'ultimo ripristino degli archivi è stato interrotto mentre i file venivano sostituiti.\r"
            "Gli archivi sono stati riportati com'erano prima del ripristino: ripetere il ripristino se necessario."},
        {7, "L'ultimo ripristino degli archivi è stato interrotto mentre venivano rimossi i file sostituiti.\r"
            "Il ripristino è stato completato: gli archivi contengono i dati del backup."},
    };
    const QString backup = archive("new");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.killAt);
        // killAt + 1 keeps folder names non-negative: run0, run2 and run8.
        const QString data = oldData(QStringLiteral("run%1").arg(c.killAt + 1));
        if (c.killAt >= 0) {
            KillAt kill(c.killAt);
            EXPECT_THROW(restore(backup, data), Killed);
        }
        EXPECT_EQ(storage::recoverInterruptedRestore(data), QString::fromUtf8(c.message));
    }
}

TEST_F(RestoreSwapTest, ANewRestoreSettlesTheInterruptedOneFirst)
{
    const QString data = oldData("run");
    {
        // The aside folder of this killed restore must be rolled back by the next restore before
        // it stages "second".
        KillAt kill(5); // a and b moved in, c not yet
        EXPECT_THROW(restore(archive("first"), data), Killed);
    }
    ASSERT_TRUE(QFileInfo::exists(storage::swapPaths(data).previous));

    // No content from "first" may survive, and d.dat, which neither archive names, keeps its old
    // bytes.
    ASSERT_TRUE(restore(archive("second"), data).ok);
    EXPECT_EQ(snapshot(data), (Snapshot{{"a.dat", "second a"},
                                        {"b.idx", "second b"},
                                        {"c.blb", "second c, new"},
                                        {"d.dat", "old d, not in the archive"}}));
    expectNoLeftovers(data);
}

TEST_F(RestoreSwapTest, FilesAsideWithoutAJournalAreNeverMixedIn)
{
    // Left by hand or by an older version of the program: what they belong
    // to is unknown, so the restore refuses and touches nothing.
    const QString data = oldData("run");
    // The aside folder is made by hand with no journal beside it.
    const QString previous = storage::swapPaths(data).previous;
    make("run/DATI.precedente/a.dat", "older a");
    const Snapshot before = snapshot(data);

    const maintenance::RestoreOutcome out = restore(archive("new"), data);
    EXPECT_FALSE(out.ok);
    // The message names the leftover folder in native separators, so the user can find and inspect
    // it.
    EXPECT_EQ(out.failure, QStringLiteral("La cartella \"%1\" contiene ancora i file di un ripristino interrotto.\r"
                                          "Controllarla e rimuoverla prima di un nuovo ripristino.")
                               .arg(QDir::toNativeSeparators(previous)));
    // Without a journal, settling neither rolls back nor deletes the aside folder, and its file
    // stays readable below.
    EXPECT_EQ(storage::settleInterruptedSwap(data), SwapRecovery::Nothing);
    EXPECT_EQ(snapshot(data), before);
    EXPECT_EQ(readFile(previous + "/a.dat"), "older a");
}

// A newline cannot be stored in the journal, which holds one name per line. moveIn therefore fails
// before any move and reports the target path through the out parameter. Since a.dat, listed
// first, is not moved either, every name is checked before anything happens, and no journal is
// written.
TEST_F(RestoreSwapTest, ANameTheJournalCannotHoldIsNeverMoved)
{
    const QString data = oldData("run");
    make("run/DATI.ripristino/a.dat", "new a");
    make("run/DATI.ripristino/x\ny.dat", "new x");
    const Snapshot before = snapshot(data);
    storage::FolderSwap swap(data, {"a.dat", "x\ny.dat"});
    QString failed;
    EXPECT_FALSE(swap.moveIn(&failed));
    EXPECT_EQ(failed, data + "/x\ny.dat");
    EXPECT_EQ(snapshot(data), before);
    EXPECT_FALSE(QFileInfo::exists(storage::swapPaths(data).journal));
}

// The journal is a header line, then names, then a state line. In both cases settling throws
// Error, moves nothing and leaves the journal in place.
TEST_F(RestoreSwapTest, AJournalThatDoesNotMatchTheDiskStopsTheOpening)
{
    const struct {
        const char* name;
        QByteArray journal;
    } cases[] = {
        {"unreadable journal", "garbage"},
        // b.idx is in the folder, staged and aside at once: no state a swap goes through.
        {"file in three places", "ORVANTA ELENCO RIPRISTINO 1\nb.idx\nIN CORSO\n"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString rel = QStringLiteral("run%1").arg(i++);
        const QString data = oldData(rel);
        // Together with the b.idx from oldData, these put b.idx in the data folder, staging and
        // aside at once.
        make(rel + "/DATI.precedente/b.idx", "older b");
        make(rel + "/DATI.ripristino/b.idx", "new b");
        make(rel + "/DATI.ripristino.elenco", c.journal);
        const Snapshot before = snapshot(data);
        EXPECT_THROW(storage::settleInterruptedSwap(data), Error);
        EXPECT_EQ(snapshot(data), before);
        EXPECT_TRUE(QFileInfo::exists(storage::swapPaths(data).journal));
    }
}

// ---- Others who can create entries beside the data folder ----------------

// Someone else's folder that a link beside DATI points at.
class SharedFolderTest : public RestoreSwapTest {
protected:
    // A folder outside the run folder, with a subfolder, that no swap may read into or write
    // through.
    QString victim()
    {
        make("victim/contratto.odt", "contratto");
        make("victim/offerta.txt", "offerta");
        make("victim/sub/delibera.pdf", "delibera");
        return path("victim");
    }
    void expectVictimIntact()
    {
        EXPECT_EQ(snapshot(path("victim")), (Snapshot{{"contratto.odt", "contratto"},
                                                      {"offerta.txt", "offerta"},
                                                      {"sub/delibera.pdf", "delibera"}}));
    }
    // QFileInfo::isSymLink looks at the entry itself, not its target.
    static bool isLink(const QString& p) { return QFileInfo(p).isSymLink(); }
};

// Without a journal, a link at a staging name is treated as leftover debris: settling reports
// Nothing and removes only the link. With a journal, settling would act through the link, so it
// throws an Error naming the link, and both the link and the journal stay.
TEST_F(SharedFolderTest, LinksInPlaceOfTheSwapFoldersAreNeverFollowed)
{
    const struct {
        const char* name;
        const char* link;    // entry beside (or inside) DATI made a link to the victim's folder
        QByteArray journal;  // empty: none
        bool refused;
    } cases[] = {
        {"staging left by a killed restore", "DATI.ripristino", "", false},
        {"staging inside the folder", "DATI/.ripristino", "", false},
        {"aside folder, swap complete", "DATI.precedente", "ORVANTA ELENCO RIPRISTINO 1\nCOMPLETO\n", true},
        {"aside folder, swap running", "DATI.precedente", "ORVANTA ELENCO RIPRISTINO 1\nofferta.txt\nIN CORSO\n", true},
        {"staging, swap running", "DATI.ripristino", "ORVANTA ELENCO RIPRISTINO 1\na.dat\nIN CORSO\n", true},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString rel = QStringLiteral("run%1").arg(i++);
        const QString data = oldData(rel);
        const QString link = path(rel + u'/' + QLatin1String(c.link));
        ASSERT_TRUE(QFile::link(victim(), link));
        if (!c.journal.isEmpty())
            make(rel + "/DATI.ripristino.elenco", c.journal);
        const Snapshot before = snapshot(data);
        if (c.refused) {
            try {
                storage::settleInterruptedSwap(data);
                // Reaching here means settleInterruptedSwap returned instead of throwing.
                ADD_FAILURE() << "settled through a link";
            } catch (const Error& e) {
                // The message carries the link's native path, so the user can see which entry
                // stopped the opening.
                EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(link))) << e.message().toStdString();
            }
            EXPECT_TRUE(isLink(link));
            EXPECT_TRUE(QFileInfo::exists(storage::swapPaths(data).journal));
        } else {
            EXPECT_EQ(storage::settleInterruptedSwap(data), SwapRecovery::Nothing);
            EXPECT_FALSE(isLink(link)) << "the link itself goes";
        }
        EXPECT_EQ(snapshot(data), before);
        expectVictimIntact();
    }
}

// Only plain relative names are taken from a journal: anything that could
// lead out of the three folders stops the opening and moves nothing.
TEST_F(SharedFolderTest, AJournalNamingAnythingButAPlainPathIsRefused)
{
    // Each entry is absolute, climbs upward, is not in plain form (".", empty, double slash), uses
    // backslashes or carries a control byte.
    const char* entries[] = {"../x", "../../victim/offerta.txt", "/etc/passwd", "sub/../../x", "./a.dat",
                             "", "a//b", "a\\..\\b", "a\x1b[2Jb"};
    int i = 0;
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        const QString rel = QStringLiteral("run%1").arg(i++);
        const QString data = oldData(rel);
        victim();
        make(rel + "/DATI.precedente/a.dat", "older a");
        // With a real aside file present, a lax parser would have something to move.
        make(rel + "/DATI.ripristino.elenco",
             QByteArray("ORVANTA ELENCO RIPRISTINO 1\n") + entry + "\nIN CORSO\n");
        // The whole run folder is compared, not just DATI, so any move into or out of the aside
        // folder would show.
        const Snapshot before = snapshot(path(rel));
        EXPECT_THROW(storage::settleInterruptedSwap(data), Error);
        EXPECT_EQ(snapshot(path(rel)), before);
        expectVictimIntact();
    }
}

// A journal or folder of the swap that another user made is not this
// user's restore: it is never acted on.
TEST_F(SharedFolderTest, SwapEntriesOfAnotherUserAreRefused)
{
    // Giving a file to another user id needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    // DATI itself is included: a data folder owned by another user is refused as well.
    const char* owned[] = {"DATI.ripristino.elenco", "DATI.precedente", "DATI.ripristino", "DATI"};
    int i = 0;
    for (const char* entry : owned) {
        SCOPED_TRACE(entry);
        const QString rel = QStringLiteral("run%1").arg(i++);
        const QString data = oldData(rel);
        make(rel + "/DATI.precedente/a.dat", "older a");
        make(rel + "/DATI.ripristino/a.dat", "new a");
        make(rel + "/DATI.ripristino.elenco", "ORVANTA ELENCO RIPRISTINO 1\na.dat\nIN CORSO\n");
        // The id only has to differ from the running user's, root here.
        ASSERT_EQ(::chown(QFile::encodeName(path(rel + u'/' + QLatin1String(entry))).constData(), 65534, 65534), 0);
        const Snapshot before = snapshot(path(rel));
        EXPECT_THROW(storage::settleInterruptedSwap(data), Error);
        EXPECT_EQ(snapshot(path(rel)), before);
    }
}

// A restore next to planted links: the journal and the staged files go under
// names of our own, the link is replaced or removed, never written through.
TEST_F(SharedFolderTest, ARestoreNeverWritesThroughAPlantedLink)
{
    // Three phases run on one folder in order. First, links planted at staging and at the
    // journal's .tmp name must not stop a restore or be written through, and staging is no link
    // afterwards. Next, a link at the journal makes restore throw. Last, a link at the aside
    // folder makes it return a failure.
    const QString data = oldData("run");
    victim();
    const storage::SwapPaths p = storage::swapPaths(data);
    ASSERT_TRUE(QFile::link(path("victim"), p.staging));
    ASSERT_TRUE(QFile::link(path("victim/offerta.txt"), p.journal + ".tmp"));
    ASSERT_TRUE(restore(archive("new"), data).ok);
    EXPECT_EQ(readFile(data + "/a.dat"), "new a");
    expectVictimIntact();
    EXPECT_FALSE(isLink(p.staging));

    // A link in place of the journal is no journal of ours: the restore stops before anything.
    ASSERT_TRUE(QFile::link(path("victim/contratto.odt"), p.journal));
    Snapshot before = snapshot(data);
    EXPECT_THROW(restore(archive("second"), data), Error);
    EXPECT_EQ(snapshot(data), before);
    expectVictimIntact();
    // QFile::remove unlinks the link, not its target, so the last phase starts with only the aside
    // link planted.
    QFile::remove(p.journal);

    // A link in place of the aside folder: the restore refuses and changes nothing.
    ASSERT_TRUE(QFile::link(path("victim"), p.previous));
    before = snapshot(data);
    const maintenance::RestoreOutcome out = restore(archive("second"), data);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.failure.isEmpty());
    EXPECT_EQ(snapshot(data), before);
    expectVictimIntact();
}

// DATI itself is a link to the victim, and its journal and aside file would move offerta.txt over
// the victim's copy. Settling throws, and the aside copy keeps "older".
TEST_F(SharedFolderTest, ALinkInPlaceOfTheDataFolderIsRefused)
{
    victim();
    const QString data = path("run/DATI");
    QDir().mkpath(path("run"));
    ASSERT_TRUE(QFile::link(path("victim"), data));
    make("run/DATI.precedente/offerta.txt", "older");
    make("run/DATI.ripristino.elenco", "ORVANTA ELENCO RIPRISTINO 1\nofferta.txt\nIN CORSO\n");
    EXPECT_THROW(storage::settleInterruptedSwap(data), Error);
    expectVictimIntact();
    EXPECT_EQ(readFile(path("run/DATI.precedente/offerta.txt")), "older");
}

// An empty folder (an unset variable in a script) or a relative one would
// restore wherever the process happens to run.
TEST_F(RestoreSwapTest, OnlyAWholeFolderPathIsRestoredInto)
{
    // The current directory is switched to a fresh folder, so any relative write would land there
    // and be caught by the checks after the loop. The targets are empty, blank and relative
    // (slash- or backslash-separated).
    const QString backup = archive("new");
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder("cwd"));
    for (const char* target : {"", "  ", "DATI", "DATI\\sub"}) {
        SCOPED_TRACE(target);
        const maintenance::RestoreOutcome out = restore(backup, QString::fromLatin1(target));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.failure, QStringLiteral("La cartella in cui ripristinare (\"%1\") deve essere indicata per "
                                              "intero, a partire dalla radice.").arg(QLatin1String(target)));
    }
    EXPECT_TRUE(filesBelow(path("cwd")).isEmpty());
    // This also catches hidden entries and bare folders, which a file listing may not show.
    EXPECT_TRUE(QDir(path("cwd")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QDir::setCurrent(before);
}

// ---- Staging inside the data folder --------------------------------------

TEST_F(RestoreSwapTest, ASwapStagedInsideTheFolderSettlesAtEveryKillPoint)
{
    // The same kill-point walk as the first test, but the files are staged inside DATI by hand and
    // moved by FolderSwap with SwapPlace::Inside, calling moveIn then commit.
    const QStringList files = {"a.dat", "b.idx", "c.blb"};
    auto stage = [&](const QString& data) {
        const QString staging = storage::swapPaths(data, storage::SwapPlace::Inside).staging;
        QDir().mkpath(staging);
        for (const QString& f : files)
            writeFile(staging + u'/' + f, "new " + f.left(1).toLatin1());
    };
    auto swapIn = [&](const QString& data) {
        storage::FolderSwap swap(data, files, storage::SwapPlace::Inside);
        QString failed;
        // ASSERT only returns from the lambda. A Killed thrown from moveIn or commit escapes it to
        // EXPECT_THROW.
        ASSERT_TRUE(swap.moveIn(&failed)) << failed.toStdString();
        swap.commit();
    };
    const QString reference = oldData("reference");
    const Snapshot before = snapshot(reference);
    std::vector<SwapStep> allSteps;
    stage(reference);
    {
        KillAt never(-1);
        swapIn(reference);
        allSteps = never.steps;
    }
    const Snapshot after = snapshot(reference);
    // c.blb is not in oldData, so its presence proves the swap ran.
    ASSERT_EQ(after.at("c.blb"), "new c");
    ASSERT_EQ(allSteps.size(), 9u);
    for (int k = 0; k < int(allSteps.size()); ++k) {
        const SwapStep step = allSteps[size_t(k)];
        SCOPED_TRACE(testing::Message() << "killed before step " << k);
        const QString data = oldData(QStringLiteral("run%1").arg(k));
        stage(data);
        {
            KillAt kill(k);
            EXPECT_THROW(swapIn(data), Killed);
        }
        const SwapRecovery expected = step == SwapStep::Journal ? SwapRecovery::Nothing
            : step == SwapStep::Cleanup                         ? SwapRecovery::Completed
                                                                : SwapRecovery::RolledBack;
        // The same step-kind mapping as the first test holds for the inside place.
        EXPECT_EQ(storage::settleInterruptedSwap(data), expected);
        EXPECT_EQ(snapshot(data), expected == SwapRecovery::Completed ? after : before);
        expectNoLeftovers(data);
        const storage::SwapPaths inside = storage::swapPaths(data, storage::SwapPlace::Inside);
        // After settling, neither the beside nor the inside swap entries remain.
        EXPECT_FALSE(QFileInfo::exists(inside.staging) || QFileInfo::exists(inside.previous)
                     || QFileInfo::exists(inside.journal));
    }
}

// The folder above DATI cannot be written (made immutable for root, read-only
// for others): the restore stages inside DATI and leaves nothing there.
TEST_F(RestoreSwapTest, ARestoreStagesInsideWhenTheFolderAboveIsNotWritable)
{
    const QString data = oldData("locked");
    const QByteArray above = QFile::encodeName(path("locked"));
    // Runs on every exit, including a skip or a failed assertion. It clears the immutable flag and
    // restores 0755 so the folder can be cleaned up afterwards.
    struct Unlock {
        QByteArray dir;
        ~Unlock()
        {
            const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
            ::chmod(dir.constData(), 0755);
        }
    } unlock{above};
    ::chmod(above.constData(), 0555);
    // Root ignores permission bits, so the immutable flag is also tried. Its errors are ignored,
    // and the probe below decides.
    if (const int fd = ::open(above.constData(), O_RDONLY | O_DIRECTORY); fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    // If a directory can still be created, neither lock took effect on this filesystem, so the
    // test skips.
    if (::mkdir((above + "/probe").constData(), 0700) == 0) {
        ::rmdir((above + "/probe").constData());
        GTEST_SKIP() << "the folder cannot be made unwritable here";
    }
    // With the folder above unwritable, swapPlaceFor must choose staging inside DATI.
    ASSERT_EQ(storage::swapPlaceFor(data), storage::SwapPlace::Inside);
    const maintenance::RestoreOutcome out = restore(archive("new"), data);
    ASSERT_TRUE(out.ok) << out.failure.toStdString();
    EXPECT_EQ(snapshot(data), (Snapshot{{"a.dat", "new a"},
                                        {"b.idx", "new b"},
                                        {"c.blb", "new c, new"},
                                        {"d.dat", "old d, not in the archive"}}));
    // DATI holds exactly the four data files, with no hidden staging folder or journal left
    // inside. The list is sorted by name to match the fixed order.
    EXPECT_EQ(QDir(data).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"a.dat", "b.idx", "c.blb", "d.dat"}));
}

} // namespace
