#include "update/HttpTransfer.h"

#include "LoopbackHttpServer.h"
#include "platform/Error.h"
#include "platform/FileAttributes.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <optional>

using namespace orv;
using orv::test::HttpConnection;
using orv::test::HttpRequest;
using orv::test::LoopbackHttpServer;

namespace {

constexpr int kPatience = 60000; // generous: CI machines are slow and shared

// A proxy configured in the environment must not reach the loopback servers:
// the tests set their own where they need one. Done before any thread runs.
[[maybe_unused]] const bool g_proxiesCleared = [] {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        qunsetenv(name);
    return true;
}();

// The outcome events of one transfer object, in order.
struct EventLog {
    QStringList events;
    QByteArray data;
    bool dataNull = false;
    qint64 bytes = -1;
    QString contentType;

    void attach(THttpTransfer& t)
    {
        t.OnDone = [this](THttpTransfer&, const QString& type, QIODevice* d, qint64 n) {
            events << QStringLiteral("Done");
            contentType = type;
            capture(d);
            bytes = n;
        };
        t.OnTransferFailed = [this](THttpTransfer&) { events << QStringLiteral("TransferFailed"); };
        t.OnConnectionLost = [this](THttpTransfer&, const QString&, qint64, qint64 n, QIODevice* d) {
            events << QStringLiteral("ConnectionLost");
            capture(d);
            bytes = n;
        };
        t.OnHTTPError = [this](THttpTransfer&, int code, QIODevice* d) {
            events << QStringLiteral("HTTPError %1").arg(code);
            capture(d);
        };
        t.OnHostUnreachable = [this](THttpTransfer&) { events << QStringLiteral("HostUnreachable"); };
        t.OnTransferAborted = [this](THttpTransfer&) { events << QStringLiteral("TransferAborted"); };
        t.OnTransferStopped = [this](THttpTransfer&) { events << QStringLiteral("TransferStopped"); };
    }

    void capture(QIODevice* d)
    {
        dataNull = d == nullptr;
        data = d ? d->readAll() : QByteArray();
    }

    // Every outcome is delivered in one go, so the first of these means all are in.
    bool ended() const
    {
        for (const QString& e : events) {
            if (e == u"Done" || e == u"TransferFailed" || e == u"TransferAborted" || e == u"TransferStopped")
                return true;
        }
        return false;
    }
};

bool runToEnd(THttpTransfer& t, EventLog& log)
{
    if (!t.StartTransfer())
        return false;
    return QTest::qWaitFor([&] { return log.ended(); }, kPatience);
}

LoopbackHttpServer::Handler reply(const QByteArray& response)
{
    return [response](const HttpRequest&, HttpConnection& c) { c.send(response); };
}

QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + i % 23);
    return b;
}

// Headers announcing `announced` bytes, then `sent` of them, then silence
// until the client goes away.
LoopbackHttpServer::Handler stallingBody(int sent, int announced)
{
    return [=](const HttpRequest&, HttpConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(announced)
               + "\r\nConnection: close\r\n\r\n" + pattern(sent));
        c.waitForPeerClose(kPatience);
    };
}

QByteArray basic(const QByteArray& user, const QByteArray& password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

class HttpTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stopped workers of earlier tests end on their own; wait for them so
        // each test starts from a quiet process.
        ASSERT_TRUE(QTest::qWaitFor([] { return TWorkerThread::WorkerObjectCount() == 0; }, kPatience));
    }
};

struct OutcomeCase {
    const char* name;
    LoopbackHttpServer::Handler handler;
    std::function<void(THttpTransfer&, const LoopbackHttpServer&)> configure;
    QStringList events;
    int statusCode;
    std::optional<QByteArray> data;
    int requests = -1; // how many reached the server; -1: not checked
};

