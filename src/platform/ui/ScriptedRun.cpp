/*
 * Drives the program from a script file in automated runs, while every dialog still goes to the
 * real implementation. The constructor splits the script into message answers, queued in order,
 * and steps (pause, command, press), and starts a 50 ms timer. Each tick of step() handles at most
 * one item. message() logs each box to the ".log" file beside the script, records the answer in
 * m_boxAnswer and shows the real box. The timer, still firing inside the box's event loop, then
 * clicks that answer as a person would.
 */
#include "platform/ui/ScriptedRun.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace orv {
namespace {

// Any word other than ok, yes or no means Cancel.
int buttonOf(const QString& word)
{
    if (word == QLatin1String("ok"))
        return mbOK;
    if (word == QLatin1String("yes"))
        return mbYes;
    if (word == QLatin1String("no"))
        return mbNo;
    return mbCancel;
}

QWidget* visibleWindow(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Returns the first matching QAction found under any visible top-level window.
QAction* actionNamed(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            if (auto* a = w->findChild<QAction*>(name))
                return a;
    return nullptr;
}

// Answers without a button of their own map to Cancel.
QMessageBox::StandardButton qtButtonOf(int answer)
{
    switch (answer) {
    case mbOK: return QMessageBox::Ok;
    case mbYes: return QMessageBox::Yes;
    case mbNo: return QMessageBox::No;
    case mbAbort: return QMessageBox::Abort;
    case mbRetry: return QMessageBox::Retry;
    case mbIgnore: return QMessageBox::Ignore;
    default: return QMessageBox::Cancel;
    }
}

// A person's click: press and release at the button's place in its window,
// through the window system, so a window blocked by a modal one ignores it.
void clickAsAPerson(QAbstractButton* button)
{
    QWidget* window = button->window();
    // A window never shown has no native handle, and then no click is sent.
    if (QWindow* handle = window->windowHandle())
        QTest::mouseClick(handle, Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

// Pressed after the current slot: the click may open a modal window of its own.
void clickLater(QAbstractButton* button)
{
    // The QPointer drops the click if the button is destroyed before the timer fires.
    QTimer::singleShot(0, button, [b = QPointer<QAbstractButton>(button)] {
        if (b)
            clickAsAPerson(b);
    });
}

bool answerable(QWidget* window)
{
    // Exposed means the window is really on screen, so a click sent to it lands.
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

} // namespace

ScriptedRun::ScriptedRun(const QString& scriptPath, Dialogs& real) : m_real(real), m_logPath(scriptPath + ".log")
{
    QFile script(scriptPath);
    if (script.open(QIODevice::ReadOnly)) {
        for (const QString& raw : QString::fromUtf8(script.readAll()).split(u'\n')) {
            // Text after '#' is a comment and spacing is collapsed: "message yes  # x" queues
            // mbYes. Two-word "message" lines go to the answer queue wherever they stand, so boxes
            // take answers in order independently of the steps.
            const QStringList words = raw.section(u'#', 0, 0).simplified().split(u' ', Qt::SkipEmptyParts);
            if (words.size() == 2 && words[0] == QLatin1String("message"))
                m_answers.push_back(buttonOf(words[1]));
            else if (!words.isEmpty())
                m_steps.push_back(words);
        }
    }
    connect(&m_timer, &QTimer::timeout, this, &ScriptedRun::step);
    m_timer.start(50);
}

int ScriptedRun::message(const MessageRequest& request)
{
    QString shown = request.caption + QStringLiteral(" | ") + request.text;
    // "\r\n" is replaced first so it yields one " / " rather than two. Each box thus takes one log
    // line.
    shown.replace(QLatin1String("\r\n"), QLatin1String(" / ")).replace(u'\r', QLatin1String(" / "));
    shown.replace(u'\n', QLatin1String(" / "));
    int answer = 0;
    if (m_answers.empty()) {
        log(shown + QStringLiteral(" (senza risposta)"));
        // Without a scripted answer, the first offered of Cancel, No, Abort, Ignore and OK is
        // chosen, so Yes|No gives No. With none of them the answer stays 0 and Cancel is pressed.
        for (int b : {mbCancel, mbNo, mbAbort, mbIgnore, mbOK})
            if (!answer && (request.buttons & b))
                answer = b;
    } else {
        log(shown);
        answer = m_answers.front();
        m_answers.pop_front();
    }
    // The box is really shown; step() presses the answer on it, as a person
    // would, while it waits.
    const int before = m_boxAnswer;
    m_boxAnswer = answer ? answer : mbCancel;
    const int result = m_real.message(request);
    m_boxAnswer = before;
    return result;
}

bool ScriptedRun::answerBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!answerable(box))
        return false;
    QAbstractButton* button = box->button(qtButtonOf(m_boxAnswer));
    if (!button)
        return false;
    m_boxAnswer = 0; // one press per box
    clickLater(button);
    return true;
}

void ScriptedRun::step()
{
    // While a box waits, all steps are held back. answerBox retries each tick until the box is
    // exposed and has the button.
    if (m_boxAnswer) {
        answerBox();
        return;
    }
    if (m_steps.empty() || QDateTime::currentMSecsSinceEpoch() < m_pauseUntil)
        return;
    const QStringList s = m_steps.front();
    if (s.size() == 2 && s[0] == QLatin1String("pause")) {
        m_steps.pop_front();
        // The pause is in milliseconds; text that is not a number gives 0.
        m_pauseUntil = QDateTime::currentMSecsSinceEpoch() + s[1].toLongLong();
    } else if (s.size() == 2 && s[0] == QLatin1String("command")) {
        // A command waits, left at the front of the queue, while any modal window is open or the
        // action is not found. It is retried on the next tick.
        QAction* action = QApplication::activeModalWidget() ? nullptr : actionNamed(s[1]);
        if (!action)
            return;
        m_steps.pop_front();
        // After this slot: the command may open a modal window of its own.
        QTimer::singleShot(0, action, &QAction::trigger);
    } else if (s.size() == 3 && s[0] == QLatin1String("press")) {
        QWidget* window = visibleWindow(s[1]);
        auto* button = window ? window->findChild<QAbstractButton*>(s[2]) : nullptr;
        // A press likewise stays queued until its window is exposed and the button is visible and
        // enabled.
        if (!button || !button->isVisible() || !button->isEnabled() || !answerable(window))
            return;
        m_steps.pop_front();
        clickLater(button);
    } else {
        // An unknown step is logged and dropped so the script goes on.
        log(QStringLiteral("passo non compreso: ") + s.join(u' '));
        m_steps.pop_front();
    }
}

void ScriptedRun::log(const QString& line)
{
    QFile file(m_logPath);
    // The file is opened for each line, so the log is complete even if the run stops abruptly. A
    // failed open drops the line silently.
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

std::unique_ptr<ScriptedRun> scriptedRunFromEnvironment(Dialogs& real)
{
    const QString path = qEnvironmentVariable(kScriptedAnswersVariable);
    // Without the environment variable there is no scripted run, and nullptr is returned.
    return path.isEmpty() ? nullptr : std::make_unique<ScriptedRun>(path, real);
}

} // namespace orv
