// The editor's page commands: page setup (and the header it is saved in),
// print preview, export to PDF and the page number in the footer.
#include "EditorFixtures.h"
#include "editor/TTextControl.h"
#include "editor/TfrmPageSetup.h"
#include "editor/TfrmPreview.h"
#include "editor/TfrmTx.h"
#include "platform/EntityData.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orv;
using orv::test::Run;

namespace {

// Builds n runs, "Riga 1" to "Riga n", each ending in a newline except the last, so no empty
// paragraph follows the last line. lines(3) gives "Riga 1\n", "Riga 2\n", "Riga 3".
std::vector<Run> lines(int n)
{
    std::vector<Run> runs;
    for (int i = 1; i <= n; ++i)
        runs.push_back({QStringLiteral("Riga %1").arg(i) + (i < n ? QStringLiteral("\n") : QString())});
    return runs;
}

// Reads the control's page back in the order the doc::PageSetup braces use here: width, height,
// then the left, top, right and bottom margins. The odd setup below uses the same order, so its
// 1000 is the left margin.
doc::PageSetup pageOf(TTextControl* tx)
{
    return {tx->PageWidth(), tx->PageHeight(), tx->PageMarginL(), tx->PageMarginT(), tx->PageMarginR(), tx->PageMarginB()};
}

// Runs pdftotext on the given page only (-f and -l both n) and takes its text from stdout ("-").
QString pdfPage(const QString& pdf, int page)
{
    QProcess p;
    const QString n = QString::number(page);
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
    // After 30 s without finishing, or on a non-zero exit, it returns a fixed text. That text
    // holds none of the strings the tests look for, so their contains() checks fail.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("pdftotext failed");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Members are destroyed in reverse order, so frm goes first, then dialogs, then dir. The temporary
// folder holding the document outlives the form.
class PageCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset for every test, so each form starts from empty entity data.
        ASSERT_TRUE(dir.isValid());
        entityData() = EntityData{};
        file = dir.filePath(QStringLiteral("actdoc.txm"));
    }
    // Fails the test if any answer it queued on dialogs was left unused.
    void TearDown() override { dialogs.expectAllUsed(); }

    // Writes the document with the given body, footer and page, then gives the form the file and
    // the mode before FormShow and FormActivate run.
    void open(bool editable, const std::vector<test::Run>& body, const QString& footer = {}, const doc::PageSetup& page = {})
    {
        test::writeDocument(file, body, footer, page);
        frm.Editable = editable;
        frm.DocumentFile = file;
        frm.OpenPending = true;
        frm.FormShow();
        frm.FormActivate();
    }
    QStringList messageTexts() const { return dialogs.messageTexts(); }

    QTemporaryDir dir;
    QString file;
    test::ScriptedDialogs dialogs;
    TfrmTx frm;
};

} // namespace

