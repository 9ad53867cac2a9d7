// The repair dialog and the backup/restore dialog, driven as a user drives
// them, on a copy of the small data folder.
#include "fixtures/ArchiveFixture.h"
#include "maintenance/ui/TDlgBackup.h"
#include "maintenance/ui/TDlgUtils.h"
#include "platform/Paths.h"
#include "platform/PendingMessages.h"
#include "platform/ProgramFolder.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace orv::test {
namespace {

using ui::TDlgBackup;
using ui::TDlgUtils;

// The texts of all entries, top to bottom.
QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Only the selected entries, in list order.
QStringList selectedTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            out << list->item(i)->text();
    return out;
}

// Every file below a folder, by relative path, with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // Relative path to bytes. QMap keeps the keys sorted, so two snapshots of the same folder
    // compare equal. Unlike filesBelow, system files are not listed.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// XOR with 0x5a always changes the byte. If the file cannot be opened, the ASSERT fails the test
// and returns from this helper.
void flipByte(const QString& path, qint64 offset)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    char c = 0;
    f.getChar(&c);
    f.seek(offset);
    f.putChar(char(c ^ 0x5a));
}

// ---- The list rules of the repair dialog ---------------------------------------

enum class Press { Include, IncludeAll, Exclude, ExcludeAll };

// One button press on the repair dialog's two lists: the starting contents, which rows are
// selected, and the lists, selection and Ripara state expected afterwards.
struct MoveCase {
    const char* name;
    QStringList src, dst;
    QList<int> selected; // in the list the button takes from
    Press press;
    QStringList srcAfter, dstAfter;
    QStringList selectedAfter; // in the list the button took from
    bool repairEnabled;
};

TEST(RepairDialogLists, MoveButtonsFollowTheListRules)
{
    // As an example, selecting A, B and C and pressing ">" appends them from the last up, as C, B,
    // A, and then selects D, the entry left in their place. Pressing "<" with D and B selected
    // puts each back in its alphabetical place among A, C, E. Names sort without regard to case,
    // so "a.dat" comes before "B.DAT".
    const QList<MoveCase> cases = {
        {"> appends the selected entries from the last up", {"A.DAT", "B.DAT", "C.DAT", "D.DAT"}, {}, {0, 1, 2},
         Press::Include, {"D.DAT"}, {"C.DAT", "B.DAT", "A.DAT"}, {"D.DAT"}, true},
        {"> with nothing selected moves nothing, enables Ripara, selects the first", {"A.DAT", "B.DAT"}, {}, {},
         Press::Include, {"A.DAT", "B.DAT"}, {}, {"A.DAT"}, true},
        {"> of index 3 of five selects the entry now at 3", {"A.DAT", "B.DAT", "C.DAT", "D.DAT", "E.DAT"}, {}, {3},
         Press::Include, {"A.DAT", "B.DAT", "C.DAT", "E.DAT"}, {"D.DAT"}, {"E.DAT"}, true},
        {"> of the last entry selects the new last", {"A.DAT", "B.DAT", "C.DAT"}, {}, {2}, Press::Include,
         {"A.DAT", "B.DAT"}, {"C.DAT"}, {"B.DAT"}, true},
        {">> keeps the available order after what is there", {"A.DAT", "B.DAT", "C.DAT"}, {"X.DAT"}, {},
         Press::IncludeAll, {}, {"X.DAT", "A.DAT", "B.DAT", "C.DAT"}, {}, true},
        {"> on an empty list does nothing", {}, {}, {}, Press::Include, {}, {}, {}, false},
        {">> on an empty list does nothing", {}, {}, {}, Press::IncludeAll, {}, {}, {}, false},
        {"< returns entries to their alphabetical place", {"A.DAT", "C.DAT", "E.DAT"}, {"D.DAT", "B.DAT", "F.DAT"},
         {0, 1}, Press::Exclude, {"A.DAT", "B.DAT", "C.DAT", "D.DAT", "E.DAT"}, {"F.DAT"}, {"F.DAT"}, true},
        {"< of the last entry disables Ripara", {"A.DAT"}, {"b.dat"}, {0}, Press::Exclude, {"A.DAT", "b.dat"}, {}, {},
         false},
        {"<< sorts everything back and disables Ripara", {"B.DAT"}, {"C.DAT", "SUB\\A.DAT", "a.dat"}, {},
         Press::ExcludeAll, {"a.dat", "B.DAT", "C.DAT", "SUB\\A.DAT"}, {}, {}, false},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDlgUtils dlg;
        dlg.SrcList->addItems(c.src);
        dlg.DstList->addItems(c.dst);
        // Ripara starts enabled only for a "<" press with entries on the right. The include cases
        // start with it disabled, so enabling it is visible, and the "<" cases start with it
        // enabled, so disabling it is visible.
        dlg.btnRepair->setEnabled(!c.dst.isEmpty() && c.press == Press::Exclude);
        // The move buttons are brought into line with the starting lists before the press, so
        // their state afterwards shows what the press itself changed.
        dlg.UpdateButtons();
        // Exclude buttons take from the right-hand list and include buttons from the left-hand
        // one. The selection is set and checked in that list.
        QListWidget* from = (c.press == Press::Exclude || c.press == Press::ExcludeAll) ? dlg.DstList : dlg.SrcList;
        for (int i : c.selected)
            from->item(i)->setSelected(true);
        switch (c.press) {
        case Press::Include: dlg.IncludeBtnClick(); break;
        case Press::IncludeAll: dlg.IncAllBtnClick(); break;
        case Press::Exclude: dlg.ExcludeBtnClick(); break;
        case Press::ExcludeAll: dlg.ExcAllBtnClick(); break;
        }
        EXPECT_EQ(texts(dlg.SrcList), c.srcAfter);
        EXPECT_EQ(texts(dlg.DstList), c.dstAfter);
        EXPECT_EQ(selectedTexts(from), c.selectedAfter);
        EXPECT_EQ(dlg.btnRepair->isEnabled(), c.repairEnabled);
        // Each move button is enabled exactly when the list it takes from is not empty after the
        // press.
        EXPECT_EQ(dlg.IncludeBtn->isEnabled(), !c.srcAfter.isEmpty());
        EXPECT_EQ(dlg.IncAllBtn->isEnabled(), !c.srcAfter.isEmpty());
        EXPECT_EQ(dlg.ExcludeBtn->isEnabled(), !c.dstAfter.isEmpty());
        EXPECT_EQ(dlg.ExAllBtn->isEnabled(), !c.dstAfter.isEmpty());
    }
}

