// The entity data dialog with the status bar, and the web-update dialog.
#include "MainWindowHarness.h"

#include "update/LoopbackHttpServer.h"
#include "update/UpdateTestSupport.h"
#include "update/WebUpdater.h"
#include "update/SelfUpdate.h"
#include "mail/MapiLoader.h"
#include "mail/SupportRequest.h"
#include "maintenance/ui/TDlgBackup.h"
#include "maintenance/ui/TDlgUtils.h"
#include "ui/main/EntityDataDialog.h"
#include "ui/main/MaintenanceCommands.h"
#include "ui/main/RepairProgress.h"
#include "ui/main/StatusPanel.h"
#include "ui/main/WWWUpdateDialog.h"
#include "update/upgrader/ReleaseManifest.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <atomic>

namespace orv::test {
namespace {

using EntityDataTest = MainWindowHarness;

// Shows the dialog as the user sees it, runs `act`, and returns its result.
std::function<int(QObject*)> interact(std::function<void(ui::TdlgConf*)> act)
{
    // Called by answerExec with the dialog object. A null or wrong-type object fails the check and
    // yields 0.
    return [act](QObject* w) {
        auto* dlg = qobject_cast<ui::TdlgConf*>(w);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return 0;
        // The result is reset to 0 so that, after act, a non-zero value can only come from the
        // dialog's own buttons. The dialog is shown and activated so that focus and typed keys
        // behave as they do for a user.
        dlg->setResult(0);
        dlg->show();
        dlg->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg));
        act(dlg);
        const int result = dlg->result();
        dlg->hide();
        return result;
    };
}

TEST_F(EntityDataTest, ConfirmedChangeReachesTheDataAndTheStatusBar)
{
    entityData().VIA = QStringLiteral("Via Roma");
    // Panel 0 of the status bar shows "COMUNE DI " followed by the stored COMUNE. grab() forces a
    // paint so that lastDrawnText matches the current data.
    window->StatusBar1DrawPanel();
    auto* panel = child<ui::StatusPanel>("StatusBar1Panel0");
    panel->grab();
    EXPECT_EQ(panel->lastDrawnText(), QStringLiteral("COMUNE DI "));

    dialogs.answerExec(interact([](ui::TdlgConf* dlg) {
        // Focus starts on Cancel. Text typed into the boxes is uppercased, so "roma" becomes
        // "ROMA", but the via box keeps its case.
        EXPECT_EQ(QApplication::focusWidget(), dlg->CancelBtn);
        EXPECT_EQ(dlg->cvia->text(), QStringLiteral("Via Roma"));
        dlg->ccomune->setFocus();
        dlg->ccomune->selectAll();
        QTest::keyClicks(dlg->ccomune, QStringLiteral("roma"));
        EXPECT_EQ(dlg->ccomune->text(), QStringLiteral("ROMA"));
        QTest::keyClicks(dlg->cservizio, QStringLiteral("ufficio gare"));
        dlg->OKBtn->click();
    }));
    click("btnDatiEnte");
    EXPECT_EQ(entityData().COMUNE, QStringLiteral("ROMA"));
    EXPECT_EQ(entityData().SERVIZIO, QStringLiteral("UFFICIO GARE"));
    EXPECT_EQ(entityData().VIA, QStringLiteral("Via Roma"));
    panel->grab();
    EXPECT_EQ(panel->lastDrawnText(), QStringLiteral("COMUNE DI ROMA"));
}

TEST_F(EntityDataTest, TheComuneLabelNamesTheComunitaMontana)
{
    dialogs.answerExec(interact([](ui::TdlgConf* dlg) {
        QStringList labels;
        for (QLabel* l : dlg->findChildren<QLabel*>())
            labels << l->text();
        EXPECT_TRUE(labels.contains(QStringLiteral("Comune / Comunità Montana di:"))) << labels.join(QLatin1Char('|')).toStdString();
        dlg->CancelBtn->click();
    }));
    click("btnDatiEnte");
}

TEST_F(EntityDataTest, PastedLineBreaksBecomeBlanksSoEachValueStaysOneLine)
{
    dialogs.answerExec(interact([](ui::TdlgConf* dlg) {
        // Each line break becomes one blank, and a CR LF pair gives a single blank, so "Via
        // Roma\r\n[ALTRO]\nX=1\rY" becomes "Via Roma [ALTRO] X=1 Y". This holds for paste() and
        // Ctrl+V alike, and service text is still uppercased.
        QApplication::clipboard()->setText(QStringLiteral("Via Roma\r\n[ALTRO]\nX=1\rY"));
        dlg->cvia->setFocus();
        dlg->cvia->paste();
        dlg->cservizio->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("gare\nappalti"));
        QTest::keyClick(dlg->cservizio, Qt::Key_V, Qt::ControlModifier);
        dlg->OKBtn->click();
    }));
    click("btnDatiEnte");
    EXPECT_EQ(entityData().VIA, QStringLiteral("Via Roma [ALTRO] X=1 Y"));
    EXPECT_EQ(entityData().SERVIZIO, QStringLiteral("GARE APPALTI"));
}