TEST_F(HttpTransferTest, OutcomesAreReportedByTheirEvents)
{
    const QByteArray headOnly1000 = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n";
    const QList<OutcomeCase> cases = {
        {"200 with a length", reply(LoopbackHttpServer::response(200, "contenuto del file")), nullptr,
         {"Done"}, 200, QByteArray("contenuto del file"), 1},
        {"200 without a length", reply(LoopbackHttpServer::response(200, "fino alla chiusura", {}, false)),
         nullptr, {"Done"}, 200, QByteArray("fino alla chiusura")},
        {"404 with a body", reply(LoopbackHttpServer::response(404, "pagina mancante")), nullptr,
         {"TransferFailed", "HTTPError 404"}, 404, QByteArray("pagina mancante")},
        {"body cut short", reply(headOnly1000 + pattern(500)), nullptr,
         {"TransferFailed", "ConnectionLost"}, 200, pattern(500)},
        {"chunked body cut short",
         reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nciao!\r\n"),
         nullptr, {"TransferFailed", "ConnectionLost"}, 200, QByteArray("ciao!")},
        {"connection reset, no length",
         [](const HttpRequest&, HttpConnection& c) {
             c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + pattern(300));
             c.reset();
         },
         nullptr, {"TransferFailed", "ConnectionLost"}, 200, std::nullopt},
        {"401 with nobody to ask",
         reply(LoopbackHttpServer::response(401, "negato", {"WWW-Authenticate: Basic realm=\"Area\""})),
         nullptr, {"TransferFailed", "HTTPError 401"}, 401, QByteArray("negato")},
        {"closed port", nullptr,
         [](THttpTransfer& t, const LoopbackHttpServer&) {
             t.URL = QStringLiteral("http://127.0.0.1:%1/file").arg(LoopbackHttpServer::closedPort());
         },
         {"TransferFailed", "HostUnreachable"}, -1, std::nullopt},
        {"address without a scheme", reply(LoopbackHttpServer::response(200, "senza schema")),
         [](THttpTransfer& t, const LoopbackHttpServer& s) {
             t.URL = QStringLiteral("127.0.0.1:%1/file").arg(s.port());
         },
         {"Done"}, 200, QByteArray("senza schema"), 1},
        {"offline mode", reply(LoopbackHttpServer::response(200, "mai")),
         [](THttpTransfer& t, const LoopbackHttpServer&) { t.OfflineMode = true; },
         {"TransferFailed", "HostUnreachable"}, -1, std::nullopt, 0},
        {"secure address, plain server", reply(LoopbackHttpServer::response(200, "in chiaro")),
         [](THttpTransfer& t, const LoopbackHttpServer& s) {
             t.URL = QStringLiteral("https://127.0.0.1:%1/file").arg(s.port());
         },
         {"TransferFailed", "HostUnreachable"}, -1, std::nullopt},
        {"redirect followed",
         [](const HttpRequest& r, HttpConnection& c) {
             c.send(r.target == "/file" ? LoopbackHttpServer::response(302, "", {"Location: /nuovo"})
                                        : LoopbackHttpServer::response(200, "spostato"));
         },
         nullptr, {"Done"}, 200, QByteArray("spostato"), 2},
    };

    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(c.handler ? c.handler : reply(""));
        THttpTransfer t;
        EventLog log;
        log.attach(t);
        t.URL = server.url(QStringLiteral("/file"));
        if (c.configure)
            c.configure(t, server);
        ASSERT_TRUE(runToEnd(t, log));
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(t.StatusCode(), c.statusCode);
        EXPECT_FALSE(t.TransferBusy());
        if (c.data) {
            EXPECT_EQ(log.data, *c.data);
            EXPECT_EQ(t.BytesTransferred(), c.data->size());
        }
        if (c.requests >= 0) {
            EXPECT_EQ(server.requestCount(), c.requests);
        }
    }
}

struct RequestCase {
    const char* name;
    std::function<void(THttpTransfer&)> configure;
    std::function<void(const HttpRequest&)> check;
};

TEST_F(HttpTransferTest, TheRequestCarriesEverySetting)
{
    const QList<RequestCase> cases = {
        {"defaults", nullptr,
         [](const HttpRequest& r) {
             EXPECT_EQ(r.method, "GET");
             EXPECT_EQ(r.target, "/file");
             EXPECT_EQ(r.header("Accept"), "text/html, */*");
             EXPECT_EQ(r.header("User-Agent"), THttpTransfer::kDefaultAgent.toUtf8());
             for (const char* absent : {"Referer", "Range", "Pragma", "Content-Type", "Authorization", "Expect"})
                 EXPECT_FALSE(r.hasHeader(absent)) << absent;
             EXPECT_TRUE(r.body.isEmpty());
         }},
        {"form data makes a POST", [](THttpTransfer& t) { t.PostData = QStringLiteral("nome=Mario&citta=Roma"); },
         [](const HttpRequest& r) {
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.body, "nome=Mario&citta=Roma");
             EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
         }},
        {"GET asked for keeps the form data back",
         [](THttpTransfer& t) {
             t.PostData = QStringLiteral("a=1");
             t.RequestMethod = 1;
         },
         [](const HttpRequest& r) {
             EXPECT_EQ(r.method, "GET");
             EXPECT_TRUE(r.body.isEmpty());
         }},
        {"POST asked for without form data", [](THttpTransfer& t) { t.RequestMethod = 2; },
         [](const HttpRequest& r) {
             EXPECT_EQ(r.method, "POST");
             EXPECT_TRUE(r.body.isEmpty());
             EXPECT_FALSE(r.hasHeader("Content-Type"));
         }},
        {"referrer and agent",
         [](THttpTransfer& t) {
             t.Referer = QStringLiteral("http://www.comune.example/");
             t.Agent = QStringLiteral("Orvanta 3.00");
         },
         [](const HttpRequest& r) {
             EXPECT_EQ(r.header("Referer"), "http://www.comune.example/");
             EXPECT_EQ(r.header("User-Agent"), "Orvanta 3.00");
         }},
        {"no cache", [](THttpTransfer& t) { t.UseCache = false; },
         [](const HttpRequest& r) {
             EXPECT_EQ(r.header("Pragma"), "no-cache");
             EXPECT_EQ(r.header("Cache-Control"), "no-cache");
         }},
        {"extra headers", [](THttpTransfer& t) { t.ExtraHeaders = {QStringLiteral("X-Uno: 1"), QStringLiteral("X-Due: due")}; },
         [](const HttpRequest& r) {
             EXPECT_EQ(r.header("X-Uno"), "1");
             EXPECT_EQ(r.header("X-Due"), "due");
         }},
        {"closed range", [](THttpTransfer& t) { t.Range = {10, 19}; },
         [](const HttpRequest& r) { EXPECT_EQ(r.header("Range"), "bytes=10-19"); }},
        {"open range", [](THttpTransfer& t) { t.Range = {10, 0}; },
         [](const HttpRequest& r) { EXPECT_EQ(r.header("Range"), "bytes=10-"); }},
        {"no accepted types", [](THttpTransfer& t) { t.AcceptTypes.clear(); },
         [](const HttpRequest& r) { EXPECT_FALSE(r.hasHeader("Accept")); }},
    };

    LoopbackHttpServer server(reply(LoopbackHttpServer::response(200, "ok")));
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.requestCount();
        THttpTransfer t;
        EventLog log;
        log.attach(t);
        t.URL = server.url(QStringLiteral("/file"));
        if (c.configure)
            c.configure(t);
        ASSERT_TRUE(runToEnd(t, log));
        EXPECT_EQ(log.events, QStringList{QStringLiteral("Done")});
        ASSERT_EQ(server.requestCount(), before + 1);
        c.check(server.requests().back());
    }
}

