// The download phase of the update component against a loopback server:
// the files of a signed release fetched into a program folder, checked, and
// handed to the upgrader (recorded here instead of started).
#include "update/WebUpdater.h"

#include "LoopbackHttpServer.h"
#include "UpdateTestSupport.h"
#include "support/ScriptedDialogs.h"
#include "platform/ui/QtDialogs.h"
#include "support/TestSupport.h"
#include "update/SelfUpdate.h"
#include "update/WizardForm.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <map>

using namespace orv;
using orv::test::HttpConnection;
using orv::test::HttpRequest;
using orv::test::LoopbackHttpServer;
using orv::test::ScriptedDialogs;

namespace {

// Milliseconds, as QTest::qWaitFor and qWaitForWindowExposed take them. It is the upper bound for
// every wait here, including how long a stalled server handler holds its connection.
constexpr int kPatience = 60000;
// The program as installed in the folder, 17 bytes. Tests check that it is still there unchanged
// after every run, because the download phase only writes .uTMP copies.
const QByteArray kOldProgram = "#!/bin/sh\n# 3.00\n";
// The release's program, 34 bytes ("#!/bin/sh\n" is 10 and the comment line is 24), which is why
// the events read "FileStart orvanta 34".
const QByteArray kNewProgram = "#!/bin/sh\n# 3.01, one byte longer\n";

// One entry of a served release: the name listed in the information file, the HTTP status its
// address answers with, and the bytes sent.
struct ServedFile {
    ServedFile() = default;
    // Leaving `described` empty makes the information file describe `body` itself. Passing another
    // value makes the listed digest and length disagree with what is served.
    ServedFile(const QByteArray& n, int s, const QByteArray& b, const QByteArray& described = {})
        : name(n), status(s), body(b), signedBody(described)
    {
    }
    QByteArray name;
    int status = 200;
    QByteArray body;       // what the server sends
    QByteArray signedBody; // what the information file describes; empty: body
    bool optional = false; // the release lets it be skipped
};

// Takes a copy and returns it with the flag set, so the same entry can be listed as optional in
// one case and required in another.
ServedFile optionalFile(ServedFile f)
{
    f.optional = true;
    return f;
}

// A server for one release: the information file lists `files` (with the
// digests of their signed bodies) and each address answers as told.
struct ReleaseServer {
    // Keyed by request target, "/rel/" plus the name. A name that is itself an address is stored
    // too, but requests for it go to the other host and never reach this map.
    std::map<QByteArray, ServedFile> byPath;
    std::atomic<bool> stall{false}; // bodies stop after their first half
    QByteArray info;
    // Declared last, so it is constructed after the data serve() reads and destroyed before it.
    LoopbackHttpServer http{[this](const HttpRequest& r, HttpConnection& c) { serve(r, c); }};

    explicit ReleaseServer(const QList<ServedFile>& files, const QByteArray& extra = {})
    {
        // The release's version, 3.01, is above the 3.00 that every UpdateRun reports. Extra lines
        // such as "#method=1" follow it before the file entries.
        QByteArray text = "#version=3.01\r\n" + extra;
        int n = 1;
        for (const ServedFile& f : files) {
            // Keys are url1, url2, … in list order, so the first file in a case is the first one
            // fetched and reported.
            const QByteArray key = "url" + QByteArray::number(n++);
            const QByteArray described = f.signedBody.isEmpty() ? f.body : f.signedBody;
            // A name that is an address is listed as it is (another host).
            const QByteArray address =
                f.name.startsWith("http") ? f.name : http.url(QStringLiteral("/rel/")).toUtf8() + f.name;
            // Three lines per file: address, SHA-256 in hex, and length, all taken from the
            // described bytes. For kNewProgram the length line reads 34.
            text += "#" + key + "=" + address + "\r\n#" + key
                + ".sha256=" + QCryptographicHash::hash(described, QCryptographicHash::Sha256).toHex() + "\r\n#"
                + key + ".length=" + QByteArray::number(described.size()) + "\r\n";
            if (f.optional)
                text += "#" + key + ".optional=1\r\n";
            // The served entry keeps its real body, so a file whose signedBody differs is sent
            // with bytes that do not match its listed digest.
            byPath["/rel/" + f.name] = f;
        }
        // The text goes through test::signedInfo with the test release key, and /release.inf
        // serves the result.
        info = test::signedInfo(text);
    }
    void serve(const HttpRequest& r, HttpConnection& c)
    {
        if (r.target == "/release.inf") {
            c.send(LoopbackHttpServer::response(200, info));
            return;
        }
        const auto it = byPath.find(r.target);
        // An address not in the release answers 404 with an HTML body.
        if (it == byPath.end()) {
            c.send(LoopbackHttpServer::response(404, "<html>no</html>"));
            return;
        }
        const ServedFile& f = it->second;
        // Statuses such as 401 or 404 are sent with a short HTML body instead of the file. The
        // updater sees the status, not the file's bytes.
        if (f.status != 200) {
            c.send(LoopbackHttpServer::response(f.status, "<html>not here</html>"));
            return;
        }
        // Built by hand so Content-Length always gives the full body length, even when only half
        // of it is then sent.
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(f.body.size())
            + "\r\nLast-Modified: Tue, 02 Apr 2002 10:00:00 GMT\r\nConnection: close\r\n\r\n";
        // Bodies under 100000 bytes are sent whole even while stalling. Tests therefore wait for
        // more than 100000 bytes transferred to know a large file is cut midway. A 400034-byte
        // body stalls after 200017 bytes.
        if (!stall || f.body.size() < 100000) {
            c.send(head + f.body);
            return;
        }
        // After the first half the handler waits until `stall` is cleared or kPatience runs out.
        // It then resets the connection instead of sending the rest, which the updater sees as a
        // lost connection.
        c.send(head + f.body.left(f.body.size() / 2));
        (void)QTest::qWaitFor([&] { return !stall; }, kPatience);
        c.reset();
    }
    QStringList fileRequests() const
    {
        // Only requests this server received are counted. mid(5) strips the five characters of
        // "/rel/", leaving the file name.
        QStringList out;
        for (const HttpRequest& r : http.requests())
            if (r.target != "/release.inf")
                out << QString::fromUtf8(r.target.mid(5));
        return out;
    }
};

// A program folder with the running program "orvanta" and an updater as the
// web-update dialog sets it up, its upgrader start and its close recorded.
struct UpdateRun {
    // The program folder. QTemporaryDir removes it when the run is destroyed, so each case starts
    // from a fresh folder.
    QTemporaryDir dir;
    TWebUpdater u;
    // Callback names in the order the updater fired them. Cases compare the whole list.
    QStringList events;
    // Set by LaunchUpgrader instead of starting a process. It holds the manifest and parameters
    // that would have been handed over.
    std::optional<update::UpgraderLaunch> launched;
    // Set before start() to make the recorded launch report failure with an Italian error text.
    // That text then appears as the refusal message.
    bool launchFails = false;

    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString program() const { return folder() + QStringLiteral("orvanta"); }

