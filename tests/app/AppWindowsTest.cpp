// About box, version history with printing, reminder, splash, manual viewer.
#include "app/AboutBox.h"
#include "app/HistoryDialog.h"
#include "app/ManualViewer.h"
#include "app/SplashForm.h"
#include "app/SpotBox.h"
#include "platform/Clock.h"
#include "platform/PendingMessages.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "ui/main/LayoutCheck.h"

#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace orv::app {
namespace {

// The about box rewrites its name and version labels each time it is shown, so the stale "vecchio"
// set beforehand must be gone. The labels are read inside the scripted exec because that is the
// moment the user would see them.
TEST(AboutBox, ShowsTitleAndVersionWhateverItHeld)
{
    test::ScriptedDialogs dialogs;
    TAboutBox box;
    box.lbAppName->setText(QStringLiteral("vecchio"));
    QString name, version;
    // The scripted answer stands in for the modal loop. It checks that the window passed is the
    // box itself, and it returns 1 so that showAboutBox returns as if the user had closed it.
    dialogs.answerExec([&](QObject* w) {
        EXPECT_EQ(w, &box);
        name = box.lbAppName->text();
        version = box.lbAppVer->text();
        return 1;
    });
    showAboutBox(&box);
    EXPECT_EQ(name, QStringLiteral("Orvanta"));
    EXPECT_EQ(version, QStringLiteral("Versione 3.00"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Informazioni su..."));
}

// Pairs a history dialog with scripted dialogs. open() queues one answer of 1 for the next exec
// and then shows the history, so each call uses up exactly one scripted answer.
class HistoryTest : public ::testing::Test {
protected:
    void open()
    {
        dialogs.answerExec([](QObject*) { return 1; });
        history.showHistory();
    }
    test::ScriptedDialogs dialogs;
    TdlgHistory history;
};

// After two openings the memo still holds only the one release text, and the "resto" typed
// beforehand is gone. So the memo is replaced, not appended to, at every opening.
TEST_F(HistoryTest, RefilledAtEveryOpening)
{
    history.mmHistory->setPlainText(QStringLiteral("resto"));
    open();
    open();
    EXPECT_EQ(history.mmHistory->toPlainText(), QStringLiteral("*** VERSIONE 3.00 ***\n1) Primo rilascio"));
    EXPECT_EQ(history.windowTitle(), QStringLiteral("Storico delle versioni"));
}

// printLines gives the page: two blank lines, the heading, two blank lines, then each memo line.
// Every non-empty line is indented by nine spaces. The same dialog is then printed to check that a
// cancelled print dialog gives no output and an accepted one does.
TEST_F(HistoryTest, PrintsSevenLinesOnTheChosenPrinter)
{
    open();
    const QString indent(9, QLatin1Char(' '));
    EXPECT_EQ(history.printLines(),
              QStringList({"", "", indent + "Storico delle versioni di Orvanta", "", "",
                           indent + "*** VERSIONE 3.00 ***", indent + "1) Primo rilascio"}));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("storico.pdf"));
    // Sending the dialog's own printer to a PDF in a temporary folder lets the print run without a
    // real device.
    history.printer()->setOutputFormat(QPrinter::PdfFormat);
    history.printer()->setOutputFileName(pdf);

    // answerPrint(false) makes the print dialog report a cancel, so no file may appear.
    dialogs.answerPrint(false);
    history.btnStampa->click();
    EXPECT_FALSE(QFile::exists(pdf)) << "cancelled";

    dialogs.answerPrint(true);
    history.btnStampa->click();
    ASSERT_TRUE(QFile::exists(pdf));
    // pdftotext may be absent on the machine running the tests. Without it the content check is
    // skipped and only the file's existence has been verified.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        return;
    QProcess p;
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The wait is in milliseconds, so pdftotext gets twenty seconds before the assertion fails.
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Storico delle versioni di Orvanta")));
    EXPECT_TRUE(text.contains(QStringLiteral("*** VERSIONE 3.00 ***")));
    EXPECT_TRUE(text.contains(QStringLiteral("1) Primo rilascio")));
}

// With an empty memo the print button must return before it asks for a print dialog, which the
// empty record list confirms.
TEST_F(HistoryTest, EmptyMemoPrintsNothing)
{
    history.mmHistory->clear();
    history.btnStampa->click(); // no print dialog asked for
    EXPECT_TRUE(dialogs.records().empty());
}

// The Yes button is the default one, which Enter presses. reject() is what Escape triggers on a
// QDialog, so the result must be Rejected.
TEST(SpotBox, YesIsTheDefaultAndEscapeCancels)
{
    TdlgSpotBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Verifica disponibilità aggiornamento programma"));
    EXPECT_TRUE(box.OKBtn->isDefault());
    EXPECT_EQ(box.OKBtn->text(), QStringLiteral("&Si"));
    EXPECT_EQ(box.CancelBtn->text(), QStringLiteral("&No"));
    box.show();
    box.reject(); // Escape
    EXPECT_EQ(box.result(), QDialog::Rejected);
}

// Runs twice: once from tick 1000, and once from 0xFFFFFF00, 256 ticks before a 32-bit counter
// passes zero. Each pass of the message loop moves the clock on by 100, so a 2000-tick wait must
// take exactly 20 passes in both runs, with the splash visible throughout.
TEST(Splash, WaitsTwoThousandTicksPaintingAsItGoesAcrossAWrap)
{
    for (quint32 start : {1000u, 0xFFFFFF00u}) {
        Clock::pinTicks(start);
        TSplashform splash;
        splash.show();
        int steps = 0;
        bool visible = true;
        // The hook replaces real message processing during the wait. It counts the passes, records
        // whether the splash stayed visible and advances the pinned clock.
        setProcessMessagesHook([&] {
            ++steps;
            visible = visible && splash.isVisible();
            Clock::advanceTicks(100);
        });
        waitWithSplash(2000);
        setProcessMessagesHook({});
        EXPECT_EQ(steps, 20) << start;
        EXPECT_TRUE(visible);
        EXPECT_FALSE(splash.background().isNull());
        EXPECT_EQ(splash.size(), QSize(441, 357));
    }
    // Resetting the clock after the loop keeps the fake time from reaching other tests.
    Clock::reset();
}

// An empty temporary folder has no index.html, so the viewer must still open and show its "not
// available" text. Once a contents page is written, the same viewer must show it, its plain text
// starting with the heading.
TEST(ManualViewer, ShowsTheContentsPageOrSaysItIsMissing)
{
    TfrmManual viewer;
    QTemporaryDir dir;
    viewer.showContents(dir.path() + QLatin1Char('/'));
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_TRUE(viewer.browser()->toPlainText().contains(QStringLiteral("Manuale non disponibile")));

    test::writeFile(dir.filePath(QStringLiteral("index.html")),
                    "<html><body><h1>Indice</h1><a href=\"capitolo.html\">Capitolo</a></body></html>");
    viewer.showContents(dir.path() + QLatin1Char('/'));
    EXPECT_TRUE(viewer.browser()->toPlainText().startsWith(QStringLiteral("Indice")));
}

TEST(ManualViewer, TheShippedManualExplainsTheProgramInItalian)
{
    const QString folder = test::sourceDir() + QStringLiteral("/manual/");
    TfrmManual viewer;
    viewer.showContents(folder);
    const QString text = viewer.browser()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Orvanta")));
    EXPECT_FALSE(text.contains(QStringLiteral("Manuale non disponibile")));
    // Every page the contents page links to exists.
    const QStringList pages = QDir(folder).entryList({QStringLiteral("*.html")});
    EXPECT_GE(pages.size(), 5);
    for (const QString& page : pages) {
        const QString html = QString::fromUtf8(test::readFile(folder + page));
        // The pattern matches only names made of lowercase letters, digits, underscores and
        // hyphens right after href=". Links with a scheme or starting with "#" are therefore not
        // checked.
        static const QRegularExpression link(QStringLiteral("href=\"([a-z0-9_-]+\\.html)"));
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(QFile::exists(folder + target)) << page.toStdString() << " -> " << target.toStdString();
        }
    }
}

} // namespace
} // namespace orv::app

