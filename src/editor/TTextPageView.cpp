// The page view of the control: page geometry, scrolling, hit testing,
// painting and printing.
#include "editor/TTextControl.h"

#include "platform/Error.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <set>

namespace orv {

// ---------------------------------------------------------------- geometry

TTextControl::PageGeometry TTextControl::geometry() const { return doc::pageBox(m_doc->page); }

void TTextControl::relayout()
{
    // The page box is applied before the scroll bars are set, because their ranges depend on the
    // page count it produces.
    silently([&] { doc::applyPageBox(*m_doc); });
    updateScrollBars();
    viewport()->update();
    syncBarAndRuler();
}

double TTextControl::footerTop(const PageGeometry& g) const { return doc::footerTop(g, *m_doc->footer()); }

// Pages are stacked with one gap above each, in unzoomed units: with a gap of 20 and pageH 1000,
// page 2 starts at 20 + 2 × 1020 = 2060.
double TTextControl::pageTopInView(int page) const { return viewGap() + page * (geometry().pageH + viewGap()); }

void TTextControl::updateScrollBars()
{
    const PageGeometry g = geometry();
    const double z = m_zoom / 100.0;
    const int pages = std::max(1, m_doc->body()->pageCount());
    // Zoom is applied after the sizes are added up: pageW 800, gap 20 and zoom 150 give ceil(840 ×
    // 1.5) = 1260, so a 1000-pixel viewport gets a range of 260.
    const int totalW = int(std::ceil((g.pageW + 2 * viewGap()) * z));
    const int totalH = int(std::ceil((viewGap() + pages * (g.pageH + viewGap())) * z));
    const QSize vs = viewport()->size();
    // Ranges never go below 0 when the pages fit in the viewport.
    horizontalScrollBar()->setRange(0, std::max(0, totalW - vs.width()));
    horizontalScrollBar()->setPageStep(vs.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, totalH - vs.height()));
    verticalScrollBar()->setPageStep(vs.height());
    verticalScrollBar()->setSingleStep(20);
}

QPointF TTextControl::viewOrigin() const
{
    const double z = m_zoom / 100.0;
    const double totalW = (geometry().pageW + 2 * viewGap()) * z;
    const double vw = viewport()->width();
    // A page column narrower than the viewport is centred (total 840 at zoom 100 in a 1000-wide
    // viewport gives x = 80); otherwise the column follows the scroll bar. The vertical offset
    // always follows its scroll bar.
    const double x = totalW < vw ? (vw - totalW) / 2 : -horizontalScrollBar()->value();
    return {x, -double(verticalScrollBar()->value())};
}

QPointF TTextControl::widgetToView(const QPointF& p) const
{
    const double z = m_zoom / 100.0;
    // Undoes the translate-then-scale done in paintEvent, giving unzoomed page-view coordinates.
    return (p - viewOrigin()) / z;
}

int TTextControl::hitTest(const QPointF& widgetPos, bool* inFooter) const
{
    const PageGeometry g = geometry();
    const QPointF v = widgetToView(widgetPos);
    const int pages = std::max(1, m_doc->body()->pageCount());
    // Points above the first page or below the last are clamped to that page.
    int page = int(std::floor((v.y() - viewGap()) / (g.pageH + viewGap())));
    page = std::clamp(page, 0, pages - 1);
    const double ly = v.y() - pageTopInView(page);
    const double lx = v.x() - viewGap() - g.left;
    // Anything in the bottom margin counts as footer.
    const bool footer = ly >= g.pageH - g.bottom;
    if (inFooter)
        *inFooter = footer;
    // While the footer is being edited, every click maps into the footer document, measured from
    // the footer's top, whatever footer says.
    if (m_footerActive) {
        const QPointF fp(lx, ly - footerTop(g));
        return m_doc->footer()->documentLayout()->hitTest(fp, Qt::FuzzyHit);
    }
    // The body is laid out as one column with contentH per page, so y is clamped into the page's
    // text area and offset by the pages before it: page 1, contentH 900, 50 below the top margin
    // gives 950.
    const double y = std::clamp(ly - g.top, 0.0, g.contentH - 1) + page * g.contentH;
    const int pos = m_doc->body()->documentLayout()->hitTest(QPointF(std::clamp(lx, 0.0, g.contentW), y), Qt::FuzzyHit);
    return pos < 0 ? 0 : pos;
}

// The caret in the coordinates of the page view (zoom 100, no scrolling).
QRectF TTextControl::caretRectInView() const
{
    QTextDocument* d = activeDocument();
    const QTextBlock block = m_cursor.block();
    // No layout yet gives a null rect, which ensureCursorVisible skips.
    if (!block.isValid() || !block.layout())
        return {};
    const QRectF br = d->documentLayout()->blockBoundingRect(block);
    const int rel = m_cursor.position() - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(rel);
    QRectF r;
    if (line.isValid())
        r = QRectF(br.x() + line.cursorToX(rel), br.y() + line.y(), 1, line.height());
    else
        r = QRectF(br.x(), br.y(), 1, 16);
    const PageGeometry g = geometry();
    if (m_footerActive)
        return r.translated(viewGap() + g.left, pageTopInView(m_footerPage) + footerTop(g));
    // The inverse of hitTest: the page is the caret's y in the body column divided by contentH,
    // then shifted onto that page.
    const int page = std::max(0, int(std::floor(r.y() / g.contentH)));
    return r.translated(viewGap() + g.left, pageTopInView(page) + g.top - page * g.contentH);
}