LoopbackHttpServer::Handler guarded(const QByteArray& credentials)
{
    return [credentials](const HttpRequest& r, HttpConnection& c) {
        if (r.header("Authorization") == credentials)
            c.send(LoopbackHttpServer::response(200, "riservato"));
        else
            c.send(LoopbackHttpServer::response(401, "accesso negato",
                                                {"WWW-Authenticate: Basic realm=\"Area riservata\""}));
    };
}

TEST_F(HttpTransferTest, APasswordRequestIsAskedAgainUntilTheHandlerStopsTrying)
{
    LoopbackHttpServer server(guarded(basic("utente", "parola")));
    THttpTransfer t;
    EventLog log;
    log.attach(t);
    QStringList realms;
    t.OnPasswordRequest = [&](THttpTransfer& sender, const QString& realm, bool& tryAgain) {
        EXPECT_FALSE(tryAgain);
        realms << realm;
        sender.SetHTTPUsername(QStringLiteral("utente"));
        sender.SetHTTPPassword(realms.size() == 1 ? QStringLiteral("sbagliata") : QStringLiteral("parola"));
        tryAgain = true;
    };
    t.URL = server.url(QStringLiteral("/file"));
    ASSERT_TRUE(runToEnd(t, log));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("Done")});
    EXPECT_EQ(log.data, "riservato");
    EXPECT_EQ(realms, (QStringList{QStringLiteral("Area riservata"), QStringLiteral("Area riservata")}));
}

TEST_F(HttpTransferTest, APasswordRequestLeftUnansweredEndsInTheHttpError)
{
    LoopbackHttpServer server(guarded(basic("utente", "parola")));
    THttpTransfer t;
    EventLog log;
    log.attach(t);
    int asked = 0;
    t.OnPasswordRequest = [&](THttpTransfer&, const QString&, bool&) { ++asked; };
    t.URL = server.url(QStringLiteral("/file"));
    ASSERT_TRUE(runToEnd(t, log));
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("TransferFailed"), QStringLiteral("HTTPError 401")}));
    EXPECT_EQ(log.data, "accesso negato");
    EXPECT_EQ(asked, 1);
}

TEST_F(HttpTransferTest, CredentialsComeFromTheAddressOrFromTheComponent)
{
    LoopbackHttpServer server(guarded(basic("utente", "parola")));
    const QList<std::function<void(THttpTransfer&)>> setups = {
        [&](THttpTransfer& t) {
            t.URL = QStringLiteral("http://utente:parola@127.0.0.1:%1/file").arg(server.port());
            t.SetHTTPUsername(QStringLiteral("altro")); // the address wins
        },
        [&](THttpTransfer& t) {
            t.URL = server.url(QStringLiteral("/file"));
            t.SetHTTPUsername(QStringLiteral("utente"));
            t.SetHTTPPassword(QStringLiteral("parola"));
        },
    };
    for (const auto& setup : setups) {
        THttpTransfer t;
        EventLog log;
        log.attach(t);
        int asked = 0;
        t.OnPasswordRequest = [&](THttpTransfer&, const QString&, bool&) { ++asked; };
        setup(t);
        ASSERT_TRUE(runToEnd(t, log));
        EXPECT_EQ(log.events, QStringList{QStringLiteral("Done")});
        EXPECT_EQ(asked, 0);
    }
}

