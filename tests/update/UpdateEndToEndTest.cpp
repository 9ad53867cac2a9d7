// The whole web update, as a clerk lives it, with the real program: a copy of
// orvanta in a program folder of its own checks a loopback server, downloads
// release 3.01, writes out the upgrader and ends; the upgrader installs the
// release, whose program is a small script, and starts it; the script leaves
// a marker. The windows are answered by a script (ScriptedRun.h) and the
// release is signed with the test's key, trusted beside the copied program.
#include "LoopbackHttpServer.h"
#include "UpdateTestSupport.h"
#include "support/TestSupport.h"
#include "update/upgrader/ReleaseManifest.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>

using namespace orv;
using orv::test::HttpConnection;
using orv::test::HttpRequest;
using orv::test::LoopbackHttpServer;

namespace {

const QString kBuild = QStringLiteral(ORVANTA_BINARY_DIR);

// Every file under a folder with its SHA-256.
std::map<QString, QByteArray> contents(const QString& folder)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(folder).relativeFilePath(path)] = update::fileSha256(path);
    }
    return out;
}

bool copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(path, target))
            return false;
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    return true;
}

TEST(WebUpdateEndToEnd, TheProgramDownloadsTheReleaseAndRestartsAsTheNewVersion)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Comune di Prova"));
    const QString program = folder + QStringLiteral("/orvanta");
    const QString marker = root.filePath(QStringLiteral("avviato"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* dir : {"home", "tmp"})
        ASSERT_TRUE(QDir(root.path()).mkdir(QLatin1String(dir)));
    // A portable copy: the program and its archive in one folder.
    ASSERT_TRUE(QFile::copy(kBuild + QStringLiteral("/bin/orvanta"), program));
    ASSERT_TRUE(copyFolder(kBuild + QStringLiteral("/share/orvanta/DATI"), folder + QStringLiteral("/DATI")));
    test::writeFile(folder + QLatin1Char('/') + QLatin1String(update::kReleaseTestKeyFile),
                    KeyText(test::testReleaseKey().PublicKey));
    QFile::setPermissions(folder + QLatin1Char('/') + QLatin1String(update::kReleaseTestKeyFile),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Release 3.01: the program (a script that says it ran) and a page.
    const QByteArray newProgram = "#!/bin/sh\nprintf '3.01 %s|' \"$#\" \"$@\" > '" + marker.toUtf8() + "'\n";
    const QByteArray page = "<html>Novit\xc3\xa0 della versione 3.01</html>";
    std::map<QByteArray, QByteArray> files{{"/update/KELMA03/orvanta", newProgram},
                                           {"/update/KELMA03/Novita.html", page}};
    QByteArray info;
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& c) {
        if (r.target == "/update/KELMA03/release.inf")
            c.send(LoopbackHttpServer::response(200, info));
        else if (files.count(r.target))
            c.send(LoopbackHttpServer::response(200, files[r.target]));
        else
            c.send(LoopbackHttpServer::response(404, "no"));
    });
    QByteArray text = "#version=3.01\r\n#message={Versione 3.01}\r\n";
    int n = 1;
    for (const auto& [path, body] : files) {
        const QByteArray key = "url" + QByteArray::number(n++);
        text += "#" + key + "=" + server.url(QString::fromUtf8(path)).toUtf8() + "\r\n#" + key + ".sha256="
            + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "\r\n#" + key
            + ".length=" + QByteArray::number(body.size()) + "\r\n";
    }
    info = test::signedInfo(text);
    test::writeFile(folder + QStringLiteral("/KELMA.ini"),
                    "[DATIENTE]\r\nCOMUNE=Prova\r\n[AGGIORNAMENTO]\r\nSERVER=http://127.0.0.1:"
                        + QByteArray::number(server.port()) + "\r\n");
    const std::map<QString, QByteArray> archiveBefore = contents(folder + QStringLiteral("/DATI"));

    // What the clerk does: the history of the first start, the menu command,
    // "Avvia Aggiornamento", the modem notice, "Sì", and OK in the wizard.
    const QString script = root.filePath(QStringLiteral("risposte"));
    test::writeFile(script, "press dlgHistory OKBtn\n"
                            "command AggiornamentoviaWeb1\n"
                            "press dlgWWWUpdate avviaagg\n"
                            "message ok\n"
                            "press WebUpdaterMessageForm YesBtn\n"
                            "press WebUpdaterWizardForm FinishBtn\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ORVANTA_DATI"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVANTA_SCRIPTED_ANSWERS"), script);
    env.insert(QStringLiteral("ORVANTA_UPGRADER_REPORT"), root.filePath(QStringLiteral("upgrader.txt")));
    QProcess orvanta;
    orvanta.setProcessEnvironment(env);
    orvanta.setProcessChannelMode(QProcess::ForwardedChannels);
    orvanta.start(program, {});
    ASSERT_TRUE(orvanta.waitForFinished(180000)) << "the program did not end by itself";
    EXPECT_EQ(orvanta.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvanta.exitCode(), 0);

    QDeadlineTimer patience(60000);
    while (!QFile::exists(marker) && !patience.hasExpired())
        QThread::msleep(50);
    QThread::msleep(200);
    EXPECT_EQ(test::readFile(marker), "3.01 0|") << "the new program ran, with no restart arguments";
    EXPECT_EQ(test::readFile(program), newProgram);
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    EXPECT_EQ(test::readFile(folder + QStringLiteral("/Novita.html")), page);
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.uTMP"), QStringLiteral("*.uOLD*")},
                                       QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(contents(folder + QStringLiteral("/DATI")), archiveBefore);
    const QString settings = QString::fromUtf8(test::readFile(folder + QStringLiteral("/KELMA.ini")));
    EXPECT_TRUE(settings.contains(QStringLiteral("COMUNE=Prova")));
    EXPECT_TRUE(settings.contains(QStringLiteral("SERVER=http://127.0.0.1:")));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("upgrader.txt"))))
        << test::readFile(root.filePath(QStringLiteral("upgrader.txt"))).toStdString();
    // The one box shown was the modem notice.
    const QStringList boxes = QString::fromUtf8(test::readFile(script + QStringLiteral(".log"))).split(
        u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Orvanta | Si avverte che")));
    QStringList fetched;
    for (const HttpRequest& r : server.requests())
        fetched << QString::fromUtf8(r.target);
    EXPECT_EQ(fetched, (QStringList{"/update/KELMA03/release.inf", "/update/KELMA03/Novita.html",
                                    "/update/KELMA03/orvanta"}));
}

} // namespace