    UpdateRun()
    {
        // A data file and a subfolder sit beside the program. folderFiles() lists only top-level
        // files, so DATI never appears in it, and one test reads its file directly.
        test::writeFile(program(), kOldProgram);
        test::writeFile(folder() + QStringLiteral("KELMA.ini"), "[DATIENTE]\r\nCOMUNE=Prova\r\n");
        QDir().mkpath(folder() + QStringLiteral("DATI"));
        test::writeFile(folder() + QStringLiteral("DATI/ST_PROCEDURE.DAT"), "archivio");
        u.ProgramPath = program();
        u.ReleasePublicKey = test::testReleaseKey().PublicKey;
        // With 3.00 here and 3.01 in every served information file, each run finds a newer
        // release.
        u.VersionControl = byNumber;
        u.VersionNumber = QStringLiteral("3.00");
        u.ShowMessages = kAllUpdateMessages;
        u.Wizard.SetLanguage(wlItalian);
        u.Wizard.StayOnTop = false;
        u.SetRestartParams(QStringLiteral("/afterupgrade"));
        // An empty string means no refusal. A case replaces it with kUpdateThroughPackageManager
        // to be refused before any file is fetched.
        u.SelfUpdateRefusal = [] { return QString(); };
        // Records the launch and answers for the updater. The "Launch" event is appended before
        // "Close", which the expected lists rely on.
        u.LaunchUpgrader = [this](const update::UpgraderLaunch& l) {
            launched = l;
            events << QStringLiteral("Launch");
            update::UpgraderLaunchResult r;
            r.ok = !launchFails;
            r.error = launchFails ? QStringLiteral("Impossibile avviare il programma di aggiornamento: prova.")
                                  : QString();
            return r;
        };
        u.OnDoOwnCloseAppMethod = [this](TWebUpdater&) { events << QStringLiteral("Close"); };
        u.OnEndUpgrade = [this](TWebUpdater&) { events << QStringLiteral("EndUpgrade"); };
        u.OnAborted = [this](TWebUpdater&) { events << QStringLiteral("Aborted"); };
        u.OnConnLost = [this](TWebUpdater&) { events << QStringLiteral("ConnLost"); };
        // Only the last path segment and the status are recorded. The bool& answer is left as the
        // updater set it, since the scripted message box gives the real answer.
        u.OnLostFile = [this](TWebUpdater&, const QString& url, int status, bool&) {
            events << QStringLiteral("LostFile %1 %2").arg(url.section(u'/', -1)).arg(status);
        };
        // A `go` already false on entry marks a file the updater means to skip. It shows as "
        // skip", for example "FileStart Manuale.html 24 skip".
        u.OnFileStart = [this](TWebUpdater&, const QString& url, int size, const QDateTime&, bool& go) {
            events << QStringLiteral("FileStart %1 %2%3").arg(url.section(u'/', -1)).arg(size).arg(go ? "" : " skip");
        };
        // Reports the local file written, which ends in .uTMP, for example "FileDone
        // orvanta.uTMP".
        u.OnFileDone = [this](TWebUpdater&, const QString& path) {
            events << QStringLiteral("FileDone ") + QFileInfo(path).fileName();
        };
    }

