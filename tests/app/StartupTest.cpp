// The program's start and end through the real shell: splash, settings,
// data module, main window, the start-up notices and "KELMA.ini" on exit.
#include "app/GlobalState.h"
#include "app/HistoryDialog.h"
#include "app/ManualViewer.h"
#include "app/Shell.h"
#include "app/SplashForm.h"
#include "data/Tdm.h"
#include "fixtures/ArchiveFixture.h"
#include "platform/Clock.h"
#include "platform/EntityData.h"
#include "platform/FolderLocator.h"
#include "platform/PendingMessages.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "ui/main/EntityDataDialog.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <functional>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace orv::app {
namespace {

// Today is pinned so that the reminder's week and the SPOT_DATE written on exit, 15/06/2006, are
// known in advance.
const QDate kToday(2006, 6, 15);

// Each test installs the standard fixture folder, pins the clock, resets the global state and
// drives a real Shell. TearDown destroys the shell before the folder it uses, clears the message
// hook and restores the clock. It then checks that every scripted answer was used.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::pinToday(kToday);
        Clock::pinTicks(5000);
        folder = test::FixtureFolder::standard();
        folder->install();
        entityData() = EntityData{};
        startupState() = StartupState{};
    }
    void TearDown() override
    {
        shell.reset();
        setProcessMessagesHook({});
        folder.reset();
        Clock::reset();
        dialogs.expectAllUsed();
    }

    // The program folder is used with its trailing separator, since the file name is appended to
    // it directly.
    QString iniPath() const { return folder->programFolder() + QStringLiteral("KELMA.ini"); }
    void writeIni(const QByteArray& text) { test::writeFile(iniPath(), text); }
    QString ini() const
    {
        // Line endings are turned into "\n" so the expected texts can be written with "\n" alone.
        return QString::fromUtf8(test::readFile(iniPath())).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    // Start as the program does, without really waiting: each pass of the
    // splash's message loop moves the tick counter on by 50 ms.
    void start()
    {
        // The hook replaces the splash wait's message processing. Each pass records whether the
        // splash was visible and moves the ticks on by 50, so no real time passes. The hook is
        // cleared before the main window is shown, so later message pumping is not counted.
        shell = std::make_unique<Shell>();
        setProcessMessagesHook([this] {
            ++waitSteps;
            splashSeenDuringWait = splashSeenDuringWait || (shell->splash() && shell->splash()->isVisible());
            Clock::advanceTicks(50);
        });
        shell->start(folder->programFolder());
        setProcessMessagesHook({});
        shell->showMainWindow();
    }
    // The start-up notices follow window activation, so tests send WindowActivate directly instead
    // of waiting for the window manager.
    void activate()
    {
        QEvent e(QEvent::WindowActivate);
        QApplication::sendEvent(shell->mainWindow(), &e);
    }
    std::vector<QString> shownWindows() const
    {
        // Only exec records are kept, in order, so message boxes do not appear in the list.
        std::vector<QString> names;
        for (const auto& r : dialogs.records())
            if (r.kind == test::ScriptedDialogs::Record::Exec)
                names.push_back(r.windowName);
        return names;
    }

    test::ScriptedDialogs dialogs;
    std::unique_ptr<test::FixtureFolder> folder;
    std::unique_ptr<Shell> shell;
    int waitSteps = 0;
    bool splashSeenDuringWait = false;
};

