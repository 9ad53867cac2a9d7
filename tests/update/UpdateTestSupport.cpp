/*
 * Makes the signing key, the signed release information and the HTTPS file server for the update
 * tests. Each signature uses the one key pair, which is created on the first call to
 * testReleaseKey. The HTTPS server is built in two openssl runs inside its own temporary folder:
 * one writes a self-signed certificate and key, the other serves that folder. The constructor only
 * returns once the port is known or the server has ended. Tests then call started before they use
 * url or putFile.
 */
#include "UpdateTestSupport.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace orv::test {

const ReleaseKeyPair& testReleaseKey()
{
    // The local static is made on the first call. Every later call, and so every signature in the
    // run, gets the same pair.
    static const ReleaseKeyPair key = GenerateReleaseKeyPair();
    return key;
}

QByteArray signedInfoAsIs(const QByteArray& text) { return SignInfoFile(text, testReleaseKey().SecretKey); }

QByteArray signedInfo(const QByteArray& text)
{
    // Any one of the three fields leaves the text as it is. So a text that names only a serial is
    // signed without a product or an expiry.
    const bool stamped = text.contains("#product=") || text.contains("#serial=") || text.contains("#expires=");
    return signedInfoAsIs(stamped ? text : text + "#product=Orvanta\r\n#serial=1\r\n#expires=12/31/2099\r\n");
}

HttpsFileServer::HttpsFileServer()
{
    QProcess req;
    req.setWorkingDirectory(m_dir.path());
    req.start(QStringLiteral("openssl"),
              {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
               "subjectAltName=IP:127.0.0.1"});
    // If the certificate cannot be made, the server is never started and m_port stays 0, so
    // started() reports false.
    if (!req.waitForFinished(60000) || req.exitCode() != 0)
        return;
    m_server.setWorkingDirectory(m_dir.path());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // The server goes with the test process, also when a test run is cut short.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_server.start(QStringLiteral("openssl"), {"s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem",
                                               "-key", "key.pem", "-WWW"});
    QByteArray out;
    const QRegularExpression accept(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
    (void)QTest::qWaitFor([&] {
        m_server.waitForReadyRead(50);
        out += m_server.readAll();
        const auto m = accept.match(QString::fromLatin1(out));
        if (m.hasMatch())
            m_port = m.captured(1).toInt();
        return m_port != 0 || m_server.state() == QProcess::NotRunning;
    }, 30000);
}

HttpsFileServer::~HttpsFileServer()
{
    // The process is killed, not asked to stop, because s_server -WWW keeps serving until it is
    // ended.
    m_server.kill();
    m_server.waitForFinished(10000);
}

QString HttpsFileServer::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void HttpsFileServer::putFile(const QString& path, const QByteArray& bytes)
{
    // Paths are given as URL paths such as "/a/b". Dropping the leading slash puts the file under
    // the served folder, where -WWW looks for it.
    const QString full = m_dir.filePath(path.mid(1));
    QDir().mkpath(QFileInfo(full).path());
    writeFile(full, bytes);
}

} // namespace orv::test
