// The update information file as a server (or an attacker in between) may
// send it: the signature check, the entries, the file list and the version
// and date readers. None of it may crash, hang or read out of bounds.
#include "update/InfoFile.h"
#include "update/ReleaseSignature.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)orv::VerifyInfoFile(bytes, QByteArray(orv::kReleasePublicKeyBytes, '\x01'));
    const QString text = QString::fromLatin1(orv::SignedPart(bytes));

    for (const char* key : {"version", "date", "method", "message", "url"}) {
        (void)orv::InfoFileValue(text, QLatin1String(key));
        (void)orv::InfoFileBracedValue(text, QLatin1String(key));
    }
    for (const orv::TReleaseFile& f : orv::ReadFileList(text)) {
        if (f.HasDigest() && (f.Sha256.size() != 32 || f.Length < 0))
            __builtin_trap();
    }
    const QString version = orv::InfoFileValue(text, QStringLiteral("version"));
    if (orv::CompareVersions(version, version) != 0)
        __builtin_trap();
    const int c = orv::CompareVersions(version, QStringLiteral("3.00"));
    if (orv::CompareVersions(QStringLiteral("3.00"), version) != -c)
        __builtin_trap();
    (void)orv::ParseVersionDate(orv::InfoFileValue(text, QStringLiteral("date")));
    (void)orv::ReadUpgradeMethod(orv::InfoFileValue(text, QStringLiteral("method")));
    return 0;
}