// First run with no settings file, so the history is pending. A wait of 2000 ms at 50 per pass
// gives 40 passes. The main window opens maximised on the forms tab with the first procedure
// selected, and its first show closes the splash. A second activation shows nothing. The file is
// created only at close, with every DATIENTE key empty, the history marked as seen and today as
// the reminder date.
TEST_F(StartupTest, FirstRunShowsTheHistoryOnceAndWritesTheSettingsOnExit)
{
    QString historyText;
    dialogs.answerExec([&](QObject* w) {
        if (auto* h = qobject_cast<TdlgHistory*>(w))
            historyText = h->mmHistory->toPlainText();
        return 1;
    });
    start();
    EXPECT_EQ(waitSteps, 40) << "2000 ms of ticks at 50 per pass";
    EXPECT_TRUE(splashSeenDuringWait);
    ui::TfrmMain* main = shell->mainWindow();
    EXPECT_TRUE(main->isMaximized());
    EXPECT_EQ(shell->splash(), nullptr) << "closed by the first show";
    EXPECT_EQ(main->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentWidget()->objectName(),
              QStringLiteral("TabModulistica"));
    EXPECT_EQ(main->tree()->currentItem()->text(0), QStringLiteral("01 Pubblico incanto"));
    EXPECT_TRUE(shell->dataModule()->ttProcedure->isOpen());

    activate();
    activate(); // coming back from another program shows nothing
    EXPECT_EQ(shownWindows(), std::vector<QString>{QStringLiteral("dlgHistory")});
    EXPECT_EQ(historyText, QStringLiteral("*** VERSIONE 3.00 ***\n1) Primo rilascio"));

    EXPECT_FALSE(QFile::exists(iniPath())) << "written only at close";
    main->close();
    EXPECT_FALSE(shell->dataModule()->ttProcedure->isOpen());
    EXPECT_EQ(ini(), QStringLiteral("[DATIENTE]\nCOMUNE=\nVIA=\nNUMERO=\nCITTA=\nPROVINCIA=\nTELEFONO=\nFAX=\n"
                                    "MAIL=\nSERVIZIO=\nHISTORY3.00=0\nSPOT_DATE=15/06/2006\n"));
}