TEST_F(EntityDataTest, CancelLeavesEverythingAndTheNextOpeningShowsStoredValues)
{
    entityData().COMUNE = QStringLiteral("BOLOGNA");
    dialogs.answerExec(interact([](ui::TdlgConf* dlg) {
        dlg->cmail->setText(QStringLiteral("nuova@comune.it"));
        QTest::keyClick(dlg->CancelBtn, Qt::Key_Return); // Enter on the focused "&Annulla"
    }));
    // Cancel keeps the typed mail out of the data while the stored COMUNE stays. The next opening
    // shows the stored, empty mail.
    action("DatidellEnte1")->trigger();
    EXPECT_TRUE(entityData().MAIL.isEmpty());
    EXPECT_EQ(entityData().COMUNE, QStringLiteral("BOLOGNA"));

    dialogs.answerExec(interact([](ui::TdlgConf* dlg) {
        EXPECT_TRUE(dlg->cmail->text().isEmpty());
        dlg->CancelBtn->click();
    }));
    click("btnDatiEnte");
}

TEST_F(EntityDataTest, EnterWalksTheBoxesInTabOrderAndEscapeDoesNothing)
{
    QStringList visited;
    bool visibleAfterEscape = false;
    dialogs.answerExec(interact([&](ui::TdlgConf* dlg) {
        dlg->ccomune->setFocus();
        // Starting from ccomune, each Return moves focus to the next box in tab order. There are
        // at most 8 presses, stopping on OKBtn.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            visited << QApplication::focusWidget()->objectName();
            if (visited.back() == QLatin1String("OKBtn"))
                break;
        }
        // Escape must not close the dialog: it stays visible with result 0.
        QTest::keyClick(dlg, Qt::Key_Escape);
        visibleAfterEscape = dlg->isVisible() && dlg->result() == 0;
        dlg->CancelBtn->click();
    }));
    click("btnDatiEnte");
    EXPECT_EQ(visited, QStringList({"cvia", "cnumero", "ccitta", "cprovincia", "ctelefono", "cfax", "cmail", "OKBtn"}));
    EXPECT_TRUE(visibleAfterEscape);
}

