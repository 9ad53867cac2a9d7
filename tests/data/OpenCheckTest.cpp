// The open check: damaged tables are repaired behind the progress window,
// other open failures leave the table closed without a word, and a table that
// cannot be repaired is reported and stops the opening.

#include "DataTestSupport.h"

#include "storage/EngineError.h"
#include "storage/FolderSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <sys/file.h>

namespace orv::test {
namespace {

struct ProgressLog {
    QStringList events;
    QList<int> percents;
    QStringList texts;
};

class RecordingProgressView final : public RepairProgressView {
public:
    explicit RecordingProgressView(ProgressLog* log) : m_log(log) {}
    void show() override { m_log->events << QStringLiteral("show"); }
    void setText(const QString& text) override { m_log->texts << text; }
    void setPercent(int percent) override { m_log->percents << percent; }
    void close() override { m_log->events << QStringLiteral("close"); }
    ~RecordingProgressView() override { m_log->events << QStringLiteral("destroyed"); }

private:
    ProgressLog* m_log;
};

// Overwrites `count` bytes at `offset` of a file with garbage.
void damage(const QString& path, qint64 offset, int count)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << qPrintable(path);
    ASSERT_TRUE(f.seek(offset));
    ASSERT_EQ(f.write(QByteArray(count, '\x5a')), count);
}

class OpenCheckTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        dm->CloseTables();
        dm->DataBase->close();
        dm->setRepairProgressFactory([this] { return std::make_unique<RecordingProgressView>(&log); });
    }
    void reopen()
    {
        dm->DataBase->open();
        dm->OpenTables();
    }
    ProgressLog log;
};

TEST_F(OpenCheckTest, CorruptHeaderIsRepairedBehindTheProgressWindow)
{
    damage(folder->dataFolder() + QStringLiteral("ST_DOCUMENTI.DAT"), 40, 64);
    reopen();

    EXPECT_TRUE(dm->ttDocumenti->isOpen());
    EXPECT_TRUE(dm->ttUserProc->isOpen());
    EXPECT_EQ(log.events, (QStringList{"show", "close", "destroyed"}));
    ASSERT_FALSE(log.percents.isEmpty());
    EXPECT_EQ(log.percents.first(), 0);
    EXPECT_EQ(log.percents.last(), 100);
    ASSERT_FALSE(log.texts.isEmpty());
    EXPECT_EQ(log.texts.last(), QStringLiteral(" Riparazione Tabella ST_DOCUMENTI.DAT..."));
    EXPECT_TRUE(dialogs.records().empty()) << "a successful repair shows no message";
    EXPECT_FALSE(dm->ttDocumenti->OnRepairProgress) << "the progress handler stays attached";

    // The repaired table still holds the library.
    selectProcedure(QStringLiteral("05"));
    EXPECT_EQ(dm->dsDocumenti->rowCount(), 7);
}

// A repair that had to drop a row says so once, after every table opened,
// and the files as they were are kept in a dated folder.
TEST_F(OpenCheckTest, RepairThatLosesARowSaysSoOnceAndKeepsTheDamagedFiles)
{
    const QString dat = folder->dataFolder() + QStringLiteral("USER_DOCUMENTI.DAT");
    damage(dat, 40, 64);                          // the open refuses the table
    const qint64 rows = 8192; // where the row records begin, after the two header copies
    damage(dat, rows + (QFileInfo(dat).size() - rows) / 2, 4); // and one row record is lost
    const QByteArray damaged = readFile(dat);
    dialogs.answerMessage(mbOK);

    reopen();

    EXPECT_TRUE(dm->ttUserDoc->isOpen());
    EXPECT_TRUE(dm->ttUserProc->isOpen()) << "the message waits for the whole opening";
    const QString dated = QDir(folder->dataFolder() + QStringLiteral(".riparazioni"))
                              .entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    const QString copy = folder->dataFolder() + QStringLiteral(".riparazioni/") + dated + u'/';
    EXPECT_EQ(readFile(copy + QStringLiteral("USER_DOCUMENTI.DAT")), damaged);
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("La riparazione automatica non ha recuperato tutti i dati:\r\rTabella USER_DOCUMENTI.DAT: "
                             "1 riga e 0 documenti non recuperati.\rCopia dei file prima della riparazione:\r")
                  + QDir::toNativeSeparators(copy));
}

TEST_F(OpenCheckTest, OtherOpenFailuresLeaveTheTableClosedSilently)
{
    // Another program holds ST_DOCUMENTI: the engine locks the .DAT file.
    QFile locked(folder->dataFolder() + QStringLiteral("ST_DOCUMENTI.DAT"));
    ASSERT_TRUE(locked.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(locked.handle(), LOCK_EX | LOCK_NB), 0);
    // USER_PROCEDURE is missing altogether.
    for (const char* ext : {".DAT", ".IDX", ".BLB"})
        QFile::remove(folder->dataFolder() + QStringLiteral("USER_PROCEDURE") + QLatin1String(ext));

    reopen();

    EXPECT_TRUE(dm->ttProcedure->isOpen());
    EXPECT_FALSE(dm->ttDocumenti->isOpen());
    EXPECT_TRUE(dm->ttUserDoc->isOpen()) << "the tables after a silent failure are still opened";
    EXPECT_FALSE(dm->ttUserProc->isOpen());
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_TRUE(dialogs.records().empty());
    EXPECT_EQ(dm->dsDocumenti->rowCount(), 0);
    EXPECT_EQ(dm->dsUserProc->rowCount(), 0);
}

