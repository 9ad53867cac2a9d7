// orvanta-admin release-key / release-info: publishing a signed release.
#include "Commands.h"

#include "platform/SafeFile.h"
#include "update/InfoFile.h"
#include "update/ReleaseSignature.h"
#include "update/UpdateServer.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace orv;

namespace {

// Prints only; each caller picks its own exit code.
void fail(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

// "--name value" options and the remaining positional arguments.
struct Options {
    // A repeated option replaces the earlier value.
    QMap<QString, QString> named;
    QStringList flags;
    QStringList positional;
};

// Same scan as an Options parser: a value option takes the next argument, a listed flag is kept,
// other "--" words are errors, the rest is positional. It prints and returns nullopt at the first
// missing value or unknown option.
std::optional<Options> parse(const QStringList& args, const QStringList& withValue, const QStringList& flags)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (withValue.contains(a)) {
            if (i + 1 >= args.size()) {
                fail(QStringLiteral("Manca il valore di %1").arg(a));
                return std::nullopt;
            }
            o.named[a] = args[++i];
        } else if (flags.contains(a)) {
            o.flags << a;
        } else if (a.startsWith(QLatin1String("--"))) {
            fail(QStringLiteral("Opzione sconosciuta: %1").arg(a));
            return std::nullopt;
        } else {
            o.positional << a;
        }
    }
    return o;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any existing file as it was; the message carries errorString.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail(QStringLiteral("%1: impossibile scrivere il file (%2)").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// Reads at most 4096 bytes and lets ReadKeyText decode them for a key of the given length; an
// empty result means the file could not be read or decoded, the reason is printed and callers test
// isEmpty.
QByteArray readKeyFile(const QString& path, int bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("%1: impossibile leggere la chiave").arg(path));
        return {};
    }
    const QByteArray key = ReadKeyText(file.read(4096), bytes);
    if (key.isEmpty())
        fail(QStringLiteral("%1: non è una chiave di %2 byte in base64").arg(path).arg(bytes));
    return key;
}

// The secret key: only a folder no one else can read or write, and a file
// that is 0600 from its creation on, written under a fresh name and never
// put in place of an existing one.
bool writeSecretKey(const QString& path, const QByteArray& bytes)
{
    // The folder must be owned by the effective user with no read or write bits for group or
    // others: 0700 and 0711 pass, 0755 fails on group read.
    const QString folder = QFileInfo(path).absolutePath();
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || st.st_uid != ::geteuid()
        || (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
        fail(QStringLiteral("%1: la cartella della chiave privata deve essere dell'utente e chiusa agli altri "
                            "(per esempio chmod 700)")
                 .arg(folder));
        return false;
    }
    SafeFile file(path, 0600);
    if (!file.open() || !file.write(bytes) || !file.commit(false)) {
        fail(QStringLiteral("%1: impossibile scrivere il file (%2)").arg(path, file.errorString()));
        return false;
    }
    return true;
}

int runReleaseKey(const QStringList& args)
{
    if (args.size() != 2) {
        fail(QStringLiteral("Uso: orvanta-admin release-key CHIAVE_PRIVATA CHIAVE_PUBBLICA"));
        return 2;
    }
    // Both paths are checked before a key is generated; isSymLink also catches a link whose target
    // is missing, which exists() alone would report as absent.
    for (const QString& path : args) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            fail(QStringLiteral("%1: esiste già; una chiave non viene mai sovrascritta").arg(path));
            return 1;
        }
    }
    const ReleaseKeyPair pair = GenerateReleaseKeyPair();
    // The secret key is written first; the public key is written only if that succeeded.
    if (!writeSecretKey(args[0], KeyText(pair.SecretKey)) || !writeFile(args[1], KeyText(pair.PublicKey)))
        return 1;
    std::printf("Chiave pubblica: %s", KeyText(pair.PublicKey).constData());
    return 0;
}

