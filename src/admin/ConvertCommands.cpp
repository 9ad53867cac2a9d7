// orvanta-admin convert: document conversion through the editor's own code.
#include "Commands.h"

#include "editor/format/DocumentIO.h"
#include "editor/format/PdfExport.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// Reads the source in any supported format into one TxDocument, then writes it back by the
// destination's extension, or paginates and exports it when that extension is pdf. Exit 2 for a
// wrong argument count, 1 when reading or writing throws orv::Error, with the path that failed
// before the message.
int runConvert(const QStringList& args)
{
    if (args.size() != 2) {
        std::fprintf(stderr, "Uso: orvanta-admin convert ORIGINE DESTINAZIONE\n");
        return 2;
    }
    orv::doc::TxDocument doc;
    try {
        orv::doc::readAnyFile(doc, args[0]);
    } catch (const orv::Error& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[0]), qPrintable(e.message()));
        return 1;
    }
    try {
        // Compares without case, so "out.PDF" is exported as PDF too.
        if (QFileInfo(args[1]).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
            orv::doc::exportPdf(doc, args[1]);
        else
            orv::doc::writeAnyFile(doc, args[1]);
    } catch (const orv::Error& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), qPrintable(e.message()));
        return 1;
    }
    return 0;
}

const AdminCommand reg{"convert", "ORIGINE DESTINAZIONE",
                       "converte un documento tra i formati .rtf, .txt, .doc, .docx e il formato proprio "
                       "(ogni altra estensione), secondo le estensioni dei nomi; .pdf come DESTINAZIONE "
                       "lo impagina e lo esporta in PDF",
                       &runConvert};

} // namespace
