/*
 * Tests the web updater by pointing it at loopback HTTP and HTTPS servers, or by handing it an
 * information file directly, and checking what it reports. Scripted dialogs answer the message
 * form, the password form and the error boxes. The Updater helper links every TWebUpdater callback
 * to a named line in a log. A test then compares that log, the opened URLs and the error box texts
 * with what it expects. Further tests cover the Windows-1252 coding of the information file, the
 * server address rules read from KELMA.ini, date comparison, defaults and restart parameters.
 */
#include "update/WebUpdater.h"

#include "LoopbackHttpServer.h"
#include "UpdateTestSupport.h"
#include "platform/Clock.h"
#include "platform/ProgramFolder.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "update/UpdateForms.h"
#include "update/UpdateServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace orv;
using orv::test::HttpConnection;
using orv::test::HttpRequest;
using orv::test::LoopbackHttpServer;
using orv::test::ScriptedDialogs;
using orv::test::signedInfo;
using orv::test::signedInfoAsIs;

namespace {

// Timeout in milliseconds for every qWaitFor below (one minute), long enough that a slow machine
// does not turn a wait into a failure.
constexpr int kPatience = 60000;
// The path every server here serves the information file on; the first test checks that the
// updater requested exactly this target.
const QString kInfoPath = QStringLiteral("/update/KELMA03/release.inf");

[[maybe_unused]] const bool g_proxiesCleared = [] {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    return true;
}();

// Builds the two lines that describe one release file: the lowercase hex SHA-256 of the body and
// its byte count. For key "url1" and body "programma" it gives "#url1.sha256=" plus 64 hex digits,
// then "#url1.length=9", each line ending in CRLF.
QByteArray digestEntries(const QByteArray& key, const QByteArray& body)
{
    return "#" + key + ".sha256=" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "\r\n#"
           + key + ".length=" + QByteArray::number(body.size()) + "\r\n";
}

// A release 3.01 of one file, with its digest.
QByteArray release301(const QByteArray& extra = {})
{
    // The file is single-byte text: "à" is one byte.
    return "#version=3.01\r\n#message={Versione 3.01\r\ncon le novit\xe0}\r\n#url1=https://h/Orvanta.exe\r\n"
           + digestEntries("url1", "programma") + extra;
}

// Builds a handler that ignores the request and sends the same prepared raw bytes on every
// connection.
LoopbackHttpServer::Handler reply(const QByteArray& response)
{
    return [response](const HttpRequest&, HttpConnection& c) { c.send(response); };
}

// The updater as the web-update dialog sets it up, with every event logged.
struct Updater {
    // The updater under test, owned by the helper so each case starts from a fresh instance.
    TWebUpdater u;
    // One line per callback, in the order they fired; settled() and the expectations read it.
    QStringList events;
    // Every URL passed to OpenBrowser, so tests can check what would have been opened without
    // opening anything.
    QList<QUrl> opened;

    // Sets the version to 3.00 with numeric comparison, Italian wording and all messages enabled,
    // and uses the test key so files signed by signedInfo verify.
    Updater()
    {
        u.ReleasePublicKey = test::testReleaseKey().PublicKey;
        u.VersionControl = byNumber;
        u.VersionNumber = QStringLiteral("3.00");
        u.ShowMessages = kAllUpdateMessages;
        u.Wizard.SetLanguage(wlItalian);
        // Returning true tells the updater the page was opened.
        u.OpenBrowser = [this](const QUrl& url) {
            opened << url;
            events << QStringLiteral("Browser");
            return true;
        };
        u.OnBeginUpgrade = [this](TWebUpdater&, const QString& msg, TUpgradeMethod method, QStringList& files, bool&) {
            events << QStringLiteral("BeginUpgrade %1 %2 [%3]").arg(int(method)).arg(files.join(u' '), msg);
        };
        u.OnLaterUpgrade = [this](TWebUpdater&) { events << QStringLiteral("LaterUpgrade"); };
        u.OnAborted = [this](TWebUpdater&) { events << QStringLiteral("Aborted"); };
        u.OnConnLost = [this](TWebUpdater&) { events << QStringLiteral("ConnLost"); };
        // Only the host is logged, so expectations stay independent of the first string argument.
        u.OnHostUnreachable = [this](TWebUpdater&, const QString&, const QString& host) {
            events << QStringLiteral("HostUnreachable ") + host;
        };
        u.OnNoUpdateAvailable = [this](TWebUpdater&) { events << QStringLiteral("NoUpdateAvailable"); };
        u.OnNoInfoFile = [this](TWebUpdater&) { events << QStringLiteral("NoInfoFile"); };
        u.OnInfoFileRefused = [this](TWebUpdater&) { events << QStringLiteral("InfoFileRefused"); };
        // Logs only the realm; the bool is left untouched, so the password form decides what
        // happens next.
        u.OnPasswordRequest = [this](TWebUpdater&, const QString& realm, bool&) {
            events << QStringLiteral("PasswordRequest ") + realm;
        };
    }

