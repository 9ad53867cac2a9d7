/*
 * Tests the program's platform seams: a clock that tests can pin, the layout of the program and
 * data folders, dialogs answered from a script, the error box for errors that escape event
 * handlers, and the processing of pending events during long work. The later tests drive the real
 * Qt dialogs through a zero-delay timer. The timer fires once the modal window is running,
 * inspects or clicks it, and lets the blocking call return, so the checks run after the dialog has
 * closed.
 */
#include "platform/Clock.h"
#include "platform/Commands.h"
#include "platform/PendingMessages.h"
#include "platform/ProgramFolder.h"
#include "platform/ui/QtDialogs.h"
#include "platform/ui/Translations.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QCloseEvent>
#include <QWindow>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace orv;

TEST(Clock, PinnedTimeAndTicksUntilReset)
{
    // Pinning fixes today's date and the tick counter until reset; 29 February of a leap year is a
    // valid date here.
    Clock::pinToday(QDate(2004, 2, 29));
    Clock::pinTicks(1000);
    // advanceTicks adds to the pinned count: 1000 + 250 = 1250.
    Clock::advanceTicks(250);
    EXPECT_EQ(Clock::today(), QDate(2004, 2, 29));
    EXPECT_EQ(Clock::tickCount(), 1250u);
    // After reset, today follows the system date again, so pinned values do not carry into later
    // tests.
    Clock::reset();
    EXPECT_EQ(Clock::today(), QDate::currentDate());
}

TEST(ProgramFolder, EndsWithSeparatorAndHoldsDataFolder)
{
    // The folder is given without a trailing slash and stored with one, and the data folder is its
    // DATI subfolder.
    setProgramFolder(QStringLiteral("/tmp/orvanta"));
    EXPECT_EQ(programFolder(), QStringLiteral("/tmp/orvanta/"));
    EXPECT_EQ(dataFolder(), QStringLiteral("/tmp/orvanta/DATI/"));
    // A trailing slash that is already there is not doubled.
    setProgramFolder(QStringLiteral("/tmp/orvanta/"));
    EXPECT_EQ(programFolder(), QStringLiteral("/tmp/orvanta/"));
}

TEST(ProgramFolder, UserDataAndProgramFilesAreApartWhenInstalled)
{
    // Three separate folders are given for programs, shared program files and user data, so
    // dataFolder then lies under the user data folder rather than the program folder.
    setFolderLayout({QStringLiteral("/usr/bin"), QStringLiteral("/usr/share/orvanta"),
                     QStringLiteral("/home/u/.local/share/Orvanta"), false});
    EXPECT_EQ(programFolder(), QStringLiteral("/usr/bin/"));
    EXPECT_EQ(programShareFolder(), QStringLiteral("/usr/share/orvanta/"));
    EXPECT_EQ(userDataFolder(), QStringLiteral("/home/u/.local/share/Orvanta/"));
    EXPECT_EQ(dataFolder(), QStringLiteral("/home/u/.local/share/Orvanta/DATI/"));
    EXPECT_FALSE(isPortableCopy());
    // One folder for everything is a portable copy.
    setProgramFolder(QStringLiteral("/tmp/orvanta"));
    EXPECT_EQ(programShareFolder(), QStringLiteral("/tmp/orvanta/"));
    EXPECT_EQ(userDataFolder(), QStringLiteral("/tmp/orvanta/"));
    EXPECT_TRUE(isPortableCopy());
}

