#pragma once
// Pages as the editor lays them out: the geometry of a page, the settings a
// document needs for page layout, and the drawing of one page (the body's
// slice and the footer, page fields numbered). The screen, the printer, the
// print preview and the PDF export all draw through paintPage(), so what is
// seen is what prints. No widgets: orvanta-admin draws PDFs with it too.
//
// Units: layout pixels at 96 dpi, 1 px = 15 twips.

#include "editor/format/TxDocument.h"

#include <QPageLayout>
#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;

namespace orv::doc {

inline constexpr double kTwipsPerLayoutPixel = 15.0;

// A page in layout pixels: size, the margins that frame the text, and the
// text area. Values from a file are kept as given in the PageSetup; only this
// box clamps them, so that a strange header can neither break the layout nor
// be lost on save.
struct PageBox {
    double pageW, pageH, left, top, contentW, contentH, bottom;
};
PageBox pageBox(const PageSetup& page);

// The page for a printer or a PDF: a standard size when the page is one
// (either way round), the orientation from width and height, no margins
// (the margins are part of what paintPage() draws).
QPageLayout pageLayout(const PageSetup& page);

// The fixed 96 dpi device the text is laid out on, so that the layout never
// depends on the screen or the printer.
QPaintDevice* layoutDevice();

// Sets a part of a document (body or footer) up for page layout on `device`:
// the editor's default font, no document margin.
void setUpForLayout(QTextDocument& part, QPaintDevice* device);
// Lays the body out on pages of doc.page and the footer to the text width.
void applyPageBox(TxDocument& doc);
// Both of the above with layoutDevice(): a document read from a file, ready
// for paintPage().
void prepareForPages(TxDocument& doc);

// The pagination of a body laid out with applyPageBox(): for each page, the
// first document position of a line on it (-1 for a page that no line
// starts on, below a picture taller than a page). The page view, the
// printer and the PDF see these pages.
std::vector<int> pageStarts(const TxDocument& doc);

// Where the footer starts on a page, in the middle of the bottom margin.
double footerTop(const PageBox& box, const QTextDocument& footer);

// Whether the part holds a page field.
bool hasPageFields(const QTextDocument& part);
// A copy of the footer whose page fields show `page` (from 1) of `pages`,
// laid out like the footer; null when the footer has no page field.
std::unique_ptr<QTextDocument> numberedFooter(const QTextDocument& footer, int page, int pages);

// Draws page `page` (from 0) of a document laid out with applyPageBox(): the
// body's lines of that page and the footer, with the page's top left corner
// at the painter's origin, in layout pixels. Nothing else: no background.
void paintPage(QPainter* painter, const TxDocument& doc, int page);

} // namespace orv::doc
