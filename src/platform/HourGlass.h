#pragma once
#include <QGuiApplication>

namespace orv {

// The hourglass cursor for the span of a command that takes a while; the
// cursor comes back however the command ends.
class HourGlass {
public:
    HourGlass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QGuiApplication::restoreOverrideCursor(); }
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;
};

} // namespace orv