TEST(RepairDialogLists, LabelsAndHintsReadAsWritten)
{
    TDlgUtils dlg;
    EXPECT_EQ(dlg.SrcLabel->text(), QStringLiteral("Tabelle disponibili:"));
    EXPECT_EQ(dlg.IncAllBtn->toolTip(), QStringLiteral("Invia tutte le Tabelle disponibili\nnella lista delle Tabelle da riparare"));
}

TEST(RepairDialogLists, ListsTableFilesOfTheFolderAndItsSubfoldersWithoutRegardToCase)
{
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    for (const char* name : {"B.DAT", "a.dat", "note.txt", "SUB/C.DAT", "SUB/DEEP/D.Dat", ".nascosta/E.DAT"}) {
        QDir().mkpath(QFileInfo(root + QLatin1String(name)).absolutePath());
        writeFile(root + QLatin1String(name), "x");
    }
    QStringList found;
    // The mask matches without regard to case, so "a.dat" and "D.Dat" are found and "note.txt" is
    // not. E.DAT inside the hidden ".nascosta" folder is not found, which leaves four.
    TDlgUtils::FindFilesRecursive(root + QStringLiteral("*.DAT"), found);
    ASSERT_EQ(found.size(), 4);
    // The order of the folder's own two files is not fixed, so they are compared as a set. Files
    // from subfolders follow in a fixed order.
    EXPECT_EQ(QSet<QString>(found.begin(), found.begin() + 2), QSet<QString>({root + "B.DAT", root + "a.dat"}))
        << "the folder's own files come first";
    EXPECT_EQ(found.mid(2), QStringList({root + "SUB/C.DAT", root + "SUB/DEEP/D.Dat"}));

    ScriptedDialogs dialogs;
    TDlgUtils dlg;
    QStringList shown;
    bool repairEnabled = true;
    // Execute runs the dialog modally. The scripted exec reads the list and Ripara's state while
    // the dialog is "open", then closes it with 0.
    dialogs.answerExec([&](QObject*) {
        shown = texts(dlg.SrcList);
        repairEnabled = dlg.btnRepair->isEnabled();
        return 0;
    });
    dlg.Execute(root);
    // Entries are shown relative to the folder, with backslash separators, and sorted without
    // regard to case.
    EXPECT_EQ(shown, QStringList({"a.dat", "B.DAT", "SUB\\C.DAT", "SUB\\DEEP\\D.Dat"}));
    EXPECT_FALSE(repairEnabled);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Riparazione tabelle ..."));
}