TEST_F(OpenCheckTest, IrreparableTableIsReportedAndStopsTheOpening)
{
    const QString base = folder->dataFolder() + QStringLiteral("ST_PROCEDURE");
    damage(base + QStringLiteral(".DAT"), 0, 8192); // both header copies
    damage(base + QStringLiteral(".IDX"), 0, 8192); // both superblocks
    damage(base + QStringLiteral(".BLB"), 0, 64);
    dialogs.answerMessage(mbOK);

    try {
        reopen();
        FAIL() << "the second open's error must reach the caller";
    } catch (const storage::EngineError& e) {
        EXPECT_TRUE(e.isDamage()) << e.code();
    }

    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("Attenzione la Tabella \"ST_PROCEDURE.DAT\" risulta danneggiata\rin modo irreversibile "
                             "oppure é in uso da un altro\rUtente. Utilizzare il menu Utilità e la funzione\r"
                             "Riparazione archivi per ripristinarla."));
    EXPECT_EQ(messages[0].caption, applicationTitle());
    EXPECT_EQ(messages[0].buttons, int(mbOK));
    EXPECT_EQ(log.events, (QStringList{"show", "close", "destroyed"})) << "the window goes also on error";
    for (storage::Table* t : {dm->ttProcedure, dm->ttDocumenti, dm->ttUserDoc, dm->ttUserProc})
        EXPECT_FALSE(t->isOpen()) << qPrintable(t->objectName());
    EXPECT_FALSE(dm->ttProcedure->exclusive());
}

// A restore killed while it moved the restored tables in: the open check puts
// the folder back whole before opening it and says what it did, once.
TEST_F(OpenCheckTest, InterruptedRestoreIsSettledBeforeTheTablesOpen)
{
    struct Killed {};
    const struct {
        bool restoredKept; // killed before the complete mark, or after it
        const char* message;
    } cases[] = {
        {false, "L'ultimo ripristino degli archivi è stato interrotto mentre i file venivano sostituiti.\r"
                   "Gli archivi sono stati riportati com'erano prima del ripristino: ripetere il ripristino se necessario."},
        {true, "L'ultimo ripristino degli archivi è stato interrotto mentre venivano rimossi i file sostituiti.\r"
                  "Il ripristino è stato completato: gli archivi contengono i dati del backup."},
    };
    const QString data = folder->dataFolder();
    const QString staging = storage::swapPaths(data).staging;
    // The backup holds the procedure table empty, as a new installation has it.
    const FixtureFolder empty;
    const QStringList files = QDir(empty.dataFolder()).entryList({"ST_PROCEDURE.*"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    std::map<QString, QByteArray> before, restored;
    for (const QString& f : files) {
        before[f] = readFile(data + f);
        restored[f] = readFile(empty.dataFolder() + f);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.restoredKept);
        // Steps: journal, aside + in per file, complete mark, cleanup.
        const int killAt = c.restoredKept ? 2 * int(files.size()) + 2 : 2;
        dialogs.clear();
        dialogs.answerMessage(mbOK);
        QDir().mkpath(staging);
        for (const QString& f : files)
            writeFile(staging + u'/' + f, restored[f]);
        storage::FolderSwap swap(data, files);
        int step = 0;
        storage::setSwapKillPoint([&](storage::SwapStep) {
            if (step++ == killAt)
                throw Killed{};
        });
        QString failed;
        EXPECT_THROW(
            {
                if (swap.moveIn(&failed))
                    swap.commit();
            },
            Killed);
        storage::setSwapKillPoint(nullptr);
        ASSERT_TRUE(QFileInfo::exists(storage::swapPaths(data).journal));

        dm->DataModuleCreate();
        const auto messages = dialogs.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message));
        EXPECT_TRUE(dm->ttProcedure->isOpen());
        EXPECT_TRUE(dm->ttDocumenti->isOpen());
        EXPECT_TRUE(log.events.isEmpty()) << "no table needed a repair";
        EXPECT_FALSE(QFileInfo::exists(storage::swapPaths(data).journal));
        EXPECT_FALSE(QFileInfo::exists(storage::swapPaths(data).previous));
        for (const QString& f : files)
            EXPECT_EQ(readFile(data + f), c.restoredKept ? restored[f] : before[f]) << qPrintable(f);
        EXPECT_EQ(dm->ttProcedure->recordCount() == 0, c.restoredKept);
        dm->CloseTables();
        dm->DataBase->close();
    }
}

} // namespace
} // namespace orv::test
