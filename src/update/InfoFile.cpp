/*
 * Reads entries of the update information file from its decoded text. valueStart finds the first
 * "#key=" without regard to case, and InfoFileValue or InfoFileBracedValue cuts the value out. The
 * readers built on them never fail: a missing or unreadable piece becomes an empty string, -1 or
 * an invalid date. DecodeInfoFileText and EncodeInfoFileText map bytes to characters one for one
 * through the shared table k80, so an offset found in the text is also an offset in the signed
 * bytes.
 */
#include "update/InfoFile.h"

namespace orv {
namespace {

// Where the value of the first "#key=" entry starts; -1 when there is none.
qsizetype valueStart(const QString& text, const QString& key)
{
    // The "#" and "=" are part of the pattern, so the key "url" matches neither "#url0=" nor
    // "#url.sha256=".
    const QString entry = u'#' + key + u'=';
    const qsizetype at = text.indexOf(entry, 0, Qt::CaseInsensitive);
    return at < 0 ? -1 : at + entry.size();
}

// A decimal integer and nothing else (an optional sign in front).
bool readInteger(const QString& piece, qlonglong* value)
{
    if (piece.isEmpty())
        return false;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar c = piece.at(i);
        // Every character must be an ASCII digit, except a leading sign that has digits after it:
        // "+7" and "-7" pass, while "-" alone and "+-1" are refused.
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+') && piece.size() > 1))
            return false;
    }
    bool ok = false;
    *value = piece.toLongLong(&ok);
    return ok;
}

// The four pieces of a dotted version: "3.00" -> 3, 00, 0, 0.
QStringList versionPieces(const QString& version)
{
    // The added dot lets the last piece be cut like the others. "3.00" becomes "3.00.", which
    // gives "3" and "00"; no dot is left after that, so the last two pieces are "0". Anything past
    // the fourth piece is ignored, so "1.2.3.4.5" compares as 1.2.3.4.
    QString rest = version + u'.';
    QStringList pieces;
    for (int i = 0; i < 4; ++i) {
        const qsizetype dot = rest.indexOf(u'.');
        if (dot < 0) {
            pieces << QStringLiteral("0");
            continue;
        }
        pieces << rest.left(dot);
        rest.remove(0, dot + 1);
    }
    return pieces;
}

// A piece as a number; -1 when it is not a decimal integer.
qlonglong versionNumber(const QString& piece)
{
    qlonglong n = 0;
    return readInteger(piece, &n) ? n : -1;
}

int compareText(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

QByteArray readSha256(const QString& hex)
{
    // Only exactly 64 ASCII hex digits, in either case, are accepted; 62 digits or a space among
    // them give an empty array, never a partial digest.
    if (hex.size() != 64)
        return {};
    for (const QChar c : hex) {
        if (!isxdigit(c.toLatin1()) || c.unicode() >= 128)
            return {};
    }
    return QByteArray::fromHex(hex.toLatin1());
}

TReleaseFile readFile(const QString& text, const QString& key, const QString& url)
{
    TReleaseFile f;
    f.Key = key;
    f.URL = url;
    f.Sha256 = readSha256(InfoFileValue(text, key + QStringLiteral(".sha256")).trimmed());
    qlonglong length = -1;
    const QString lengthText = InfoFileValue(text, key + QStringLiteral(".length")).trimmed();
    // A negative value or an explicit plus sign leaves Length at -1, which makes HasDigest false.
    if (readInteger(lengthText, &length) && length >= 0 && !lengthText.startsWith(u'+'))
        f.Length = length;
    f.Optional = InfoFileValue(text, key + QStringLiteral(".optional")).trimmed() == QLatin1String("1");
    return f;
}

} // namespace

QString InfoFileValue(const QString& text, const QString& key)
{
    const qsizetype start = valueStart(text, key);
    if (start < 0)
        return {};
    qsizetype end = start;
    // The value stops at the first control character, so CR, LF and tab all end it: "#url=a b\tc"
    // yields "a b".
    while (end < text.size() && text.at(end).unicode() >= 32)
        ++end;
    return text.mid(start, end - start);
}

QString InfoFileBracedValue(const QString& text, const QString& key)
{
    const qsizetype start = valueStart(text, key);
    // The brace must follow the "=" directly; "#key= {x}" is not braced and yields an empty value.
    // Without a closing brace, the value runs to the end of the text.
    if (start < 0 || start >= text.size() || text.at(start) != u'{')
        return {};
    const qsizetype close = text.indexOf(u'}', start + 1);
    const qsizetype end = close < 0 ? text.size() : close;
    return text.mid(start + 1, end - start - 1);
}

TReleaseStamp ReadReleaseStamp(const QString& text)
{
    TReleaseStamp stamp;
    stamp.Product = InfoFileValue(text, QStringLiteral("product")).trimmed();
    const QString serial = InfoFileValue(text, QStringLiteral("serial")).trimmed();
    qlonglong n = -1;
    if (readInteger(serial, &n) && n >= 0 && !serial.startsWith(u'+'))
        stamp.Serial = n;
    stamp.Expires = ParseVersionDate(InfoFileValue(text, QStringLiteral("expires")).trimmed());
    return stamp;
}

// 0x80..0x9F; the five unassigned bytes keep their Latin-1 meaning.
static const char16_t k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeInfoFileText(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        // Only bytes 0x80 to 0x9F go through the table. Every other byte becomes the character
        // with the same number, so the text has exactly as many characters as there are bytes.
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : char16_t(b));
    }
    return text;
}