// ---- Repairing -----------------------------------------------------------------

class MaintenanceDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test works on a freshly installed copy of the standard fixture. `data` is used with
        // names appended directly, so it ends with a separator.
        folder = FixtureFolder::standard();
        folder->install();
        data = dataFolder();
    }
    void TearDown() override
    {
        // The hooks are process-wide, so they are reset here for the next test. expectAllUsed
        // fails a test that scripted an answer the code never asked for.
        setProcessMessagesHook({});
        setDisketteFoldersForTests({}, {});
        dialogs.expectAllUsed();
    }
    QStringList messageTexts() const { return dialogs.messageTexts(); }

    ScriptedDialogs dialogs;
    std::unique_ptr<FixtureFolder> folder;
    QString data;
};

TEST_F(MaintenanceDialogTest, RepairLogsEachTableKeepsACopyOfTheDamagedOneAndGoesOnAfterAFailure)
{
    const QString userDoc = data + QStringLiteral("USER_DOCUMENTI.DAT");
    // The flipped byte lies halfway through the row records, so the headers stay readable and only
    // row data is damaged.
    const qint64 rows = 8192; // where the row records begin, after the two header copies
    flipByte(userDoc, rows + (QFileInfo(userDoc).size() - rows) / 2);
    const QByteArray damaged = readFile(userDoc);
    // 5000 bytes of 'z' are not a table, so this file must fail while the tables after it are
    // still repaired.
    writeFile(data + QStringLiteral("ROTTA.DAT"), QByteArray(5000, 'z')); // no table at all

    TDlgUtils dlg;
    QStringList log;
    dialogs.answerExec([&](QObject*) {
        // Both presses happen inside the modal run, as a user would make them.
        dlg.IncAllBtnClick();
        dlg.btnRepairClick();
        log = dlg.Logs->toPlainText().split(u'\n');
        EXPECT_FALSE(dlg.ProgressGauge->isVisible());
        EXPECT_EQ(dlg.ProgressGauge->value(), 0);
        return 0;
    });
    dlg.Execute(data);

    // The dated folder is created inside ".riparazioni" in the data folder. Its name is not known
    // in advance, so the first one listed is taken.
    const QString copyDir = QDir(data + QStringLiteral(".riparazioni")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    ASSERT_FALSE(copyDir.isEmpty()) << "a dated folder for the copies\n" << log.join(u'\n').toStdString();
    const QString copy = data + QStringLiteral(".riparazioni/") + copyDir + u'/';
    // Tables are logged alphabetically after an empty first line. ROTTA's failure does not stop
    // the rest, and only the damaged table gets a line naming its copy.
    EXPECT_EQ(log, QStringList({"", "Tabella ROTTA.DAT: Errore durante la riparazione.",
                                "Tabella ST_DOCUMENTI.DAT: Riparata.", "Tabella ST_PROCEDURE.DAT: Riparata.",
                                "Tabella USER_DOCUMENTI.DAT: Riparata (1 riga e 0 documenti non recuperati).",
                                "   Copia dei file prima della riparazione: " + QDir::toNativeSeparators(copy),
                                "Tabella USER_PROCEDURE.DAT: Riparata."}));
    EXPECT_EQ(readFile(copy + QStringLiteral("USER_DOCUMENTI.DAT")), damaged);
    // The copy holds all three files of the damaged table and nothing from the tables that were
    // whole.
    EXPECT_EQ(QDir(copy).entryList(QDir::Files), QStringList({"USER_DOCUMENTI.BLB", "USER_DOCUMENTI.DAT", "USER_DOCUMENTI.IDX"}))
        << "whole tables leave no copy behind";
    EXPECT_EQ(texts(dlg.DstList).size(), 5) << "the list is kept for a second press";
}

// ---- Backup and restore ------------------------------------------------------------

class BackupDialogTest : public MaintenanceDialogTest {
protected:
    void SetUp() override
    {
        MaintenanceDialogTest::SetUp();
        // Masks for the three table file extensions in the data folder make up what a backup
        // saves.
        dlg.FileList = {data + "*.DAT", data + "*.IDX", data + "*.BLB"};
    }
    // Opens the dialog in its mode, types the path and presses the start
    // button; `during` runs at the first pump of the run.
    void run(TDlgBackup::Mode mode, const QString& path, std::function<void()> during = {})
    {
        // The hook runs `during` only at the first message pump, which is while a backup or
        // restore is under way. That is how a test gets input into the middle of a run.
        int pumps = 0;
        setProcessMessagesHook([&] {
            if (pumps++ == 0 && during)
                during();
        });
        // Pressing OK runs the whole operation before click() returns, so the dialog must already
        // be idle again with its progress bar hidden. Chiudi then closes it.
        dialogs.answerExec([&](QObject*) {
            dlg.show();
            dlg.txtFileName->setText(path);
            dlg.OKBtn->click();
            EXPECT_FALSE(dlg.running());
            EXPECT_TRUE(dlg.OKBtn->isEnabled());
            EXPECT_FALSE(dlg.prog->isVisible());
            dlg.CancelBtn->click();
            return 0;
        });
        if (mode == TDlgBackup::SaveMode)
            dlg.ShowBackup(QStringLiteral("KELMA.001"));
        else
            dlg.ShowRestore(QStringLiteral("KELMA.001"), data);
        // The hook's lambda captures `pumps` and `during` by reference, so it must be removed
        // before these locals go out of scope.
        setProcessMessagesHook({});
    }
    // A posted click, as the window system would deliver it.
    static void postClick(QWidget* w)
    {
        // A press and a release are posted at the widget's centre. They are only delivered when
        // events are processed, for example by a run's message pump, so the dialog meets them in
        // the middle of the operation.
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(w, new QMouseEvent(t, at, w->mapToGlobal(at), Qt::LeftButton,
                                                          t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                          Qt::NoModifier));
    }
    // Saves with the scripted OK for the success box and checks that this box came last. Records
    // are then cleared so that a test sees only the messages of its own later steps.
    QString saveTo(const QString& name)
    {
        const QString path = saves.path() + u'/' + name;
        dialogs.answerMessage(mbOK);
        run(TDlgBackup::SaveMode, path);
        EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Salvataggio completato con successo"));
        dialogs.clear();
        return path;
    }

    TDlgBackup dlg;
    QTemporaryDir saves;
};

// HOME pointed at a folder of the test's own, for the documents folder.
struct TemporaryHome {
    QTemporaryDir home;
    // The member initializers run before the constructor body, so the old values are read before
    // HOME and XDG_CONFIG_HOME are changed.
    QByteArray old = qgetenv("HOME");
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    TemporaryHome()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    }
    ~TemporaryHome()
    {
        qputenv("HOME", old);
        // A variable that was unset before is unset again rather than set to an empty value.
        oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
    }
};

