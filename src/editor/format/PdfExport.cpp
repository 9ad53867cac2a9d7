/*
 * Writes a document that is already laid out for pages into a PDF. paintPage() draws each page
 * onto a QPdfWriter, which writes into a QSaveFile, and the file is committed only after the
 * painter has ended. Any failure throws orv::Error before the target file is replaced. exportPdf()
 * first lays a freshly read document out with prepareForPages(), then hands it to writePdf().
 */
#include "editor/format/PdfExport.h"

#include "editor/format/PagePainter.h"
#include "platform/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

namespace orv::doc {

void writePdf(const TxDocument& doc, const QString& path)
{
    // Every failure throws the same error, which names the path in the platform's separators.
    const auto failed = [&] {
        return Error(QStringLiteral("Impossibile scrivere il file PDF %1").arg(QDir::toNativeSeparators(path)));
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    // A body with no pages still yields one PDF page, so the file always has at least one page.
    const int pages = std::max(1, doc.body()->pageCount());
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Orvanta"));
        writer.setTitle(QFileInfo(path).completeBaseName());
        writer.setPageLayout(pageLayout(doc.page));
        QPainter painter;
        if (!painter.begin(&writer))
            throw failed();
        // paintPage() draws in 96 dpi layout pixels, so this scale maps them to the writer's
        // units: a 1200 dpi writer gives 12.5.
        const double scale = writer.resolution() / 96.0;
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            // save() and restore() keep the scale from compounding from page to page.
            painter.save();
            painter.scale(scale, scale);
            paintPage(&painter, doc, page);
            painter.restore();
        }
        if (!painter.end())
            throw failed();
    }
    if (!file.commit())
        throw failed();
}

void exportPdf(TxDocument& doc, const QString& path)
{
    prepareForPages(doc);
    writePdf(doc, path);
}

} // namespace orv::doc
