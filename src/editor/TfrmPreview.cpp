/*
 * Sends the editor's document to a QPrinter page by page through the control's print device, both
 * for real printing and for the preview's own drawing. The preview dialog first fits the printer
 * to the document's page. It then asks printPages for every page whenever the preview widget
 * repaints, and keeps its "Pagina N di M" label in step with the widget.
 */
#include "editor/TfrmPreview.h"

#include "editor/TTextControl.h"
#include "editor/format/PagePainter.h"
#include "platform/Commands.h"
#include "platform/Error.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace orv {

void usePageOf(TTextControl& control, QPrinter& printer)
{
    // Full-page mode puts the painter's origin at the paper's corner rather than at the printer's
    // printable area.
    printer.setFullPage(true);
    printer.setPageLayout(doc::pageLayout(control.document().page));
}

void printPages(TTextControl& control, QPrinter& printer, int first, int last)
{
    usePageOf(control, printer);
    QPainter painter;
    // One painter spans all the pages; a printer that will not start throws before any page is
    // drawn.
    if (!painter.begin(&printer))
        throw Error(QStringLiteral("La stampa non può essere avviata."));
    try {
        for (int page = first; page <= last; ++page) {
            // The device is set again before each page and taken back after the last page or on
            // any exception, so the control never keeps a painter that has ended.
            control.setPrintDevice(&painter);
            control.PrintOnePage(page);
            // A new sheet starts only between pages, so pages 1 to 3 use three sheets, not four.
            if (page < last)
                printer.newPage();
        }
    } catch (...) {
        control.setPrintDevice(nullptr);
        painter.end();
        throw;
    }
    control.setPrintDevice(nullptr);
    painter.end();
}

TfrmPreview::TfrmPreview(TTextControl* control, QPrinter* printer, QWidget* parent)
    : QDialog(parent), m_control(control)
{
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("Anteprima di stampa"));
    // The page is set before the preview widget is built on this printer, so the widget starts
    // with the document's paper.
    usePageOf(*control, *printer);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbAnteprima"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    preview = new QPrintPreviewWidget(printer, this);
    preview->setObjectName(QStringLiteral("preview"));
    lay->addWidget(bar);
    lay->addWidget(preview, 1);

    const auto add = [this](const char* name, const QString& text, const QIcon& icon, auto slot) {
        QAction* a = bar->addAction(icon, text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add("actStampa", QStringLiteral("Stampa…"), QIcon(QStringLiteral(":/editor/document-print.png")), [this] { accept(); });
    bar->addSeparator();
    add("actPrecedente", QStringLiteral("Pagina precedente"), style()->standardIcon(QStyle::SP_ArrowLeft),
        [this] { turnTo(preview->currentPage() - 1); });
    add("actSuccessiva", QStringLiteral("Pagina successiva"), style()->standardIcon(QStyle::SP_ArrowRight),
        [this] { turnTo(preview->currentPage() + 1); });
    lblPagina = new QLabel(bar);
    lblPagina->setObjectName(QStringLiteral("lblPagina"));
    lblPagina->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(lblPagina);
    bar->addSeparator();
    add("actRiduci", QStringLiteral("Riduci"), QIcon(), [this] { preview->zoomOut(); });
    add("actIngrandisci", QStringLiteral("Ingrandisci"), QIcon(), [this] { preview->zoomIn(); });
    add("actPaginaIntera", QStringLiteral("Pagina intera"), QIcon(), [this] { preview->fitInView(); });
    add("actLarghezza", QStringLiteral("Larghezza pagina"), QIcon(), [this] { preview->fitToWidth(); });
    bar->addSeparator();
    add("actChiudi", QStringLiteral("Chiudi"), QIcon(QStringLiteral(":/editor/system-log-out.png")), [this] { reject(); });

    // Each repaint prints every page from 1 to CurrentPages() onto the preview's printer, inside
    // runGuarded.
    connect(preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) {
        runGuarded([&] { printPages(*m_control, *p, 1, m_control->CurrentPages()); });
    });
    connect(preview, &QPrintPreviewWidget::previewChanged, this, [this] { showPageNumber(); });
    preview->fitInView();
    // The window takes 80 % of the available screen: 1920 × 1040 gives 1536 × 832.
    if (QScreen* s = QGuiApplication::primaryScreen())
        resize(s->availableGeometry().size() * 0.8);
}

void TfrmPreview::turnTo(int page)
{
    preview->setCurrentPage(page);
    showPageNumber(); // the preview tells of a new page only once it has scrolled there
}

void TfrmPreview::showPageNumber()
{
    lblPagina->setText(QStringLiteral("Pagina %1 di %2").arg(preview->currentPage()).arg(preview->pageCount()));
}

} // namespace orv