bool EncodeInfoFileText(const QString& text, QByteArray* bytes)
{
    bytes->clear();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A character below 0x80 or from 0xA0 to 0xFF is its own byte. Any other character is
        // looked up in the table, and one that is not found makes the call return false.
        int b = u < 0x80 || (u >= 0xA0 && u < 0x100) ? int(u) : -1;
        for (int i = 0; b < 0 && i < 32; ++i)
            if (k80[i] == u)
                b = 0x80 + i;
        if (b < 0)
            return false;
        bytes->append(char(b));
    }
    return true;
}

QList<TReleaseFile> ReadFileList(const QString& text)
{
    QList<TReleaseFile> files;
    for (const QString& key : {QStringLiteral("url"), QStringLiteral("url0")}) {
        const QString url = InfoFileValue(text, key);
        if (!url.isEmpty())
            files << readFile(text, key, url);
    }
    // The numbered search starts at the count found so far plus one. The first key whose value is
    // missing or empty ends the list.
    for (qsizetype n = files.size() + 1;; ++n) {
        const QString key = QStringLiteral("url%1").arg(n);
        const QString url = InfoFileValue(text, key);
        if (url.isEmpty())
            break;
        files << readFile(text, key, url);
    }
    return files;
}

int CompareVersions(const QString& a, const QString& b)
{
    const QStringList pa = versionPieces(a), pb = versionPieces(b);
    for (int i = 0; i < 4; ++i) {
        const qlonglong na = versionNumber(pa[i]), nb = versionNumber(pb[i]);
        // If one piece in either string is not a number, the whole strings are compared as
        // case-sensitive text; for example, "1.0beta" against "1.0.1" is decided by text order.
        if (na == -1 || nb == -1)
            return compareText(a, b);
        if (na != nb)
            return na > nb ? 1 : -1;
    }
    return 0;
}

QDate ParseVersionDate(const QString& text)
{
    const QStringList parts = text.split(u'/');
    if (parts.size() < 3)
        return {};
    const QString year = parts.mid(2).join(u'/'); // everything after the second "/"
    qlonglong m = 0, d = 0, y = 0;
    if (!readInteger(parts[0].trimmed(), &m) || !readInteger(parts[1].trimmed(), &d)
        || !readInteger(year.trimmed(), &y))
        return {};
    // These ranges are checked before the narrowing casts, so a huge year such as 99999999999
    // cannot wrap into a valid int.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31)
        return {};
    return QDate(int(y), int(m), int(d)); // null when the date does not exist
}

int ReadUpgradeMethod(const QString& text)
{
    // Only the first character counts. "2 (browser)" gives 2, while empty text or " 1" with a
    // leading space gives 0.
    if (text.startsWith(u'1'))
        return 1;
    if (text.startsWith(u'2'))
        return 2;
    return 0;
}

} // namespace orv
