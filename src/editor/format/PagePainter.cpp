#include "editor/format/PagePainter.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPageSize>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace orv::doc {

PageBox pageBox(const PageSetup& pg)
{
    PageBox g{};
    g.pageW = std::clamp(pg.width, 1440, 1440 * 60) / kTwipsPerLayoutPixel;
    g.pageH = std::clamp(pg.height, 1440, 1440 * 60) / kTwipsPerLayoutPixel;
    double l = std::max(0, pg.marginLeft) / kTwipsPerLayoutPixel, r = std::max(0, pg.marginRight) / kTwipsPerLayoutPixel;
    double t = std::max(0, pg.marginTop) / kTwipsPerLayoutPixel, b = std::max(0, pg.marginBottom) / kTwipsPerLayoutPixel;
    const double minContent = 48; // half an inch
    if (l + r > g.pageW - minContent) {
        const double k = (g.pageW - minContent) / (l + r);
        l *= k;
        r *= k;
    }
    if (t + b > g.pageH - minContent) {
        const double k = (g.pageH - minContent) / (t + b);
        t *= k;
        b *= k;
    }
    g.left = l;
    g.top = t;
    g.bottom = b;
    g.contentW = g.pageW - l - r;
    g.contentH = g.pageH - t - b;
    return g;
}

QPageLayout pageLayout(const PageSetup& page)
{
    const PageBox g = pageBox(page);
    const double mmPerPixel = 25.4 / 96.0;
    // A page within a millimetre of a standard size is that size, so that a
    // printer takes its own A4 and a PDF says "A4".
    const QSizeF portrait(std::min(g.pageW, g.pageH) * mmPerPixel, std::max(g.pageW, g.pageH) * mmPerPixel);
    const QPageSize size(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, g.pageW > g.pageH ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

QPaintDevice* layoutDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(3780); // 96 dpi
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

void setUpForLayout(QTextDocument& part, QPaintDevice* device)
{
    // A document just read has no layout yet (documentLayout() creates it):
    // font and margin go in before it exists, so that the document is laid
    // out once, later, and not once for each of them (seconds for a large
    // table). A laid-out document takes the device first, so that the
    // changes lay it out again with it.
    const bool laidOut = part.findChild<QAbstractTextDocumentLayout*>(QString(), Qt::FindDirectChildrenOnly);
    if (laidOut)
        part.documentLayout()->setPaintDevice(device);
    if (part.defaultFont() == QGuiApplication::font())
        part.setDefaultFont(QFont(QStringLiteral("Times New Roman"), 12));
    part.setDocumentMargin(0);
    if (!laidOut)
        part.documentLayout()->setPaintDevice(device);
}

void applyPageBox(TxDocument& doc)
{
    const PageBox g = pageBox(doc.page);
    doc.body()->setPageSize(QSizeF(g.contentW, g.contentH));
    doc.footer()->setTextWidth(g.contentW);
}

void prepareForPages(TxDocument& doc)
{
    setUpForLayout(*doc.body(), layoutDevice());
    setUpForLayout(*doc.footer(), layoutDevice());
    applyPageBox(doc);
}

std::vector<int> pageStarts(const TxDocument& doc)
{
    const QTextDocument& body = *doc.body();
    const double pageH = pageBox(doc.page).contentH;
    const int pages = std::max(1, body.pageCount());
    std::vector<int> starts(size_t(pages), -1);
    QAbstractTextDocumentLayout* layout = body.documentLayout();
    // Blocks in document order, those of table cells included.
    for (QTextBlock b = body.begin(); b.isValid(); b = b.next()) {
        const QTextLayout* tl = b.layout();
        if (!tl)
            continue;
        const double top = layout->blockBoundingRect(b).top();
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            const int page = std::clamp(int(std::floor((top + line.y()) / pageH)), 0, pages - 1);
            const int pos = b.position() + line.textStart();
            int& first = starts[size_t(page)];
            if (first < 0 || pos < first)
                first = pos;
        }
    }
    return starts;
}

double footerTop(const PageBox& g, const QTextDocument& footer)
{
    const double h = footer.size().height();
    return g.pageH - g.bottom + std::max(4.0, (g.bottom - h) / 2);
}

namespace {

bool isPageField(const FieldInfo& f) { return !pageFieldText(f.kind, f.data, 1, 1).isNull(); }

// The copy's pictures: a copied fragment names them, the bytes stay behind.
void copyPictures(const QTextDocument& from, QTextDocument& to)
{
    forEachFragment(to, [&](const QTextFragment& frag) {
        const QTextCharFormat f = frag.charFormat();
        if (f.isImageFormat()) {
            const QUrl name(f.toImageFormat().name());
            to.addResource(QTextDocument::ImageResource, name, from.resource(QTextDocument::ImageResource, name));
        }
    });
}

} // namespace

bool hasPageFields(const QTextDocument& part)
{
    const std::vector<FieldInfo> fields = fieldsOf(part);
    return std::any_of(fields.begin(), fields.end(), isPageField);
}

std::unique_ptr<QTextDocument> numberedFooter(const QTextDocument& footer, int page, int pages)
{
    if (!hasPageFields(footer))
        return nullptr;
    auto copy = std::make_unique<SealedTextDocument>();
    copy->documentLayout()->setPaintDevice(footer.documentLayout()->paintDevice());
    copy->setDefaultFont(footer.defaultFont());
    copy->setDefaultTextOption(footer.defaultTextOption());
    copy->setDocumentMargin(footer.documentMargin());
    QTextCursor(copy.get()).insertFragment(QTextDocumentFragment(&footer));
    copy->rootFrame()->setFrameFormat(footer.rootFrame()->frameFormat());
    copyPictures(footer, *copy);
    copy->setTextWidth(footer.textWidth());
    // From the end, so that the positions before stay where they are.
    const std::vector<FieldInfo> fields = fieldsOf(*copy);
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        const QString text = pageFieldText(it->kind, it->data, page, pages);
        if (text.isNull())
            continue;
        QTextCursor c(copy.get());
        c.setPosition(it->start);
        c.setPosition(it->end, QTextCursor::KeepAnchor);
        c.insertText(text, it->format);
    }
    return copy;
}

void paintPage(QPainter* p, const TxDocument& doc, int page)
{
    const PageBox g = pageBox(doc.page);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, Qt::black);

    p->save();
    p->translate(g.left, g.top - page * g.contentH);
    const QRectF clip(0, page * g.contentH, g.contentW, g.contentH);
    p->setClipRect(clip, Qt::IntersectClip);
    // Lines touching the page's edge belong to the neighbouring page; without
    // the margin they would also go, clipped but searchable, into a PDF.
    ctx.clip = clip.adjusted(0, 1, 0, -1);
    doc.body()->documentLayout()->draw(p, ctx);
    p->restore();

    const QTextDocument* footer = doc.footer();
    if (footer->isEmpty())
        return;
    const int pages = std::max(1, doc.body()->pageCount());
    const std::unique_ptr<QTextDocument> numbered = numberedFooter(*footer, page + 1, pages);
    const QTextDocument* shown = numbered ? numbered.get() : footer;
    p->save();
    p->translate(g.left, footerTop(g, *footer));
    QAbstractTextDocumentLayout::PaintContext fctx;
    fctx.palette.setColor(QPalette::Text, Qt::black);
    shown->documentLayout()->draw(p, fctx);
    p->restore();
}

} // namespace orv::doc