namespace orv::app {
namespace {

// Shows each small window with the real title and version texts and checks that no text is cut
// off. A screenshot is saved under each window's object name; the splash is only photographed.
TEST(AppWindowsLayout, SmallWindowsShowTheirTextsWhole)
{
    TAboutBox about;
    about.lbAppName->setText(kProductTitle);
    about.lbAppVer->setText(kVersionText);
    TdlgSpotBox spot;
    for (QWidget* w : std::initializer_list<QWidget*>{&about, &spot}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->show();
        test::expectTextsWhole(w);
        test::saveScreenshot(w, w->objectName());
        w->hide();
    }
    TSplashform splash;
    splash.show();
    test::saveScreenshot(&splash, QStringLiteral("splash"));
}

// Opened on a screen smaller than its design size, the manual fits on it.
TEST(ManualViewer, OpensWholeOnTheScreen)
{
    TfrmManual viewer;
    QTemporaryDir dir;
    viewer.showContents(dir.path() + QLatin1Char('/'));
    // The available geometry leaves out task bars. The whole frame, title bar included, must lie
    // inside it.
    const QRect screen = viewer.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(viewer.frameGeometry())) << viewer.frameGeometry().x() << "," << viewer.frameGeometry().y()
                                                         << " " << viewer.frameGeometry().width() << "x"
                                                         << viewer.frameGeometry().height();
}

} // namespace
} // namespace orv::app
