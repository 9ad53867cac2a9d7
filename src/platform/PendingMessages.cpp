#include "platform/PendingMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QWindow>

namespace orv {
namespace {

std::function<void()>& hook()
{
    static std::function<void()> h;
    return h;
}

InputDuringWork::Accept& accepted()
{
    static InputDuringWork::Accept a;
    return a;
}

// Installed on the application for the span of one pump. Input reaching a
// widget, and a close asked for by the window manager (the close box,
// Alt+F4), is dropped unless the running dialog accepts it. Events to the
// native windows themselves pass: Qt hands them on to the widgets, where
// they are judged.
class InputBlocker final : public QObject {
public:
    InputBlocker() : m_modal(QGuiApplication::modalWindow()) {}

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const bool windowClose = isWindowSystemClose(event);
        if ((!isUserInputEvent(event) && !windowClose) || !receiver->isWidgetType())
            return false;
        // A question opened meanwhile (a disk request) must be answerable.
        if (QGuiApplication::modalWindow() != m_modal)
            return false;
        if (accepted() && accepted()(receiver, event))
            return false;
        // A refused close must say so, or the window would close all the same.
        if (windowClose)
            event->ignore();
        return true;
    }

private:
    QPointer<QWindow> m_modal;
};

} // namespace

bool isUserInputEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool isWindowSystemClose(const QEvent* event)
{
    return event->type() == QEvent::Close && event->spontaneous();
}

void processMessages()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    if (qobject_cast<QGuiApplication*>(app)) {
        InputBlocker blocker;
        app->installEventFilter(&blocker);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        app->removeEventFilter(&blocker);
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents); // no windows, no user input
    }
    if (hook())
        hook()();
}

void setProcessMessagesHook(std::function<void()> h) { hook() = std::move(h); }

InputDuringWork::InputDuringWork(Accept accept) : m_previous(std::move(accepted()))
{
    accepted() = std::move(accept);
}

InputDuringWork::~InputDuringWork() { accepted() = std::move(m_previous); }

} // namespace orv
