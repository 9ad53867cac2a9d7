#pragma once
// Amounts and dates written the way Italian contracts and notices write them:
// "€ 120.000,00 (euro centoventimila/00)", "15 marzo 2005". Amounts are whole
// cents, so no figure is ever rounded on its way to the text.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace orv {

// The largest amount the functions below accept: 999.999.999.999,99 euro.
inline constexpr qint64 kMaxAmountCents = 99'999'999'999'999;

// The euro part in words and the cents as figures: 12050 -> "centoventi/50".
// Words are joined, with the elisions and the accented final "tré" of written
// Italian ("ventuno", "centuno", "ventitré", "unmilione"). Empty for a
// negative amount or one above kMaxAmountCents.
QString amountInWords(qint64 cents);

// "€ 120.000,00 (euro centoventimila/00)"; empty where amountInWords is.
QString formatAmount(qint64 cents);

// The figures of an amount: "120.000,00".
QString amountFigures(qint64 cents);

// Reads an amount as a clerk types it: "120000", "120.000", "120.000,5",
// "120000,50", "€ 1.500,00". Dots group thousands only in groups of three;
// at most two decimals after the comma. Nothing for anything else, for a
// negative amount or one above kMaxAmountCents.
std::optional<qint64> parseAmount(const QString& text);

// "15 marzo 2005"; the first of the month as "1° marzo 2005". Empty for an
// invalid date.
QString formatLongDate(const QDate& date);

// "15 marzo 2005, ore 12:00". Empty for an invalid date or time.
QString formatLongDateTime(const QDateTime& when);

} // namespace orv
