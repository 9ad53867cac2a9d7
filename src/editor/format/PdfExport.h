#pragma once
// Export to PDF: every page drawn by paintPage() (PagePainter.h) onto a PDF
// page of the document's size, text kept as text with its fonts embedded,
// so that the PDF shows what the editor prints.
#include "editor/format/TxDocument.h"

#include <QString>

namespace orv::doc {

// Writes the document, already laid out for pages (prepareForPages(), or
// the editor's control), into a PDF file. The file is replaced atomically: a
// failed export leaves the old file as it was. Throws orv::Error with an
// Italian text.
void writePdf(const TxDocument& doc, const QString& path);

// A document as read from a file: laid out for pages, then written.
void exportPdf(TxDocument& doc, const QString& path);

} // namespace orv::doc
