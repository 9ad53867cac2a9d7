// The editor's page commands: page setup, print preview, export to PDF and
// the page number in the footer.
#include "editor/TTextControl.h"
#include "editor/TfrmPageSetup.h"
#include "editor/TfrmPreview.h"
#include "editor/TfrmTx.h"
#include "editor/format/PdfExport.h"
#include "platform/Commands.h"
#include "platform/Dialogs.h"
#include "platform/HourGlass.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

namespace orv {

namespace {

// Paints the export icon at 22x22 pixels: a white page outline with a red band across its lower
// part, labelled in 7-pixel bold white text.
QIcon drawnPdfIcon()
{
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 14, 19);
    p.fillRect(1, 11, 20, 8, QColor(190, 30, 30));
    QFont f = p.font();
    f.setPixelSize(7);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(1, 11, 20, 8), Qt::AlignCenter, QStringLiteral("PDF"));
    return QIcon(pm);
}

// The action after `a` in the menu, or null when `a` is the last.
QAction* actionAfter(QMenu* menu, QAction* a)
{
    const QList<QAction*> all = menu->actions();
    const qsizetype i = all.indexOf(a);
    // Also null when `a` is not in the menu (index -1); insertAction with a null anchor appends,
    // so the entry then goes at the end of the menu.
    return i >= 0 && i + 1 < all.size() ? all[i + 1] : nullptr;
}

} // namespace

// Creates the four page actions and places them in the "Documento1" menu and the "ToolBar1" tool
// bar beside existing actions. Those containers and the anchor actions must already exist. A
// container that is not found leaves its actions out of it without error.
void TfrmTx::buildPageCommands()
{
    // The page setup dialog is made once here and reused at each call of ImpostaPagina1Click.
    frmPageSetup = new TfrmPageSetup(this);
    ImpostaPagina1 = action(QStringLiteral("ImpostaPagina1"), QStringLiteral("Imposta pagina…"),
                            QStringLiteral("Formato carta, orientamento e margini"));
    connect(ImpostaPagina1, &QAction::triggered, this, command(this, &TfrmTx::ImpostaPagina1Click));
    AnteprimaStampa1 = action(QStringLiteral("AnteprimaStampa1"), QStringLiteral("Anteprima di stampa"), {},
                              QStringLiteral("document-print-preview"));
    connect(AnteprimaStampa1, &QAction::triggered, this, command(this, &TfrmTx::AnteprimaStampa1Click));
    EsportaPdf1 = action(QStringLiteral("EsportaPdf1"), QStringLiteral("Esporta in PDF…"), QStringLiteral("Esporta in PDF"));
    EsportaPdf1->setIcon(drawnPdfIcon());
    connect(EsportaPdf1, &QAction::triggered, this, command(this, &TfrmTx::EsportaPdf1Click));
    InserisciNumeroPagina1 = action(QStringLiteral("InserisciNumeroPagina1"), QStringLiteral("Inserisci numero di pagina"),
                                    QStringLiteral("Inserisce \"Pagina N di M\" nel piè di pagina"));
    connect(InserisciNumeroPagina1, &QAction::triggered, this, command(this, &TfrmTx::InserisciNumeroPagina1Click));

    // Beside the printing and export entries they belong with.
    if (auto* documento = findChild<QMenu*>(QStringLiteral("Documento1"))) {
        documento->insertAction(Impostastampante1, ImpostaPagina1);
        documento->insertAction(Stampa1, AnteprimaStampa1);
        documento->insertAction(ImportadaformatoWord1, EsportaPdf1);
        // The page-number entry goes just after the insert-picture entry, so the action following
        // that entry serves as anchor.
        documento->insertAction(actionAfter(documento, Inserisciimmagine1), InserisciNumeroPagina1);
    }
    if (auto* row1 = findChild<QToolBar*>(QStringLiteral("ToolBar1"))) {
        row1->insertAction(Impostastampante1, AnteprimaStampa1);
        row1->insertAction(Inserisciimmagine1, EsportaPdf1);
        // The tool buttons made for the actions get object names so they can be looked up by name.
        if (auto* b = qobject_cast<QToolButton*>(row1->widgetForAction(AnteprimaStampa1)))
            b->setObjectName(QStringLiteral("btnAnteprima"));
        if (auto* b = qobject_cast<QToolButton*>(row1->widgetForAction(EsportaPdf1)))
            b->setObjectName(QStringLiteral("btnPdf"));
    }
}

// Changing the page and inserting page numbers edit the document; viewing
// still previews, prints and exports.
void TfrmTx::applyPageEditState(bool editable)
{
    // Preview and export stay visible whatever `editable` is.
    ImpostaPagina1->setVisible(editable);
    InserisciNumeroPagina1->setVisible(editable);
}

