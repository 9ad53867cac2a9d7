#include "update/SelfUpdate.h"

#include "platform/ProgramFolder.h"
#include "update/upgrader/ReleaseManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace orv::update {

const QString kUpdateThroughPackageManager = QStringLiteral(
    "Questa copia di Orvanta \u00e8 installata nel sistema e non pu\u00f2 aggiornarsi da sola.\n"
    "Gli aggiornamenti arrivano attraverso il gestore dei pacchetti del sistema.");

QString selfUpdateRefusal(const QString& programFolder, bool portable)
{
    if (!portable)
        return kUpdateThroughPackageManager;
    QTemporaryFile probe(QDir(programFolder).filePath(QStringLiteral(".orvanta-probe-XXXXXX")));
    if (!probe.open())
        return kUpdateThroughPackageManager;
    return {};
}

QString selfUpdateRefusal() { return selfUpdateRefusal(programFolder(), isPortableCopy()); }

int removeStaleDownloads(const QString& programFolder)
{
    QDir folder(programFolder);
    int removed = 0;
    const QString pattern = QLatin1Char('*') + QLatin1String(kDownloadSuffix);
    for (const QFileInfo& info : folder.entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
        removed += QFile::remove(info.absoluteFilePath()) ? 1 : 0;
    return removed;
}

} // namespace orv::update