void TTextControl::ensureCursorVisible()
{
    const double z = m_zoom / 100.0;
    const QRectF r = caretRectInView();
    if (r.isNull())
        return;
    const QRectF w(r.topLeft() * z + viewOrigin(), r.size() * z);
    const QRect vp = viewport()->rect();
    // Scrolls by just the overshoot plus a 10-pixel margin, and only on an axis where the caret is
    // outside the viewport.
    if (w.top() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(w.top()) - 10);
    else if (w.bottom() > vp.height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(w.bottom() - vp.height()) + 10);
    if (w.left() < 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(w.left()) - 10);
    else if (w.right() > vp.width())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(w.right() - vp.width()) + 10);
}

// ---------------------------------------------------------------- drawing

void TTextControl::drawPage(QPainter* p, int page, bool forPrint, const QRectF&)
{
    if (forPrint) {
        doc::paintPage(p, *m_doc, page); // the one drawing of printer, preview and PDF
        return;
    }
    const PageGeometry g = geometry();
    if (!forPrint) {
        // Shadow offset by 3, then the white sheet and its grey border.
        p->fillRect(QRectF(3, 3, g.pageW, g.pageH), QColor(0, 0, 0, 60));
        p->fillRect(QRectF(0, 0, g.pageW, g.pageH), Qt::white);
        p->setPen(QPen(QColor(160, 160, 160), 0));
        p->drawRect(QRectF(0, 0, g.pageW, g.pageH));
        // Corner marks of the text area, as a guide only.
        p->setPen(QPen(QColor(200, 200, 200), 0));
        const QRectF c(g.left, g.top, g.contentW, g.contentH);
        const double m = 8;
        for (const QPointF& pt : {c.topLeft(), c.topRight(), c.bottomLeft(), c.bottomRight()}) {
            // The signs point each mark outwards: the top left corner draws left and up.
            const double sx = pt.x() == c.left() ? -1 : 1, sy = pt.y() == c.top() ? -1 : 1;
            p->drawLine(pt, pt + QPointF(sx * m, 0));
            p->drawLine(pt, pt + QPointF(0, sy * m));
        }
    }

    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    const bool showCaret = !forPrint && hasFocus() && m_caretOn;
    auto selections = [&](QAbstractTextDocumentLayout::PaintContext& c) {
        if (m_cursor.hasSelection()) {
            QAbstractTextDocumentLayout::Selection s;
            s.cursor = m_cursor;
            s.format.setBackground(palette().brush(QPalette::Highlight));
            s.format.setForeground(palette().brush(QPalette::HighlightedText));
            c.selections.append(s);
        }
        // -1 hides the caret.
        c.cursorPosition = showCaret ? m_cursor.position() : -1;
    };

    p->save();
    // Brings the body column's y of page × contentH to the top margin: page 2 with contentH 900
    // and top 70 draws body y 1800 at 70.
    p->translate(g.left, g.top - page * g.contentH);
    const QRectF clip(0, page * g.contentH, g.contentW, g.contentH);
    p->setClipRect(clip, Qt::IntersectClip);
    // Lines touching the page's edge belong to the neighbouring page; without
    // the margin they would also go, clipped but searchable, into a PDF.
    ctx.clip = clip.adjusted(0, 1, 0, -1);
    // The body shows the selection and caret only while it, not the footer, is being edited.
    if (!forPrint && !m_footerActive)
        selections(ctx);
    if (!forPrint)
        keepPaintedLayouts(m_doc->body(), clip);
    m_doc->body()->documentLayout()->draw(p, ctx);
    if (!forPrint)
        drawMisspellings(p, m_doc->body(), clip);
    if (m_gridLines && !forPrint)
        drawTableGrid(p, m_doc->body(), clip);
    p->restore();

    QTextDocument* footer = m_doc->footer();
    // An empty footer is still drawn while it is being edited, so that its frame shows.
    if (!footer->isEmpty() || m_footerActive) {
        p->save();
        p->translate(g.left, footerTop(g));
        QAbstractTextDocumentLayout::PaintContext fctx;
        fctx.palette.setColor(QPalette::Text, Qt::black);
        if (!forPrint && m_footerActive && page == m_footerPage)
            selections(fctx);
        // Page fields show their numbers, except where the footer is edited.
        std::unique_ptr<QTextDocument> numbered;
        // Other pages draw a copy with page numbers filled in (one-based page, total from
        // CurrentPages); the page being edited draws the footer itself.
        if (!(m_footerActive && page == m_footerPage))
            numbered = doc::numberedFooter(*footer, page + 1, CurrentPages());
        (numbered ? numbered.get() : footer)->documentLayout()->draw(p, fctx);
        // Only the real footer gets underlines, since a numbered copy has no checker.
        if (!numbered)
            drawMisspellings(p, footer, QRectF(QPointF(0, 0), footer->size()));
        if (!forPrint && m_footerActive) {
            p->setPen(QPen(QColor(90, 120, 200), 0, Qt::DashLine));
            // The frame is at least 14 units high, so an empty footer is still visible.
            p->drawRect(QRectF(-2, -2, g.contentW + 4, std::max(footer->size().height(), 14.0) + 4));
        }
        p->restore();
    }
}

