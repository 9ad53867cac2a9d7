/*
 * Reads the update server setting from the user's settings file and turns it into the address the
 * updater may use. A missing key means the built-in server, a bare host is taken as https, and
 * trailing slashes are dropped. The result is refused unless it is https, or plain http to this
 * computer itself. Callers get either a usable address or, through UpdateServerRefusal, the
 * Italian reason why the setting is not used.
 */
#include "update/UpdateServer.h"

#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

#include <QUrl>

namespace orv {

const QString kUpdateServer = QStringLiteral("https://aggiornamenti.orvanta.it");
const QString kUpdateInfoFilePath = QStringLiteral("/update/KELMA03/release.inf");

namespace {

const QString kSection = QStringLiteral("AGGIORNAMENTO");

QString setting(const QString& key)
{
    // The file is read afresh at each call and the value trimmed, so an edited setting takes
    // effect at the next check.
    return IniFile(userDataFolder() + QStringLiteral("KELMA.ini")).readString(kSection, key).trimmed();
}

} // namespace

namespace {

QString configuredServer()
{
    QString server = setting(QStringLiteral("SERVER"));
    if (server.isEmpty())
        return kUpdateServer;
    if (!server.contains(QLatin1String("://")))
        server.prepend(QStringLiteral("https://"));
    while (server.endsWith(u'/'))
        server.chop(1);
    return server;
}

// This computer itself: a test server or a local relay, where nothing of the
// account travels over a network.
bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (host == QLatin1String("::1"))
        return true;
    // An IPv4 literal counts only with four dot-separated parts and 127 as the first.
    const QStringList parts = host.split(u'.');
    bool ok = parts.size() == 4 && parts[0] == QLatin1String("127");
    for (const QString& p : parts)
        ok = ok && p.toUInt(&ok) <= 255;
    return ok;
}

} // namespace

QString UpdateServerRefusal()
{
    const QString server = configuredServer();
    // StrictMode makes a malformed address invalid instead of corrected, so it falls through to
    // the refusal.
    const QUrl url(server, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()))))
        return {};
    return QStringLiteral("L' indirizzo del server degli aggiornamenti («%1», chiave SERVER della sezione "
                          "[AGGIORNAMENTO] di KELMA.ini) non è un indirizzo https: per sicurezza "
                          "l' aggiornamento non viene eseguito.")
        .arg(server.left(200));
}

QString UpdateServerAddress() { return UpdateServerRefusal().isEmpty() ? configuredServer() : QString(); }

QString UpdateInfoFileURL()
{
    const QString server = UpdateServerAddress();
    return server.isEmpty() ? QString() : server + kUpdateInfoFilePath;
}

QString UpdateCertificateFile() { return setting(QStringLiteral("CERTIFICATI")); }

} // namespace orv
