/*
 * Decides whether a portable copy may update itself and which release key a check trusts. Both
 * decisions rest on onlyOursToWrite: an lstat of the path, which must be the right kind of entry,
 * owned by the effective user and writable by neither group nor others. Refusals return the fixed
 * texts defined here. trustedReleasePublicKey falls back to the built-in key whenever the test key
 * is switched off, not protected, or unreadable.
 */
#include "update/SelfUpdate.h"

#include "platform/ProgramFolder.h"
#include "update/ReleaseSignature.h"
#include "update/upgrader/ReleaseManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

namespace orv::update {

const QString kUpdateThroughPackageManager = QStringLiteral(
    "Questa copia di Orvanta \u00e8 installata nel sistema e non pu\u00f2 aggiornarsi da sola.\n"
    "Gli aggiornamenti arrivano attraverso il gestore dei pacchetti del sistema.");

namespace {

// Owned by this user and writable by no one else; a link is not followed.
bool onlyOursToWrite(const QString& path, bool directory)
{
    struct stat st {};
    // lstat describes a symbolic link as a link, which is neither a directory nor a regular file,
    // so a link is refused.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const bool kindOk = directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    return kindOk && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

const QString kSharedProgramFolder = QStringLiteral(
    "La cartella del programma, o il programma stesso, pu\u00f2 essere modificata da altri utenti oppure "
    "non appartiene a questo utente.\nPer sicurezza questa copia di Orvanta non si aggiorna da sola: "
    "chiedere all'amministratore di aggiornarla.");

QString selfUpdateRefusal(const QString& programFolder, bool portable, const QString& programPath)
{
    if (!portable)
        return kUpdateThroughPackageManager;
    // In a folder others can write, they could swap a verified download
    // before it is installed.
    if (QFileInfo::exists(programFolder)
        && (!onlyOursToWrite(QDir(programFolder).absolutePath(), true)
            || (!programPath.isEmpty() && !onlyOursToWrite(programPath, false))))
        return kSharedProgramFolder;
    // A missing folder skips the ownership test above and ends here: the probe cannot be created,
    // so the package-manager text is returned. The probe file is removed when it goes out of
    // scope.
    QTemporaryFile probe(QDir(programFolder).filePath(QStringLiteral(".orvanta-probe-XXXXXX")));
    if (!probe.open())
        return kUpdateThroughPackageManager;
    return {};
}

QString selfUpdateRefusal()
{
    return selfUpdateRefusal(programFolder(), isPortableCopy(), QCoreApplication::applicationFilePath());
}

int removeStaleDownloads(const QString& programFolder)
{
    QDir folder(programFolder);
    int removed = 0;
    const QString pattern = QLatin1Char('*') + QLatin1String(kDownloadSuffix);
    // Hidden entries are included, so a download whose name starts with a dot is removed too. A
    // file that cannot be removed is skipped and not counted.
    for (const QFileInfo& info : folder.entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
        removed += QFile::remove(info.absoluteFilePath()) ? 1 : 0;
    return removed;
}


namespace {
bool g_testKeyAllowed = false;
} // namespace

void allowReleaseTestKey(bool allowed) { g_testKeyAllowed = allowed; }

QByteArray trustedReleasePublicKey(const QString& programFolder, bool portable)
{
    if (!g_testKeyAllowed)
        return BuiltInReleasePublicKey();
    const QString folder = QDir(programFolder).absolutePath();
    const QString keyFile = QDir(folder).filePath(QLatin1String(kReleaseTestKeyFile));
    if (!portable || !onlyOursToWrite(folder, true) || !onlyOursToWrite(keyFile, false))
        return BuiltInReleasePublicKey();
    QFile file(keyFile);
    // At most 1024 bytes are read. Text that does not decode to exactly 32 bytes is treated as if
    // there were no file.
    const QByteArray key =
        file.open(QIODevice::ReadOnly) ? ReadKeyText(file.read(1024), kReleasePublicKeyBytes) : QByteArray();
    return key.isEmpty() ? BuiltInReleasePublicKey() : key;
}

QByteArray trustedReleasePublicKey() { return trustedReleasePublicKey(programFolder(), isPortableCopy()); }

} // namespace orv::update