    // Runs one check to its outcome.
    bool check(const QString& url)
    {
        // Sets the URL before CheckUpdate, since the check reads InfoFileURL when it starts.
        u.InfoFileURL = url;
        u.CheckUpdate();
        // Waits until three conditions hold together: the updater is not busy, the HTTP client's
        // status code is not -2, and a final event has been logged. Returns false if this does not
        // happen within kPatience.
        return QTest::qWaitFor([&] { return !u.Busy() && u.Http().StatusCode() != -2 && settled(); }, kPatience);
    }

    // True once any logged event starts with a final event name. A prefix match is needed because
    // HostUnreachable carries the host. BeginUpgrade and PasswordRequest are left out because
    // another event always follows them.
    bool settled() const
    {
        static const QStringList last = {"Browser", "LaterUpgrade", "Aborted", "ConnLost", "HostUnreachable",
                                         "NoUpdateAvailable", "NoInfoFile", "InfoFileRefused"};
        for (const QString& e : events) {
            for (const QString& l : last) {
                if (e.startsWith(l))
                    return true;
            }
        }
        return false;
    }
};

class WebUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Waits until no worker objects remain from an earlier test, so a late callback from one
        // cannot reach this test's dialogs or log.
        ASSERT_TRUE(QTest::qWaitFor([] { return TWorkerThread::WorkerObjectCount() == 0; }, kPatience));
    }
    // Holds queued answers for dialog exec calls and message boxes, and records the boxes that
    // were shown.
    ScriptedDialogs dialogs;
};

// One scenario of the information phase: how the server replies, the answer to the update
// question, the expected log and the expected error text.
struct OutcomeCase {
    const char* name;
    LoopbackHttpServer::Handler handler;
    int askAnswer; // -1: the question is not asked
    QStringList events;
    QString message; // the error box's text; empty: none
};

