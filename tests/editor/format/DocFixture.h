#pragma once
// Small documents that hold one feature each, and one that holds them all,
// shared by the format tests, the LibreOffice check and the benchmark.
#include "editor/format/TxDocument.h"

#include <QByteArray>
#include <QStringList>
#include <QTextCursor>
#include <QTextTable>

namespace orv::test {

QByteArray pngPicture(int w = 8, int h = 6, QRgb colour = 0xff2060a0);
QByteArray jpegPicture(int w = 16, int h = 12);

// Appends a merge field with the given visible text.
void insertField(QTextCursor& c, int id, const QString& data, const QString& text, int kind = 16,
                 bool changeable = false, bool deletable = false);

// A page with text, a 3x3 table with a merged cell, a picture, two fields
// (COMUNE = "Bellavista", PROVINCIA = "Verdemare") and the footer
// "Piede di pagina prova", spread over more than one page.
void buildShowcase(doc::TxDocument& doc, int pages = 2);

// Each paragraph as the reader sees it: "marker text Llevel" for a list item
// ("2. due L1", "\u2022 punto L2"), the bare text otherwise.
QStringList describeLists(const QTextDocument& doc);

// Appends bulleted and numbered items on two levels, ending with a
// paragraph outside any list; describeLists() gives showcaseLists().
void appendListShowcase(QTextCursor& c);
QStringList showcaseLists();

// The outermost first table of the document, or null.
QTextTable* firstTable(const QTextDocument& doc);
// The first table as text: "rows x cols: " and the rows, each cell where it
// starts (its paragraphs joined by "/", "_" when empty), a merged cell with
// its span: "2x2: a[2x1] b / d". Qt places cells the same way.
QString tableShape(const QTextDocument& doc);

} // namespace orv::test
