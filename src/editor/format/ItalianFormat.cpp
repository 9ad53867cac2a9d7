/*
 * Turns amounts held in cents into Italian figures and words, reads typed figures back, and writes
 * dates with Italian month names. The words are built in layers: group adds a scale word to a
 * three-figure group, belowThousand handles hundreds, and belowHundred handles tens and units.
 * Each layer applies its own elision, and the accented final "tré" is added once, at the end.
 * Every public amount function checks inRange first, so the arithmetic never sees a negative or
 * oversized value. parseAmount accepts the figures amountFigures writes and plain digits.
 */
#include "editor/format/ItalianFormat.h"

#include <QRegularExpression>
#include <array>

namespace orv {
namespace {

// Index 0 is empty so that a zero unit adds nothing: 20 is "venti".
constexpr std::array<const char*, 20> kUnits = {
    "",         "uno",         "due",      "tre",         "quattro",
    "cinque",   "sei",         "sette",    "otto",        "nove",
    "dieci",    "undici",      "dodici",   "tredici",     "quattordici",
    "quindici", "sedici",      "diciassette", "diciotto", "diciannove"};
// The first two entries are unused, since 0..19 come whole from kUnits.
constexpr std::array<const char*, 10> kTens = {
    "", "", "venti", "trenta", "quaranta", "cinquanta", "sessanta", "settanta", "ottanta", "novanta"};
constexpr std::array<const char*, 12> kMonths = {
    "gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
    "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};

// 0..99; the tens lose their last vowel before "uno" and "otto".
QString belowHundred(int n)
{
    if (n < 20)
        return QString::fromLatin1(kUnits[size_t(n)]);
    QString tens = QString::fromLatin1(kTens[size_t(n / 10)]);
    const int unit = n % 10;
    // 21 becomes "vent" + "uno" = "ventuno", and 28 becomes "ventotto".
    if (unit == 1 || unit == 8)
        tens.chop(1);
    return tens + QString::fromLatin1(kUnits[size_t(unit)]);
}

// 0..999; "cento" loses its "o" before "uno", "otto" and "ottanta".
QString belowThousand(int n)
{
    const int hundreds = n / 100;
    const QString rest = belowHundred(n % 100);
    if (hundreds == 0)
        return rest;
    // One hundred is "cento", not "unocento"; 200 is "duecento".
    QString head = hundreds == 1 ? QStringLiteral("cento")
                                 : QString::fromLatin1(kUnits[size_t(hundreds)]) + QStringLiteral("cento");
    // Matching "uno" exactly makes 101 "centuno" but keeps 111 "centoundici". Any rest starting
    // with 'o' (otto, ottanta and its compounds) elides too: 180 is "centottanta".
    if (rest == QLatin1String("uno") || rest.startsWith(QLatin1Char('o')))
        head.chop(1);
    return head + rest;
}

// One group of three figures with its scale word: "mille"/"duemila",
// "unmilione"/"duemilioni", "unmiliardo"/"duemiliardi".
QString group(int n, const char* one, const char* many)
{
    if (n == 0)
        return {};
    // A group of exactly 1 takes the single-word form: 1000 is "mille", not "unomila".
    if (n == 1)
        return QString::fromUtf8(one);
    // 2000 is "duemila"; 21000 is "ventuno" + "mila" = "ventunomila".
    return belowThousand(n) + QString::fromUtf8(many);
}

QString euroInWords(qint64 euros)
{
    // Zero is handled apart, because every table gives an empty word for it; 0 cents reads
    // "zero/00".
    if (euros == 0)
        return QStringLiteral("zero");
    QString words = group(int(euros / 1'000'000'000), "unmiliardo", "miliardi")
                  + group(int(euros / 1'000'000 % 1000), "unmilione", "milioni")
                  + group(int(euros / 1000 % 1000), "mille", "mila")
                  + belowThousand(int(euros % 1000));
    // A compound ending in "tre" carries the accent: ventitré, centotré.
    if (words.endsWith(QLatin1String("tre")) && words != QLatin1String("tre")) {
        // 103 becomes "centotré" and 3003 becomes "tremilatré". A lone "tre" keeps no accent.
        words.chop(1);
        words += QChar(0x00E9);
    }
    return words;
}

bool inRange(qint64 cents) { return cents >= 0 && cents <= kMaxAmountCents; }

} // namespace

QString amountInWords(qint64 cents)
{
    if (!inRange(cents))
        return {};
    // The cents are padded to two digits: 5 cents gives "zero/05".
    return euroInWords(cents / 100) + QLatin1Char('/') + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString amountFigures(qint64 cents)
{
    if (!inRange(cents))
        return {};
    QString whole = QString::number(cents / 100);
    // Dots are inserted from the right every three digits, so the indices still to come stay
    // valid, and the loop stops before index 0 so no dot leads. 1234567 becomes "1.234.567".
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char('.'));
    return whole + QLatin1Char(',') + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString formatAmount(qint64 cents)
{
    if (!inRange(cents))
        return {};
    return QStringLiteral("\u20AC ") + amountFigures(cents) + QStringLiteral(" (euro ") + amountInWords(cents)
         + QLatin1Char(')');
}

std::optional<qint64> parseAmount(const QString& text)
{
    QString t = text.trimmed();
    // A leading "€" or "euro", in any case, is dropped along with the spaces after it.
    if (t.startsWith(QChar(0x20AC)))
        t = t.mid(1).trimmed();
    else if (t.startsWith(QLatin1String("euro"), Qt::CaseInsensitive))
        t = t.mid(4).trimmed();
    // The whole part is either plain digits or a first group of 1 to 3 digits followed by dot-led
    // groups of exactly three. "1.500" is 1500; "1.50" and "1.2345" are refused.
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,3}(?:\\.\\d{3})+|\\d+)(?:,(\\d{1,2}))?$"));
    const QRegularExpressionMatch m = shape.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    QString whole = m.captured(1);
    whole.remove(QLatin1Char('.'));
    // Longer than the largest amount can be: refuse before converting.
    if (whole.size() > 12)
        return std::nullopt;
    QString decimals = m.captured(2);
    // A single decimal means tenths: "120.000,5" gives 12000050 cents.
    if (decimals.size() == 1)
        decimals += QLatin1Char('0');
    // With at most twelve digits, whole * 100 fits in qint64. Missing decimals read as 0.
    const qint64 cents = whole.toLongLong() * 100 + decimals.toLongLong();
    if (!inRange(cents))
        return std::nullopt;
    return cents;
}

QString formatLongDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    // The first of the month takes the ordinal sign: "1° marzo 2005".
    const QString day = date.day() == 1 ? QStringLiteral("1\u00B0") : QString::number(date.day());
    // A valid date has a month in 1..12, which indexes kMonths 0..11.
    return day + QLatin1Char(' ') + QString::fromLatin1(kMonths[size_t(date.month() - 1)]) + QLatin1Char(' ')
         + QString::number(date.year());
}

QString formatLongDateTime(const QDateTime& when)
{
    if (!when.isValid())
        return {};
    // The time is written in 24-hour HH:mm.
    return formatLongDate(when.date()) + QStringLiteral(", ore ") + when.time().toString(QStringLiteral("HH:mm"));
}

} // namespace orv
