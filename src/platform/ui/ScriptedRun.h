#pragma once
// A run of the whole program driven by a script instead of a person, for the
// tests that start the real program. Used only when the environment variable
// ORVANTA_SCRIPTED_ANSWERS names a script; a normal start never reads it.
//
// Script: UTF-8 text, one step per line, "#" starts a comment:
//   message ok|yes|no|cancel   answers the next message box, shown, with a
//                              click on that button
//   command ACTION             triggers the menu command with that object name
//                              once no modal window is open
//   press WINDOW BUTTON        clicks the button BUTTON of the visible window
//                              WINDOW once it is enabled
//   pause MILLISECONDS         waits before the next step (to look at a window)
// Message boxes are answered in their order, the other steps in theirs.
// Clicks go through the window system to the button's place, as a person's
// do: a window blocked under a modal one does not take them.
// Every message box is written to SCRIPT + ".log" (caption, text; line
// breaks as " / "); one the script did not answer is shown, gets its
// cancel-like button pressed and is marked "(senza risposta)".
#include "platform/Dialogs.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <memory>

namespace orv {

inline constexpr char kScriptedAnswersVariable[] = "ORVANTA_SCRIPTED_ANSWERS";

class ScriptedRun final : public QObject, public Dialogs {
public:
    // `real` shows the windows that the script's steps click through.
    ScriptedRun(const QString& scriptPath, Dialogs& real);

    int message(const MessageRequest& request) override;
    std::optional<QString> input(const InputRequest& request) override { return m_real.input(request); }
    std::optional<QString> file(FileRequest& request) override { return m_real.file(request); }
    bool print(PrintRequest& request) override { return m_real.print(request); }
    bool printerSetup(QPrinter* printer) override { return m_real.printerSetup(printer); }
    int exec(QObject* window) override { return m_real.exec(window); }

private:
    void step();
    bool answerBox();
    void log(const QString& line);

    Dialogs& m_real;
    QString m_logPath;
    std::deque<int> m_answers;
    std::deque<QStringList> m_steps;
    QTimer m_timer;
    qint64 m_pauseUntil = 0;
    int m_boxAnswer = 0; // the button to press on the box being shown

};

// The scripted run when the environment asks for one, else nullptr.
std::unique_ptr<ScriptedRun> scriptedRunFromEnvironment(Dialogs& real);

} // namespace orv