TEST_F(BackupDialogTest, ShowsItsMode)
{
    // Each Show call runs the dialog modally once, so each needs a scripted exec of its own.
    dialogs.answerExec([&](QObject*) { return 0; });
    dlg.ShowBackup(QStringLiteral("KELMA.001"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Salvataggio archivi"));
    EXPECT_EQ(dlg.OKBtn->text(), QStringLiteral("&Salvataggio"));
    dialogs.answerExec([&](QObject*) { return 0; });
    dlg.ShowRestore(QStringLiteral("KELMA.001"), data);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Ripristino archivi"));
    EXPECT_EQ(dlg.OKBtn->text(), QStringLiteral("&Ripristino"));
    EXPECT_EQ(dlg.CancelBtn->text(), QStringLiteral("&Chiudi"));
}

// Without a diskette drive the proposal is a file the first backup can
// write: in the documents folder, or the home folder when there is none.
TEST_F(BackupDialogTest, ProposesTheDisketteOnlyWhereThereIsADisketteDrive)
{
    QTemporaryDir floppy;
    TemporaryHome home;
    const QString documents = home.home.path() + QStringLiteral("/Documents");
    struct Case {
        const char* name;
        bool drive, documentsFolder;
        QString shown;
    };
    const Case cases[] = {
        {"diskette drive", true, true, QStringLiteral("a:\\KELMA.001")},
        {"no drive", false, true, documents + QStringLiteral("/KELMA.001")},
        {"no drive, no documents folder", false, false, home.home.path() + QStringLiteral("/KELMA.001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A drive is simulated with an existing folder and the lack of one with a path that does
        // not exist.
        setDisketteFoldersForTests(c.drive ? floppy.path() : floppy.path() + QStringLiteral("/manca"), {});
        // The documents folder is created or removed, which chooses between the two proposals used
        // without a drive.
        c.documentsFolder ? QDir().mkpath(documents) : QDir(documents).removeRecursively();
        // The backup mode and the restore mode both show the same proposed path.
        for (TDlgBackup::Mode mode : {TDlgBackup::SaveMode, TDlgBackup::RestoreMode}) {
            QString shown;
            dialogs.answerExec([&](QObject*) {
                shown = dlg.txtFileName->text();
                return 0;
            });
            mode == TDlgBackup::SaveMode ? dlg.ShowBackup(QStringLiteral("KELMA.001"))
                                         : dlg.ShowRestore(QStringLiteral("KELMA.001"), data);
            EXPECT_EQ(shown, c.shown);
        }
    }
}

// The file button: a save dialog for a backup (a new name is the usual
// answer), an open dialog for a restore; a file chosen on the diskette
// reads "a:\..." again and keeps the diskette rules.
TEST_F(BackupDialogTest, FileButtonTakesANewNameForABackupAndKeepsTheDisketteRules)
{
    QTemporaryDir a;
    setDisketteFoldersForTests(a.path(), {});
    dialogs.answerExec([&](QObject*) { return 0; });
    dlg.ShowBackup(QStringLiteral("KELMA.001"));

    const QString fresh = saves.path() + QStringLiteral("/nuovo.001");
    dialogs.answerFile(fresh);
    dlg.SpeedButton1Click();
    const FileRequest asked = dialogs.records().back().file;
    EXPECT_EQ(asked.kind, FileRequest::Save);
    EXPECT_FALSE(asked.fileMustExist);
    EXPECT_EQ(asked.filter, QStringLiteral("File di Backup|*.*"));
    // The proposed "a:\KELMA.001" maps to the diskette folder, so the save dialog opens there.
    EXPECT_EQ(asked.initialDir, a.path()) << "the folder of the proposed a:\\KELMA.001";
    EXPECT_EQ(asked.fileName, QStringLiteral("KELMA.001"));
    EXPECT_EQ(dlg.txtFileName->text(), fresh);

    dialogs.answerFile(a.path() + QStringLiteral("/SALVA.001"));
    dlg.SpeedButton1Click();
    // The second press starts from the folder and name of the file chosen before.
    EXPECT_EQ(dialogs.records().back().file.initialDir, saves.path());
    EXPECT_EQ(dialogs.records().back().file.fileName, QStringLiteral("nuovo.001"));
    // A file chosen inside the diskette folder is shown again with the drive-letter form.
    EXPECT_EQ(dlg.txtFileName->text(), QStringLiteral("a:\\SALVA.001"));
    dialogs.clear();
    // A No to the formatted-diskette question ends the backup before anything is written on the
    // diskette.
    dialogs.answerMessage(mbNo); // the diskette question comes, as for a typed path
    run(TDlgBackup::SaveMode, dlg.txtFileName->text());
    EXPECT_EQ(messageTexts(), QStringList({"Attenzione assicurarsi che il dischetto(i) sia formattato.\rInserire un "
                                           "dischetto nel drive A.\rContinuare?"}));
    EXPECT_TRUE(QDir(a.path()).isEmpty());

    dialogs.clear();
    dialogs.answerExec([&](QObject*) { return 0; });
    dlg.ShowRestore(QStringLiteral("KELMA.001"), data);
    // No file chosen stands for the user cancelling the open dialog.
    dialogs.answerFile(std::nullopt);
    dlg.SpeedButton1Click();
    EXPECT_EQ(dialogs.records().back().file.kind, FileRequest::Open);
    EXPECT_TRUE(dialogs.records().back().file.fileMustExist);
    EXPECT_EQ(dlg.txtFileName->text(), QStringLiteral("a:\\KELMA.001")) << "cancel keeps the text";
}

// A target that cannot be written is said in Italian before the engine
// would fail in English, and nothing is written.
TEST_F(BackupDialogTest, UnusableTargetIsExplainedInItalian)
{
    QTemporaryDir floppy;
    // This path does not exist, so no diskette drive is present for these cases.
    setDisketteFoldersForTests(floppy.path() + QStringLiteral("/manca"), {});
    struct Case {
        const char* name;
        QString typed;
        QList<int> answers;
        QString message;
    };
    // For "a:\" the first Yes answers the formatted-diskette question. Only after that is the
    // missing drive reported.
    const Case cases[] = {
        {"empty", QStringLiteral("  "), {mbOK}, QStringLiteral("Indicare il file in cui salvare gli archivi.")},
        {"a folder", saves.path(), {mbOK},
         QStringLiteral("Il percorso ") + saves.path()
             + QStringLiteral(" è una cartella.\rAggiungere il nome del file, per esempio KELMA.001.")},
        {"missing folder", saves.path() + QStringLiteral("/manca/KELMA.001"), {mbOK},
         QStringLiteral("La cartella ") + saves.path() + QStringLiteral("/manca non esiste.\rScegliere un'altra cartella.")},
        {"no diskette drive", QStringLiteral("a:\\KELMA.001"), {mbYes, mbOK},
         QStringLiteral("Il drive A: non è disponibile.\rInserire il dischetto o scegliere un'altra cartella.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        for (int answer : c.answers)
            dialogs.answerMessage(answer);
        run(TDlgBackup::SaveMode, c.typed);
        ASSERT_FALSE(messageTexts().isEmpty());
        EXPECT_EQ(messageTexts().last(), c.message);
        EXPECT_EQ(dialogs.messages().back().icon, MessageIcon::Warning);
        // Even after a warning, nothing may appear in the save folder.
        EXPECT_TRUE(QDir(saves.path()).isEmpty());
    }
}

TEST_F(BackupDialogTest, BackupToADiskAndRestoreBringBackTheTablesWhole)
{
    const QMap<QString, QByteArray> saved = snapshot(data);
    const QString archive = saveTo(QStringLiteral("KELMA.001"));
    // The whole save folder holds only the archive, so no temporary file was left beside it.
    EXPECT_EQ(QDir(saves.path()).entryList(QDir::Files), QStringList({"KELMA.001"})) << "no temporary file left";

    // After the backup, the data is changed by a new case file and by a file that was never saved,
    // so the restore has something to undo.
    folder->addCaseFile(QStringLiteral("07"), QDate(2006, 1, 1), QStringLiteral("Dopo il salvataggio"));
    writeFile(data + QStringLiteral("Regolamento.txm"), "non in archivio");
    ASSERT_NE(snapshot(data), saved);

    dialogs.answerMessage(mbYes);
    dialogs.answerMessage(mbOK);
    run(TDlgBackup::RestoreMode, archive);
    const auto m = dialogs.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].caption, QStringLiteral("Ripristino archivio di Backup"));
    EXPECT_EQ(m[0].text, QStringLiteral("Attenzione tutti i dati dell'archivio\rcorrente saranno sostituiti con i dati "
                                        "di backup.\rContinuare con l'operazione di ripristino?"));
    EXPECT_EQ(m[0].defaultButton, mbNo);
    EXPECT_EQ(m[1].text, QStringLiteral("Ripristino completato con successo"));
    QMap<QString, QByteArray> expected = saved;
    // A file that is not in the archive survives the restore untouched.
    expected.insert(QStringLiteral("Regolamento.txm"), "non in archivio"); // not in the archive: kept
    EXPECT_EQ(snapshot(data), expected);
    // cleanPath drops the trailing separator, so these names refer to folders beside the data
    // folder, and neither may be left behind.
    EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(data) + QStringLiteral(".ripristino")));
    EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(data) + QStringLiteral(".precedente")));
}