// The release files of a folder: regular files, by name, without the
// information file itself.
QFileInfoList releaseFiles(const QString& folder, const QString& infoName)
{
    QFileInfoList files;
    // Only files, sorted by name, so url1, url2 and so on follow alphabetical order.
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (f.fileName() != infoName)
            files << f;
    }
    return files;
}

int writeReleaseInfo(const Options& o)
{
    // value() gives an empty string when absent; the usage check below covers that case.
    const QString folder = o.positional.value(0);
    const QString key = o.named.value(QStringLiteral("--key"));
    const QString version = o.named.value(QStringLiteral("--version"));
    // One folder and optionally the information file path; --key and --version are required.
    if (o.positional.size() < 1 || o.positional.size() > 2 || key.isEmpty() || version.isEmpty()) {
        fail(QStringLiteral("Uso: orvanta-admin release-info --key CHIAVE_PRIVATA --version VERSIONE "
                            "[--message TESTO] [--method 0|1|2] [--base-url INDIRIZZO] [--serial NUMERO] "
                            "[--expires MM/GG/AAAA] [--optional FILE,...] CARTELLA [FILE_INFO]"));
        return 2;
    }
    // The serial number only grows: by default the moment of signing.
    const QString serialText = o.named.value(QStringLiteral("--serial"),
                                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")));
    bool serialOk = false;
    const qlonglong serial = serialText.toLongLong(&serialOk);
    // toLongLong accepts a leading '+', so it is refused separately, together with negative
    // numbers.
    if (!serialOk || serial < 0 || serialText.startsWith(u'+')) {
        fail(QStringLiteral("Numero di serie non valido: %1").arg(serialText));
        return 2;
    }
    // Defaults to 90 days from today; an explicit value is read by ParseVersionDate, and a date in
    // the past or one it cannot read is refused.
    const QDate expires = o.named.contains(QStringLiteral("--expires"))
        ? ParseVersionDate(o.named.value(QStringLiteral("--expires")))
        : QDate::currentDate().addDays(90);
    if (!expires.isValid() || expires < QDate::currentDate()) {
        fail(QStringLiteral("Data di scadenza non valida o passata: %1 (MM/GG/AAAA)")
                 .arg(o.named.value(QStringLiteral("--expires"))));
        return 2;
    }
    const QStringList optional = o.named.value(QStringLiteral("--optional")).split(u',', Qt::SkipEmptyParts);
    const QString message = o.named.value(QStringLiteral("--message"));
    // The message is written between the braces of "#message={...}", so a '}' would end it early
    // and a '#' could look like the start of another key.
    if (message.contains(u'}') || message.contains(QLatin1String("#"))) {
        fail(QStringLiteral("Il messaggio non può contenere \"}\" né \"#\""));
        return 2;
    }
    // The program reads the file as Windows-1252: "€" and curly quotes too.
    QByteArray messageBytes;
    // Fails when some character cannot be encoded for the information file.
    if (!EncodeInfoFileText(message, &messageBytes)) {
        fail(QStringLiteral("Il messaggio contiene caratteri che il file delle informazioni non pu\u00f2 portare"));
        return 2;
    }
    const QByteArray secret = readKeyFile(key, kReleaseSecretKeyBytes);
    if (secret.isEmpty())
        return 1;
    // Default output is release.inf inside the folder; whatever its name, that file is left out of
    // the published list.
    const QString output = o.positional.value(1, QDir(folder).filePath(QStringLiteral("release.inf")));
    // Defaults to the update server plus the folder of the server's information file; trailing
    // slashes are stripped so each URL gets exactly one '/' before the file name.
    QString base = o.named.value(QStringLiteral("--base-url"),
                                 kUpdateServer + QFileInfo(kUpdateInfoFilePath).path());
    while (base.endsWith(u'/'))
        base.chop(1);

    // Each line is "#key=value" ending in CRLF: version and date, then method if given, the
    // message, product, serial and expiry, then the files.
    QByteArray text = "#version=" + version.toLatin1() + "\r\n#date="
                      + QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")).toLatin1() + "\r\n";
    if (o.named.contains(QStringLiteral("--method")))
        text += "#method=" + o.named.value(QStringLiteral("--method")).toLatin1() + "\r\n";
    text += "#message={" + messageBytes + "}\r\n";
    text += "#product=" + kReleaseProduct.toLatin1() + "\r\n#serial=" + QByteArray::number(serial)
        + "\r\n#expires=" + expires.toString(QStringLiteral("MM/dd/yyyy")).toLatin1() + "\r\n";
    const QFileInfoList files = releaseFiles(folder, QFileInfo(output).fileName());
    if (files.isEmpty()) {
        fail(QStringLiteral("%1: nessun file da pubblicare").arg(folder));
        return 1;
    }
    // n numbers the files from 1; file k gets urlk, urlk.sha256 and urlk.length, plus
    // urlk.optional=1 when listed in --optional.
    int n = 0;
    for (const QFileInfo& f : files) {
        // An empty digest means the file could not be read, and nothing is written.
        const QByteArray digest = FileSha256(f.filePath());
        if (digest.isEmpty()) {
            fail(QStringLiteral("%1: impossibile leggere il file").arg(f.filePath()));
            return 1;
        }
        const QByteArray k = "url" + QByteArray::number(++n);
        text += "#" + k + "=" + (base + u'/' + f.fileName()).toLatin1() + "\r\n";
        text += "#" + k + ".sha256=" + digest.toHex() + "\r\n";
        text += "#" + k + ".length=" + QByteArray::number(f.size()) + "\r\n";
        if (optional.contains(f.fileName()))
            text += "#" + k + ".optional=1\r\n";
    }
    // Every --optional name must match a published file; a misspelled one fails the run before
    // anything is written.
    for (const QString& name : optional) {
        if (!std::any_of(files.begin(), files.end(), [&](const QFileInfo& f) { return f.fileName() == name; })) {
            fail(QStringLiteral("%1: il file facoltativo non è in %2").arg(name, folder));
            return 1;
        }
    }
    // The whole text is signed and written only after every check above passed.
    if (!writeFile(output, SignInfoFile(text, secret)))
        return 1;
    std::printf("%s: %d file, versione %s\n", qPrintable(output), n, qPrintable(version));
    return 0;
}

// Verifies the signature first, against the built-in public key unless --public-key is given; any
// verdict other than Valid ends with 1.
int checkReleaseInfo(const Options& o)
{
    const QString infoPath = o.named.value(QStringLiteral("--check"));
    QByteArray publicKey = BuiltInReleasePublicKey();
    if (o.named.contains(QStringLiteral("--public-key"))) {
        publicKey = readKeyFile(o.named.value(QStringLiteral("--public-key")), kReleasePublicKeyBytes);
        if (publicKey.isEmpty())
            return 1;
    }
    QFile file(infoPath);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("%1: impossibile leggere il file").arg(infoPath));
        return 1;
    }
    // The program reads no more than this either.
    const QByteArray info = file.read(1024 * 1024 + 1);
    switch (VerifyInfoFile(info, publicKey)) {
    case SignatureCheck::Valid: break;
    case SignatureCheck::Missing: fail(QStringLiteral("%1: firma assente").arg(infoPath)); return 1;
    case SignatureCheck::Malformed: fail(QStringLiteral("%1: firma illeggibile o testo dopo la firma").arg(infoPath)); return 1;
    case SignatureCheck::Invalid: fail(QStringLiteral("%1: la firma non corrisponde (file alterato o chiave diversa)").arg(infoPath)); return 1;
    }
    std::printf("%s: firma valida\n", qPrintable(infoPath));
    // Only the signed part is decoded and read; anything after it was already judged by
    // VerifyInfoFile.
    const QString text = DecodeInfoFileText(SignedPart(info));
    const TReleaseStamp stamp = ReadReleaseStamp(text);
    std::printf("prodotto: %s\nnumero di serie: %s\nscadenza: %s\n",
                qPrintable(stamp.Product.isEmpty() ? QStringLiteral("(mancante)") : stamp.Product),
                qPrintable(stamp.Serial < 0 ? QStringLiteral("(mancante)") : QString::number(stamp.Serial)),
                qPrintable(stamp.Expires.isValid() ? stamp.Expires.toString(QStringLiteral("dd/MM/yyyy"))
                                                   : QStringLiteral("(mancante)")));
    // bad counts problems: the stamp checks stop at the first one, while the file checks go on, so
    // one run reports every mismatch and exits 1 if any was found.
    int bad = 0;
    if (!stamp.Complete()) {
        fail(QStringLiteral("%1: prodotto, numero di serie o scadenza mancante: il programma lo rifiuta").arg(infoPath));
        ++bad;
    } else if (stamp.Product != kReleaseProduct) {
        fail(QStringLiteral("%1: file di un altro prodotto").arg(infoPath));
        ++bad;
    } else if (stamp.Expires < QDate::currentDate()) {
        fail(QStringLiteral("%1: file scaduto").arg(infoPath));
        ++bad;
    }

    // Local copies are looked for in --files, or else next to the information file.
    const QString folder = o.named.value(QStringLiteral("--files"), QFileInfo(infoPath).path());
    for (const TReleaseFile& f : ReadFileList(text)) {
        // The local name is the part of the URL after the last '/', so ".../rel/setup.exe" is
        // looked for as setup.exe.
        const QString name = f.URL.mid(f.URL.lastIndexOf(u'/') + 1);
        const QString local = QDir(folder).filePath(name);
        if (!f.HasDigest()) {
            fail(QStringLiteral("%1: impronta o dimensione mancante").arg(f.URL));
            ++bad;
        } else if (!QFileInfo::exists(local)) {
            std::printf("%s: non presente in %s, non verificato\n", qPrintable(name), qPrintable(folder));
        } else if (QFileInfo(local).size() != f.Length || FileSha256(local) != f.Sha256) {
            fail(QStringLiteral("%1: il file non corrisponde all' impronta o alla dimensione").arg(local));
            ++bad;
        } else {
            std::printf("%s: corrisponde%s\n", qPrintable(name), f.Optional ? " (facoltativo)" : "");
        }
    }
    return bad == 0 ? 0 : 1;
}