    // The folder's files, each with its content, the program's marked.
    QStringList folderFiles() const
    {
        // Top-level files only, hidden ones included, sorted by name. Directories such as DATI are
        // not listed.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Runs a check until the wizard is finished or the run has ended.
    bool start(const QString& url, const std::function<bool()>& orWhen = {})
    {
        // CheckUpdate only starts the work. The wait below drives the event loop while the
        // updater, its dialogs and the server proceed.
        u.InfoFileURL = url;
        u.CheckUpdate();
        // Ends on a final event, on a wizard reporting Finished, or on the caller's own condition,
        // such as bytes transferred or a box shown. It returns false if none of these happens
        // within kPatience.
        return QTest::qWaitFor([&] {
            return ended() || (u.WizardForm() && u.WizardForm()->Finished()) || (orWhen && orWhen());
        }, kPatience);
    }
    bool ended() const
    {
        // Requires the updater to be idle as well as a final event recorded, so the checks that
        // follow see the folder after cleanup.
        return !u.Busy()
            && (events.contains(QStringLiteral("Close")) || events.contains(QStringLiteral("Aborted"))
                || events.contains(QStringLiteral("ConnLost")));
    }
};

// The names handed to the upgrader; a skipped file ends in "?".
QStringList handedOverNames(const UpdateRun& run)
{
    // Empty when the upgrader was never launched, which is how aborted and refused cases expect no
    // hand-over.
    QStringList names;
    if (run.launched)
        for (const update::ManifestEntry& e : run.launched->manifest.entries)
            names << e.name + (e.skipped ? QStringLiteral("?") : QString());
    return names;
}

// None leaves the wizard alone, for cases where the run ends by itself through an abort or a
// refusal.
enum class WizardEnd { FinishButton, TitleBarYes, TitleBarNoThenFinish, None };

class WebUpdaterDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Waits until no worker objects are left, so a previous test's threads cannot deliver
        // events into this one.
        ASSERT_TRUE(QTest::qWaitFor([] { return TWorkerThread::WorkerObjectCount() == 0; }, kPatience));
        dialogs.answerExec([](QObject*) { return int(QDialog::Accepted); }); // "Vuoi aggiornare?" yes
    }
    // Ends the finished wizard as a user would.
    void endWizard(UpdateRun& run, WizardEnd how)
    {
        // With None nothing is checked, because the wizard has not reached its finished page.
        if (how == WizardEnd::None)
            return;
        // The checks below describe the finished page: title and note, file label hidden, Cancel
        // disabled, and OK enabled at 100 percent.
        TWebUpdaterWizardForm* w = run.u.WizardForm();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->WizardTitle->text(), QStringLiteral("Aggiornamento completato!"));
        EXPECT_EQ(w->AfterNote->text(),
                  QStringLiteral("L' aggiornamento di Orvanta completato con successo.\n\nPremi il pulsante OK per "
                                 "riavviare il programma."));
        EXPECT_FALSE(w->LCurrentFile->isVisible());
        EXPECT_FALSE(w->CancelBtn->isEnabled());
        EXPECT_TRUE(w->FinishBtn->isEnabled());
        EXPECT_EQ(w->FinishBtn->text(), QStringLiteral("&OK"));
        EXPECT_EQ(w->ProgressAllFiles->value(), 100);
        switch (how) {
        case WizardEnd::FinishButton:
            w->FinishBtn->click();
            break;
        case WizardEnd::TitleBarYes:
            // Closing a finished wizard from the title bar still asks whether to stop. Yes ends
            // the run as aborted, with nothing handed over.
            dialogs.answerMessage(mbYes);
            w->close();
            break;
        case WizardEnd::TitleBarNoThenFinish:
            // No keeps the wizard open, as the visibility check proves, and OK then finishes the
            // update normally.
            dialogs.answerMessage(mbNo);
            w->close();
            EXPECT_TRUE(w->isVisible());
            w->FinishBtn->click();
            break;
        case WizardEnd::None:
            break;
        }
        // Lets the click or close be processed before the caller starts waiting on events.
        QTest::qWait(20);
    }
    ScriptedDialogs dialogs;
};

