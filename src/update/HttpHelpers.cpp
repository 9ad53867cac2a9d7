/*
 * These parsers and formatters sit under the HTTP update client and share no state: each function
 * works only on its arguments. They cover splitting addresses into parts, reading HTTP dates into
 * local time with an optional numeric zone, looking up values in a raw response head, and turning
 * proxy bypass lists into a comma-separated list. One helper turns byte counts and elapsed time
 * into percent, time left and rate. Malformed input gives an empty or default result, not an
 * exception.
 */
#include "update/HttpHelpers.h"

#include <QList>
#include <QStringDecoder>
#include <QTimeZone>
#include <cmath>

namespace orv {
namespace {

QString percentDecoded(const QString& text)
{
    // Escapes are turned into bytes first and decoded as UTF-8. A lone "%E9" is not valid UTF-8,
    // so it falls back to Latin-1 and reads as "é".
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    // Old servers and pages escape single-byte text; keep it readable.
    return utf8.hasError() ? QString::fromLatin1(bytes) : decoded;
}

// A scheme must start with a letter and then use only ASCII letters, digits, '+', '-' or '.'.
// "svn+ssh" passes, while "1x" and an empty scheme fail.
bool validScheme(const QString& scheme)
{
    if (scheme.isEmpty() || !scheme.at(0).isLetter())
        return false;
    for (const QChar c : scheme) {
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.') || c.unicode() > 127)
            return false;
    }
    return true;
}

// Schemes without a known port give 0, so Port stays 0 unless the address names one.
int defaultPort(const QString& scheme)
{
    const QString s = scheme.toLower();
    if (s == u"http")
        return 80;
    if (s == u"https")
        return 443;
    if (s == u"ftp")
        return 21;
    if (s == u"gopher")
        return 70;
    return 0;
}

QString trimStart(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}

// Takes the text up to `sep` (or all of it), drops it and the separator,
// and trims the start of the rest.
QString takePart(QString& s, QChar sep)
{
    const qsizetype i = s.indexOf(sep);
    QString part;
    if (i < 0) {
        part = s;
        s.clear();
    } else {
        part = s.left(i);
        s = s.mid(i + 1);
    }
    s = trimStart(s);
    return part;
}

// The match ignores case: "mar" gives 3, and anything that is not a three-letter English month
// gives 0.
int monthNumber(const QString& name)
{
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QString upper = name.toUpper();
    for (int i = 0; i < 12; ++i) {
        if (upper == QLatin1String(months[i]))
            return i + 1;
    }
    return 0;
}

// The whole trimmed text must be an integer: "12a" and "" both give the fallback.
int numberOr(const QString& text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// Used only to skip a leading day name such as "Sun" before the date itself.
bool isWeekday(const QString& threeLetters)
{
    static const char* const days[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    const QString upper = threeLetters.toUpper();
    for (const char* d : days) {
        if (upper == QLatin1String(d))
            return true;
    }
    return false;
}

// "10.*" or "192.168.*.*" as CIDR; empty when it is not such a pattern.
QString ipv4WildcardAsCidr(const QString& entry)
{
    const QStringList parts = entry.split(u'.');
    if (parts.size() > 4)
        return {};
    QStringList octets;
    bool inWildcard = false;
    for (const QString& p : parts) {
        if (p == u"*") {
            inWildcard = true;
            continue;
        }
        bool ok = false;
        const int v = p.toInt(&ok);
        if (inWildcard || !ok || v < 0 || v > 255)
            return {};
        octets << QString::number(v);
    }
    // A pattern with no wildcard, or with wildcards only such as "*.*", is not converted.
    if (!inWildcard || octets.isEmpty())
        return {};
    const int bits = int(octets.size()) * 8;
    while (octets.size() < 4)
        octets << QStringLiteral("0");
    return octets.join(u'.') + u'/' + QString::number(bits);
}

} // namespace

// An address without "://" is read as http. So "host:8080/a?b" gives scheme http, host "host",
// port 8080, path "/a" and extra "?b". Every failure returns a default-constructed TUrlParts.
TUrlParts CrackURL(const QString& address)
{
    QString s = address;
    if (!s.contains(QLatin1String("://")))
        s.prepend(QLatin1String("http://"));

    const qsizetype schemeEnd = s.indexOf(QLatin1String("://"));
    TUrlParts parts;
    const QString scheme = s.left(schemeEnd);
    if (!validScheme(scheme))
        return {};

    const QString rest = s.mid(schemeEnd + 3);
    // The authority ends at the first '/', '?' or '#', whichever comes first, or at the end of the
    // text.
    qsizetype authorityEnd = rest.size();
    for (const QChar c : {u'/', u'?', u'#'}) {
        const qsizetype i = rest.indexOf(c);
        if (i >= 0 && i < authorityEnd)
            authorityEnd = i;
    }
    const QString authority = rest.left(authorityEnd);
    const QString tail = rest.mid(authorityEnd);

    QString hostPort = authority;
    // The last '@' is used, so an '@' inside the password stays in the user part. The user part
    // splits into name and password at its first colon.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        hostPort = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(u':');
        parts.UserName = percentDecoded(colon < 0 ? userInfo : userInfo.left(colon));
        parts.Password = colon < 0 ? QString() : percentDecoded(userInfo.mid(colon + 1));
    }

    QString host;
    QString portText;
    // A bracketed IPv6 literal loses its brackets. A port is allowed only right after the "]:".
    // Any other text after ']' fails.
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return {};
        host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return {};
            portText = after.mid(1);
        }
    } else {
        // Without brackets, the first colon splits the host from the port.
        const qsizetype colon = hostPort.indexOf(u':');
        host = colon < 0 ? hostPort : hostPort.left(colon);
        portText = colon < 0 ? QString() : hostPort.mid(colon + 1);
    }
    host = percentDecoded(host);
    if (host.isEmpty())
        return {};

