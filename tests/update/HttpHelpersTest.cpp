#include "update/HttpHelpers.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace orv;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

TEST(ParseHttpDate, TheThreeFormsOfOneInstantGiveTheSameLocalTime)
{
    const QDateTime expected = utc(1994, 11, 6, 8, 49, 37).toLocalTime();
    const char* forms[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",  // RFC 1123
        "Sunday, 06-Nov-94 08:49:37 GMT", // RFC 850
        "Sun Nov  6 08:49:37 1994",       // asctime
        "  06 Nov 1994 08:49:37 GMT  ",   // without weekday, padded
        "sun, 06 nov 1994 08:49:37 gmt",  // names in any case
    };
    for (const char* text : forms) {
        const QDateTime parsed = ParseHttpDate(QString::fromLatin1(text));
        EXPECT_EQ(parsed, expected) << text;
        EXPECT_EQ(parsed.timeSpec(), Qt::LocalTime) << text;
    }
}

TEST(ParseHttpDate, AnOffsetOfTheSendersClockIsTakenOut)
{
    EXPECT_EQ(ParseHttpDate(QStringLiteral("Sun, 06 Nov 1994 08:49:37 +0100")),
              utc(1994, 11, 6, 7, 49, 37).toLocalTime());
    EXPECT_EQ(ParseHttpDate(QStringLiteral("Sun, 06 Nov 1994 08:49:37 -0230")),
              utc(1994, 11, 6, 11, 19, 37).toLocalTime());
}

TEST(ParseHttpDate, TwoDigitYearsBelow80AreThisCentury)
{
    EXPECT_EQ(ParseHttpDate(QStringLiteral("Thursday, 01-Jun-79 10:00:00 GMT")),
              utc(2079, 6, 1, 10, 0, 0).toLocalTime());
    EXPECT_EQ(ParseHttpDate(QStringLiteral("Sunday, 01-Jun-80 10:00:00 GMT")),
              utc(1980, 6, 1, 10, 0, 0).toLocalTime());
    EXPECT_EQ(ParseHttpDate(QStringLiteral("01 Jun 99 10:00:00 GMT")),
              utc(1999, 6, 1, 10, 0, 0).toLocalTime());
}

TEST(ParseHttpDate, TextThatMakesNoDateGivesTheNullDate)
{
    const char* texts[] = {
        "",
        "   ",
        "Sun, 06 Foo 1994 08:49:37 GMT", // month not in the list
        "Sun, 31 Feb 1994 08:49:37 GMT", // no such day
        "Sun, 06 Nov 1994 25:49:37 GMT", // no such hour
        "domani",
    };
    for (const char* text : texts)
        EXPECT_FALSE(ParseHttpDate(QString::fromLatin1(text)).isValid()) << text;
}

TEST(ParseHttpDate, ADayThatIsNotANumberCountsAsTheFirst)
{
    EXPECT_EQ(ParseHttpDate(QStringLiteral("xx Nov 1994 08:49:37 GMT")),
              utc(1994, 11, 1, 8, 49, 37).toLocalTime());
}

