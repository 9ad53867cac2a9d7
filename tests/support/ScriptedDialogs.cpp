/*
 * Stands in for the Dialogs interface in tests by scripting answers and recording requests.
 * Construction installs the object through setDialogs and destruction clears it again. Tests queue
 * answers with the answer* calls, one queue per kind of request. Each request from the code under
 * test first adds a Record to m_records, then takes the front answer of its own kind, so order
 * matters within a kind but not across kinds. An empty queue fails the test with ADD_FAILURE and
 * returns a cancel-like default so the run goes on; messages, clear and expectAllUsed read or
 * reset the shared records and queues.
 */
#include "support/ScriptedDialogs.h"

#include <QObject>
#include <gtest/gtest.h>

namespace orv::test {

// The object is registered only while it exists: the destructor hands nullptr to setDialogs.
ScriptedDialogs::ScriptedDialogs() { setDialogs(this); }
ScriptedDialogs::~ScriptedDialogs() { setDialogs(nullptr); }

void ScriptedDialogs::answerMessage(int button) { m_messageAnswers.push_back(button); }
void ScriptedDialogs::answerInput(std::optional<QString> text) { m_inputAnswers.push_back(std::move(text)); }
void ScriptedDialogs::answerFile(std::optional<QString> path, int filterIndex)
{
    // The filter index is kept beside the path and written back into the request's filterIndex
    // when file consumes this answer.
    m_fileAnswers.emplace_back(std::move(path), filterIndex);
}
// A fromPage of 0 means the answer leaves the request's page range alone; see print.
void ScriptedDialogs::answerPrint(bool ok, int fromPage, int toPage) { m_printAnswers.emplace_back(ok, fromPage, toPage); }
void ScriptedDialogs::answerPrinterSetup(bool ok, std::function<void(QPrinter*)> choose)
{
    m_setupAnswers.emplace_back(ok, std::move(choose));
}
void ScriptedDialogs::answerExec(std::function<int(QObject*)> handler) { m_execAnswers.push_back(std::move(handler)); }

std::vector<MessageRequest> ScriptedDialogs::messages() const
{
    std::vector<MessageRequest> out;
    // Records keep the order of asking, so the result lists messages in that order with every
    // other kind skipped.
    for (const Record& r : m_records)
        if (r.kind == Record::Message)
            out.push_back(r.message);
    return out;
}

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList out;
    for (const MessageRequest& m : messages())
        out << m.text;
    return out;
}

void ScriptedDialogs::clear()
{
    // Records are emptied along with the queues, so after a clear, records()[0] is the next
    // request asked.
    m_records.clear();
    m_messageAnswers.clear();
    m_inputAnswers.clear();
    m_fileAnswers.clear();
    m_printAnswers.clear();
    m_setupAnswers.clear();
    m_execAnswers.clear();
}

void ScriptedDialogs::expectAllUsed() const
{
    // EXPECT rather than ASSERT, so every queue with leftovers is reported, not just the first
    // one.
    EXPECT_TRUE(m_messageAnswers.empty()) << "unused message answers";
    EXPECT_TRUE(m_inputAnswers.empty()) << "unused input answers";
    EXPECT_TRUE(m_fileAnswers.empty()) << "unused file answers";
    EXPECT_TRUE(m_printAnswers.empty()) << "unused print answers";
    EXPECT_TRUE(m_setupAnswers.empty()) << "unused printer set-up answers";
    EXPECT_TRUE(m_execAnswers.empty()) << "unused modal window answers";
}

int ScriptedDialogs::message(const MessageRequest& request)
{
    // The request is recorded before the answer check, so an unscripted box still shows up in
    // records() and messages().
    Record r{Record::Message, request, {}, {}, {}, {}};
    m_records.push_back(r);
    if (m_messageAnswers.empty()) {
        ADD_FAILURE() << "unscripted message box: " << request.caption.toStdString() << " / "
                      << request.text.toStdString();
        // Fallback is the first of Cancel, No and OK present in the buttons mask: mbYes|mbNo gives
        // mbNo, mbOK alone gives mbOK, and a mask with none of the three gives 0.
        for (int b : {mbCancel, mbNo, mbOK})
            if (request.buttons & b)
                return b;
        return 0;
    }
    const int answer = m_messageAnswers.front();
    m_messageAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::input(const InputRequest& request)
{
    Record r{Record::Input, {}, request, {}, {}, {}};
    m_records.push_back(r);
    if (m_inputAnswers.empty()) {
        ADD_FAILURE() << "unscripted input box: " << request.caption.toStdString();
        return std::nullopt;
    }
    std::optional<QString> answer = std::move(m_inputAnswers.front());
    m_inputAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::file(FileRequest& request)
{
    Record r{Record::File, {}, {}, request, {}, {}};
    m_records.push_back(r);
    if (m_fileAnswers.empty()) {
        ADD_FAILURE() << "unscripted file dialog: " << request.caption.toStdString();
        return std::nullopt;
    }
    // The pair is copied out before pop_front. A nullopt path stands for a cancelled dialog, and
    // the index is still written into the request.
    auto [path, index] = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    request.filterIndex = index;
    return path;
}

bool ScriptedDialogs::print(PrintRequest& request)
{
    Record r{Record::Print, {}, {}, {}, request, {}};
    m_records.push_back(r);
    if (m_printAnswers.empty()) {
        ADD_FAILURE() << "unscripted print dialog";
        return false;
    }
    auto [ok, from, to] = m_printAnswers.front();
    m_printAnswers.pop_front();
    // Only an accepted answer with a positive start page narrows the range. answerPrint(true, 2,
    // 4) sets allPages false and pages 2 to 4, while answerPrint(true) leaves the request as the
    // caller filled it.
    if (ok && from > 0) {
        request.allPages = false;
        request.fromPage = from;
        request.toPage = to;
    }
    return ok;
}

bool ScriptedDialogs::printerSetup(QPrinter* printer)
{
    // Only the kind is recorded; the printer itself is not captured in the Record.
    m_records.push_back(Record{Record::PrinterSetup, {}, {}, {}, {}, {}});
    if (m_setupAnswers.empty()) {
        ADD_FAILURE() << "unscripted printer set-up";
        return false;
    }
    auto [ok, choose] = std::move(m_setupAnswers.front());
    m_setupAnswers.pop_front();
    // choose may be the empty default, and it runs only on an accepted answer, so a refused set-up
    // never changes the printer.
    if (ok && choose)
        choose(printer);
    return ok;
}

int ScriptedDialogs::exec(QObject* window)
{
    // A null window is recorded with an empty name.
    m_records.push_back(Record{Record::Exec, {}, {}, {}, {}, window ? window->objectName() : QString()});
    if (m_execAnswers.empty()) {
        ADD_FAILURE() << "unscripted modal window: " << (window ? window->objectName().toStdString() : "");
        return 0;
    }
    auto handler = std::move(m_execAnswers.front());
    m_execAnswers.pop_front();
    // The handler drives the window and its return value becomes the modal result code seen by the
    // caller.
    return handler(window);
}

} // namespace orv::test
