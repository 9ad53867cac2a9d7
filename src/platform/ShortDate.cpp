#include "platform/ShortDate.h"

namespace orv {

QDate zeroDate() { return QDate(1899, 12, 30); }

QString formatShortDate(const QDate& date) { return date.toString(QLatin1String(kShortDateFormat)); }

QString formatShortDateOrZero(const QDate& date) { return formatShortDate(date.isValid() ? date : zeroDate()); }

QDate parseShortDate(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // Single-digit days and months, as older files may hold, read as well.
    QDate d = QDate::fromString(t, QLatin1String(kShortDateFormat));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("d/M/yyyy"));
    return d;
}

} // namespace orv