// The main road and the lost file: each file verified, the verified ones
// handed over, a skipped file leaving nothing behind.
TEST_F(WebUpdaterDownloadTest, ReleaseFilesAreFetchedCheckedAndHandedOver)
{
    // Sizes traced through the events: the program is 34 bytes, the page 26 ("<html>" 6, text 13,
    // "</html>" 7), and the tool 17.
    const ServedFile program{"orvanta", 200, kNewProgram};
    const ServedFile page{"Manuale.html", 200, "<html>nuovo manuale</html>"};
    const ServedFile tool{"strumento", 200, "#!/bin/sh\n# tool\n"};
    // Optional and 404, so the updater asks whether to skip it. Answering yes puts it in the
    // manifest as skipped, shown as "Manuale.html?".
    const ServedFile missing = optionalFile({"Manuale.html", 404, "<html>nuovo manuale</html>"});
    // The same 404 without the optional flag: the release is refused with one error box and no
    // question.
    const ServedFile missingRequired{"Manuale.html", 404, "<html>nuovo manuale</html>"};
    const struct Case {
        const char* what;
        QList<ServedFile> files;
        int lostFileAnswer; // 0: not asked
        WizardEnd end;
        QString refusal; // part of the error box shown instead of the question
        QStringList events;
        QStringList handedOver; // the manifest's names
        QStringList leftInFolder;
    } cases[] = {
        {"three files, the second (optional) lost, skipped", {program, missing, tool}, mbYes,
         WizardEnd::FinishButton, {},
         {"FileStart orvanta 34", "FileDone orvanta.uTMP", "LostFile Manuale.html 404", "FileStart strumento 17",
          "FileDone strumento.uTMP", "EndUpgrade", "Launch", "Close"},
         {"orvanta", "Manuale.html?", "strumento"}, {"KELMA.ini", "orvanta", "orvanta.uTMP", "strumento.uTMP"}},
        {"three files, the second (optional) lost, aborted", {program, missing, tool}, mbNo, WizardEnd::None, {},
         {"FileStart orvanta 34", "FileDone orvanta.uTMP", "LostFile Manuale.html 404", "Aborted"}, {},
         {"KELMA.ini", "orvanta"}},
        {"three files, the second (required) lost: refused, no question", {program, missingRequired, tool}, mbOK,
         WizardEnd::None, QStringLiteral("\u00abManuale.html\u00bb della nuova versione non \u00e8 disponibile"),
         {"FileStart orvanta 34", "FileDone orvanta.uTMP", "LostFile Manuale.html 404", "Aborted"}, {},
         {"KELMA.ini", "orvanta"}},
        {"finished wizard closed from the title bar", {program, page}, 0, WizardEnd::TitleBarYes, {},
         {"FileStart orvanta 34", "FileDone orvanta.uTMP", "FileStart Manuale.html 26", "FileDone Manuale.html.uTMP",
          "Aborted"},
         {}, {"KELMA.ini", "orvanta"}},
        {"title bar answered no, then OK", {page}, 0, WizardEnd::TitleBarNoThenFinish, {},
         {"FileStart Manuale.html 26", "FileDone Manuale.html.uTMP", "EndUpgrade", "Launch", "Close"},
         {"Manuale.html"}, {"KELMA.ini", "Manuale.html.uTMP", "orvanta"}},
    };
    // Each case builds its own server and run. Only the fixture's dialogs carry over, and they are
    // reset at the end of the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseServer server(c.files);
        UpdateRun run;
        // A stale copy from an interrupted run. The expected folders show it either replaced by
        // the fetched tool or removed when the run aborts.
        test::writeFile(run.folder() + QStringLiteral("strumento.uTMP"), "left by an earlier, cut-short run");
        // Only the skip-question cases queue an answer. expectAllUsed() then checks that the
        // question really came.
        if (c.lostFileAnswer)
            dialogs.answerMessage(c.lostFileAnswer);
        ASSERT_TRUE(run.start(server.http.url(QStringLiteral("/release.inf"))));
        endWizard(run, c.end);
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.ended(); }, kPatience));
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(handedOverNames(run), c.handedOver);
        EXPECT_EQ(run.folderFiles(), c.leftInFolder);
        // The downloaded program waits as orvanta.uTMP. The running program is never overwritten
        // by this phase.
        EXPECT_EQ(test::readFile(run.program()), kOldProgram);
        // Each file handed over, and not skipped, must be on disk as name.uTMP with exactly the
        // digest the manifest carries. The hash here is raw bytes, not hex.
        for (const update::ManifestEntry& e : run.launched ? run.launched->manifest.entries : QList<update::ManifestEntry>{}) {
            if (!e.skipped) {
                EXPECT_EQ(QCryptographicHash::hash(test::readFile(run.folder() + e.name + ".uTMP"),
                                                   QCryptographicHash::Sha256), e.sha256);
            }
        }
        // A refused release shows one error box instead of the skip question.
        if (!c.refusal.isEmpty()) {
            const std::vector<MessageRequest> boxes = dialogs.messages();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].text.contains(c.refusal)) << boxes[0].text.toStdString();
        } else if (c.lostFileAnswer) {
            const std::vector<MessageRequest> boxes = dialogs.messages();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, QStringLiteral("Errore #404"));
            EXPECT_EQ(boxes[0].text, QStringLiteral("File Manuale.html non presente o inaccessibile.\r\rVuoi "
                                                    "provare a saltare questo file e continuare l' aggiornamento?"));
            EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
        }
        // Title-bar cases see only the stop question, since they lose no file.
        if (c.end == WizardEnd::TitleBarYes || c.end == WizardEnd::TitleBarNoThenFinish) {
            const std::vector<MessageRequest> boxes = dialogs.messages();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QStringLiteral("L' aggiornamento non è completo.\rVuoi interrompere l' "
                                                    "aggiornamento?"));
            EXPECT_EQ(boxes[0].icon, MessageIcon::Question);
        }
        EXPECT_EQ(run.u.WizardForm(), nullptr);
        // Fails if a queued answer went unused. The clear and the new exec answer replace what
        // SetUp did, because SetUp runs once for the whole loop.
        dialogs.expectAllUsed();
        dialogs.clear();
        dialogs.answerExec([](QObject*) { return int(QDialog::Accepted); });
    }
}