TEST_F(HttpTransferTest, TheProxyPasswordIsAskedOnceAndKeptForTheNextRequest)
{
    const QByteArray expected = basic("proxy", "chiave");
    LoopbackHttpServer proxy([expected](const HttpRequest& r, HttpConnection& c) {
        if (r.target != "http://aggiornamenti.example/release.inf")
            c.send(LoopbackHttpServer::response(400, "richiesta non da proxy"));
        else if (r.header("Proxy-Authorization") == expected)
            c.send(LoopbackHttpServer::response(200, "via proxy"));
        else
            c.send(LoopbackHttpServer::response(407, "", {"Proxy-Authenticate: Basic realm=\"proxy\""}));
    });
    THttpTransfer t;
    t.URL = QStringLiteral("http://aggiornamenti.example/release.inf");
    t.Proxy.AccessType = atUseProxy;
    t.Proxy.ProxyServer = QStringLiteral("127.0.0.1");
    t.Proxy.ProxyPort = proxy.port();
    int asked = 0;
    t.OnProxyAuthenticationRequest = [&](THttpTransfer&, QString& user, QString& password, bool& tryAgain) {
        ++asked;
        EXPECT_FALSE(tryAgain);
        user = QStringLiteral("proxy");
        password = QStringLiteral("chiave");
        tryAgain = true;
    };
    for (int round = 0; round < 2; ++round) {
        EventLog log;
        log.attach(t);
        ASSERT_TRUE(runToEnd(t, log));
        EXPECT_EQ(log.events, QStringList{QStringLiteral("Done")});
        EXPECT_EQ(log.data, "via proxy");
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.ProxyUsername(), QStringLiteral("proxy"));
    EXPECT_EQ(proxy.requestCount(), 3);
}

TEST_F(HttpTransferTest, ProxyModesAndTheBypassList)
{
    LoopbackHttpServer server(reply(LoopbackHttpServer::response(200, "diretto")));
    const quint16 deadProxy = LoopbackHttpServer::closedPort();
    const struct {
        const char* name;
        THttpAccessType access;
        const char* bypass;
        const char* environmentProxy;
        const char* outcome;
    } cases[] = {
        {"named proxy, host bypassed", atUseProxy, "127.0.0.1;", nullptr, "Done"},
        {"named proxy, no bypass", atUseProxy, "", nullptr, "HostUnreachable"},
        {"direct ignores every proxy", atDirect, "", "yes", "Done"},
        {"system settings use the environment", atPreconfig, "", "yes", "HostUnreachable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No worker may read the environment while it changes.
        ASSERT_TRUE(QTest::qWaitFor([] { return TWorkerThread::WorkerObjectCount() == 0; }, kPatience));
        const QByteArray deadProxyUrl = "http://127.0.0.1:" + QByteArray::number(deadProxy);
        if (c.environmentProxy)
            qputenv("http_proxy", deadProxyUrl);
        const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });
        {
            THttpTransfer t;
            EventLog log;
            log.attach(t);
            t.URL = server.url(QStringLiteral("/file"));
            t.Proxy.AccessType = c.access;
            t.Proxy.ProxyServer = QStringLiteral("127.0.0.1");
            t.Proxy.ProxyPort = deadProxy;
            t.Proxy.ProxyBypass = QString::fromLatin1(c.bypass);
            ASSERT_TRUE(runToEnd(t, log));
            EXPECT_EQ(log.events.last(), QString::fromLatin1(c.outcome));
        }
        ASSERT_TRUE(QTest::qWaitFor([] { return TWorkerThread::WorkerObjectCount() == 0; }, kPatience));
    }
}