TEST(Dialogs, ScriptedAnswersAreRecordedInOrder)
{
    test::ScriptedDialogs script;
    // Answers are queued in the order the dialogs will ask: one message box, then one input.
    script.answerMessage(mbNo);
    script.answerInput(QStringLiteral("12"));
    // The carriage return in the text is passed on as it stands, as the recorded request shows.
    EXPECT_EQ(messageBox(QStringLiteral("Conferma"), QStringLiteral("Cancellare?\rSicuro?"), MessageIcon::Question,
                         mbYes | mbNo, mbNo),
              mbNo);
    EXPECT_EQ(dialogs().input({QStringLiteral("Righe"), QStringLiteral("Numero"), QString()}), QStringLiteral("12"));
    // Both calls are recorded, with the message first.
    ASSERT_EQ(script.records().size(), 2u);
    const MessageRequest& m = script.records()[0].message;
    EXPECT_EQ(m.caption, QStringLiteral("Conferma"));
    EXPECT_EQ(m.text, QStringLiteral("Cancellare?\rSicuro?"));
    EXPECT_EQ(m.icon, MessageIcon::Question);
    EXPECT_EQ(m.defaultButton, mbNo);
    // Fails if any queued answer was left unused.
    script.expectAllUsed();
}

namespace {
// Slots for the command test: one throws the program's Error, and the other takes the clicked
// signal's bool and counts its calls.
struct Handlers : QObject {
    int after = 0;
    void failing() { throw Error(QStringLiteral("Tabella non trovata")); }
    void withArgument(bool) { ++after; }
};
} // namespace

TEST(StandardErrorBox, UncaughtErrorOfACommandIsShownAndTheProgramGoesOn)
{
    test::ScriptedDialogs script;
    script.answerMessage(mbOK);
    script.answerMessage(mbOK);
    Handlers h;
    QPushButton button;
    // Both slots are connected to the same click. Wrapping each in command means the first slot's
    // throw is caught and shown, and the second slot still runs.
    QObject::connect(&button, &QPushButton::clicked, &h, command(&h, &Handlers::failing));
    QObject::connect(&button, &QPushButton::clicked, &h, command(&h, &Handlers::withArgument));
    button.click();
    // after is 1 because the failing slot did not stop the second one.
    EXPECT_EQ(h.after, 1);

    // An error escaping an event handler outside command() reaches the box too.
    QTimer::singleShot(0, [] { throw std::runtime_error("disk error"); });
    // Waiting runs the event loop, so the timer fires.
    QTest::qWait(20);

    const auto shown = script.messages();
    ASSERT_EQ(shown.size(), 2u);
    // Both errors appear as message boxes in order. Each shows its exception's text, titled with
    // the application title and with the critical icon.
    EXPECT_EQ(shown[0].text, QStringLiteral("Tabella non trovata"));
    EXPECT_EQ(shown[0].caption, applicationTitle());
    EXPECT_EQ(shown[0].icon, MessageIcon::Critical);
    EXPECT_EQ(shown[1].text, QStringLiteral("disk error"));
}

TEST(PendingMessages, ProcessesQueuedEventsAndCallsTheHook)
{
    int hookCalls = 0;
    bool delivered = false;
    // The hook runs on each processMessages call, as hookCalls counts.
    setProcessMessagesHook([&] { ++hookCalls; });
    QTimer::singleShot(0, [&] { delivered = true; });
    // Runs the queued events, which fires the zero-delay timer.
    processMessages();
    // The hook is cleared before the checks, so its lambda, which captures locals, is never called
    // after this test.
    setProcessMessagesHook({});
    EXPECT_TRUE(delivered);
    EXPECT_EQ(hookCalls, 1);
}

namespace {
// A window that counts the closes that reach it.
class CountingWindow : public QWidget {
public:
    // Counts the close events that reach the widget; a close refused during work never gets here.
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QWidget::closeEvent(event);
    }
};
} // namespace

