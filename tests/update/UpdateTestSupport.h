#pragma once
// Signed information files and an HTTPS server for the update tests.
#include "update/ReleaseSignature.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace orv::test {

// One key pair for the whole test run; the updater under test trusts it.
const ReleaseKeyPair& testReleaseKey();
// Signed with the test key. A text that names none of product, serial and
// expiry gets them as the publisher's tool writes them (this product, serial
// 1, good until 2099); signedInfoAsIs signs the text unchanged.
QByteArray signedInfo(const QByteArray& text);
QByteArray signedInfoAsIs(const QByteArray& text);

// "openssl s_server -WWW" on a free loopback port, serving the files of its
// folder over HTTPS with a self-signed certificate made for the test.
class HttpsFileServer {
public:
    HttpsFileServer();
    ~HttpsFileServer();
    bool started() const { return m_port != 0; }
    QString url(const QString& path) const;
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    void putFile(const QString& path, const QByteArray& bytes);

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
};

} // namespace orv::test