TEST_F(WebUpdaterTest, EveryOutcomeOfTheInformationPhase)
{
    // Has no signature at all, so it must be refused as unsigned.
    const QByteArray unsignedFile = release301();
    // Signed first, then its version text is changed to 3.09, so the signature no longer matches
    // the content.
    QByteArray tampered = signedInfo(release301());
    tampered.replace("3.01", "3.09");
    // The \r characters are the line breaks the box text uses, matched as they are.
    const QString noUpdate = QStringLiteral(
        "Nessuna nuova versione trovata. Attualmente stai\rusando la versione più recente di questo programma.");
    const QList<OutcomeCase> cases = {
        {"newer, accepted, web page", reply(LoopbackHttpServer::response(200, signedInfo(
             "#version=3.01\r\n#method=2\r\n#url=www.esempio.it/novita.html\r\n"))), QDialog::Accepted,
         {"BeginUpgrade 2 www.esempio.it/novita.html []", "Browser"}, {}},
        {"newer, declined", reply(LoopbackHttpServer::response(200, signedInfo(release301()))), QDialog::Rejected,
         {"BeginUpgrade 0 https://h/Orvanta.exe [Versione 3.01\r\ncon le novità]", "LaterUpgrade"}, {}},
        {"same version", reply(LoopbackHttpServer::response(200, signedInfo("#version=3.00\r\n#url1=x\r\n"))), -1,
         {"NoUpdateAvailable"}, noUpdate},
        {"newer, no file", reply(LoopbackHttpServer::response(200, signedInfo("#version=3.01\r\n"))), -1,
         {"NoUpdateAvailable"}, noUpdate},
        {"no information file", reply(LoopbackHttpServer::response(404, "<html>manca</html>")), -1, {"NoInfoFile"},
         QStringLiteral("Il file che contiene le informazioni di aggiornamento non è stato trovato sul sito del "
                        "programmatore.")},
        {"cut short", reply("HTTP/1.1 200 OK\r\nContent-Length: 900\r\nConnection: close\r\n\r\n#version=3.01"), -1,
         {"ConnLost"},
         QStringLiteral("Connessione con il server remoto persa.\r\rPer favore ripristina la connessione e prova "
                        "ad\raggiornare questo software più tardi.")},
        {"unsigned", reply(LoopbackHttpServer::response(200, unsignedFile)), -1, {"InfoFileRefused"},
         kInfoFileNotSigned},
        {"tampered", reply(LoopbackHttpServer::response(200, tampered)), -1, {"InfoFileRefused"}, kInfoFileNotSigned},
        {"signed by another key",
         reply(LoopbackHttpServer::response(200, SignInfoFile(release301(), GenerateReleaseKeyPair().SecretKey))), -1,
         {"InfoFileRefused"}, kInfoFileNotSigned},
        {"files without digests",
         reply(LoopbackHttpServer::response(200, signedInfo("#version=3.01\r\n#url1=https://h/Orvanta.exe\r\n"))),
         -1, {"InfoFileRefused"}, kReleaseFilesNotDescribed},
        {"5 MB announced", reply(LoopbackHttpServer::response(200, QByteArray(5 << 20, '#'))), -1,
         {"InfoFileRefused"}, kInfoFileTooLarge},
        {"5 MB without a length",
         [](const HttpRequest&, HttpConnection& c) {
             // No Content-Length and Connection: close, so the size is unknown until the
             // connection ends; the updater has to count bytes as they arrive.
             c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
             const QByteArray block(64 << 10, '#');
             // Up to 80 blocks of 65,536 bytes, which is 5,242,880 bytes or 5 MB. The loop stops
             // early once a send fails, for example after the client has given up.
             for (int i = 0; i < 80 && c.send(block); ++i) {
             }
         },
         -1, {"InfoFileRefused"}, kInfoFileTooLarge},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the answers and records of the previous case so each case starts empty.
        dialogs.clear();
        // A new server per case, so requests().at(0) below is this case's first request.
        LoopbackHttpServer server(c.handler);
        Updater up;
        // The update question is scripted only when the case expects it to be asked; expectAllUsed
        // catches a scripted answer that was never consumed.
        if (c.askAnswer >= 0) {
            dialogs.answerExec([&](QObject* w) {
                EXPECT_EQ(w->objectName(), QStringLiteral("WebUpdaterMessageForm"));
                return c.askAnswer;
            });
        }
        // One OK for the single error box the case expects.
        if (!c.message.isEmpty())
            dialogs.answerMessage(mbOK);
        ASSERT_TRUE(up.check(server.url(kInfoPath)));
        EXPECT_EQ(up.events, c.events);
        // Whether 5 MB was announced or streamed, at most 1 MB (1,048,576 bytes) may have been
        // read before the refusal.
        EXPECT_LE(up.u.Http().BytesTransferred(), 1 << 20);
        const std::vector<MessageRequest> boxes = dialogs.messages();
        // Unsigned literals because size() returns size_t.
        ASSERT_EQ(boxes.size(), c.message.isEmpty() ? 0u : 1u);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].caption, QStringLiteral("Wizard di Applicazione di aggiornamento"));
            EXPECT_EQ(boxes[0].icon, MessageIcon::Critical);
        }
        // Fails if any scripted answer was left unused, for example a question that was never
        // asked.
        dialogs.expectAllUsed();
        EXPECT_EQ(server.requests().at(0).target, kInfoPath.toUtf8());
        if (c.events.contains(QStringLiteral("Browser"))) {
            EXPECT_EQ(up.opened.value(0), QUrl(QStringLiteral("https://www.esempio.it/novita.html")));
        }
    }
}

