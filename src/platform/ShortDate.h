#pragma once
#include <QDate>
#include <QString>

namespace orv {

// The program's short date format, used for every date shown or stored.
inline constexpr const char* kShortDateFormat = "dd/MM/yyyy";

// 30 December 1899, the date that stands for "never" (and for an empty date
// in the texts of the questions).
QDate zeroDate();

// The date as "dd/MM/yyyy"; an invalid date gives an empty text.
QString formatShortDate(const QDate& date);
// The same, with an invalid date shown as the zero date "30/12/1899".
QString formatShortDateOrZero(const QDate& date);
// An empty or unreadable text gives an invalid date; single-digit days and
// months are read as well.
QDate parseShortDate(const QString& text);

} // namespace orv
