#include "update/UpdateServer.h"

#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

namespace orv {

const QString kUpdateServer = QStringLiteral("https://aggiornamenti.orvanta.it");
const QString kUpdateInfoFilePath = QStringLiteral("/update/KELMA03/release.inf");

namespace {

const QString kSection = QStringLiteral("AGGIORNAMENTO");

QString setting(const QString& key)
{
    return IniFile(userDataFolder() + QStringLiteral("KELMA.ini")).readString(kSection, key).trimmed();
}

} // namespace

QString UpdateServerAddress()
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

QString UpdateInfoFileURL() { return UpdateServerAddress() + kUpdateInfoFilePath; }

QString UpdateCertificateFile() { return setting(QStringLiteral("CERTIFICATI")); }

} // namespace orv