// Dotted lines along the cells of every table, so that tables without
// borders can be edited.
void TTextControl::drawTableGrid(QPainter* p, QTextDocument* d, const QRectF& clip)
{
    auto* layout = d->documentLayout();
    std::set<QTextTable*> tables;
    // Every block is scanned to find the tables; the set keeps each table once even though it has
    // many blocks.
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        if (QTextTable* t = c.currentTable())
            tables.insert(t);
    }
    p->setPen(QPen(QColor(130, 130, 130), 0, Qt::DotLine));
    for (QTextTable* t : tables) {
        const QRectF tr = layout->frameBoundingRect(t);
        if (!tr.intersects(clip))
            continue;
        const QTextTableFormat tf = t->format();
        // Cell text sits padding plus border inside its cell, so this is subtracted to reach the
        // cell edge.
        const double pad = tf.cellPadding() + tf.border();
        std::vector<double> xs, ys;
        for (int col = 0; col < t->columns(); ++col) {
            const QTextTableCell cell = t->cellAt(0, col);
            // Only cells that start in a column give a vertical line; a cell spanning from an
            // earlier column is skipped.
            if (cell.column() == col)
                xs.push_back(layout->blockBoundingRect(cell.firstCursorPosition().block()).left() - pad);
        }
        for (int row = 0; row < t->rows(); ++row) {
            double top = tr.bottom();
            for (int col = 0; col < t->columns(); ++col) {
                const QTextTableCell cell = t->cellAt(row, col);
                // A row's line is the highest top among cells starting in that row; if none starts
                // there, tr.bottom is kept.
                if (cell.row() == row)
                    top = std::min(top, layout->blockBoundingRect(cell.firstCursorPosition().block()).top() - pad);
            }
            ys.push_back(top);
        }
        p->drawRect(tr.adjusted(tf.margin(), tf.margin(), -tf.margin(), -tf.margin()));
        for (double x : xs)
            p->drawLine(QPointF(x, tr.top()), QPointF(x, tr.bottom()));
        for (double y : ys)
            p->drawLine(QPointF(tr.left(), y), QPointF(tr.right(), y));
    }
}

void TTextControl::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    // Grey desk behind the pages, in widget pixels before the transform.
    p.fillRect(viewport()->rect(), QColor(128, 128, 128));
    const double z = m_zoom / 100.0;
    p.translate(viewOrigin());
    p.scale(z, z);
    p.setRenderHint(QPainter::Antialiasing, false);
    const PageGeometry g = geometry();
    // The viewport expressed in unzoomed view units, used to skip pages wholly off screen.
    const QRectF visible = QRectF(-viewOrigin() / z, QSizeF(viewport()->size()) / z);
    const int pages = std::max(1, m_doc->body()->pageCount());
    for (int i = 0; i < pages; ++i) {
        const double top = pageTopInView(i);
        if (top > visible.bottom() || top + g.pageH < visible.top())
            continue;
        p.save();
        p.translate(viewGap(), top);
        drawPage(&p, i, false, visible.translated(-viewGap(), -top));
        p.restore();
    }
}

void TTextControl::PrintOnePage(int page)
{
    QPainter* p = m_printDevice;
    if (!p || !p->isActive())
        throw Error(QStringLiteral("Nessun dispositivo di stampa."));
    const int pages = CurrentPages();
    if (page < 1 || page > pages)
        throw Error(QStringLiteral("La pagina %1 non esiste.").arg(page));
    QPaintDevice* dev = p->device();
    // Page units are taken as 96 per inch: a 600-dpi device at zoom 100 gives 6.25.
    const double scale = dev->logicalDpiX() / 96.0 * m_printZoom / 100.0;
    p->save();
    if (auto* printer = dynamic_cast<QPrinter*>(dev); printer && !printer->fullPage())
        p->translate(-printer->pageRect(QPrinter::DevicePixel).topLeft());
    p->scale(scale, scale);
    drawPage(p, page - 1, true, QRectF());
    p->restore();
}

int TTextControl::CurrentPages()
{
    // An empty document still counts as one page.
    return std::max(1, m_doc->body()->pageCount());
}


} // namespace orv