// The web-update dialog against a loopback update server named in KELMA.ini.
class WebUpdateDialogTest : public MainWindowHarness {
protected:
    // Each test starts its own loopback server and writes KELMA.ini in the program folder with
    // that server's port, so the dialog's requests reach this handler. The test release key file
    // is written beside the program with owner-only read and write permissions.
    void serve(LoopbackHttpServer::Handler handler)
    {
        server = std::make_unique<LoopbackHttpServer>(std::move(handler));
        writeFile(programFolder() + QStringLiteral("KELMA.ini"),
                  "[AGGIORNAMENTO]\r\nSERVER=http://127.0.0.1:" + QByteArray::number(server->port()) + "\r\n");
        // The test's release key, beside the program as a test copy keeps it.
        update::allowReleaseTestKey(true);
        const QString keyFile = programFolder() + QLatin1String(update::kReleaseTestKeyFile);
        writeFile(keyFile, KeyText(testReleaseKey().PublicKey));
        QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Opens the dialog from the menu and presses "Avvia Aggiornamento"
    // `presses` times; `then` scripts the windows that follow.
    void start(int presses = 1, std::function<void()> then = nullptr)
    {
        // The dialog callback presses avviaagg `presses` times before returning. Each press brings
        // up the modem notice, so one OK answer is queued per press.
        dialogs.answerExec([presses](QObject* w) {
            auto* d = qobject_cast<ui::TdlgWWWUpdate*>(w);
            EXPECT_NE(d, nullptr);
            for (int i = 0; d && i < presses; ++i)
                d->avviaagg->click();
            return 0;
        });
        for (int i = 0; i < presses; ++i)
            dialogs.answerMessage(mbOK); // the modem notice
        // then runs before the menu action is triggered, so the answers it queues are in place
        // when its windows open.
        if (then)
            then();
        action("AggiornamentoviaWeb1")->trigger();
    }

    ui::TdlgWWWUpdate* dlg() const { return window->dlgWWWUpdate(); }

    std::unique_ptr<LoopbackHttpServer> server;
};

TEST_F(WebUpdateDialogTest, NoNewerReleaseChangesTheCaptionAndSaysSo)
{
    const QByteArray account = "Basic " + QByteArray("kelma03:RENEWS481qpk").toBase64();
    serve([&](const HttpRequest& r, HttpConnection& c) {
        // The server answers 200 with signed release info only when the request carries the
        // expected Basic credentials. Otherwise it answers 401 with a challenge.
        c.send(r.header("Authorization") == account
                   ? LoopbackHttpServer::response(200, signedInfo("#version=3.00\r\n#url1=x\r\n"))
                   : LoopbackHttpServer::response(401, "", {"WWW-Authenticate: Basic realm=\"KELMA\""}));
    });
    // Answers the message that reports the result of the check.
    dialogs.answerMessage(mbOK); // text 24
    start();
    // The check ends after start returns, so the test waits up to 60 s for two messages: the modem
    // notice and the result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages().size() == 2; }, 60000));
    EXPECT_EQ(dialogs.messages()[0].text, ui::kModemNotice);
    EXPECT_EQ(dialogs.messages()[1].text,
              QStringLiteral("Nessuna nuova versione trovata. Attualmente stai\rusando la versione più recente di "
                             "questo programma."));
    EXPECT_EQ(dlg()->windowTitle(), QStringLiteral("Aggiornamento non disponibile"));
    EXPECT_EQ(server->requests().back().target, "/update/KELMA03/release.inf");
}

TEST_F(WebUpdateDialogTest, AnAbortedCheckKeepsItsCaptionUntilTheProgramRestarts)
{
    serve([](const HttpRequest&, HttpConnection& c) {
        c.send(LoopbackHttpServer::response(401, "", {"WWW-Authenticate: Basic realm=\"KELMA\""}));
    });
    // Progress is set to 40 first so that the reset to 0 on abort can be seen. The server always
    // answers 401, which brings up the password form, and rejecting that form aborts the check.
    dlg()->aup1Progress(40);
    start(1, [&] {
        dialogs.answerExec([](QObject* w) {
            EXPECT_EQ(w->objectName(), QStringLiteral("WebUpdaterPasswordForm"));
            return int(QDialog::Rejected);
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg()->windowTitle() == u"Aggiornamento annullato"; }, 60000));
    EXPECT_EQ(dlg()->ProgressBar1->value(), 0);

    // Reopening the dialog does not reset its title to the default caption.
    dialogs.answerExec([](QObject*) { return 0; }); // opened again, closed at once
    action("AggiornamentoviaWeb1")->trigger();
    EXPECT_EQ(dlg()->windowTitle(), QStringLiteral("Aggiornamento annullato"));
}

TEST_F(WebUpdateDialogTest, PressingAgainDuringACheckShowsTheNoticeAndStartsNothing)
{
    std::atomic<bool> release{false};
    serve([&](const HttpRequest&, HttpConnection& c) {
        (void)QTest::qWaitFor([&] { return release.load(); }, 60000);
        c.send(LoopbackHttpServer::response(200, signedInfo("#version=2.99\r\n#url1=x\r\n")));
    });
    dialogs.answerMessage(mbOK); // text 24
    start(2);
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_TRUE(dlg()->aup1->Busy());
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages().size() == 3; }, 60000));
    // After the result message, a short wait gives a second request the chance to arrive, so that
    // the count of one is meaningful.
    QTest::qWait(100);
    EXPECT_EQ(server->requestCount(), 1);
}