// The web-update window stays open and modal while the wizard runs: the
// finished wizard must still take a real click on OK (delivered through the
// window system, where modal blocking applies), not only a click() call.
TEST_F(WebUpdaterDownloadTest, TheFinishedWizardTakesARealClickAboveTheModalUpdateWindow)
{
    ReleaseServer server({{"orvanta", 200, kNewProgram}});
    UpdateRun run;
    // Stands in for the web-update window, modal for the whole application as that window is.
    QDialog updateWindow;
    updateWindow.setWindowModality(Qt::ApplicationModal);
    updateWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&updateWindow));
    ASSERT_TRUE(run.start(server.http.url(QStringLiteral("/release.inf"))));
    TWebUpdaterWizardForm* w = run.u.WizardForm();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QPushButton* ok = w->FinishBtn;
    // Sent to the wizard's QWindow at the button's centre, mapped into wizard coordinates. Qt
    // applies modal blocking to such input, unlike a direct click() call.
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, ok->mapTo(w, ok->rect().center()));
    // Two seconds suffice, because the download had already finished before the click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.events.contains(QStringLiteral("Launch")); }, 2000))
        << run.events.join(u',').toStdString();
}

// A click at the button's place through the window system, as a person's.
void clickAsAPerson(QAbstractButton* button)
{
    // Clicks through the top-level window, so a window blocked by a modal dialog would not receive
    // it.
    QWidget* window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

// The real dialogs, each answered by a click on its shown window; records the
// window each one was shown over ("box sopra owner").
class ClickingDialogs final : public Dialogs {
public:
    // `after` is installed again when it goes.
    ClickingDialogs(int boxAnswer, Dialogs* after) : m_boxAnswer(boxAnswer), m_after(after)
    {
        // Polls every 20 ms, because the real dialogs run their own event loops and cannot be
        // answered from the code that opened them.
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answerShown(); });
        m_poll.start();
        // Replaces the current Dialogs. The destructor installs `after` again, so the fixture's
        // scripted dialogs return when a case's iteration ends.
        setDialogs(this);
    }
    ~ClickingDialogs() override { setDialogs(m_after); }

    // Every request goes to the real Qt dialogs, so real windows appear and are answered by
    // clicks.
    int message(const MessageRequest& r) override { return m_real.message(r); }
    std::optional<QString> input(const InputRequest& r) override { return m_real.input(r); }
    std::optional<QString> file(FileRequest& r) override { return m_real.file(r); }
    bool print(PrintRequest& r) override { return m_real.print(r); }
    bool printerSetup(QPrinter* p) override { return m_real.printerSetup(p); }
    int exec(QObject* window) override { return m_real.exec(window); }

    // One "name sopra parent" line per answered window, in the order they were answered. The
    // object name is used, or the title when there is none.
    QStringList shown;

private:
    void answerShown()
    {
        // Only the modal widget that is active and exposed can be answered. A window still being
        // shown is retried on the next poll.
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == m_answered || !w->windowHandle() || !w->windowHandle()->isExposed())
            return;
        QAbstractButton* b = nullptr;
        // Message boxes get Yes or OK from m_boxAnswer. The updater's question and password forms
        // are recognised by object name and always answered Yes and Cancel.
        if (auto* box = qobject_cast<QMessageBox*>(w))
            b = box->button(m_boxAnswer == mbYes ? QMessageBox::Yes : QMessageBox::Ok);
        else if (w->objectName() == QLatin1String("WebUpdaterMessageForm"))
            b = w->findChild<QAbstractButton*>(QStringLiteral("YesBtn")); // the question: yes
        else if (w->objectName() == QLatin1String("WebUpdaterPasswordForm"))
            b = w->findChild<QAbstractButton*>(QStringLiteral("CancelBtn")); // the password: refused
        // Windows of other kinds are left for the test to handle.
        if (!b)
            return;
        // Remembered so the same window is not clicked again on later polls. QPointer becomes null
        // if the window is deleted.
        m_answered = w;
        shown << (w->objectName().isEmpty() ? w->windowTitle() : w->objectName()) + QStringLiteral(" sopra ")
                + (w->parentWidget() ? w->parentWidget()->objectName() : QStringLiteral("nessuno"));
        // After this slot: what the click sets going may wait for boxes of its own.
        QTimer::singleShot(0, b, [b] { clickAsAPerson(b); });
    }

    QtDialogs m_real;
    int m_boxAnswer;
    Dialogs* m_after;
    QTimer m_poll;
    QPointer<QWidget> m_answered;
};