// Method 2 opens a web page over https and nothing else: no local file, no
// share, no other handler, no plain http.
TEST_F(WebUpdaterTest, OnlyAnHttpsPageIsOpened)
{
    const struct {
        const char* address;
        const char* opened; // nullptr: refused
    } cases[] = {
        {"www.esempio.it/novita.html", "https://www.esempio.it/novita.html"},
        {"https://www.esempio.it/novita.html", "https://www.esempio.it/novita.html"},
        {"http://www.esempio.it/novita.html", nullptr},
        {"file:///etc/passwd", nullptr},
        {"smb://server/condivisa/setup", nullptr},
        {"javascript:alert(1)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        dialogs.clear();
        Updater up;
        // Accepts the update question each time, so method 2 reaches the point of opening the
        // page.
        dialogs.answerExec([](QObject*) { return int(QDialog::Accepted); });
        // A refused address brings up exactly one error box, which this answers.
        if (!c.opened)
            dialogs.answerMessage(mbOK);
        // Calls ProcessInfoFile directly, so no network is involved; the checks are on the outcome
        // alone.
        up.u.ProcessInfoFile(signedInfo("#version=3.01\r\n#method=2\r\n#url=" + QByteArray(c.address) + "\r\n"));
        if (c.opened) {
            EXPECT_EQ(up.opened, QList<QUrl>{QUrl(QString::fromLatin1(c.opened))});
            EXPECT_TRUE(dialogs.messages().empty());
        } else {
            EXPECT_TRUE(up.opened.isEmpty());
            ASSERT_EQ(dialogs.messages().size(), 1u);
            // The box quotes the address exactly as written in the file.
            EXPECT_EQ(dialogs.messages()[0].text, kNotHttpsAddress.arg(QString::fromLatin1(c.address)));
        }
    }
}

TEST_F(WebUpdaterTest, AnUnreachableHostIsNamedInTheMessage)
{
    Updater up;
    dialogs.answerMessage(mbOK);
    // A port with nothing listening, so the connection attempt fails.
    ASSERT_TRUE(up.check(QStringLiteral("http://127.0.0.1:%1/release.inf").arg(LoopbackHttpServer::closedPort())));
    // Only the host is passed to the callback, without scheme or port.
    EXPECT_EQ(up.events, QStringList{QStringLiteral("HostUnreachable 127.0.0.1")});
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The box names the host with its scheme but without the port.
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("Host http://127.0.0.1 non raggiungibile.\r\rPer favore controllare la connessione a "
                             "Internet e\rprovare ad aggiornare questo software più tardi."));
}