TEST_F(HttpTransferTest, HeaderInfoArrivesBeforeTheBodyWithTheParsedHeaders)
{
    LoopbackHttpServer server(reply(LoopbackHttpServer::response(
        200, "corpo",
        {"Content-Type: text/plain; charset=utf-8", "Content-Language: it", "Content-Encoding: identity",
         "Date: Sun, 06 Nov 1994 08:49:37 GMT", "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT",
         "Expires: Sun Nov  6 08:49:37 1994"})));
    THttpTransfer t;
    EventLog log;
    log.attach(t);
    struct {
        QString raw, type, language, encoding;
        qint64 length = -1;
        QDateTime date, modified, expires;
        bool continueOnEntry = false;
        bool busy = false;
    } seen;
    t.OnHeaderInfo = [&](THttpTransfer& sender, const QString& raw, const QString& type, const QString& language,
                         const QString& encoding, qint64 length, const QDateTime& date,
                         const QDateTime& modified, const QDateTime& expires, bool& continueTransfer) {
        log.events << QStringLiteral("HeaderInfo");
        seen = {raw, type, language, encoding, length, date, modified, expires, continueTransfer,
                sender.TransferBusy()};
    };
    t.URL = server.url(QStringLiteral("/file"));
    ASSERT_TRUE(runToEnd(t, log));

    EXPECT_EQ(log.events, (QStringList{QStringLiteral("HeaderInfo"), QStringLiteral("Done")}));
    EXPECT_TRUE(seen.raw.startsWith(QStringLiteral("HTTP/1.1 200 OK\r\n")));
    EXPECT_TRUE(seen.raw.contains(QStringLiteral("\r\nContent-Language: it\r\n")));
    EXPECT_EQ(seen.type, QStringLiteral("text/plain; charset=utf-8"));
    EXPECT_EQ(seen.language, QStringLiteral("it"));
    EXPECT_EQ(seen.encoding, QStringLiteral("identity"));
    EXPECT_EQ(seen.length, 5);
    const QDateTime instant = QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC).toLocalTime();
    EXPECT_EQ(seen.date, instant);
    EXPECT_EQ(seen.modified, instant);
    EXPECT_EQ(seen.expires, instant);
    EXPECT_TRUE(seen.continueOnEntry);
    EXPECT_TRUE(seen.busy);
    EXPECT_EQ(log.contentType, QStringLiteral("text/plain; charset=utf-8"));
}

TEST_F(HttpTransferTest, AHeaderHandlerThatDeclinesEndsTheTransferBeforeAnyFileIsMade)
{
    QTemporaryDir dir;
    LoopbackHttpServer server(reply(LoopbackHttpServer::response(200, pattern(10000))));
    THttpTransfer t;
    EventLog log;
    log.attach(t);
    t.OnHeaderInfo = [&](THttpTransfer&, const QString&, const QString&, const QString&, const QString&, qint64,
                         const QDateTime&, const QDateTime&, const QDateTime&, bool& continueTransfer) {
        continueTransfer = false;
    };
    t.URL = server.url(QStringLiteral("/file"));
    t.FileName = dir.filePath(QStringLiteral("Orvanta.exe.uTMP"));
    ASSERT_TRUE(runToEnd(t, log));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("TransferAborted")});
    EXPECT_FALSE(QFile::exists(t.FileName));
}

TEST_F(HttpTransferTest, AnErrorRaisedByAnEventHandlerIsALocalFailure)
{
    LoopbackHttpServer server(reply(LoopbackHttpServer::response(200, "corpo")));
    THttpTransfer t;
    EventLog log;
    log.attach(t);
    t.OnHeaderInfo = [&](THttpTransfer&, const QString&, const QString&, const QString&, const QString&, qint64,
                         const QDateTime&, const QDateTime&, const QDateTime&, bool&) {
        throw Error(QStringLiteral("gestore guasto"));
    };
    t.URL = server.url(QStringLiteral("/file"));
    ASSERT_TRUE(runToEnd(t, log));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("TransferFailed")});
}

bool temporaryAttributeIsKept(const QString& folder)
{
    const QString probe = folder + QStringLiteral("/probe");
    test::writeFile(probe, "x");
    setFileAttributes(probe, faTemporary);
    const bool kept = fileAttributes(probe) & faTemporary;
    QFile::remove(probe);
    return kept;
}

TEST_F(HttpTransferTest, TheBodyGoesToAFileInBlocksWithProgress)
{
    QTemporaryDir dir;
    const QByteArray body = pattern(10000);
    LoopbackHttpServer server(reply(LoopbackHttpServer::response(200, body)));
    const QString path = dir.filePath(QStringLiteral("Orvanta.exe.uTMP"));
    test::writeFile(path, QByteArray(20000, 'x')); // an older, longer file is replaced

    THttpTransfer t;
    EventLog log;
    log.attach(t);
    QList<qint64> bytesSeen;
    QList<int> percents;
    bool alwaysDestination = true;
    t.OnTransferProgress = [&](THttpTransfer&, const QString&, qint64 length, qint64 bytes, int, int,
                               quint8 percent, float, QIODevice* destination) {
        EXPECT_EQ(length, 10000);
        bytesSeen << bytes;
        percents << percent;
        alwaysDestination = alwaysDestination && destination != nullptr;
    };
    t.URL = server.url(QStringLiteral("/Orvanta.exe"));
    t.FileName = path;
    t.HiddenFile = true;
    ASSERT_TRUE(runToEnd(t, log));

    EXPECT_EQ(log.events, QStringList{QStringLiteral("Done")});
    EXPECT_TRUE(log.dataNull);
    EXPECT_EQ(log.bytes, 10000);
    EXPECT_EQ(test::readFile(path), body);
    EXPECT_EQ(bytesSeen, (QList<qint64>{4096, 8192, 10000}));
    EXPECT_EQ(percents, (QList<int>{41, 82, 100}));
    EXPECT_TRUE(alwaysDestination);
    if (temporaryAttributeIsKept(dir.path())) {
        EXPECT_TRUE(fileAttributes(path) & faTemporary);
    }
}