// A close from the window manager (the close box, Alt+F4) arriving during
// long work is refused, unless the running dialog takes it as its own stop
// request; the program's own close() always passes.
TEST(PendingMessages, WindowManagerCloseIsRefusedDuringWork)
{
    struct Case {
        const char* name;
        bool ownClose;      // close() by the program instead of the window manager
        bool dialogTakesIt; // the running dialog accepts its own close
        bool closed;
    };
    const Case cases[] = {
        {"window manager close", false, false, false},
        {"program's own close", true, false, true},
        {"close of the running dialog itself", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingWindow window;
        window.show();
        // The close box is imitated by posting a close event to the native window, so the widget
        // must have one after show.
        ASSERT_TRUE(window.windowHandle());
        // While allow holds an InputDuringWork, its predicate picks the receivers whose events
        // pass during work; here that is the window itself.
        std::optional<InputDuringWork> allow;
        if (c.dialogTakesIt)
            allow.emplace([&](QObject* receiver, QEvent*) { return receiver == &window; });
        // With no hook set, only processMessages decides which events pass.
        setProcessMessagesHook({});
        if (c.ownClose)
            QTimer::singleShot(0, &window, [&] { window.close(); });
        else // what the window system delivers for the close box
            QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent);
        // Runs pending events the way long work does, which is when the window manager's close is
        // refused.
        processMessages();
        // A close that passes hides the window and reaches closeEvent once; a refused close
        // reaches it zero times.
        EXPECT_EQ(window.isVisible(), !c.closed);
        EXPECT_EQ(window.closes, c.closed ? 1 : 0);
        // The allowance ends before the follow-up, just as it would at the end of the work.
        allow.reset();

        // Once the work is over the same close works again.
        if (!c.closed) {
            QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent);
            // Uses processEvents, not processMessages, because outside work the same posted close
            // goes through.
            QCoreApplication::processEvents();
            EXPECT_FALSE(window.isVisible());
            EXPECT_EQ(window.closes, 1);
        }
    }
}


namespace {
// The texts a user reads on the modal window shown now: its buttons and
// labels. Closes it.
struct SeenTexts {
    QStringList buttons;
    QStringList labels;
    QString all() const { return (buttons + labels).join(QLatin1Char('|')); }
};

// Only schedules the reading: the zero-delay timer fires after the caller's blocking dialog call
// has started its own event loop, so call this just before that call.
void readAndClose(SeenTexts& seen)
{
    QTimer::singleShot(0, [&seen] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        // Only visible buttons and labels with text are counted, and shortcut ampersands are
        // stripped so the texts compare as a user reads them.
        for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(dlg) && !b->text().isEmpty())
                seen.buttons << b->text().remove(QLatin1Char('&'));
        for (QLabel* l : dlg->findChildren<QLabel*>())
            if (l->isVisibleTo(dlg) && !l->text().isEmpty())
                seen.labels << l->text().remove(QLatin1Char('&'));
        // Rejecting closes the dialog so the blocking call returns.
        dlg->reject();
    });
}

} // namespace

// Qt's own windows speak Italian like the rest of the program, whatever
// the desktop's language.
TEST(QtTranslation, FilePrintAndInputDialogsShowItalianTexts)
{
    // Installs Qt's own Italian texts for its dialogs; the test cannot go on without them.
    ASSERT_TRUE(installItalianQtTranslation()) << "Qt's Italian translation (qt6-translations-l10n) is missing";
    QtDialogs real;

    SeenTexts file;
    readAndClose(file);
    FileRequest open;
    open.caption = QStringLiteral("Importazione da Formato Word");
    // The filter is given as a description, a bar and a pattern.
    open.filter = QStringLiteral("Formato Word (*.doc)|*.doc");
    real.file(open);
    EXPECT_TRUE(file.buttons.contains(QStringLiteral("Annulla"))) << file.all().toStdString();
    EXPECT_TRUE(file.buttons.contains(QStringLiteral("Apri"))) << file.all().toStdString();
    EXPECT_TRUE(file.labels.contains(QStringLiteral("Cerca in:"))) << file.all().toStdString();
    EXPECT_TRUE(file.labels.contains(QStringLiteral("Nome del file:"))) << file.all().toStdString();

    SeenTexts input;
    readAndClose(input);
    real.input({QStringLiteral("Cerca"), QStringLiteral("Testo da cercare"), QString()});
    // The input dialog shows exactly two buttons, in this order.
    EXPECT_EQ(input.buttons, QStringList({"OK", "Annulla"})) << input.all().toStdString();

    SeenTexts print;
    readAndClose(print);
    QPrinter printer;
    PrintRequest request;
    request.printer = &printer;
    request.maxPage = 3;
    real.print(request);
    EXPECT_TRUE(print.buttons.contains(QStringLiteral("Annulla"))) << print.all().toStdString();
    EXPECT_TRUE(print.buttons.contains(QStringLiteral("Stampa"))) << print.all().toStdString();
    // None of the print dialog's English button texts may remain.
    for (const char* english : {"Cancel", "Print", "Properties", "Options"})
        EXPECT_FALSE(print.buttons.contains(QLatin1String(english))) << print.all().toStdString();
}

