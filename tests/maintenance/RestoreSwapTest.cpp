// A restore killed while the restored files are moved in: the next start
// settles the folder to all old or all new files, never a mix.
#include "BackupFixture.h"

#include "maintenance/ArchiveMaintenance.h"
#include "storage/FolderSwap.h"

#include <map>

using namespace orv;
using namespace orv::test;
using storage::SwapRecovery;
using storage::SwapStep;

namespace {

struct Killed {};

using Snapshot = std::map<QString, QByteArray>;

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
    explicit KillAt(int n) : m_n(n)
    {
        storage::setSwapKillPoint([this](SwapStep step) {
            steps.push_back(step);
            if (int(steps.size()) - 1 == m_n)
                throw Killed{};
        });
    }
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
        const QString dir = folder(rel + "/DATI");
        make(rel + "/DATI/a.dat", "old a");
        make(rel + "/DATI/b.idx", "old b");
        make(rel + "/DATI/d.dat", "old d, not in the archive");
        return dir;
    }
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
        const storage::SwapPaths p = storage::swapPaths(data);
        EXPECT_FALSE(QFileInfo::exists(p.staging));
        EXPECT_FALSE(QFileInfo::exists(p.previous));
        EXPECT_FALSE(QFileInfo::exists(p.journal));
        EXPECT_FALSE(QFileInfo::exists(p.journal + ".tmp"));
    }
};

TEST_F(RestoreSwapTest, EveryKillPointSettlesToAWholeStateOnce)
{
    const QString backup = archive("new");
    const QString reference = oldData("reference");
    const Snapshot before = snapshot(reference);
    std::vector<SwapStep> allSteps;
    {
        KillAt never(-1);
        ASSERT_TRUE(restore(backup, reference).ok);
        allSteps = never.steps;
    }
    const Snapshot after = snapshot(reference);
    ASSERT_NE(before, after);
    // Journal, aside + in for a and b, in for c, the complete mark, two cleanup steps.
    ASSERT_EQ(allSteps.size(), 9u);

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
        EXPECT_EQ(storage::settleInterruptedSwap(data), expected);
        EXPECT_EQ(snapshot(data), expected == SwapRecovery::Completed ? after : before);
        expectNoLeftovers(data);
        EXPECT_EQ(storage::settleInterruptedSwap(data), SwapRecovery::Nothing);
        EXPECT_EQ(snapshot(data), expected == SwapRecovery::Completed ? after : before);
    }
}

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
            EXPECT_THROW(storage::settleInterruptedSwap(data), Killed);
        }
        EXPECT_EQ(storage::settleInterruptedSwap(data), SwapRecovery::RolledBack);
        EXPECT_EQ(snapshot(data), before);
        expectNoLeftovers(data);
    }
}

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
        KillAt kill(5); // a and b moved in, c not yet
        EXPECT_THROW(restore(archive("first"), data), Killed);
    }
    ASSERT_TRUE(QFileInfo::exists(storage::swapPaths(data).previous));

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
    const QString previous = storage::swapPaths(data).previous;
    make("run/DATI.precedente/a.dat", "older a");
    const Snapshot before = snapshot(data);

    const maintenance::RestoreOutcome out = restore(archive("new"), data);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.failure, QStringLiteral("La cartella \"%1\" contiene ancora i file di un ripristino interrotto.\r"
                                          "Controllarla e rimuoverla prima di un nuovo ripristino.")
                               .arg(QDir::toNativeSeparators(previous)));
    EXPECT_EQ(storage::settleInterruptedSwap(data), SwapRecovery::Nothing);
    EXPECT_EQ(snapshot(data), before);
    EXPECT_EQ(readFile(previous + "/a.dat"), "older a");
}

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
        make(rel + "/DATI.precedente/b.idx", "older b");
        make(rel + "/DATI.ripristino/b.idx", "new b");
        make(rel + "/DATI.ripristino.elenco", c.journal);
        const Snapshot before = snapshot(data);
        EXPECT_THROW(storage::settleInterruptedSwap(data), Error);
        EXPECT_EQ(snapshot(data), before);
        EXPECT_TRUE(QFileInfo::exists(storage::swapPaths(data).journal));
    }
}

} // namespace