    parts.Port = defaultPort(scheme);
    if (!portText.isEmpty()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        // toInt alone could accept a sign or spaces, so every character must be a digit. Ports
        // outside 1 to 65535 fail the whole address.
        for (const QChar c : portText) {
            if (!c.isDigit())
                ok = false;
        }
        if (!ok || port < 1 || port > 65535)
            return {};
        parts.Port = port;
    }

    // The path stops at the first '?' or '#'. That mark and everything after it go to ExtraInfo,
    // undecoded marks included.
    qsizetype extraStart = tail.size();
    for (const QChar c : {u'?', u'#'}) {
        const qsizetype i = tail.indexOf(c);
        if (i >= 0 && i < extraStart)
            extraStart = i;
    }
    parts.Scheme = scheme;
    parts.HostName = host;
    parts.UrlPath = percentDecoded(tail.left(extraStart));
    parts.ExtraInfo = percentDecoded(tail.mid(extraStart));

    // Any single part over its limit empties the whole result, so the parts are never cut short.
    if (parts.Scheme.size() > 32 || parts.HostName.size() > 256 || parts.UserName.size() > 128
        || parts.Password.size() > 128 || parts.UrlPath.size() > 2048 || parts.ExtraInfo.size() > 2048)
        return {};
    return parts;
}

QString RemoteFileNameOf(const QString& url)
{
    const qsizetype cut = qMax(url.lastIndexOf(u'/'), url.lastIndexOf(u':'));
    return url.mid(cut + 1);
}

int ParseGmtOffset(const QString& text)
{
    // Only the first five characters are read. "+0130" gives 90 and "-0500" gives -300. Anything
    // shorter, unsigned or non-digit, or with hours over 23 or minutes over 59, gives 0.
    const QString s = text.trimmed().left(5);
    if (s.size() < 5 || (s.at(0) != u'+' && s.at(0) != u'-'))
        return 0;
    const QString hh = s.mid(1, 2);
    const QString mm = s.mid(3, 2);
    for (const QChar c : hh + mm) {
        if (!c.isDigit() || c.unicode() > 127)
            return 0;
    }
    const int hours = hh.toInt();
    const int minutes = mm.toInt();
    if (hours > 23 || minutes > 59)
        return 0;
    const int offset = hours * 60 + minutes;
    return s.at(0) == u'-' ? -offset : offset;
}

QDateTime ParseHttpDate(const QString& text)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return {};

    // A leading day name is dropped together with everything up to the first space, so "Sun," and
    // "Sunday," are both skipped.
    if (isWeekday(s.left(3))) {
        const qsizetype space = s.indexOf(u' ');
        if (space >= 0)
            s = trimStart(s.mid(space + 1));
    }

    const qsizetype firstDash = s.indexOf(u'-');
    const qsizetype firstSpace = s.indexOf(u' ');
    // A dash before the first space, and not at position 0, marks the day-month-year form joined
    // by dashes. Otherwise the parts are split on spaces.
    const QChar sep = (firstDash >= 1 && firstSpace >= 0 && firstDash < firstSpace) ? u'-' : u' ';

    int day = 1;
    int month = 0;
    const qsizetype sepAt = s.indexOf(sep);
    // A month name first means the asctime order, with the month and then the day. Otherwise the
    // day comes first and the month follows.
    if (monthNumber(sepAt < 0 ? s : s.left(sepAt)) != 0) {
        month = monthNumber(takePart(s, sep));
        day = numberOr(takePart(s, sep), 1);
    } else {
        day = numberOr(takePart(s, sep), 1);
        month = monthNumber(takePart(s, sep));
    }

    // RFC 1123 and RFC 850 put the year next; asctime puts the time there
    // and ends with the year.
    QString timeText;
    const QString yearText = takePart(s, u' ');
    int year = numberOr(yearText, 1900);
    // A time such as "hh:mm:ss" fails numberOr, so the token is taken as the time and the year is
    // read from the rest of the text.
    if (year == 1900) {
        year = numberOr(s, 1900);
        timeText = yearText;
        s.clear();
    }
    // Two-digit years below 80 fall in the 2000s and 80 to 99 in the 1900s: "05" gives 2005 and
    // "94" gives 1994.
    if (year < 80)
        year += 2000;
    else if (year < 100)
        year += 1900;

    if (timeText.isEmpty() && s.contains(u':'))
        timeText = takePart(s, u' ');
    int hours = 0, minutes = 0, seconds = 0;
    if (!timeText.isEmpty()) {
        const QStringList hms = timeText.split(u':');
        hours = numberOr(hms.value(0), 0);
        minutes = numberOr(hms.value(1), 0);
        seconds = numberOr(hms.value(2), 0);
    }

    // A month name that was not recognised gives month 0. That makes the date invalid, so the
    // result is empty.
    const QDate date(year, month, day);
    const QTime time(hours, minutes, seconds);
    if (!date.isValid() || !time.isValid())
        return {};

    QDateTime utc(date, time, Qt::UTC);
    // A remainder of five or more characters is read as a numeric offset and subtracted to reach
    // UTC: "+0200" takes off 120 minutes. "GMT" is too short and leaves the time as UTC.
    if (s.trimmed().size() >= 5)
        utc = utc.addSecs(-qint64(ParseGmtOffset(s)) * 60);
    // The zone rules of the date itself, not of today, decide the local time.
    return utc.toLocalTime();
}

