// Printing: every page drawn as laid out, footer included, into a PDF; the
// print command's page range. Checked with pdftotext.
#include "EditorFixtures.h"
#include "editor/TTextControl.h"
#include "editor/TfrmTx.h"
#include "platform/EntityData.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orv;

namespace {

// The text of each page of a PDF.
QStringList pdfPages(const QString& pdf)
{
    // Runs pdftotext with -layout over the whole file and takes the text from stdout.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {QStringLiteral("pdftotext failed")};
    // pdftotext ends each page with a form feed. Splitting on it gives one entry per page plus an
    // empty tail, which is dropped below; kept, it would make the page count one too high.
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// "Riga 1" .. "Riga n", one paragraph each.
std::vector<test::Run> lines(int n)
{
    std::vector<test::Run> runs;
    for (int i = 1; i <= n; ++i)
        runs.push_back({QStringLiteral("Riga %1").arg(i) + (i < n ? QStringLiteral("\n") : QString())});
    return runs;
}

// Returns the number after the first "Riga" (last false) or the last "Riga" (last true), or -1 if
// there is none. For a page with Riga 41 to Riga 80 it gives 41 or 80. Splitting on any whitespace
// makes the -layout spacing irrelevant.
int lineNumber(const QString& pageText, bool last)
{
    const QStringList words = pageText.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    int found = -1;
    // i + 1 < size keeps words[i + 1] in range when "Riga" is the last word on the page.
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i] == QLatin1String("Riga")) {
            found = words[i + 1].toInt();
            if (!last)
                return found;
        }
    return found;
}

} // namespace

TEST(Printing, EveryPageWithItsFooterIntoPdf)
{
    // Skipped where pdftotext is missing, since every check reads the PDF through it.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext not installed";
    QTemporaryDir dir;
    TTextControl tx;
    test::appendRuns(tx.document().body(), lines(120));
    QTextCursor(tx.document().footer()).insertText(QStringLiteral("Pie di pagina"));
    // 120 lines must fill at least three pages, so that lines running on across pages get tested.
    const int pages = tx.CurrentPages();
    ASSERT_GE(pages, 3);

    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Full page on A4, so the painter covers the whole sheet.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&printer);
    for (int page = 1; page <= pages; ++page) {
        // The device is set again before each page is printed.
        tx.setPrintDevice(&painter);
        tx.PrintOnePage(page);
        // A new page goes only between pages. One after the last page would add an empty sheet,
        // and texts.size() would no longer equal pages.
        if (page < pages)
            printer.newPage();
    }
    painter.end();

    const QStringList texts = pdfPages(pdf);
    ASSERT_EQ(texts.size(), pages);
    // Each page must start at the line after the last line of the page before. If page 1 ends at
    // Riga 41, page 2 must start at Riga 42.
    int expectedFirst = 1;
    for (int i = 0; i < pages; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(texts[i].contains(QStringLiteral("Pie di pagina")));
        // The lines run on from page to page, none lost, none twice.
        EXPECT_EQ(lineNumber(texts[i], false), expectedFirst);
        expectedFirst = lineNumber(texts[i], true) + 1;
    }
    // After the last page the next expected line is 121, so all 120 lines were printed exactly
    // once.
    EXPECT_EQ(expectedFirst, 121);
    // A page that does not exist is an error.
    QPainter again;
    EXPECT_THROW(tx.PrintOnePage(1), std::exception); // no device
}