// Each maintenance command runs its dialog on a closed archive and, however
// the dialog ends, reopens the archive and shows the start view.
TEST_F(EntityDataTest, MaintenanceCommandsRunTheirDialogOnAClosedArchiveAndReopenIt)
{
    // installMaintenanceCommands wires up the three commands and returns the backup dialog, whose
    // file list is checked at the end.
    ui::TDlgBackup* backup = ui::installMaintenanceCommands(window.get());
    struct Case {
        const char* button;
        const char* action;
        QString caption;
    };
    const QList<Case> cases = {
        {"btnRipara", "Riparazionearchivi1", QStringLiteral("Riparazione tabelle ...")},
        {"btnSalvataggio", "Salvataggioarchivi1", QStringLiteral("Salvataggio archivi")},
        {"btnRipristino", "Ripristinoarchivi1", QStringLiteral("Ripristino archivi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        EXPECT_TRUE(child(c.button)->isEnabled());
        EXPECT_TRUE(action(c.action)->isEnabled());
        // Each command is run from both its button and its menu action. The archive page and
        // procedure 05 are chosen first, so the start-view reset afterwards is visible.
        for (bool fromMenu : {false, true}) {
            click("btnArchivio");
            selectProcedure(QStringLiteral("05 Licitazione privata"));
            QString caption;
            QStringList listed;
            dialogs.answerExec([&](QObject* w) {
                EXPECT_FALSE(dm->ttProcedure->isOpen()) << "the dialog works on closed tables";
                EXPECT_FALSE(dm->DataBase->isOpen());
                caption = qobject_cast<QWidget*>(w)->windowTitle();
                if (auto* repair = qobject_cast<ui::TDlgUtils*>(w))
                    for (int i = 0; i < repair->SrcList->count(); ++i)
                        listed << repair->SrcList->item(i)->text();
                return 0;
            });
            if (fromMenu)
                action(c.action)->trigger();
            else
                click(c.button);
            EXPECT_EQ(caption, c.caption);
            if (c.caption == QStringLiteral("Riparazione tabelle ...")) {
                // The repair dialog lists the four table files of the archive.
                EXPECT_EQ(listed, QStringList({"ST_DOCUMENTI.DAT", "ST_PROCEDURE.DAT", "USER_DOCUMENTI.DAT",
                                               "USER_PROCEDURE.DAT"}));
            }
            EXPECT_TRUE(dm->ttProcedure->isOpen() && dm->ttUserDoc->isOpen()) << "reopened";
            EXPECT_EQ(currentCode(), QStringLiteral("01"));
            EXPECT_EQ(child<QTabWidget>("PageControl1")->currentWidget()->objectName(), QStringLiteral("TabModulistica"));
        }
    }
    // A backup covers the .DAT, .IDX and .BLB files of the data folder.
    EXPECT_EQ(backup->FileList, QStringList({dataFolder() + "*.DAT", dataFolder() + "*.IDX", dataFolder() + "*.BLB"}));

    // A dialog that fails: the archive comes back first, then the error box.
    window->setMaintenanceDialog(ui::TfrmMain::Maintenance::Backup, [] { throw Error(QStringLiteral("backup failed")); });
    click("btnArchivio");
    dialogs.answerMessage(mbOK);
    click("btnSalvataggio");
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("backup failed"));
    EXPECT_TRUE(dm->ttProcedure->isOpen()) << "reopened after the error";
    EXPECT_EQ(child<QTabWidget>("PageControl1")->currentWidget()->objectName(), QStringLiteral("TabModulistica"));
}

// The repair at opening has no close box, but Alt+F4 asks the window manager
// all the same: the window stays until the repair closes it.
TEST(RepairProgressWindow, StaysUpAgainstTheWindowManagersClose)
{
    ui::TDlgDPDbOnProgress progress;
    progress.show();
    ASSERT_TRUE(progress.windowHandle());
    // The close request is posted, not sent, so it arrives through the event loop, as a window
    // manager's close would. A close() from code still hides the window.
    QCoreApplication::postEvent(progress.windowHandle(), new QCloseEvent);
    progress.setPercent(50); // a step of the repair
    EXPECT_TRUE(progress.isVisible());
    progress.close();
    EXPECT_FALSE(progress.isVisible());
}

TEST_F(EntityDataTest, SupportRequestFromMenuAndToolbarGoesToTheSupportAddressFromTheHeading)
{
    QStringList senders, recipients;
    // Replaces the MAPI provider with a function that records the sender name and the first
    // recipient address. Returning success means no error message appears.
    mapi::setProviderForTests([&](mapi::LHANDLE, std::uintptr_t, const mapi::MapiMessage& m, mapi::ULONG, mapi::ULONG) {
        senders << QString::fromLocal8Bit(m.lpOriginator->lpszName);
        recipients << QString::fromLocal8Bit(m.lpRecips[0].lpszAddress);
        return mapi::SUCCESS_SUCCESS; // the compose window opened: nothing is shown
    });
    entityData().COMUNE = QStringLiteral("ROMA");
    action("Richiediassistenza")->trigger();
    entityData().COMUNE.clear();
    click("ToolButton6");
    mapi::resetLoaderForTests();
    // The sender is "COMUNE DI " plus COMUNE, read when the request is sent: ROMA from the menu,
    // empty from the toolbar. The recipient is "SMTP:" plus the support address.
    EXPECT_EQ(senders, QStringList({QStringLiteral("COMUNE DI ROMA"), QStringLiteral("COMUNE DI ")}));
    EXPECT_EQ(recipients, QStringList(2, QStringLiteral("SMTP:") + mail::supportAddress()));
    EXPECT_TRUE(dialogs.messages().empty());
}

} // namespace
} // namespace orv::test