void TfrmTx::ImpostaPagina1Click()
{
    // The dialog starts from the document's current page; this copy is kept for the comparison
    // below.
    const doc::PageSetup shown = tx1->document().page;
    frmPageSetup->setPage(shown);
    if (dialogs().exec(frmPageSetup) != QDialog::Accepted)
        return;
    const doc::PageSetup chosen = frmPageSetup->page();
    // When the dialog returns the same page, for example OK pressed with nothing changed, no
    // setter runs and Modified is left as it was.
    if (chosen == shown)
        return;
    // Each dimension goes through its own setter, in the order width, height, left, top, right,
    // bottom.
    tx1->setPageWidth(chosen.width);
    tx1->setPageHeight(chosen.height);
    tx1->setPageMarginL(chosen.marginLeft);
    tx1->setPageMarginT(chosen.marginTop);
    tx1->setPageMarginR(chosen.marginRight);
    tx1->setPageMarginB(chosen.marginBottom);
    // Modified takes the value of Editable rather than true, so it becomes true only when the
    // document is editable.
    Modified = Editable;
}

void TfrmTx::AnteprimaStampa1Click()
{
    // The preview always opens at 100% zoom, and the zoom is not put back afterwards.
    tx1->setPrintZoom(100);
    TfrmPreview preview(tx1, &m_printer, this);
    // Accepting the preview prints along the same path as the print button.
    if (dialogs().exec(&preview) == QDialog::Accepted)
        btnstampaClick();
}

void TfrmTx::EsportaPdf1Click()
{
    FileRequest request;
    request.kind = FileRequest::Save;
    request.caption = QStringLiteral("Esportazione in PDF");
    request.filter = QStringLiteral("Documento PDF (*.pdf)|*.pdf");
    request.defaultExt = QStringLiteral("pdf");
    request.fileName = QStringLiteral("Senza nome");
    const auto name = dialogs().file(request);
    // A cancelled file dialog gives an empty result, and nothing is written.
    if (!name)
        return;
    try {
        // The hourglass lives only for the try block, so it is gone before the error box appears.
        HourGlass wait;
        doc::writePdf(tx1->document(), *name);
    } catch (const std::exception&) {
        errorBox(QStringLiteral("Errore esportando il documento ") + *name);
    }
}

// "Pagina N di M" at the caret in the footer; from the body, on a line of
// its own at the end of the footer, which stays open for editing.
void TfrmTx::InserisciNumeroPagina1Click()
{
    // Insertion happens only in EditMode 0; in any other mode the command does nothing and shows
    // no message.
    if (tx1->EditMode() != 0)
        return;
    if (!tx1->footerActive()) {
        tx1->ActivateHeaderFooterPart(4);
        // With the footer opened from the body, the caret goes to its end; characterCount includes
        // the final paragraph separator, hence the minus one.
        tx1->setSelStart(tx1->activeDocument()->characterCount() - 1);
        // A footer that already holds text gets a line break first, so the page number starts a
        // line of its own; an empty footer takes it on its first line.
        if (!tx1->activeDocument()->isEmpty())
            tx1->setSelText(QStringLiteral("\n"));
    }
    // A field cannot hold another field, so the command stops with a message when the caret is
    // inside one. By then the footer may already have been opened from the body.
    if (tx1->FieldAtInputPos() != 0) {
        showMessage(QStringLiteral("Un campo non può essere inserito\rall'interno di un campo"));
        return;
    }
    // Each field is inserted at the caret. Its id is read back through FieldCurrent, and its kind
    // code and data tag mark it as a page-number or page-count field. It cannot be changed but can
    // be deleted.
    const auto insertPageField = [this](const QString& text, QLatin1StringView data) {
        tx1->InsertFieldWithText(text);
        const int id = tx1->FieldCurrent();
        tx1->setFieldKindCode(id, doc::kPageFieldKind);
        tx1->setFieldTag(id, data);
        tx1->setFieldChangeable(false);
        tx1->setFieldDeleteable(true);
    };
    // Collapsing the selection makes the typed text go in at the caret instead of replacing
    // selected text.
    tx1->setSelLength(0);
    tx1->setSelText(QStringLiteral("Pagina "));
    // The texts shown are those of this moment: "1" for the number and CurrentPages for the count,
    // so a three-page document first reads "Pagina 1 di 3". The data tags tell the two fields
    // apart.
    insertPageField(QStringLiteral("1"), doc::kPageNumberData);
    tx1->setSelText(QStringLiteral(" di "));
    insertPageField(QString::number(tx1->CurrentPages()), doc::kPageCountData);
    // Focus returns to the text control, so typing goes on right after the inserted fields.
    tx1->setFocus();
}

} // namespace orv