TEST_F(WebUpdaterTest, APasswordRequestAsksForTheAccountAndTriesAgain)
{
    // The only Authorization header the server accepts: Basic with the base64 of "kelma:segreta".
    const QByteArray good = "Basic " + QByteArray("kelma:segreta").toBase64();
    // Replies 401 with realm "Aggiornamenti" until the right credentials arrive, then 200 with
    // version 3.00, so a successful retry ends in NoUpdateAvailable.
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& c) {
        if (r.header("Authorization") == good)
            c.send(LoopbackHttpServer::response(200, signedInfo("#version=3.00\r\n#url1=x\r\n")));
        else
            c.send(LoopbackHttpServer::response(401, "no", {"WWW-Authenticate: Basic realm=\"Aggiornamenti\""}));
    });

    {
        SCOPED_TRACE("OK with the account");
        Updater up;
        // The form is expected to show this username already filled in.
        up.u.SetHTTPUsername(QStringLiteral("kelma"));
        dialogs.answerExec([](QObject* w) {
            auto* form = qobject_cast<TWebUpdaterPasswordForm*>(w);
            EXPECT_NE(form, nullptr);
            // Returns early when the dialog is not the password form, so the lines below never
            // dereference null.
            if (!form)
                return 0;
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Immetti password"));
            EXPECT_TRUE(form->Label->text().startsWith(QStringLiteral("L' accesso al file remoto \"release.inf\"")));
            EXPECT_EQ(form->UsernameEdit->text(), QStringLiteral("kelma"));
            EXPECT_EQ(form->PasswordEdit->text(), QString());
            form->PasswordEdit->setText(QStringLiteral("segreta"));
            form->OKBtn->click();
            // The result after clicking OK is what exec reports to the updater.
            return form->result();
        });
        // The retried request succeeds and finds no newer version, which shows one box.
        dialogs.answerMessage(mbOK); // no update
        ASSERT_TRUE(up.check(server.url(kInfoPath)));
        EXPECT_EQ(up.events, (QStringList{"PasswordRequest Aggiornamenti", "NoUpdateAvailable"}));
        EXPECT_EQ(up.u.HTTPPassword(), QStringLiteral("segreta"));
        // The accepted password is kept both by the updater and by its HTTP client.
        EXPECT_EQ(up.u.Http().HTTPPassword(), QStringLiteral("segreta"));
    }
    {
        SCOPED_TRACE("cancelled");
        dialogs.clear();
        Updater up;
        up.u.SetHTTPUsername(QStringLiteral("kelma"));
        up.u.SetHTTPPassword(QStringLiteral("vecchia"));
        dialogs.answerExec([](QObject* w) {
            auto* form = qobject_cast<TWebUpdaterPasswordForm*>(w);
            // Changes the username before cancelling; the checks below show that the change is
            // thrown away.
            form->UsernameEdit->setText(QStringLiteral("altro"));
            form->CancelBtn->click();
            return form->result();
        });
        ASSERT_TRUE(up.check(server.url(kInfoPath)));
        EXPECT_EQ(up.events, (QStringList{"PasswordRequest Aggiornamenti", "Aborted"}));
        EXPECT_EQ(up.u.HTTPUsername(), QStringLiteral("kelma"));
        // Cancelling keeps the previously set credentials.
        EXPECT_EQ(up.u.HTTPPassword(), QStringLiteral("vecchia"));
        EXPECT_TRUE(up.u.UpgradeAborted());
        // A cancelled request ends as Aborted without an error box.
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

TEST_F(WebUpdaterTest, HttpsIsCheckedAgainstTheTrustedCertificates)
{
    test::HttpsFileServer server;
    ASSERT_TRUE(server.started());
    server.putFile(kInfoPath, signedInfo("#version=3.00\r\n#url1=x\r\n"));
    {
        SCOPED_TRACE("the server's certificate is trusted");
        Updater up;
        // Trusts the server's own certificate, so the TLS handshake succeeds.
        up.u.SetCertificateFile(server.certificateFile());
        dialogs.answerMessage(mbOK);
        ASSERT_TRUE(up.check(server.url(kInfoPath)));
        EXPECT_EQ(up.events, QStringList{QStringLiteral("NoUpdateAvailable")});
    }
    {
        // Without that certificate the handshake fails, and the updater reports it as an
        // unreachable host with an error box.
        SCOPED_TRACE("a certificate nobody vouches for");
        dialogs.clear();
        Updater up;
        dialogs.answerMessage(mbOK);
        ASSERT_TRUE(up.check(server.url(kInfoPath)));
        EXPECT_EQ(up.events, QStringList{QStringLiteral("HostUnreachable 127.0.0.1")});
    }
}

TEST_F(WebUpdaterTest, ACheckWhileOneRunsIsIgnored)
{
    // Atomic because the server's handler reads it while the test thread sets it.
    std::atomic<bool> release{false};
    LoopbackHttpServer server([&](const HttpRequest&, HttpConnection& c) {
        (void)QTest::qWaitFor([&] { return release.load(); }, kPatience);
        c.send(LoopbackHttpServer::response(200, signedInfo("#version=3.00\r\n#url1=x\r\n")));
    });
    Updater up;
    up.u.InfoFileURL = server.url(kInfoPath);
    up.u.CheckUpdate();
    // Ensures the first request has arrived before the updater is tested for Busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, kPatience));
    EXPECT_TRUE(up.u.Busy());
    // Called while the first check is still running.
    up.u.CheckUpdate();
    release = true;
    dialogs.answerMessage(mbOK);
    ASSERT_TRUE(QTest::qWaitFor([&] { return up.settled(); }, kPatience));
    // A short extra wait so that a second request, if one had been sent, would be counted below.
    QTest::qWait(100);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(up.events, QStringList{QStringLiteral("NoUpdateAvailable")});
}

TEST_F(WebUpdaterTest, TheAutomaticCheckWaitsForTheConnectionAndStaysSilent)
{
    LoopbackHttpServer server(reply(LoopbackHttpServer::response(200, signedInfo("#version=3.00\r\n#url1=x\r\n"))));
    {
        SCOPED_TRACE("host unreachable: nothing shown, tried again");
        Updater up;
        int probes = 0;
        // Reports offline for the first two probes and online from the third onward.
        up.u.OnlineCheck = [&] { return ++probes >= 3; };
        // A 20 ms interval keeps the repeated probes quick.
        up.u.AutoCheckIntervalMs = 20;
        up.u.InfoFileURL = QStringLiteral("http://127.0.0.1:%1/x").arg(LoopbackHttpServer::closedPort());
        up.u.SetAutoCheck(true);
        // Two events mean two failed checks in a row, so the timer was re-armed after the first
        // unreachable host.
        ASSERT_TRUE(QTest::qWaitFor([&] { return up.events.size() >= 2; }, kPatience));
        up.u.SetAutoCheck(false);
        EXPECT_GE(probes, 4); // offline twice, then a check, re-armed, and another
        EXPECT_TRUE(up.events.startsWith(QStringLiteral("HostUnreachable 127.0.0.1")));
        // Unlike a manual check, the automatic check shows no box for an unreachable host.
        EXPECT_TRUE(dialogs.messages().empty());
    }
    {
        SCOPED_TRACE("no update: nothing shown, no further check");
        Updater up;
        // Always online, so the first tick checks at once.
        up.u.OnlineCheck = [] { return true; };
        up.u.AutoCheckIntervalMs = 20;
        up.u.InfoFileURL = server.url(kInfoPath);
        up.u.SetAutoCheck(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return up.settled(); }, kPatience));
        // 200 ms is ten intervals; a re-armed timer would have sent a second request within that
        // time.
        QTest::qWait(200);
        EXPECT_EQ(up.events, QStringList{QStringLiteral("NoUpdateAvailable")});
        EXPECT_TRUE(up.u.AutoCheckFired());
        EXPECT_FALSE(up.u.AutoCheckTimerActive());
        EXPECT_EQ(server.requestCount(), 1);
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

// A signed file is bound to this product and to its time: an older serial
// than one accepted, an expired file, another product's file or one without
// these entries is refused with its reason; the highest serial is remembered.
TEST_F(WebUpdaterTest, AStaleOrForeignSignedFileIsRefused)
{
    // Keeps the file that remembers the accepted serial.
    QTemporaryDir data;
    // Pins today to 12 December 2026. Expiry dates in the stamps are month/day/year, so 12/12/2026
    // (today) is accepted and 12/11/2026 has expired. The message shows that expired date day
    // first.
    Clock::pinToday(QDate(2026, 12, 12));
    const struct {
        const char* what;
        QByteArray stamp;
        qint64 remembered; // before the check; 0: no memory file
        bool accepted;
        QString message;
        qint64 rememberedAfter;
    } cases[] = {
        {"first file", "#product=Orvanta\r\n#serial=7\r\n#expires=12/12/2026\r\n", 0, true, {}, 7},
        {"same serial again", "#product=Orvanta\r\n#serial=7\r\n#expires=01/31/2027\r\n", 7, true, {}, 7},
        {"newer serial", "#product=orvanta\r\n#serial=20270101\r\n#expires=01/31/2027\r\n", 7, true, {}, 20270101},
        {"an older serial replayed", "#product=Orvanta\r\n#serial=6\r\n#expires=01/31/2027\r\n", 7, false,
         kInfoFileReplayed.arg(6).arg(7), 7},
        {"expired", "#product=Orvanta\r\n#serial=9\r\n#expires=12/11/2026\r\n", 7, false,
         kInfoFileExpired.arg(QStringLiteral("11/12/2026")), 7},
        {"another product", "#product=Altro\r\n#serial=9\r\n#expires=01/31/2027\r\n", 7, false,
         kInfoFileOtherProduct.arg(QStringLiteral("Altro")), 7},
        {"no serial", "#product=Orvanta\r\n#expires=01/31/2027\r\n", 0, false, kInfoFileNotSigned, 0},
        {"no stamp at all", "", 0, false, kInfoFileNotSigned, 0},
        {"unreadable expiry", "#product=Orvanta\r\n#serial=9\r\n#expires=2027-01-31\r\n", 0, false,
         kInfoFileNotSigned, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString memory = data.filePath(QStringLiteral("aggiornamento.serie"));
        // Removes the file so each case starts with only what `remembered` writes.
        QFile::remove(memory);
        // Stored as a decimal number followed by a newline.
        if (c.remembered)
            test::writeFile(memory, QByteArray::number(c.remembered) + "\n");
        Updater up;
        up.u.ReleaseSerialFile = memory;
        // Accepted files reach the update question and are declined there, so acceptance shows as
        // the absence of InfoFileRefused.
        dialogs.answerExec([](QObject*) { return int(QDialog::Rejected); });
        if (!c.accepted)
            dialogs.answerMessage(mbOK);
        // The stamp lines come from the case, added after the release lines through release301's
        // extra.
        up.u.ProcessInfoFile(signedInfoAsIs(release301(c.stamp)));
        // Prints the whole log on failure to show which path was taken.
        EXPECT_EQ(up.events.contains(QStringLiteral("InfoFileRefused")), !c.accepted) << up.events.join(u',').toStdString();
        const std::vector<MessageRequest> boxes = dialogs.messages();
        if (c.accepted) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
        }
        // Only an accepted, higher serial changes the memory; 20270101 replaces 7. Refused files
        // leave it unchanged, and cases without memory stay at 0. "orvanta" in lowercase is still
        // accepted as this product.
        EXPECT_EQ(up.u.HighestAcceptedSerial(), c.rememberedAfter);
        dialogs.clear();
    }
    // Puts the real date back for the tests that follow.
    Clock::reset();
}

// The file's bytes are Windows-1252 text: the euro sign and curly quotes show.
TEST(WebUpdaterState, TheInformationFileIsWindows1252)
{
    const QString text = DecodeInfoFileText("#message={\x80 10 \x93nuovo\x94 \xe0}");
    // The expected text shows which characters those single bytes decode to.
    EXPECT_EQ(InfoFileBracedValue(text, QStringLiteral("message")), QStringLiteral("\u20ac 10 \u201cnuovo\u201d \u00e0"));
    QByteArray back;
    ASSERT_TRUE(EncodeInfoFileText(text, &back));
    // Encoding the decoded text gives back the very same bytes.
    EXPECT_EQ(back, "#message={\x80 10 \x93nuovo\x94 \xe0}");
    EXPECT_FALSE(EncodeInfoFileText(QStringLiteral("\u4e2d"), &back)); // no byte for it
}

// The server named in KELMA.ini must be https; plain http only for this
// computer itself (a test server).
TEST(UpdateServer, APlainHttpServerOnlyOnThisComputer)
{
    // Saves the folder layout, which is restored at the end because setProgramFolder changes it
    // for the whole process.
    const FolderLayout before{programFolder(), programShareFolder(), userDataFolder(), isPortableCopy()};
    QTemporaryDir dir;
    // Points the program folder at an empty directory, so KELMA.ini is read from the file written
    // below.
    setProgramFolder(dir.path());
    const struct {
        const char* setting;
        const char* address; // nullptr: refused
    } cases[] = {
        {"", "https://aggiornamenti.orvanta.it"},
        {"aggiornamenti.comune.example.it/", "https://aggiornamenti.comune.example.it"},
        {"https://mirror.example:8443", "https://mirror.example:8443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:8080", "http://localhost:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://mirror.example", nullptr},
        {"http://127.0.0.1.example.it", nullptr},
        {"http://10.0.0.1", nullptr},
        {"ftp://127.0.0.1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Rewrites the SERVER entry under AGGIORNAMENTO for each case.
        test::writeFile(dir.filePath(QStringLiteral("KELMA.ini")),
                        QByteArray("[AGGIORNAMENTO]\r\nSERVER=") + c.setting + "\r\n");
        EXPECT_EQ(UpdateServerAddress(), c.address ? QString::fromLatin1(c.address) : QString());
        // The refusal text is non-empty exactly when no address is returned.
        EXPECT_EQ(UpdateServerRefusal().isEmpty(), c.address != nullptr) << UpdateServerRefusal().toStdString();
    }
    setFolderLayout(before);
}

TEST(WebUpdaterState, ByDateAMissingOrUnreadableDateIsNotNewer)
{
    TWebUpdater u;
    u.VersionControl = byDate;
    // The current date is month/day/year, 26 March 2002.
    u.VersionDate = QStringLiteral("03/26/2002");
    struct Case {
        const char* text;
        bool newer;
    };
    // Only a later date that can be read counts as newer. A file with no date, "31/12/2030" (there
    // is no month 31) and "domani" are all not newer.
    for (const Case& c : {Case{"#date=03/27/2002", true}, Case{"#date=03/26/2002", false},
                          Case{"#date=12/31/2001", false}, Case{"#version=9.0", false},
                          Case{"#date=31/12/2030", false}, Case{"#date=domani", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(u.UpdateAvailable(QString::fromLatin1(c.text)), c.newer);
    }
}

TEST(WebUpdaterState, DefaultsRestartParamsAndTheLeftoverUpgrader)
{
    // A leftover upgrader at its fixed path, which constructing a TWebUpdater is expected to
    // remove.
    test::writeFile(TWebUpdater::UpgraderProgramPath(), "vecchio");
    QTemporaryDir left(QDir::temp().filePath(QStringLiteral("orvanta-upgrader-XXXXXX")));
    // Kept so that the directory can only disappear if the updater deletes it.
    left.setAutoRemove(false);
    test::writeFile(left.filePath(QStringLiteral("orvanta-upgrader")), "vecchio");
    TWebUpdater u;
    EXPECT_FALSE(QFile::exists(TWebUpdater::UpgraderProgramPath()));
    EXPECT_FALSE(QFile::exists(left.path()));
    EXPECT_EQ(u.RestartParams(), QStringLiteral("/afterupgrade"));
    EXPECT_EQ(u.InfoFileURL, QStringLiteral("http://"));
    // Default messages: the update question, lost connection, lost file and password request.
    EXPECT_EQ(u.ShowMessages, mAskUpgrade | mConnLost | mLostFile | mPasswordRequest);
    EXPECT_EQ(u.Proxy().ProxyPort, 8080);
    EXPECT_EQ(u.VersionControl, byDate);
    EXPECT_EQ(u.ReleasePublicKey, BuiltInReleasePublicKey());
    u.SetRestartParams(QString());
    // An empty restart parameter is stored as a single space.
    EXPECT_EQ(u.RestartParams(), QStringLiteral(" "));

    int restarts = 0;
    u.OnAfterRestart = [&](TWebUpdater&) { ++restarts; };
    u.SetRestartParams(QStringLiteral("/afterupgrade"));
    // Three Loaded calls, with the marker in its exact case, in capitals and absent, must give one
    // OnAfterRestart call in total.
    u.Loaded({"orvanta", "/afterupgrade"});
    u.Loaded({"orvanta", "/AFTERUPGRADE"});
    u.Loaded({"orvanta"});
    EXPECT_EQ(restarts, 1);
}

} // namespace