TEST_F(BackupDialogTest, RestoreWritesOnlyTableFilesAndNamesTheOthers)
{
    writeFile(data + QStringLiteral("leggimi.txt"), "testo");
    // The extra mask puts a non-table file into the archive, so the restore must skip it and name
    // it.
    dlg.FileList << data + QStringLiteral("*.txt");
    const QString archive = saveTo(QStringLiteral("misto.001"));
    QFile::remove(data + QStringLiteral("leggimi.txt"));

    dialogs.answerMessage(mbYes);
    dialogs.answerMessage(mbOK);
    run(TDlgBackup::RestoreMode, archive);
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("Ripristino completato con successo\r\rNon ripristinati perché non sono tabelle "
                             "dell'archivio:\rleggimi.txt"));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("leggimi.txt")));
}

TEST_F(BackupDialogTest, DisketteBackupSpansVolumesAndAsksForEachDisk)
{
    QTemporaryDir a, b;
    setDisketteFoldersForTests(a.path(), b.path());
    // Incompressible bytes, enough for three diskettes.
    QByteArray noise(2600000, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (char& c : noise)
        c = char(rng.generate());
    writeFile(data + QStringLiteral("GRANDE.BLB"), noise);

    // The answers are Yes to the formatted-diskette question, OK to the requests for disks 2 and
    // 3, and OK to the success box.
    for (int answer : {mbYes, mbOK, mbOK, mbOK})
        dialogs.answerMessage(answer);
    run(TDlgBackup::SaveMode, QStringLiteral("a:\\KELMA.001"));
    EXPECT_EQ(messageTexts(), QStringList({"Attenzione assicurarsi che il dischetto(i) sia formattato.\rInserire un "
                                           "dischetto nel drive A.\rContinuare?",
                                           "Inserire il disco n. 2", "Inserire il disco n. 3",
                                           "Salvataggio completato con successo"}));
    EXPECT_EQ(dialogs.messages()[0].caption, QStringLiteral("Salvataggio archivi"));
    EXPECT_EQ(dialogs.messages()[0].defaultButton, mbNo);
    EXPECT_EQ(dialogs.messages()[1].buttons, mbOK);
    EXPECT_EQ(QDir(a.path()).entryList(QDir::Files), QStringList({"KELMA.001", "KELMA.002", "KELMA.003"}));
    EXPECT_LE(QFileInfo(a.path() + "/KELMA.001").size(), TDlgBackup::kDisketteSize);

    // Restoring without the second diskette: asked again, the user gives up,
    // and the data folder keeps every byte (the big file included).
    QFile::remove(a.path() + "/KELMA.002");
    // After the backup, GRANDE.BLB is changed, so a restore that wrote any part of it would show
    // up in the snapshot.
    writeFile(data + QStringLiteral("GRANDE.BLB"), "cambiato dopo");
    const auto before = snapshot(data);
    dialogs.clear();
    // The answers are Yes to confirm and OK to the first request for disk 2. Because the volume is
    // still missing, the same request comes again and is answered with Cancel. The last OK is for
    // the error box.
    for (int answer : {mbYes, mbOK, mbCancel, mbOK})
        dialogs.answerMessage(answer);
    run(TDlgBackup::RestoreMode, QStringLiteral("A:\\KELMA.001"));
    // The first message is compared with itself because only the messages after it are checked
    // here.
    EXPECT_EQ(messageTexts(), QStringList({dialogs.messages()[0].text, "Inserire il disco n. 2", "Inserire il disco n. 2",
                                           "Errore nel Ripristino."}));
    EXPECT_EQ(dialogs.messages()[2].buttons, mbOK | mbCancel) << "the repeated request can be given up";
    EXPECT_EQ(snapshot(data), before);
}

TEST_F(BackupDialogTest, AnsweringNoToOverwriteLeavesTheFileAlone)
{
    const QString path = saves.path() + QStringLiteral("/KELMA.001");
    writeFile(path, "vecchio");
    dialogs.answerMessage(mbNo);
    run(TDlgBackup::SaveMode, path);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // Answering No must end the backup at this question, with no further message and the old file
    // unchanged.
    const MessageRequest q = dialogs.messages()[0];
    EXPECT_EQ(q.caption, QStringLiteral("ATTENZIONE"));
    EXPECT_EQ(q.text, QStringLiteral("Attenzione il file selezionato già eseiste.\rSovrascrivere il file?"));
    EXPECT_EQ(q.icon, MessageIcon::Question);
    EXPECT_EQ(q.defaultButton, mbNo);
    EXPECT_EQ(readFile(path), "vecchio");
}

TEST_F(BackupDialogTest, RestoreOfAMissingFileSaysSoAndChangesNothing)
{
    const auto before = snapshot(data);
    const QString path = saves.path() + QStringLiteral("/manca.001");
    dialogs.answerMessage(mbOK);
    run(TDlgBackup::RestoreMode, path);
    EXPECT_EQ(messageTexts(),
              QStringList({"Il file di ripristino " + path + "\rnon esiste. Selezionare un file valido."}));
    EXPECT_EQ(snapshot(data), before);
}

// A restore that does not reach the end of the archive leaves every file of
// the data folder as it was, byte for byte.
TEST_F(BackupDialogTest, RestoreCutShortLeavesTheDataFolderAsItWas)
{
    const QString archive = saveTo(QStringLiteral("KELMA.001"));
    const QByteArray whole = readFile(archive);
    // A new case file after the backup means that any restore that is wholly or partly done would
    // change the snapshot.
    folder->addCaseFile(QStringLiteral("07"), QDate(2006, 1, 1), QStringLiteral("Dopo il salvataggio"));
    const auto before = snapshot(data);

    struct Case {
        const char* name;
        QByteArray archive;
        bool stop;
        QStringList lastMessages;
    };
    QByteArray lateDamage = whole;
    // The flipped byte lies 40 bytes before the end of the archive, in its last block, so the
    // restore fails only after most of the data has been read.
    lateDamage[lateDamage.size() - 40] = char(lateDamage[lateDamage.size() - 40] ^ 0x77);
    const QList<Case> cases = {
        {"truncated", whole.left(whole.size() * 2 / 3), false, {"Impossibile leggere l'archivio di salvataggio", "Errore nel Ripristino."}},
        {"damaged last block", lateDamage, false, {"Errore nel Ripristino."}},
        {"stopped with Chiudi", whole, true,
         {"Ripristino interrotto. I dati dell'archivio non sono stati modificati."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        writeFile(archive, c.archive);
        dialogs.answerMessage(mbYes);
        // Three OKs are scripted whatever the case, to cover the engine's own box and the dialog's
        // closing one.
        for (int i = 0; i < 3; ++i)
            dialogs.answerMessage(mbOK); // the engine's own box, when it has one
        run(TDlgBackup::RestoreMode, archive, [&] {
            if (c.stop)
                postClick(dlg.CancelBtn);
        });
        const QStringList shown = messageTexts();
        // Only the last messages are checked, because the box the engine shows before them differs
        // from case to case.
        ASSERT_GE(shown.size(), c.lastMessages.size());
        EXPECT_EQ(shown.mid(shown.size() - c.lastMessages.size()), c.lastMessages) << shown.join(" | ").toStdString();
        EXPECT_EQ(snapshot(data), before);
        // No restore staging folder may remain beside the data folder.
        EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(data) + QStringLiteral(".ripristino")));
    }
    dialogs.clear();
}

// Only "&Chiudi" gets through while the archive is being written: the click
// on the file button posted at the same time is dropped.
TEST_F(BackupDialogTest, ChiudiStopsABackupAndThePreviousArchiveSurvives)
{
    const QString path = saves.path() + QStringLiteral("/KELMA.001");
    writeFile(path, "salvataggio precedente");
    // Yes answers the overwrite question and OK the box that reports the stop.
    dialogs.answerMessage(mbYes);
    dialogs.answerMessage(mbOK);
    run(TDlgBackup::SaveMode, path, [&] {
        // The file-button click is posted before Chiudi, and the test passes only if the dialog
        // drops it while the backup runs.
        postClick(dlg.SpeedButton1); // would ask for a file: unscripted, it fails the test
        postClick(dlg.CancelBtn);
    });
    EXPECT_EQ(messageTexts().last(),
              QStringLiteral("Salvataggio interrotto. Il file di salvataggio precedente non è stato toccato."));
    EXPECT_EQ(readFile(path), "salvataggio precedente");
    // Only the old archive remains, so no partial or temporary file survives the stop.
    EXPECT_EQ(QDir(saves.path()).entryList(QDir::Files), QStringList({"KELMA.001"}));
    EXPECT_TRUE(dlg.txtFileName->text() == path);
}

// A diskette set is written in place: a stopped one is not the previous
// backup any more, and the message must not say it is.
TEST_F(BackupDialogTest, StoppedDisketteBackupSaysTheSetIsIncomplete)
{
    QTemporaryDir a;
    setDisketteFoldersForTests(a.path(), {});
    writeFile(a.path() + QStringLiteral("/KELMA.001"), "salvataggio precedente");
    // The answers are, in order, overwrite, formatted diskette, and the box that reports the stop.
    dialogs.answerMessage(mbYes); // overwrite
    dialogs.answerMessage(mbYes); // formatted diskette
    dialogs.answerMessage(mbOK);
    run(TDlgBackup::SaveMode, QStringLiteral("a:\\KELMA.001"), [&] { postClick(dlg.CancelBtn); });
    EXPECT_EQ(messageTexts().last(), QStringLiteral("Salvataggio interrotto. Il salvataggio sui dischetti è "
                                                    "incompleto e non può essere ripristinato:\rripetere il salvataggio."));
    // The old first volume has been overwritten by the stopped backup, which is why the message
    // has to call the set incomplete.
    EXPECT_NE(readFile(a.path() + QStringLiteral("/KELMA.001")), "salvataggio precedente")
        << "the diskette was written in place";
}

} // namespace
} // namespace orv::test