TEST_F(PageCommands, PageSetupChangesThePageKeptInTheHeader)
{
    struct Case {
        const char* name;
        int paper; // index into paperSizes(), -1: leave the dialog as shown
        bool landscape;
        double left, top, right, bottom; // cm
        doc::PageSetup expected;
        bool modified;
    };
    // The four margins differ from each other and from what the dialog's centimetres would round
    // to. This shows whether the dialog wrote them back.
    const doc::PageSetup odd{11906, 16837, 1000, 1001, 1002, 1003}; // as older files have it
    // Expected values are the centimetres at 1440 per 2.54 cm, rounded. 2 cm gives 1133.9, so
    // 1134; 1.5 cm gives 850.4, so 850; 3 cm gives 1700.8, so 1701. The last case presses OK
    // untouched and must keep odd as it was, with the document unmodified.
    const Case cases[] = {
        {"A3 orizzontale", 1, true, 2, 2, 2, 2, {23811, 16838, 1134, 1134, 1134, 1134}, true},
        {"Letter, margini diversi", 3, false, 1.5, 2.5, 1, 3, {12240, 15840, 850, 1417, 567, 1701}, true},
        {"OK senza cambiare nulla", -1, false, 0, 0, 0, 0, odd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(true, lines(3), {}, odd);
        // The handler runs in place of the dialog's exec when ImpostaPagina1Click shows it. On a
        // wrong type it returns 0, so the expectations below still run.
        dialogs.answerExec([&](QObject* w) {
            auto* dlg = qobject_cast<TfrmPageSetup*>(w);
            EXPECT_NE(dlg, nullptr);
            if (!dlg)
                return 0;
            // It shows the document's page.
            EXPECT_EQ(dlg->cboFormato->currentIndex(), 0); // A4
            EXPECT_TRUE(dlg->rbVerticale->isChecked());
            // 1000 is 1000/1440 inch, about 1.764 cm, shown with two decimals. Writing 1.76 back
            // would give about 998, which is why the untouched case checks for the exact odd
            // margins.
            EXPECT_DOUBLE_EQ(dlg->edSinistro->value(), 1.76);
            if (c.paper >= 0) {
                dlg->cboFormato->setCurrentIndex(c.paper);
                (c.landscape ? dlg->rbOrizzontale : dlg->rbVerticale)->setChecked(true);
                dlg->edSinistro->setValue(c.left);
                dlg->edSuperiore->setValue(c.top);
                dlg->edDestro->setValue(c.right);
                dlg->edInferiore->setValue(c.bottom);
            }
            // The OK click goes through the dialog's own accept path, and result() is returned as
            // exec's value.
            dlg->btnOK->click();
            return dlg->result();
        });
        frm.ImpostaPagina1Click();
        EXPECT_EQ(pageOf(frm.tx1), c.expected);
        EXPECT_EQ(frm.Modified, c.modified);
        // Saving and loading the file back checks that the page is kept in the saved document, not
        // only in the control.
        frm.salvaClick();
        doc::TxDocument saved;
        doc::loadDocumentFile(saved, file);
        EXPECT_EQ(saved.page, c.expected);
        EXPECT_EQ(frm.tx1->CurrentPages() >= 1, true);
    }
}

TEST_F(PageCommands, MarginsThatLeaveNoRoomAreRefused)
{
    struct Case {
        const char* name;
        double left, top, right, bottom;
    };
    const Case cases[] = {
        {"troppo larghi", 10, 2, 10, 2},   // 1 cm left across an A4
        {"troppo alti", 2, 14, 2, 14.5},   // 1.2 cm left down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(true, lines(3));
        const doc::PageSetup before = pageOf(frm.tx1);
        // The one scripted message answer is for the warning that the refused OK shows.
        // messageTexts then holds exactly that text.
        dialogs.answerMessage(mbOK);
        dialogs.answerExec([&](QObject* w) {
            auto* dlg = static_cast<TfrmPageSetup*>(w);
            // Rejected is set first, so an Accepted result after the OK click could only come from
            // OK being accepted.
            dlg->setResult(QDialog::Rejected);
            dlg->edSinistro->setValue(c.left);
            dlg->edSuperiore->setValue(c.top);
            dlg->edDestro->setValue(c.right);
            dlg->edInferiore->setValue(c.bottom);
            dlg->btnOK->click();
            EXPECT_NE(dlg->result(), QDialog::Accepted); // still open after the message
            // Cancel closes the dialog. ImpostaPagina1Click must then leave the page as it was and
            // the document unmodified.
            dlg->btnAnnulla->click();
            return dlg->result();
        });
        frm.ImpostaPagina1Click();
        ASSERT_EQ(messageTexts().size(), 1);
        EXPECT_TRUE(messageTexts()[0].startsWith(QStringLiteral("I margini non lasciano spazio al testo"))) << messageTexts()[0].toStdString();
        EXPECT_EQ(pageOf(frm.tx1), before);
        EXPECT_FALSE(frm.Modified);
        // Clears the recorded messages and answers, so the next case counts only its own.
        dialogs.clear();
    }
}

TEST_F(PageCommands, PreviewShowsEveryPageAndItsPrintButtonPrints)
{
    open(true, lines(150), QStringLiteral("Piede"));
    // 150 lines give at least three pages, and the preview must show this same count.
    const int pages = frm.tx1->CurrentPages();
    ASSERT_GE(pages, 3);
    dialogs.answerExec([&](QObject* w) {
        auto* preview = qobject_cast<TfrmPreview*>(w);
        EXPECT_NE(preview, nullptr);
        if (!preview)
            return 0;
        EXPECT_EQ(preview->windowTitle(), QStringLiteral("Anteprima di stampa"));
        // updatePreview lays the pages out, so pageCount can be read.
        preview->preview->updatePreview();
        EXPECT_EQ(preview->preview->pageCount(), pages);
        EXPECT_EQ(preview->lblPagina->text(), QStringLiteral("Pagina 1 di %1").arg(pages));
        // The next-page action moves the label from page 1 to page 2.
        preview->findChild<QAction*>(QStringLiteral("actSuccessiva"))->trigger();
        EXPECT_EQ(preview->lblPagina->text(), QStringLiteral("Pagina 2 di %1").arg(pages));
        // Print in the preview opens the print dialog, which answerPrint(false) below cancels.
        preview->findChild<QAction*>(QStringLiteral("actStampa"))->trigger();
        return preview->result();
    });
    dialogs.answerPrint(false);
    frm.AnteprimaStampa1Click();
    // Exactly two dialogs are recorded: the preview, then the print dialog it opened.
    ASSERT_EQ(dialogs.records().size(), 2u);
    EXPECT_EQ(dialogs.records()[0].windowName, QStringLiteral("frmPreview"));
    EXPECT_EQ(dialogs.records()[1].kind, test::ScriptedDialogs::Record::Print);
}

TEST_F(PageCommands, ExportToPdf)
{
    // Opened in view mode, with Editable false.
    open(false, lines(150), QStringLiteral("Piede"));
    frm.InserisciNumeroPagina1Click(); // hidden when viewing: must change nothing
    EXPECT_EQ(frm.tx1->document().footer()->toPlainText(), QStringLiteral("Piede"));
    const int pages = frm.tx1->CurrentPages();
    const QString pdf = dir.filePath(QStringLiteral("atto.pdf"));
    const QString bad = dir.filePath(QStringLiteral("manca/atto.pdf"));
    // Three exports run in this order. The first writes pdf. The second names a folder that does
    // not exist and must show one error, answered with OK. The third is cancelled in the file
    // dialog.
    dialogs.answerFile(pdf);
    dialogs.answerFile(bad);
    dialogs.answerMessage(mbOK);
    dialogs.answerFile(std::nullopt);
    frm.EsportaPdf1Click();
    frm.EsportaPdf1Click();
    frm.EsportaPdf1Click();

    // records()[0] is the file request of the first export.
    const FileRequest& asked = dialogs.records()[0].file;
    EXPECT_EQ(asked.kind, FileRequest::Save);
    EXPECT_EQ(asked.caption, QStringLiteral("Esportazione in PDF"));
    EXPECT_EQ(asked.filter, QStringLiteral("Documento PDF (*.pdf)|*.pdf"));
    EXPECT_EQ(asked.defaultExt, QStringLiteral("pdf"));
    // The last page of the export holds both the last line and the footer.
    EXPECT_TRUE(pdfPage(pdf, pages).contains(QStringLiteral("Riga 150")));
    EXPECT_TRUE(pdfPage(pdf, pages).contains(QStringLiteral("Piede")));
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Errore esportando il documento ") + bad});
    // Exporting neither marks the document modified nor saves it.
    EXPECT_FALSE(frm.Modified);
    EXPECT_FALSE(frm.Saved);
}

TEST_F(PageCommands, PageNumberGoesIntoTheFooterAndIsNumberedOnEveryPage)
{
    struct Case {
        const char* name;
        QString footer;
        QString expected; // %1: the page count
    };
    const Case cases[] = {
        {"piede vuoto", {}, QStringLiteral("Pagina 1 di %1")},
        {"piede con testo", QStringLiteral("Prat. 12"), QStringLiteral("Prat. 12\nPagina 1 di %1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(true, lines(150), c.footer);
        const int pages = frm.tx1->CurrentPages();
        // Inserting the page number marks the document modified and leaves the footer as the
        // active part.
        frm.InserisciNumeroPagina1Click();
        EXPECT_TRUE(frm.Modified);
        EXPECT_TRUE(frm.tx1->footerActive());
        // Part 0 is made active before saving.
        frm.tx1->ActivateHeaderFooterPart(0);
        frm.salvaClick();

        doc::TxDocument saved;
        doc::loadDocumentFile(saved, file);
        // After existing footer text the number goes on a new line; an empty footer holds the
        // number alone. Saved text reads as page 1 of the count.
        EXPECT_EQ(saved.footer()->toPlainText(), c.expected.arg(pages));
        const std::vector<doc::FieldInfo> fields = doc::fieldsOf(*saved.footer());
        // Exactly two fields, page number then page count, and the first is of the page field
        // kind.
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[0].data, doc::kPageNumberData);
        EXPECT_EQ(fields[1].data, doc::kPageCountData);
        EXPECT_EQ(fields[0].kind, doc::kPageFieldKind);

        // Printed, each page carries its own number.
        const QString pdf = dir.filePath(QStringLiteral("stampa.pdf"));
        // The print goes into a PDF file, so the number on each printed page can be read back.
        frm.printer().setOutputFormat(QPrinter::PdfFormat);
        frm.printer().setOutputFileName(pdf);
        dialogs.answerPrint(true);
        frm.btnstampaClick();
        // Pages 1, 2 and the last each carry their own number, not the first page's.
        for (int page : {1, 2, pages})
            EXPECT_TRUE(pdfPage(pdf, page).contains(QStringLiteral("Pagina %1 di %2").arg(page).arg(pages))) << page;
    }
}