// A link planted under the download's name in a folder others can write is
// replaced by the download, never written through.
TEST_F(HttpTransferTest, TheDownloadReplacesAPlantedLinkWithoutWritingThroughIt)
{
    QTemporaryDir dir;
    const QByteArray body = pattern(5000);
    LoopbackHttpServer server(reply(LoopbackHttpServer::response(200, body)));
    const QString victim = dir.filePath(QStringLiteral("registro.txt"));
    test::writeFile(victim, "di un altro");
    const QString path = dir.filePath(QStringLiteral("Orvanta.exe.uTMP"));
    ASSERT_TRUE(QFile::link(victim, path));

    THttpTransfer t;
    EventLog log;
    log.attach(t);
    t.URL = server.url(QStringLiteral("/Orvanta.exe"));
    t.FileName = path;
    ASSERT_TRUE(runToEnd(t, log));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("Done")});
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(test::readFile(path), body);
    EXPECT_EQ(test::readFile(victim), "di un altro");
}

// With an interval, blocks between two reports are not reported; a new
// percentage and the last byte always are.
TEST_F(HttpTransferTest, ProgressCanBeCoalesced)
{
    QTemporaryDir dir;
    const QByteArray body = pattern(20000);
    LoopbackHttpServer server(reply(LoopbackHttpServer::response(200, body)));
    for (const int interval : {0, 3600000}) {
        SCOPED_TRACE(interval);
        THttpTransfer t;
        EventLog log;
        log.attach(t);
        QList<int> percents;
        qint64 last = 0;
        t.OnTransferProgress = [&](THttpTransfer&, const QString&, qint64, qint64 bytes, int, int, quint8 percent,
                                   float, QIODevice*) {
            percents << percent;
            last = bytes;
        };
        t.URL = server.url(QStringLiteral("/Novita.pdf"));
        t.FileName = dir.filePath(QStringLiteral("Novita.pdf.uTMP"));
        t.TransferBufferSize = 100;
        t.ProgressInterval = interval;
        ASSERT_TRUE(runToEnd(t, log));
        EXPECT_EQ(log.events, QStringList{QStringLiteral("Done")});
        EXPECT_EQ(last, 20000);
        if (interval == 0) {
            EXPECT_GE(percents.size(), 200); // at least one per block
        } else {
            QList<int> each;
            for (int p = 0; p <= 100; ++p)
                each << p;
            // 100 shows already at 99.5 %; the last byte is reported besides.
            each << 100;
            EXPECT_EQ(percents, each);
        }
    }
}

TEST_F(HttpTransferTest, AFileThatCannotBeCreatedIsALocalFailureOnly)
{
    QTemporaryDir dir;
    LoopbackHttpServer server(reply(LoopbackHttpServer::response(200, "corpo")));
    THttpTransfer t;
    EventLog log;
    log.attach(t);
    t.URL = server.url(QStringLiteral("/file"));
    t.FileName = dir.filePath(QStringLiteral("manca/file.bin"));
    ASSERT_TRUE(runToEnd(t, log));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("TransferFailed")});
}