std::optional<QString> HttpHeaderBlock::value(const char* name) const
{
    const QByteArray wanted = QByteArray(name).toLower();
    const QList<QByteArray> lines = m_raw.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or a colon in first place, have no name and are passed over.
        if (colon <= 0)
            continue;
        if (line.left(colon).trimmed().toLower() != wanted)
            continue;
        const QByteArray v = line.mid(colon + 1).trimmed();
        // A value over 4095 bytes gives no value at all, rather than a cut one.
        if (v.size() > 4095)
            return std::nullopt;
        return QString::fromLatin1(v);
    }
    return std::nullopt;
}

QString HttpHeaderBlock::raw() const
{
    // A block over 4095 bytes gives an empty string.
    return m_raw.size() > 4095 ? QString() : QString::fromLatin1(m_raw);
}

// Returns the text between the first `="` and the next quote: `Basic realm="Files"` gives "Files".
// Without `="` the input comes back unchanged.
QString RealmOf(const QString& wwwAuthenticate)
{
    const qsizetype i = wwwAuthenticate.indexOf(QLatin1String("=\""));
    if (i < 0)
        return wwwAuthenticate;
    const qsizetype start = i + 2;
    const qsizetype close = wwwAuthenticate.indexOf(u'"', start);
    if (close >= 0)
        return wwwAuthenticate.mid(start, close - start);
    // No closing quote: up to, not including, the last character.
    return wwwAuthenticate.mid(start, qMax<qsizetype>(0, wwwAuthenticate.size() - 1 - start));
}

QString NoProxyList(const QString& bypass)
{
    QStringList out;
    QString normalised = bypass;
    normalised.replace(u';', u' ').replace(u',', u' ');
    for (QString entry : normalised.split(u' ', Qt::SkipEmptyParts)) {
        entry = entry.trimmed();
        if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            out << QStringLiteral("localhost");
        } else if (entry == u"*") {
            out << entry;
        } else if (entry.startsWith(QLatin1String("*."))) {
            const QString domain = entry.mid(1);
            if (!domain.contains(u'*'))
                out << domain;
        } else if (entry.contains(u'*')) {
            const QString cidr = ipv4WildcardAsCidr(entry);
            if (!cidr.isEmpty())
                out << cidr;
        } else {
            out << entry;
        }
    }
    out.removeDuplicates();
    return out.join(u',');
}

TransferStatistics ComputeTransferStatistics(qint64 contentLength, qint64 bytesTransferred,
                                             quint32 elapsedMs)
{
    TransferStatistics st;
    // Elapsed time is cut to whole seconds: 1999 ms counts as 1.
    st.ElapsedTime = int(elapsedMs / 1000);
    if (contentLength > 0) {
        // Halves round to even (nearbyint in the default rounding mode): 12.5 %
        // shows as 12 and 13.5 % as 14, for the percentage and the time left alike.
        const double percent = std::nearbyint(double(bytesTransferred) * 100.0 / double(contentLength));
        // The percentage is clamped, so more bytes than the stated length still shows 100.
        st.PercentsDone = quint8(qBound(0.0, percent, 100.0));
    }
    if (bytesTransferred > 0) {
        // The total time is estimated from the share already sent, and the time left is that total
        // minus the time elapsed. With length 1000, 250 bytes sent and 10 s elapsed, the total is
        // 40 and the time left is 30.
        const double total = std::nearbyint(double(contentLength) / double(bytesTransferred) * st.ElapsedTime);
        st.EstimatedTimeLeft = int(qBound(-double(INT_MAX), total, double(INT_MAX))) - st.ElapsedTime;
    }
    // The rate is in KiB. It is divided by seconds only once a full second has passed, so before
    // then it is simply the KiB sent so far.
    st.TransferRate = float(double(bytesTransferred) / 1024.0);
    if (st.ElapsedTime != 0)
        st.TransferRate /= float(st.ElapsedTime);
    return st;
}

} // namespace orv
