#pragma once
// What every document fuzz target does once a reader has accepted an input:
// the document must lay out, save in every format, and read back from its
// own format and from .docx (the writer may never produce what its reader
// refuses); the own format reads back to the same bytes (it loses nothing).
#include "editor/format/DocumentIO.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

namespace orv::fuzz {

inline void startGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

inline void checkLoadedDocument(orv::doc::TxDocument& doc)
{
    doc.body()->setPageSize(QSizeF(595, 842));
    (void)doc.body()->pageCount();
    const QByteArray own = orv::doc::save(doc, orv::doc::OwnFormat);
    (void)orv::doc::save(doc, orv::doc::Rtf);
    orv::doc::TxDocument again;
    try {
        orv::doc::load(again, own, orv::doc::OwnFormat);
    } catch (const orv::Error& e) {
        std::fprintf(stderr, "saved document refused: %s\n", qPrintable(e.message()));
        std::abort();
    }
    try {
        orv::doc::TxDocument fromDocx;
        orv::doc::loadDocx(fromDocx, orv::doc::saveDocx(doc));
    } catch (const orv::Error& e) {
        std::fprintf(stderr, "saved .docx refused: %s\n", qPrintable(e.message()));
        std::abort();
    }
    if (orv::doc::save(again, orv::doc::OwnFormat) != own) {
        std::fprintf(stderr, "own format round trip changed the document\n");
        std::abort();
    }
}

} // namespace orv::fuzz
