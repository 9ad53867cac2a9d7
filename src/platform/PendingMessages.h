#pragma once
#include <functional>

class QEvent;
class QObject;

namespace orv {

// Processes pending window messages so that windows repaint during long work
// on the user-interface thread. Long loops call it after each step.
//
// User input that arrives meanwhile (mouse, keys, wheel, touch, shortcuts,
// context menus) is discarded, as a disabled window would discard it: a click
// during a copy must not move a cursor or start another command. A window
// manager's close (close box, Alt+F4) is refused the same way: closing the
// main window would close the archive under the copy. Only what the innermost
// InputDuringWork accepts gets through, and input to a modal window opened
// during the pump (it is the one waiting for an answer).
void processMessages();

// Tests observe the calls (for example to act between two steps of a loop).
// Pass an empty function to remove the hook.
void setProcessMessagesHook(std::function<void()> hook);

// While alive, processMessages() lets through the user input that `accept`
// returns true for (the running dialog's own stop button). Nested scopes:
// the innermost one decides.
class InputDuringWork {
public:
    using Accept = std::function<bool(QObject* receiver, QEvent* event)>;
    explicit InputDuringWork(Accept accept);
    ~InputDuringWork();
    InputDuringWork(const InputDuringWork&) = delete;
    InputDuringWork& operator=(const InputDuringWork&) = delete;

private:
    Accept m_previous;
};

// Whether an event type is user input in the sense above.
bool isUserInputEvent(const QEvent* event);
// Whether the event is a close that the window system asked for (not a
// close() of the program's own).
bool isWindowSystemClose(const QEvent* event);

} // namespace orv
