#pragma once
// What a running maintenance dialog lets through while it works: its own
// "&Chiudi" button, and Esc or the close box of the dialog itself, which
// the dialog turns into a stop request.
#include "platform/PendingMessages.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace orv::ui {

inline InputDuringWork::Accept stopButtonOnly(QWidget* dialog, QWidget* stopButton)
{
    return [dialog, stopButton](QObject* receiver, QEvent* event) {
        if (receiver == stopButton)
            return true;
        const auto type = event->type();
        if (type == QEvent::Close)
            return receiver == dialog;
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        auto* widget = qobject_cast<QWidget*>(receiver);
        return widget && widget->window() == dialog && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    };
}

} // namespace orv::ui
