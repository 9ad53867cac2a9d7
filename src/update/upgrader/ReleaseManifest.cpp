/*
 * Writes and reads the manifest of a release. The text is a header line, then one line per file
 * holding the hex SHA-256, the length, the name and a flag, and finally "end N" with the number of
 * files. readManifest rejects the whole text on the first fault, giving a message with a row
 * number where one applies. File names are checked last, one by one and for case-insensitive
 * duplicates. fileSha256 hashes a file with OpenSSL in 1 MiB blocks, and verifyDownloadedFile uses
 * it to compare a download's size and digest with the published values.
 */
#include "update/upgrader/ReleaseManifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>

#include <memory>
#include <openssl/evp.h>

namespace orv::update {
namespace {

constexpr char kHeader[] = "orvanta-manifest 1";

// Accepts only 0-9 and a-f; uppercase letters fail, and an empty array passes.
bool isLowerHex(const QByteArray& s)
{
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// A decimal of at most 18 digits: it fits in qint64 without overflow.
std::optional<qint64> readDecimal(const QByteArray& s)
{
    // Leading zeros are accepted ("007" gives 7), while signs, spaces and empty fields are
    // rejected.
    if (s.isEmpty() || s.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Always returns nullopt, so callers can return its result directly; a line of 0 leaves out the
// row number.
std::optional<ReleaseManifest> refuse(QString* error, int line, const QString& why)
{
    if (error)
        *error = line > 0 ? QStringLiteral("Elenco dei file verificati danneggiato (riga %1): %2.").arg(line).arg(why)
                          : QStringLiteral("Elenco dei file verificati danneggiato: %1.").arg(why);
    return std::nullopt;
}

std::optional<ManifestEntry> readEntry(const QByteArray& line, QString* why)
{
    // Fields are split on single spaces, so a doubled space or a space inside a name changes the
    // field count and the row is rejected.
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 4) {
        *why = QStringLiteral("la riga non ha quattro campi");
        return std::nullopt;
    }
    ManifestEntry e;
    const std::optional<qint64> length = readDecimal(f[1]);
    if (f[0].size() != 64 || !isLowerHex(f[0]) || !length) {
        *why = QStringLiteral("impronta o lunghezza illeggibile");
        return std::nullopt;
    }
    // 64 hex characters decode to the 32 bytes of the digest.
    e.sha256 = QByteArray::fromHex(f[0]);
    e.length = *length;
    // The name is checked later, together with all the others, by checkLocalFileNames.
    e.name = QString::fromUtf8(f[2]);
    if (f[3] != "-" && f[3] != "x" && f[3] != "?") {
        *why = QStringLiteral("indicatore sconosciuto");
        return std::nullopt;
    }
    // "x" marks an executable, "?" a skipped file, and "-" neither.
    e.executable = f[3] == "x";
    e.skipped = f[3] == "?";
    return e;
}

} // namespace

QByteArray writeManifest(const ReleaseManifest& manifest)
{
    QByteArray out = QByteArray(kHeader) + '\n';
    for (const ManifestEntry& e : manifest.entries)
        out += e.sha256.toHex() + ' ' + QByteArray::number(e.length) + ' ' + e.name.toUtf8() + ' '
            + (e.skipped ? "?" : e.executable ? "x" : "-") + '\n';
    out += "end " + QByteArray::number(manifest.entries.size()) + '\n';
    return out;
}

std::optional<ReleaseManifest> readManifest(const QByteArray& text, QString* error)
{
    if (text.size() > kMaxManifestSize)
        return refuse(error, 0, QStringLiteral("troppo grande"));
    // The final newline is removed before splitting, so "header\nend 0\n" gives exactly two lines
    // and no empty last one.
    if (!text.endsWith('\n'))
        return refuse(error, 0, QStringLiteral("incompleto"));
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    if (lines.first() != kHeader)
        return refuse(error, 1, QStringLiteral("intestazione sconosciuta"));
    // A header-only text fails here because the closing "end" line is missing.
    if (lines.size() < 2 || !lines.last().startsWith("end "))
        return refuse(error, 0, QStringLiteral("incompleto"));
    ReleaseManifest manifest;
    QStringList names;
    // Index i is 0-based, so i + 1 is the row number in the message; the first entry is row 2.
    for (int i = 1; i + 1 < lines.size(); ++i) {
        QString why;
        const std::optional<ManifestEntry> e = readEntry(lines[i], &why);
        if (!e)
            return refuse(error, i + 1, why);
        names << e->name;
        manifest.entries << *e;
    }
    // The count follows the four characters "end ".
    const std::optional<qint64> count = readDecimal(lines.last().mid(4));
    if (!count || *count != manifest.entries.size())
        return refuse(error, lines.size(), QStringLiteral("il numero dei file non corrisponde"));
    // Names are checked only after every row has parsed.
    if (const QString why = checkLocalFileNames(names); !why.isEmpty())
        return refuse(error, 0, why);
    return manifest;
}

QString localNameOfAddress(const QString& address)
{
    const qsizetype cut = std::max(address.lastIndexOf(u'/'), address.lastIndexOf(u':'));
    return address.mid(cut + 1);
}

// Returns an empty string when the name is acceptable; otherwise returns a message quoting at most
// its first 80 characters.
QString checkLocalFileName(const QString& name)
{
    const QString quoted = QStringLiteral("Il nome di file \u00ab%1\u00bb non \u00e8 accettabile").arg(name.left(80));
    // A leading dot rejects ".", ".." and hidden names.
    if (name.isEmpty() || name.size() > 255 || name.startsWith(u'.'))
        return quoted;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // Only ASCII letters, digits, '.', '-' and '_' pass, so no separator or drive letter can
        // form a path.
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '-' || u == '_';
        if (!plain)
            return quoted;
    }
    // The clerk's settings, the archive and the downloads themselves are
    // never a release file.
    if (name.compare(QLatin1String("KELMA.ini"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("DATI"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String(kReleaseTestKeyFile), Qt::CaseInsensitive) == 0
        || name.endsWith(QLatin1String(kDownloadSuffix), Qt::CaseInsensitive))
        return quoted;
    return {};
}

QString checkLocalFileNames(const QStringList& names)
{
    QSet<QString> seen;
    for (const QString& name : names) {
        if (QString why = checkLocalFileName(name); !why.isEmpty())
            return why;
        // The comparison is case-insensitive, so "A.exe" and "a.EXE" clash; the message quotes the
        // second spelling.
        if (seen.contains(name.toLower()))
            return QStringLiteral("Il file \u00ab%1\u00bb compare due volte nell'aggiornamento").arg(name);
        seen.insert(name.toLower());
    }
    return {};
}

// Returns an empty array if the file cannot be opened, read or hashed; *size is written only on
// success.
QByteArray fileSha256(const QString& path, qint64* size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // OpenSSL's digest: several times faster than a portable one on a
    // release file of tens of megabytes.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    // Reads in 1 MiB (1 << 20 = 1048576 byte) blocks until read returns 0.
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        total += n;
        if (EVP_DigestUpdate(ctx.get(), block.constData(), size_t(n)) != 1)
            return {};
    }
    // The buffer is sized for the largest digest and then truncated to the length OpenSSL reports,
    // 32 bytes for SHA-256.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1)
        return {};
    digest.truncate(int(length));
    if (size)
        *size = total;
    return digest;
}

std::optional<ManifestEntry> verifyDownloadedFile(const QString& path, const QString& name,
                                                  const QByteArray& sha256, qint64 length, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<ManifestEntry> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (QString why = checkLocalFileName(name); !why.isEmpty())
        return fail(why + QLatin1Char('.'));
    qint64 size = -1;
    const QByteArray digest = fileSha256(path, &size);
    if (digest.isEmpty())
        return fail(QStringLiteral("Impossibile leggere il file scaricato \u00ab%1\u00bb.").arg(name));
    // Both the byte count and the digest must match the published values.
    if (size != length || digest != sha256)
        return fail(QStringLiteral("Il file scaricato \u00ab%1\u00bb non corrisponde a quello pubblicato "
                                   "(danneggiato o incompleto).")
                        .arg(name));
    QFile file(path);
    QByteArray head;
    // If the file cannot be reopened, head stays empty and the entry is marked not executable.
    if (file.open(QIODevice::ReadOnly))
        head = file.read(4);
    // A file starting with an ELF header or a "#!" line is marked executable.
    return ManifestEntry{digest, size, name, head.startsWith("\x7f" "ELF") || head.startsWith("#!")};
}

} // namespace orv::update