int runReleaseInfo(const QStringList& args)
{
    const std::optional<Options> o = parse(args,
        {"--key", "--version", "--message", "--method", "--base-url", "--check", "--public-key", "--files",
         "--serial", "--expires", "--optional"},
        {});
    if (!o)
        return 2;
    // With --check present the write-mode options are not used.
    return o->named.contains(QStringLiteral("--check")) ? checkReleaseInfo(*o) : writeReleaseInfo(*o);
}

const AdminCommand regKey{"release-key", "CHIAVE_PRIVATA CHIAVE_PUBBLICA",
                          "crea la coppia di chiavi con cui si firmano i rilasci (la privata resta al produttore)",
                          &runReleaseKey};
const AdminCommand regInfo{
    "release-info",
    "--key CHIAVE_PRIVATA --version VERSIONE [--message TESTO] [--method 0|1|2] [--base-url INDIRIZZO] "
    "[--serial NUMERO] [--expires MM/GG/AAAA] [--optional FILE,...] CARTELLA [FILE_INFO]\n  orvanta-admin release-info --check FILE_INFO [--public-key CHIAVE_PUBBLICA] "
    "[--files CARTELLA]",
    "scrive il file delle informazioni firmato per i file di CARTELLA; con --check lo verifica (firma, "
    "prodotto, numero di serie, scadenza, impronta e dimensione dei file presenti)",
    &runReleaseInfo};

} // namespace