TEST(ParseGmtOffset, SignedFourDigitOffsetsOnly)
{
    const struct {
        const char* text;
        int minutes;
    } cases[] = {
        {"+0100", 60}, {"-0530", -330}, {"  +0000", 0}, {"+1200 (zona)", 720},
        {"GMT", 0},    {"+01", 0},      {"+01x0", 0},   {"0100", 0},           {"+2500", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseGmtOffset(QString::fromLatin1(c.text)), c.minutes) << c.text;
}

TEST(CrackURL, SplitsAddressesAndDecodesEscapes)
{
    const struct {
        const char* address;
        TUrlParts expected;
    } cases[] = {
        {"www.example.it/update/KELMA03/release.inf",
         {"http", "www.example.it", "", "", "/update/KELMA03/release.inf", "", 80}},
        {"https://host.it/a%20b/c.zip?x=1&y=%41#frammento",
         {"https", "host.it", "", "", "/a b/c.zip", "?x=1&y=A#frammento", 443}},
        {"http://mario:se%40greto@host.it:8080/", {"http", "host.it", "mario", "se@greto", "/", "", 8080}},
        {"http://host.it", {"http", "host.it", "", "", "", "", 80}},
        {"http://host.it?q", {"http", "host.it", "", "", "", "?q", 80}},
        {"http://[::1]:8081/x", {"http", "::1", "", "", "/x", "", 8081}},
        {"http://h/%E0%E8", {"http", "h", "", "", QString::fromUtf8("/àè"), "", 80}},
        {"ftp://files.it/a", {"ftp", "files.it", "", "", "/a", "", 21}},
    };
    for (const auto& c : cases) {
        const TUrlParts p = CrackURL(QString::fromLatin1(c.address));
        EXPECT_EQ(p.Scheme, c.expected.Scheme) << c.address;
        EXPECT_EQ(p.HostName, c.expected.HostName) << c.address;
        EXPECT_EQ(p.UserName, c.expected.UserName) << c.address;
        EXPECT_EQ(p.Password, c.expected.Password) << c.address;
        EXPECT_EQ(p.UrlPath, c.expected.UrlPath) << c.address;
        EXPECT_EQ(p.ExtraInfo, c.expected.ExtraInfo) << c.address;
        EXPECT_EQ(p.Port, c.expected.Port) << c.address;
    }
}

TEST(CrackURL, AnAddressThatCannotBeSplitGivesEmptyPartsAndPortZero)
{
    const QString tooLongPath = QStringLiteral("http://h/") + QString(2100, u'a');
    const QString tooLongHost = QStringLiteral("http://") + QString(300, u'h') + QStringLiteral("/");
    for (const QString& address :
         {QStringLiteral("http://host.it:99999/"), QStringLiteral("http://host.it:8o/"),
          QStringLiteral("http:///solo-percorso"), QStringLiteral("1http://host/"),
          QStringLiteral("http://[::1/"), tooLongPath, tooLongHost}) {
        const TUrlParts p = CrackURL(address);
        EXPECT_TRUE(p.Scheme.isEmpty() && p.HostName.isEmpty() && p.UrlPath.isEmpty()) << address.left(40).toStdString();
        EXPECT_EQ(p.Port, 0) << address.left(40).toStdString();
    }
}

TEST(RemoteFileName, IsTheLastSegmentOfTheAddress)
{
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://www.example.it/update/KELMA03/Orvanta.exe", "Orvanta.exe"},
        {"http://www.example.it/update/", ""},
        {"http://www.example.it", "www.example.it"},
        {"c:setup.zip", "setup.zip"},
        {"http://h/a/file.zip?v=2", "file.zip?v=2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteFileNameOf(QString::fromLatin1(c.url)), QString::fromLatin1(c.name)) << c.url;
}

TEST(HttpHeaderBlock, FirstOccurrenceWithoutRegardToCaseAndLongValuesCountAsAbsent)
{
    const QByteArray longValue(4096, 'x');
    const HttpHeaderBlock block("HTTP/1.1 200 OK\r\n"
                                "content-type: text/plain\r\n"
                                "Content-Type: text/html\r\n"
                                "X-Vuoto:\r\n"
                                "X-Lungo: " + longValue + "\r\n"
                                "\r\n");
    EXPECT_EQ(block.value("Content-Type"), QStringLiteral("text/plain"));
    EXPECT_EQ(block.value("X-Vuoto"), QString());
    EXPECT_FALSE(block.value("X-Lungo").has_value());
    EXPECT_FALSE(block.value("Content-Length").has_value());
    EXPECT_TRUE(block.raw().isEmpty()); // longer than 4095 characters

    const HttpHeaderBlock small("HTTP/1.1 404 Not Found\r\nA: 1\r\n\r\n");
    EXPECT_EQ(small.raw(), QStringLiteral("HTTP/1.1 404 Not Found\r\nA: 1\r\n\r\n"));
}

TEST(RealmOf, TheQuotedTextAfterTheFirstEqualsQuote)
{
    const struct {
        const char* header;
        const char* realm;
    } cases[] = {
        {"Basic realm=\"Area riservata\"", "Area riservata"},
        {"Digest realm=\"aggiornamenti\", nonce=\"abc\", qop=\"auth\"", "aggiornamenti"},
        {"Basic realm=senzavirgolette", "Basic realm=senzavirgolette"},
        {"Basic realm=\"non chiuso", "non chius"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RealmOf(QString::fromLatin1(c.header)), QString::fromLatin1(c.realm)) << c.header;
}

TEST(NoProxyList, BypassEntriesBecomeCurlHostPatterns)
{
    const struct {
        const char* bypass;
        const char* noProxy;
    } cases[] = {
        {"127.0.0.1;", "127.0.0.1"},
        {"", ""},
        {"host.it; *.comune.it;<local>", "host.it,.comune.it,localhost"},
        {"10.*;192.168.*.*", "10.0.0.0/8,192.168.0.0/16"},
        {"*", "*"},
        {"a*b.it;ok.it", "ok.it"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoProxyList(QString::fromLatin1(c.bypass)), QString::fromLatin1(c.noProxy)) << c.bypass;
}

TEST(TransferStatistics, PercentTimeLeftAndRate)
{
    const struct {
        qint64 length, bytes;
        quint32 ms;
        int percent, elapsed, left;
        float rate;
    } cases[] = {
        {10000, 4096, 0, 41, 0, 0, 4.0f},
        {200, 1, 1500, 0, 1, 199, 1.0f / 1024}, // 0.5 % rounds to even: 0
        {200, 3, 2999, 2, 2, 131, 3.0f / 1024 / 2}, // 1.5 % rounds to even: 2
        {4096, 2048, 10000, 50, 10, 10, 0.2f},
        {0, 5120, 4000, 0, 4, -4, 1.25f},        // no length announced
        {100, 150, 1000, 100, 1, 0, 150.0f / 1024}, // more than announced
    };
    for (const auto& c : cases) {
        const TransferStatistics s = ComputeTransferStatistics(c.length, c.bytes, c.ms);
        EXPECT_EQ(s.PercentsDone, c.percent) << c.length << "/" << c.bytes;
        EXPECT_EQ(s.ElapsedTime, c.elapsed) << c.length << "/" << c.bytes;
        EXPECT_EQ(s.EstimatedTimeLeft, c.left) << c.length << "/" << c.bytes;
        EXPECT_FLOAT_EQ(s.TransferRate, c.rate) << c.length << "/" << c.bytes;
    }
}

} // namespace