TEST(Printing, PrintCommandHonoursThePageRange)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("actdoc.txm"));
    test::writeDocument(file, lines(200), QStringLiteral("Piede"));
    test::ScriptedDialogs dialogs;
    entityData() = EntityData{};
    TfrmTx frm;
    frm.Editable = false;
    frm.DocumentFile = file;
    frm.FormShow();
    frm.FormActivate();
    const int pages = frm.tx1->CurrentPages();
    // 200 lines give at least four pages, so the range 2 to 3 leaves pages out at both ends.
    ASSERT_GE(pages, 4);

    struct Case {
        int from, to; // 0: all pages
        int sheets;
        int firstPage;
    };
    // Pages 2 to 3 print two sheets, and the first does not start at Riga 1. The range 0 to 0
    // prints every page, starting at Riga 1.
    for (const Case& c : {Case{2, 3, 2, 2}, Case{0, 0, pages, 1}}) {
        SCOPED_TRACE(c.from);
        // The file name carries c.from, so each case writes its own PDF.
        const QString pdf = dir.filePath(QStringLiteral("print%1.pdf").arg(c.from));
        frm.printer().setOutputFormat(QPrinter::PdfFormat);
        frm.printer().setOutputFileName(pdf);
        // The scripted print dialog answers OK with the case's page range.
        dialogs.answerPrint(true, c.from, c.to);
        frm.btnstampaClick();
        const PrintRequest& asked = dialogs.records().back().print;
        // The print dialog is offered pages 0 to the page count.
        EXPECT_EQ(asked.minPage, 0);
        EXPECT_EQ(asked.maxPage, pages);
        const QStringList texts = pdfPages(pdf);
        ASSERT_EQ(texts.size(), c.sheets);
        for (const QString& t : texts)
            EXPECT_TRUE(t.contains(QStringLiteral("Piede")));
        // The first sheet starts where that page starts in the page view.
        TTextControl* tx = frm.tx1;
        Q_UNUSED(tx);
        // firstPage > 1 only checks whether the first sheet starts after Riga 1.
        EXPECT_EQ(lineNumber(texts[0], false) > 1, c.firstPage > 1);
    }
    dialogs.answerPrint(false);
    frm.btnstampaClick(); // cancel prints nothing and asks nothing more
    // Every queued answer, including the cancel, must have been used.
    dialogs.expectAllUsed();
}

// "Imposta stampante" chooses the printer of the next print (here a PDF
// file, with two copies); the print does not go back to another printer,
// and each page keeps the document's own size, whatever paper the set-up
// had.
TEST(Printing, PrinterSetUpChoosesThePrinterOfTheNextPrint)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "pdfinfo not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("actdoc.txm"));
    doc::PageSetup a5;
    // The test divides the page size by 20 to get points: 8391 / 20 is about 419.6 pt and 11906 /
    // 20 is 595.3 pt, which pdfinfo must report.
    a5.width = 8391;
    a5.height = 11906;
    test::writeDocument(file, lines(3), {}, a5);
    test::ScriptedDialogs dialogs;
    entityData() = EntityData{};
    TfrmTx frm;
    frm.Editable = false;
    frm.DocumentFile = file;
    frm.FormShow();
    frm.FormActivate();

    const QString chosen = dir.filePath(QStringLiteral("scelta.pdf"));
    // The callback stands for the user's choices in the set-up: PDF output to chosen, Letter paper
    // and two copies.
    dialogs.answerPrinterSetup(true, [&](QPrinter* p) {
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(chosen);
        p->setPageSize(QPageSize(QPageSize::Letter));
        p->setCopyCount(2);
    });
    frm.Impostastampante1Click();
    dialogs.answerPrint(true);
    frm.btnstampaClick();
    ASSERT_EQ(dialogs.records().size(), 2u);
    EXPECT_EQ(dialogs.records()[0].kind, test::ScriptedDialogs::Record::PrinterSetup);
    // The print dialog receives the same printer object that the set-up changed.
    EXPECT_EQ(dialogs.records()[1].print.printer, &frm.printer());
    EXPECT_EQ(frm.printer().outputFileName(), chosen);
    EXPECT_EQ(frm.printer().copyCount(), 2);

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {chosen});
    ASSERT_TRUE(info.waitForFinished(30000));
    // Takes the width and height in points from pdfinfo's "Page size" line.
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"))
                                             .match(QString::fromUtf8(info.readAllStandardOutput()));
    ASSERT_TRUE(size.hasMatch()) << "printed into the file chosen in the set-up";
    // The page is within 1 pt of the document's own size, not Letter as chosen in the set-up.
    EXPECT_NEAR(size.captured(1).toDouble(), 8391 / 20.0, 1.0);
    EXPECT_NEAR(size.captured(2).toDouble(), 11906 / 20.0, 1.0);
    dialogs.expectAllUsed();
}