// Esc on a question that offers "Annulla" is "Annulla", never "No".
TEST(QtMessageBox, EscapeAnswersCancelWhenTheBoxOffersIt)
{
    QtDialogs real;
    QStringList shownButtons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons())
            shownButtons << b->text();
        // Esc is pressed: the expected answer is mbCancel, although the default button is mbYes.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const int answer = real.message({QStringLiteral("Salva modifiche"), QStringLiteral("Salvare le modifiche ?"),
                                     MessageIcon::Question, mbYes | mbNo | mbCancel, mbYes});
    EXPECT_EQ(answer, mbCancel);
    shownButtons.sort();
    // The texts are sorted so the check does not depend on the style's button order; Yes and No
    // keep their shortcut ampersands.
    EXPECT_EQ(shownButtons, QStringList({"&No", "&Sì", "Annulla"}));
}


TEST(QtMessageBox, TextIsNeverReadAsMarkupAndCanBeSelected)
{
    // A name that came from outside, shaped like markup, is shown as written.
    QtDialogs real;
    // Both start at values the box must change, so the checks only pass if the timer read what the
    // box set.
    Qt::TextFormat format = Qt::AutoText;
    bool selectable = false;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        format = box->textFormat();
        selectable = box->textInteractionFlags() & Qt::TextSelectableByMouse;
        shown = box->text();
        // Clicks OK if the box has one and otherwise closes it directly, so the blocking call
        // always returns.
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->done(0);
    });
    real.message({QStringLiteral("Titolo"), QStringLiteral("File <b>a.exe</b> mancante"), MessageIcon::Critical, mbOK});
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(selectable) << "a text to copy from (an address, a path)";
    // The tags stay in the text, shown as written rather than as bold.
    EXPECT_EQ(shown, QStringLiteral("File <b>a.exe</b> mancante"));
}

// "Imposta stampante" chooses a printer (or a PDF file) for the next print,
// confirmed with OK; the pages to print belong to the print dialog.
TEST(QtPrinterSetUp, ChoosesThePrinterOfTheNextPrint)
{
    QtDialogs real;
    QPrinter printer(QPrinter::HighResolution);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("scelta.pdf"));
    QString title, okText;
    // The start values are the opposite of those expected, so a timer that never ran fails the
    // checks.
    bool pageRange = true, printerChoice = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr) << "a dialog that offers the printers";
        title = dlg->windowTitle();
        // Reads whether the dialog offers a page range; the check expects it not to.
        pageRange = dlg->testOption(QAbstractPrintDialog::PrintPageRange);
        // The printer list and the file name field are found by their object names inside the
        // print dialog.
        auto* printers = dlg->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* fileName = dlg->findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* buttons = dlg->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(printers && fileName && buttons);
        printerChoice = printers->count() > 0;
        okText = buttons->button(QDialogButtonBox::Ok)->text();
        printers->setCurrentIndex(printers->count() - 1); // the PDF file, always last
        fileName->setText(pdf);
        // Clicking OK makes printerSetup return true and apply the choice to printer.
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_TRUE(real.printerSetup(&printer));
    EXPECT_EQ(title, QStringLiteral("Imposta stampante"));
    EXPECT_EQ(okText, QStringLiteral("OK"));
    EXPECT_FALSE(pageRange);
    EXPECT_TRUE(printerChoice);
    // Choosing the PDF entry with a file name sets the printer to PDF output into that file.
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), pdf);
}