// Every window the update opens while the wizard is shown stands above the
// wizard (which stays on top), so the clerk sees it and can answer it; the
// question before the download stands above the web-update window.
TEST_F(WebUpdaterDownloadTest, TheWindowsOfTheDownloadStandAboveTheWizard)
{
    // In every case the question before the download comes first, over the web-update window.
    const QString question = QStringLiteral("WebUpdaterMessageForm sopra dlgWWWUpdate");
    const struct {
        const char* what;
        QList<ServedFile> files;
        // Cancel happens while the stalled server holds the large file midway.
        bool cancel;   // the clerk cancels in the middle of the last file
        int boxAnswer;
        QStringList shown;
    } cases[] = {
        {"a file that does not match its signed digest",
         {{"orvanta", 200, QByteArray(kNewProgram).replace("one", "two"), kNewProgram}}, false, mbOK,
         {question, QStringLiteral("Wizard di Applicazione di aggiornamento sopra WebUpdaterWizardForm")}},
        {"a protected file", {{"orvanta", 401, kNewProgram}}, false, mbOK,
         {question, QStringLiteral("WebUpdaterPasswordForm sopra WebUpdaterWizardForm")}},
        {"the clerk cancels", {{"orvanta", 200, kNewProgram + QByteArray(400000, '#')}}, true, mbYes,
         {question, QStringLiteral("Orvanta sopra WebUpdaterWizardForm")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseServer server(c.files);
        // Only the cancel case stalls. The other bodies are small and would be sent whole anyway.
        server.stall = c.cancel;
        UpdateRun run;
        // With the wizard on top, any box opened over another window would stay hidden under it,
        // which is what the recorded parents check.
        run.u.Wizard.StayOnTop = true; // as the web-update window sets it
        QDialog updateWindow;
        updateWindow.setObjectName(QStringLiteral("dlgWWWUpdate"));
        updateWindow.setWindowModality(Qt::ApplicationModal);
        updateWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&updateWindow));
        // The clerk's focus stays on the web-update window: a window manager
        // need not hand it to the newly shown wizard.
        run.u.OnFileStart = [&](TWebUpdater&, const QString&, int, const QDateTime&, bool&) {
            updateWindow.activateWindow();
        };
        // Installed only after the server and run exist, and removed at the end of each iteration.
        ClickingDialogs clicking(c.boxAnswer, &dialogs);
        // The byte condition ends the wait in the stalled case, where the wizard never finishes by
        // itself.
        ASSERT_TRUE(run.start(server.http.url(QStringLiteral("/release.inf")),
                              [&] { return run.u.Http().BytesTransferred() > 100000; }));
        TWebUpdaterWizardForm* w = run.u.WizardForm();
        if (c.cancel) {
            ASSERT_NE(w, nullptr);
            clickAsAPerson(w->CancelBtn);
        } else if (w && w->Finished()) {
            clickAsAPerson(w->FinishBtn);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !run.u.Busy() && run.u.WizardForm() == nullptr; }, kPatience));
        // Releases the stalled handler before the server is destroyed at the end of the iteration.
        server.stall = false;
        QTest::qWait(20);
        // Joined into one string so a mismatch prints both lists in full.
        EXPECT_EQ(clicking.shown.join(u'\n').toStdString(), c.shown.join(u'\n').toStdString());
    }
}

// What the upgrader is started with: the program, this process, the method
// and the restart parameters ("+" RestartParams digit on its command line).
TEST_F(WebUpdaterDownloadTest, TheUpgraderGetsTheMethodAndTheRestartParameters)
{
    // The method number comes from the "#method" line of the information file. An empty restart
    // parameter must produce no restart arguments at all.
    const struct {
        const char* method;
        QString restartParams;
        int expectedMethod;
    } cases[] = {
        {"0", QStringLiteral("/afterupgrade"), 0},
        {"1", QStringLiteral("/afterupgrade"), 1},
        {"0", QString(), 0}, // the web-update dialog's single space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedMethod);
        // The method line goes right after the version line, before the file entries.
        ReleaseServer server({{"orvanta", 200, kNewProgram}}, "#method=" + QByteArray(c.method) + "\r\n");
        UpdateRun run;
        run.u.SetRestartParams(c.restartParams);
        ASSERT_TRUE(run.start(server.http.url(QStringLiteral("/release.inf"))));
        endWizard(run, WizardEnd::FinishButton);
        ASSERT_TRUE(run.launched);
        EXPECT_EQ(run.launched->programPath, run.program());
        // The upgrader is told this process's id.
        EXPECT_EQ(run.launched->programPid, QCoreApplication::applicationPid());
        EXPECT_EQ(run.launched->method, c.expectedMethod);
        EXPECT_EQ(run.launched->restartParams, run.u.RestartParams());
        // One non-empty parameter gives one argument, for example {"/afterupgrade"}. An empty one
        // gives an empty list.
        EXPECT_EQ(update::restartArguments(run.launched->restartParams),
                  c.restartParams.isEmpty() ? QStringList() : QStringList{c.restartParams});
        dialogs.clear();
        dialogs.answerExec([](QObject*) { return int(QDialog::Accepted); });
    }
}