TEST_F(HttpTransferTest, OnlyAWholeBodyIsLeftInTheDestinationFile)
{
    struct Case {
        const char* name;
        LoopbackHttpServer::Handler handler;
        bool abortInProgress;
        QStringList events;
        std::optional<QByteArray> file; // nullopt: no file left
    };
    const QByteArray headOnly1000 = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n";
    const QList<Case> cases = {
        {"whole body", reply(LoopbackHttpServer::response(200, pattern(5000))), false, {"Done"}, pattern(5000)},
        {"error page", reply(LoopbackHttpServer::response(404, "pagina mancante")), false,
         {"TransferFailed", "HTTPError 404"}, QByteArray("vecchio")},
        {"body cut short", reply(headOnly1000 + pattern(500)), false, {"TransferFailed", "ConnectionLost"},
         std::nullopt},
        {"aborted while receiving", stallingBody(5000, 9000), true, {"TransferStopped"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        LoopbackHttpServer server(c.handler);
        THttpTransfer t;
        EventLog log;
        log.attach(t);
        t.URL = server.url(QStringLiteral("/Orvanta.exe"));
        t.FileName = dir.filePath(QStringLiteral("Orvanta.exe.uTMP"));
        test::writeFile(t.FileName, "vecchio");
        if (c.abortInProgress) {
            t.OnTransferProgress = [](THttpTransfer& self, const QString&, qint64, qint64, int, int, quint8, float,
                                      QIODevice*) { self.AbortTransfer(); };
        }
        ASSERT_TRUE(runToEnd(t, log));
        EXPECT_EQ(log.events, c.events);
        if (c.events.contains(QStringLiteral("HTTPError 404"))) {
            EXPECT_EQ(log.data, QByteArray("pagina mancante")); // still handed to the event, from memory
        }
        EXPECT_EQ(QFile::exists(t.FileName), c.file.has_value());
        if (c.file) {
            EXPECT_EQ(test::readFile(t.FileName), *c.file);
        }
    }
}

TEST_F(HttpTransferTest, ABodyInMemoryNeverGrowsBeyondItsCap)
{
    struct Case {
        const char* name;
        LoopbackHttpServer::Handler handler;
        QStringList events;
        bool localFailure;
    };
    const QList<Case> cases = {
        {"announced too long", reply(LoopbackHttpServer::response(200, pattern(3000))), {"TransferFailed"}, true},
        {"too long without a length", reply(LoopbackHttpServer::response(200, pattern(3000), {}, false)),
         {"TransferFailed"}, true},
        {"within the cap", reply(LoopbackHttpServer::response(200, pattern(1000))), {"Done"}, false},
        {"a long error page is cut short", reply(LoopbackHttpServer::response(404, pattern(3000))),
         {"TransferFailed", "HTTPError 404"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(c.handler);
        THttpTransfer t;
        EventLog log;
        log.attach(t);
        t.URL = server.url(QStringLiteral("/release.inf"));
        t.MaxMemoryBody = 2000;
        ASSERT_TRUE(runToEnd(t, log));
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(t.LocalFailure(), c.localFailure);
        EXPECT_LE(t.BytesTransferred(), 2000);
        EXPECT_LE(log.data.size(), 2000);
    }
}

TEST_F(HttpTransferTest, ARangeRequestAnsweredWithPartialContentSucceeds)
{
    const QByteArray whole = pattern(100);
    LoopbackHttpServer server([whole](const HttpRequest& r, HttpConnection& c) {
        if (r.header("Range") == "bytes=10-19")
            c.send(LoopbackHttpServer::response(206, whole.mid(10, 10), {"Content-Range: bytes 10-19/100"}));
        else
            c.send(LoopbackHttpServer::response(200, whole));
    });
    THttpTransfer t;
    EventLog log;
    log.attach(t);
    t.URL = server.url(QStringLiteral("/file"));
    t.Range = {10, 19};
    ASSERT_TRUE(runToEnd(t, log));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("Done")});
    EXPECT_EQ(t.StatusCode(), 206);
    EXPECT_EQ(log.data, whole.mid(10, 10));
}

TEST_F(HttpTransferTest, AbortingInsideAProgressEventStopsAtOnceAndNothingFollows)
{
    LoopbackHttpServer server(stallingBody(8192, 1000000));
    THttpTransfer t;
    EventLog log;
    log.attach(t);
    int progress = 0;
    bool busyAfterAbort = true;
    t.OnTransferProgress = [&](THttpTransfer& sender, const QString&, qint64, qint64, int, int, quint8, float,
                               QIODevice*) {
        if (++progress == 1) {
            sender.AbortTransfer();
            busyAfterAbort = sender.TransferBusy();
        }
    };
    t.URL = server.url(QStringLiteral("/lento"));
    ASSERT_TRUE(runToEnd(t, log));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("TransferStopped")});
    EXPECT_FALSE(busyAfterAbort);

    // The stopped worker lets go of the connection and ends by itself...
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionsClosed() == 1; }, kPatience));
    ASSERT_TRUE(QTest::qWaitFor([] { return TWorkerThread::WorkerObjectCount() == 1; }, kPatience));
    QCoreApplication::processEvents();
    // ...without a single further event.
    EXPECT_EQ(log.events, QStringList{QStringLiteral("TransferStopped")});
    EXPECT_EQ(progress, 1);
}

TEST_F(HttpTransferTest, AbortingWhileTheWorkerWaitsForTheNetworkLeavesTheObjectReady)
{
    LoopbackHttpServer server([](const HttpRequest& r, HttpConnection& c) {
        if (r.target == "/lento")
            stallingBody(4096, 1000000)(r, c);
        else
            c.send(LoopbackHttpServer::response(200, "dopo"));
    });
    THttpTransfer t;
    EventLog log;
    log.attach(t);
    int progress = 0;
    t.OnTransferProgress = [&](THttpTransfer&, const QString&, qint64, qint64, int, int, quint8, float,
                               QIODevice*) { ++progress; };
    t.URL = server.url(QStringLiteral("/lento"));
    ASSERT_TRUE(t.StartTransfer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress == 1; }, kPatience));
    EXPECT_TRUE(t.TransferBusy());
    EXPECT_FALSE(t.StartTransfer()); // one at a time

    t.AbortTransfer();
    EXPECT_FALSE(t.TransferBusy());
    EXPECT_EQ(log.events, QStringList{QStringLiteral("TransferStopped")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionsClosed() == 1; }, kPatience));
    ASSERT_TRUE(QTest::qWaitFor([] { return TWorkerThread::WorkerObjectCount() == 1; }, kPatience));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.events, QStringList{QStringLiteral("TransferStopped")});
    EXPECT_EQ(progress, 1);

    EventLog next;
    next.attach(t);
    t.OnTransferProgress = nullptr;
    t.URL = server.url(QStringLiteral("/file"));
    ASSERT_TRUE(runToEnd(t, next));
    EXPECT_EQ(next.events, QStringList{QStringLiteral("Done")});
    EXPECT_EQ(next.data, "dopo");
}