// Each row gives the settings, the modal windows expected in order, the answer to the reminder and
// the history flag expected on exit. Today is 15/06. A date of 07/06, eight days before, shows the
// reminder, and accepting it opens the update dialog. A date of 12/06, three days before, shows
// nothing. An unreadable or missing date also shows the reminder. A history value other than 0
// shows the history instead of the reminder, even with a date in 2000.
TEST_F(StartupTest, ReminderAfterAWeekWithoutAStart)
{
    struct Case {
        const char* settings;
        std::vector<QString> shown; // modal windows, in order
        int reminderAnswer;
        const char* historyOnExit;
    };
    const Case cases[] = {
        {"HISTORY3.00=0\nSPOT_DATE=07/06/2006\n", {"dlgSpotBox", "dlgWWWUpdate"}, QDialog::Accepted, "0"},
        {"HISTORY3.00=0\nSPOT_DATE=07/06/2006\n", {"dlgSpotBox"}, QDialog::Rejected, "0"},
        {"HISTORY3.00=0\nSPOT_DATE=12/06/2006\n", {}, 0, "0"},
        {"HISTORY3.00=0\nSPOT_DATE=9 giugno\n", {"dlgSpotBox"}, QDialog::Rejected, "0"},
        {"HISTORY3.00=0\n", {"dlgSpotBox"}, QDialog::Rejected, "0"},
        {"HISTORY3.00=sì\nSPOT_DATE=01/01/2000\n", {"dlgHistory"}, 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        dialogs.clear();
        startupState() = StartupState{};
        writeIni(QByteArray("[DATIENTE]\nCOMUNE=ROMA\n") + c.settings);
        // One scripted answer is queued per expected window, in the same order. The reminder gets
        // the row's answer and every other window gets 0.
        for (const QString& name : c.shown) {
            const int answer = name == QLatin1String("dlgSpotBox") ? c.reminderAnswer : 0;
            dialogs.answerExec([answer](QObject*) { return answer; });
        }
        start();
        activate();
        EXPECT_EQ(shownWindows(), c.shown);
        shell->mainWindow()->close();
        const QString text = ini();
        EXPECT_TRUE(text.contains(QStringLiteral("SPOT_DATE=15/06/2006\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("HISTORY3.00=") + QLatin1String(c.historyOnExit)));
        EXPECT_TRUE(text.contains(QStringLiteral("COMUNE=ROMA\n")));
        // The shell is destroyed at the end of each pass so that the next start builds a new one.
        shell.reset();
    }
}

// The file is read without trouble at start and is replaced by a folder only afterwards, so the
// failure comes from the write at close. It is reported once, as a warning naming the file, and
// the main window still closes.
TEST_F(StartupTest, SettingsThatCannotBeWrittenAreReportedAndTheProgramEnds)
{
    writeIni("[DATIENTE]\nHISTORY3.00=0\nSPOT_DATE=15/06/2006\n");
    start();
    activate();
    QFile::remove(iniPath());
    QDir().mkpath(iniPath()); // a folder in the file's place cannot be replaced
    dialogs.answerMessage(mbOK);
    shell->mainWindow()->close();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const MessageRequest m = dialogs.messages()[0];
    EXPECT_TRUE(m.text.startsWith(QStringLiteral("Impossibile salvare le impostazioni nel file")));
    EXPECT_TRUE(m.text.contains(QStringLiteral("KELMA.ini")));
    EXPECT_EQ(m.icon, MessageIcon::Warning);
    EXPECT_FALSE(shell->mainWindow()->isVisible());
}

// Two ways of making the file unreadable, each with a function that undoes it. The program must
// warn once at start and then show the history, which the defaults mark as pending. On exit it
// must leave the file as it was, even though the town has been changed to MILANO.
TEST_F(StartupTest, UnreadableSettingsAreReportedAtStartAndLeftAsTheyAre)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> spoil;
        std::function<void(const QString&)> mend;
    };
    const Case cases[] = {
        {"a folder in the file's place", [](const QString& p) { QDir().mkpath(p); },
         [](const QString& p) { QDir().rmdir(p); }},
        {"a file without read rights",
         [](const QString& p) {
             test::writeFile(p, "[STAMPA]\nMARGINE=10\n[DATIENTE]\nCOMUNE=ROMA\nHISTORY3.00=0\n");
             QFile::setPermissions(p, QFileDevice::WriteOwner);
         },
         [](const QString& p) { QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        startupState() = StartupState{};
        QFile::remove(iniPath());
        c.spoil(iniPath());
        // A process running as root can still open the write-only file, so that case cannot be
        // checked; it is undone and skipped.
        if (QFile(iniPath()).open(QIODevice::ReadOnly)) {
            c.mend(iniPath());
            continue; // root reads a file whatever its rights
        }
        dialogs.answerMessage(mbOK);
        dialogs.answerExec([](QObject*) { return 0; }); // the history: defaults say it is pending
        start();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const MessageRequest m = dialogs.messages()[0];
        EXPECT_TRUE(m.text.startsWith(QStringLiteral("Impossibile leggere il file delle impostazioni"))) << m.text.toStdString();
        EXPECT_TRUE(m.text.contains(QStringLiteral("KELMA.ini")));
        EXPECT_EQ(m.icon, MessageIcon::Warning);
        activate();
        entityData().COMUNE = QStringLiteral("MILANO");
        shell->mainWindow()->close();
        EXPECT_EQ(dialogs.messages().size(), 1u) << "told once, at start";
        c.mend(iniPath());
        // After mending, a real file must still begin with its original lines. In the folder case
        // no file exists at all, because nothing was written.
        if (QFileInfo(iniPath()).isFile())
            EXPECT_TRUE(ini().startsWith(QStringLiteral("[STAMPA]\nMARGINE=10\n[DATIENTE]\nCOMUNE=ROMA\n")));
        else
            EXPECT_FALSE(QFile::exists(iniPath()));
        shell.reset();
    }
}

// A crash or a kill after the dialog must not lose the authority's data:
// the file holds them as soon as the dialog is confirmed.
TEST_F(StartupTest, ConfirmedEntityDataReachTheFileAtOnce)
{
    // The file begins with an unrelated section, and that section must survive the immediate write
    // that follows the dialog.
    writeIni("[STAMPA]\nMARGINE=10\n[DATIENTE]\nCOMUNE=ROMA\nHISTORY3.00=0\nSPOT_DATE=15/06/2006\n");
    start();
    activate();
    // The scripted answer fills in the town and street in the authority data dialog and returns
    // the given result, so the same edits are tried once cancelled and once confirmed. EXPECT_NE
    // reports a wrong window, and the if keeps the null cast from being used.
    const auto answerDialog = [this](int result) {
        dialogs.answerExec([result](QObject* w) {
            auto* dlg = qobject_cast<ui::TdlgConf*>(w);
            EXPECT_NE(dlg, nullptr);
            if (dlg) {
                dlg->ccomune->setText(QStringLiteral("BOLOGNA"));
                dlg->cvia->setText(QStringLiteral("Via Indipendenza"));
            }
            return result;
        });
    };
    answerDialog(QDialog::Rejected);
    shell->mainWindow()->btnDatiEnteClick();
    EXPECT_TRUE(ini().contains(QStringLiteral("COMUNE=ROMA\n"))) << "a cancelled dialog writes nothing";

    answerDialog(QDialog::Accepted);
    shell->mainWindow()->btnDatiEnteClick();
    const QString written = ini();
    EXPECT_TRUE(written.startsWith(QStringLiteral("[STAMPA]\nMARGINE=10\n[DATIENTE]\nCOMUNE=BOLOGNA\n"))) << written.toStdString();
    // The keys not edited in the dialog are written too, with the values already held.
    for (const char* line : {"VIA=Via Indipendenza\n", "HISTORY3.00=0\n", "SPOT_DATE=15/06/2006\n", "SERVIZIO=\n"})
        EXPECT_TRUE(written.contains(QLatin1String(line))) << line << written.toStdString();
    shell->mainWindow()->close();
    EXPECT_TRUE(ini().contains(QStringLiteral("COMUNE=BOLOGNA\n"))) << "and again at close";
}

TEST_F(StartupTest, ClosingTheMainWindowClosesTheManualSoTheProgramEnds)
{
    writeIni("[DATIENTE]\nHISTORY3.00=0\nSPOT_DATE=15/06/2006\n");
    start();
    activate();
    shell->showManual();
    ASSERT_TRUE(shell->manual()->isVisible());
    // The manual is a window of its own without a parent. The loop below checks that once the main
    // window closes, no parentless window is left visible, which is what lets the application end.
    shell->mainWindow()->close();
    // The program ends when no window of its own is left on screen.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && !w->parentWidget()) << w->objectName().toStdString();
    EXPECT_FALSE(shell->manual()->isVisible());
}

TEST_F(StartupTest, MissingArchiveIsReportedAndStartUpGoesOn)
{
    // Removing the data folder makes opening the archive fail. The one error message is answered,
    // and start-up goes on to a visible main window whose procedure tree still has its two
    // top-level items.
    QDir(folder->dataFolder()).removeRecursively();
    dialogs.answerMessage(mbOK); // the standard error box, with the engine's message
    start();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_EQ(shell->mainWindow()->tree()->topLevelItemCount(), 2) << "the tree is built all the same";
}

TEST_F(StartupTest, InstalledProgramKeepsTheUsersFilesInTheUserDataFolder)
{
    // prefix/bin holds the program, prefix/share/orvanta/DATI the library.
    const QString root = folder->programFolder();
    // Builds the layout of an installed copy: the program in bin, the library in
    // share/orvanta/DATI and a home folder under the same root. Started from bin with that home,
    // the shell must use home/Orvanta as the user data folder. With no message, it must open the
    // case files that came with the copy from the library and report that the copy is not
    // portable.
    const QString share = root + QStringLiteral("prefix/share/orvanta/");
    const QString bin = root + QStringLiteral("prefix/bin/");
    ASSERT_TRUE(QDir().mkpath(share) && QDir().mkpath(bin));
    ASSERT_TRUE(QDir().rename(folder->dataFolder(), share + QStringLiteral("DATI")));
    const QStringList library = QDir(share + QStringLiteral("DATI")).entryList(QDir::Files);

    shell = std::make_unique<Shell>();
    shell->start(FolderRequest{bin, QString(), root + QStringLiteral("home")}, 0);
    shell->showMainWindow();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(shell->dataModule()->ttUserProc->isOpen());
    EXPECT_FALSE(shell->dataModule()->ttUserProc->isEmpty()) << "the fixture's case files came with the copy";
    const QString user = root + QStringLiteral("home/Orvanta/");
    EXPECT_EQ(userDataFolder(), user);
    EXPECT_EQ(dataFolder(), user + QStringLiteral("DATI/"));
    EXPECT_FALSE(isPortableCopy());
    shell->mainWindow()->close();

    // On exit the settings file goes to the user folder, while bin stays empty and share keeps
    // only its untouched library.
    EXPECT_TRUE(QFile::exists(user + QStringLiteral("KELMA.ini")));
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(share).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("DATI")});
    EXPECT_EQ(QDir(share + QStringLiteral("DATI")).entryList(QDir::Files), library);
}

} // namespace
} // namespace orv::app
