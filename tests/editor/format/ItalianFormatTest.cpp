/*
 * Checks the Italian amount and date formatting. amountInWords spells a whole count of cents as
 * one word without spaces, followed by "/" and two digits of cents. formatAmount puts the euro
 * sign, figures with "." thousands and "," decimals, and the words in brackets. parseAmount reads
 * typed amounts and gives nullopt for anything ambiguous or out of range. Out-of-range amounts and
 * invalid dates give an empty string.
 */
#include "editor/format/ItalianFormat.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// An amount in cents and its expected spelling as UTF-8.
struct WordsCase {
    qint64 cents;
    const char* words;
};

TEST(ItalianFormat, AmountInWordsAsContractsWriteIt)
{
    // The cases cover the joins: the vowel dropped before "uno" and "otto" (ventuno, centotto),
    // the accented final "tré", and "un" before milione and miliardo. For example, 10100101 cents
    // is 101001 euro and 1 cent, giving "centunomilauno/01".
    const WordsCase cases[] = {
        {0, "zero/00"},
        {50, "zero/50"},
        {100, "uno/00"},
        {300, "tre/00"},
        {1300, "tredici/00"},
        {2100, "ventuno/00"},
        {2300, "ventitré/00"},
        {2800, "ventotto/00"},
        {8800, "ottantotto/00"},
        {10000, "cento/00"},
        {10100, "centuno/00"},
        {10300, "centotré/00"},
        {10800, "centotto/00"},
        {11100, "centoundici/00"},
        {18000, "centottanta/00"},
        {90900, "novecentonove/00"},
        {100000, "mille/00"},
        {100300, "milletré/00"},
        {200000, "duemila/00"},
        {2100000, "ventunomila/00"},
        {12000000, "centoventimila/00"},
        {10100101, "centunomilauno/01"},
        {100000000, "unmilione/00"},
        {250000000, "duemilionicinquecentomila/00"},
        {100000000000, "unmiliardo/00"},
        {300000300000, "tremiliarditremila/00"},
        {kMaxAmountCents,
         "novecentonovantanovemiliardinovecentonovantanovemilioninovecentonovantanovemila"
         "novecentonovantanove/99"},
    };
    for (const WordsCase& c : cases)
        EXPECT_EQ(amountInWords(c.cents), QString::fromUtf8(c.words)) << c.cents;
}

// 12000000 cents is 120000 euro, written "120.000,00". 5 cents gives "0,05" and "zero/05".
TEST(ItalianFormat, AmountWithFiguresAndWords)
{
    EXPECT_EQ(formatAmount(12000000), QStringLiteral("\u20AC 120.000,00 (euro centoventimila/00)"));
    EXPECT_EQ(formatAmount(5), QStringLiteral("\u20AC 0,05 (euro zero/05)"));
    EXPECT_EQ(amountFigures(123456789012), QStringLiteral("1.234.567.890,12"));
    // Out of range: no text rather than a wrong one.
    EXPECT_TRUE(formatAmount(-1).isEmpty());
    EXPECT_TRUE(amountInWords(kMaxAmountCents + 1).isEmpty());
}

TEST(ItalianFormat, ParsesAmountsAsTyped)
{
    const struct {
        const char* text;
        std::optional<qint64> cents;
    } cases[] = {
        {"120000", 12000000},
        {"120.000", 12000000},
        {"120.000,00", 12000000},
        {"120000,5", 12000050},
        {" \u20AC 1.500,25 ", 150025},
        {"euro 7", 700},
        {"0,01", 1},
        {"999.999.999.999,99", kMaxAmountCents},
        // Refused: a wrong grouping, three decimals, a sign, English style,
        // too large, empty.
        {"12.00", std::nullopt},
        {"1.2345", std::nullopt},
        {"1,234", std::nullopt},
        {"-5", std::nullopt},
        {"1,500.00", std::nullopt},
        {"1000000000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"dieci", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseAmount(QString::fromUtf8(c.text)), c.cents) << c.text;
}

TEST(ItalianFormat, LongDates)
{
    EXPECT_EQ(formatLongDate(QDate(2005, 3, 15)), QStringLiteral("15 marzo 2005"));
    // The first day of a month takes the degree sign after the 1.
    EXPECT_EQ(formatLongDate(QDate(2005, 1, 1)), QStringLiteral("1\u00B0 gennaio 2005"));
    EXPECT_EQ(formatLongDate(QDate(2004, 12, 31)), QStringLiteral("31 dicembre 2004"));
    EXPECT_TRUE(formatLongDate(QDate()).isEmpty());
    // The time is written as two-digit hours and minutes after "ore".
    EXPECT_EQ(formatLongDateTime(QDateTime(QDate(2005, 6, 9), QTime(9, 5))),
              QStringLiteral("9 giugno 2005, ore 09:05"));
    EXPECT_TRUE(formatLongDateTime(QDateTime()).isEmpty());
}

} // namespace
} // namespace orv