TEST_F(HttpTransferTest, DestroyingTheObjectAbortsItsTransfer)
{
    LoopbackHttpServer server(stallingBody(4096, 1000000));
    EventLog log;
    int progress = 0;
    {
        THttpTransfer t;
        log.attach(t);
        t.OnTransferProgress = [&](THttpTransfer&, const QString&, qint64, qint64, int, int, quint8, float,
                                   QIODevice*) { ++progress; };
        t.URL = server.url(QStringLiteral("/lento"));
        ASSERT_TRUE(t.StartTransfer());
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress == 1; }, kPatience));
    }
    EXPECT_EQ(log.events, QStringList{QStringLiteral("TransferStopped")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionsClosed() == 1; }, kPatience));
    ASSERT_TRUE(QTest::qWaitFor([] { return TWorkerThread::WorkerObjectCount() == 0; }, kPatience));
    EXPECT_EQ(progress, 1);
}

TEST_F(HttpTransferTest, TheDoneHandlerMayFetchTheNextFile)
{
    LoopbackHttpServer server([](const HttpRequest& r, HttpConnection& c) {
        c.send(LoopbackHttpServer::response(200, r.target == "/uno" ? "primo" : "secondo"));
    });
    THttpTransfer t;
    QList<QByteArray> received;
    t.OnDone = [&](THttpTransfer& sender, const QString&, QIODevice* data, qint64) {
        received << data->readAll();
        if (received.size() == 1) {
            sender.URL = server.url(QStringLiteral("/due"));
            EXPECT_TRUE(sender.StartTransfer());
        }
    };
    t.URL = server.url(QStringLiteral("/uno"));
    ASSERT_TRUE(t.StartTransfer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, kPatience));
    EXPECT_EQ(received, (QList<QByteArray>{"primo", "secondo"}));
}

TEST_F(HttpTransferTest, AHandlerMayFreeTheTransferThatCalledIt)
{
    LoopbackHttpServer server(guarded(basic("utente", "parola")));
    const QList<std::function<void(THttpTransfer*, bool&)>> setups = {
        [](THttpTransfer* t, bool& freed) {
            t->OnPasswordRequest = [&freed](THttpTransfer& s, const QString&, bool& again) {
                again = true;
                freed = true; // before the delete, which frees this very handler
                delete &s;
            };
        },
        [](THttpTransfer* t, bool& freed) {
            t->OnTransferFailed = [&freed](THttpTransfer& s) {
                freed = true;
                delete &s;
            };
        },
    };
    for (const auto& setup : setups) {
        bool freed = false;
        auto* t = new THttpTransfer;
        t->URL = server.url(QStringLiteral("/file"));
        setup(t, freed);
        ASSERT_TRUE(t->StartTransfer());
        ASSERT_TRUE(QTest::qWaitFor([&] { return freed; }, kPatience));
        ASSERT_TRUE(QTest::qWaitFor([] { return TWorkerThread::WorkerObjectCount() == 0; }, kPatience));
    }
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(HttpTransferTest, CookiesAreKeptBetweenRequestsOnlyWhenAccepted)
{
    LoopbackHttpServer server([](const HttpRequest& r, HttpConnection& c) {
        if (r.target == "/biscotti/imposta")
            c.send(LoopbackHttpServer::response(200, "ok", {"Set-Cookie: sessione=42; Path=/biscotti"}));
        else
            c.send(LoopbackHttpServer::response(200, "ok"));
    });
    const auto fetch = [&](const QString& path, bool acceptCookies) {
        THttpTransfer t;
        EventLog log;
        log.attach(t);
        t.AcceptCookies = acceptCookies;
        t.URL = server.url(path);
        EXPECT_TRUE(runToEnd(t, log));
        return server.requests().back();
    };
    fetch(QStringLiteral("/biscotti/imposta"), true);
    EXPECT_EQ(fetch(QStringLiteral("/biscotti/verifica"), true).header("Cookie"), "sessione=42");
    EXPECT_FALSE(fetch(QStringLiteral("/biscotti/verifica"), false).hasHeader("Cookie"));
}

TEST(HttpTransferNames, RemoteFileAndHostNames)
{
    THttpTransfer t;
    t.URL = QStringLiteral("http://www.example.it:8080/update/KELMA03/release.inf");
    EXPECT_EQ(t.RemoteFileName(), QStringLiteral("release.inf"));
    EXPECT_EQ(t.RemoteHostName(), QStringLiteral("www.example.it"));
    t.SetHTTPUsername(QString(300, u'u'));
    EXPECT_EQ(t.HTTPUsername().size(), 255);
}

} // namespace