// Only files other than the program's own are skipped when their size is
// unchanged, and only in a release of more than one file.
TEST_F(WebUpdaterDownloadTest, SizeEqualFilesAreSkippedAfterTheirHeaders)
{
    // 24 bytes, the same size as the local placeholder written below.
    const QByteArray page = "<html>stesso peso</html>";
    // Also 17 bytes, the same as the installed program, yet it is still fetched, because the
    // program itself is never skipped.
    const QByteArray sameSizeProgram = QByteArray(kOldProgram).replace("3.00", "3.01");
    const struct {
        const char* what;
        QList<ServedFile> files;
        QStringList events;
        QStringList handedOver;
        bool pageFetched;
    } cases[] = {
        {"two files, the page unchanged in size", {{"orvanta", 200, sameSizeProgram}, {"Manuale.html", 200, page}},
         {"FileStart orvanta 17", "FileDone orvanta.uTMP", "FileStart Manuale.html 24 skip", "EndUpgrade", "Launch",
          "Close"},
         {"orvanta", "Manuale.html?"}, false},
        {"one file: never skipped", {{"Manuale.html", 200, page}},
         {"FileStart Manuale.html 24", "FileDone Manuale.html.uTMP", "EndUpgrade", "Launch", "Close"},
         {"Manuale.html"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseServer server(c.files);
        UpdateRun run;
        // Only the size matches the page, not the content. That is enough for
        // mfuOnlyIfSizeDifferent to skip it.
        test::writeFile(run.folder() + QStringLiteral("Manuale.html"), QByteArray(page.size(), 'x'));
        run.u.MiscFilesUpgrade = mfuOnlyIfSizeDifferent;
        ASSERT_TRUE(run.start(server.http.url(QStringLiteral("/release.inf"))));
        endWizard(run, WizardEnd::FinishButton);
        EXPECT_EQ(run.events, c.events);
        ASSERT_TRUE(run.launched);
        EXPECT_EQ(handedOverNames(run), c.handedOver);
        // A skipped page leaves no .uTMP file, while the single-file release fetches it.
        EXPECT_EQ(QFile::exists(run.folder() + QStringLiteral("Manuale.html.uTMP")), c.pageFetched);
        dialogs.clear();
        dialogs.answerExec([](QObject*) { return int(QDialog::Accepted); });
    }
}

// A release refused, at the start or on the way: the clerk reads why, the
// upgrader is not started and the program folder is as it was.
TEST_F(WebUpdaterDownloadTest, ARefusedReleaseLeavesTheProgramFolderAsItWas)
{
    const struct {
        const char* what;
        QList<ServedFile> files;
        // Runs after the run and server are built and before start(), to change the updater or the
        // launch result.
        std::function<void(UpdateRun&, ReleaseServer&)> setUp;
        QString message;         // part of the one box shown
        QStringList fileRequests; // what was fetched
    } cases[] = {
        {"a system install", {{"orvanta", 200, kNewProgram}},
         [](UpdateRun& r, ReleaseServer&) { r.u.SelfUpdateRefusal = [] { return update::kUpdateThroughPackageManager; }; },
         QStringLiteral("gestore dei pacchetti"), {}},
        {"an unsafe local name", {{"orvanta", 200, kNewProgram}, {"KELMA.ini", 200, "[DATIENTE]\r\n"}}, {},
         QStringLiteral("\u00abKELMA.ini\u00bb non \u00e8 accettabile"), {}},
        {"two files of one local name", {{"orvanta", 200, kNewProgram}, {"x/orvanta", 200, kNewProgram}}, {},
         QStringLiteral("compare due volte"), {}},
        {"a corrupted file",
         {{"Manuale.html", 200, "<html>ok</html>"}, {"orvanta", 200, QByteArray(kNewProgram).replace("one", "two"), kNewProgram}},
         {}, QStringLiteral("\u00aborvanta\u00bb non corrisponde"), {"Manuale.html", "orvanta"}},
        {"a file longer than signed", {{"orvanta", 200, kNewProgram + QByteArray(200000, '#'), kNewProgram}}, {},
         QStringLiteral("\u00aborvanta\u00bb non corrisponde"), {"orvanta"}},
        {"an unreachable host",
         {{"Manuale.html", 200, "<html>ok</html>"},
          {QStringLiteral("http://127.0.0.1:%1/rel/orvanta").arg(LoopbackHttpServer::closedPort()).toUtf8(), 200,
           kNewProgram}},
         {}, QStringLiteral("Host http://127.0.0.1 non raggiungibile"), {"Manuale.html"}},
        {"the program lost, even when marked optional",
         {{"Manuale.html", 200, "<html>ok</html>"}, optionalFile({"orvanta", 404, kNewProgram})}, {},
         QStringLiteral("\u00aborvanta\u00bb della nuova versione non \u00e8 disponibile"), {"Manuale.html", "orvanta"}},
        {"the upgrader does not start", {{"orvanta", 200, kNewProgram}},
         [](UpdateRun& r, ReleaseServer&) { r.launchFails = true; },
         QStringLiteral("Impossibile avviare il programma di aggiornamento: prova."), {"orvanta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseServer server(c.files);
        UpdateRun run;
        if (c.setUp)
            c.setUp(run, server);
        // Each case expects exactly one box, answered OK.
        dialogs.answerMessage(mbOK);
        // The box condition ends the wait for refusals that come before or during the download,
        // when no wizard finishes.
        ASSERT_TRUE(run.start(server.http.url(QStringLiteral("/release.inf")),
                              [&] { return dialogs.messages().size() == 1; }));
        // Only the failing-upgrader case reaches the finished page. It needs OK to attempt the
        // launch.
        if (run.u.WizardForm() && run.u.WizardForm()->Finished())
            endWizard(run, WizardEnd::FinishButton);
        // Waits for idleness as well, so cleanup of downloaded files is done before the folder is
        // listed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !run.u.Busy() && dialogs.messages().size() == 1; }, kPatience));
        QTest::qWait(20);
        EXPECT_TRUE(dialogs.messages()[0].text.contains(c.message)) << dialogs.messages()[0].text.toStdString();
        EXPECT_EQ(server.fileRequests(), c.fileRequests);
        EXPECT_FALSE(run.events.contains(QStringLiteral("Close")));
        // No .uTMP of any fetched file is left behind, and the stale-copy case never arises here.
        EXPECT_EQ(run.folderFiles(), QStringList({"KELMA.ini", "orvanta"}));
        EXPECT_EQ(test::readFile(run.program()), kOldProgram);
        EXPECT_EQ(run.u.WizardForm(), nullptr);
        dialogs.clear();
        dialogs.answerExec([](QObject*) { return int(QDialog::Accepted); });
    }
}

// Stopped in the middle of a file, by the clerk or by the network (an
// unreachable host is among the refusals above).
TEST_F(WebUpdaterDownloadTest, CancelOrALostConnectionLeaveTheProgramFolderAsItWas)
{
    // Both ways of stopping run against the same two-file release with a stalled second file.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled in the wizard" : "connection lost");
        // The page is sent whole, and the program, 400034 bytes, stalls at half. The wizard is
        // therefore on file 2 of 2 when checked.
        ReleaseServer server({{"Manuale.html", 200, "<html>pagina</html>"},
                              {"orvanta", 200, kNewProgram + QByteArray(400000, '#')}});
        UpdateRun run;
        server.stall = true;
        run.u.InfoFileURL = server.http.url(QStringLiteral("/release.inf"));
        run.u.CheckUpdate();
        // More than 100000 bytes means the page is done and the program is partly received.
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.u.Http().BytesTransferred() > 100000; }, kPatience));
        TWebUpdaterWizardForm* w = run.u.WizardForm();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->AllDownloading->text(), QStringLiteral("Scaricamento 2 di 2"));
        EXPECT_TRUE(w->FileURL->text().endsWith(QStringLiteral("/rel/orvanta")));
        // 400034 bytes / 1024 = 390.66, shown rounded to one decimal.
        EXPECT_EQ(w->FileSizeLab->text(), QStringLiteral("Dimensione file: 390.7 Kb"));
        // At least half, because the first of the two files is complete.
        EXPECT_GE(w->ProgressAllFiles->value(), 50);
        EXPECT_FALSE(w->FinishBtn->isEnabled());
        if (cancel) {
            // Cancel asks the stop question, and Yes ends the run as aborted.
            dialogs.answerMessage(mbYes);
            w->CancelBtn->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return run.events.contains(QStringLiteral("Aborted")); }, kPatience));
        } else {
            dialogs.answerMessage(mbOK);
            // Releasing the stall makes the handler reset the connection instead of sending the
            // rest. The updater reports this with a box and ConnLost.
            server.stall = false;
            ASSERT_TRUE(QTest::qWaitFor([&] { return run.events.contains(QStringLiteral("ConnLost")); }, kPatience));
            EXPECT_TRUE(dialogs.messages().back().text.startsWith(QStringLiteral("Connessione con il server")));
        }
        // In the cancel case the handler may still be waiting, so it is released here before the
        // server goes away.
        server.stall = false;
        QTest::qWait(50);
        EXPECT_FALSE(run.launched);
        EXPECT_EQ(run.u.WizardForm(), nullptr);
        EXPECT_EQ(run.folderFiles(), QStringList({"KELMA.ini", "orvanta"}));
        EXPECT_EQ(test::readFile(run.program()), kOldProgram);
        // The data folder beside the program is never touched by a stopped download.
        EXPECT_EQ(test::readFile(run.folder() + QStringLiteral("DATI/ST_PROCEDURE.DAT")), "archivio");
        dialogs.clear();
        dialogs.answerExec([](QObject*) { return int(QDialog::Accepted); });
    }
}

} // namespace
