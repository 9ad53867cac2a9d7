#pragma once
// The long document the editor's benchmarks measure: about a hundred pages
// of a capitolato, with bold text, a merge field on every line, a table
// every five pages and, as asked, pictures and misspelt words. Returns the
// next free field id, for fields the caller adds (a footer's page fields).
#include "editor/format/DocumentIO.h"

#include <QBuffer>
#include <QImage>
#include <QTextCursor>
#include <QTextTable>

namespace orv::bench {

struct LongDocumentShape {
    int pages = 100;
    int linesPerPage = 28;
    bool pictures = true;     // one every ten pages
    bool mergedCell = false;  // the tables' last row starts with two cells merged
    bool misspellings = false; // one line in seven has a misspelt word
};

inline QByteArray benchPicture(int i)
{
    QImage img(240, 160, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
    for (int y = 0; y < 160; y += 8)
        for (int x = 0; x < 240; ++x)
            img.setPixel(x, y, 0xff000000 | uint(x * y));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

inline int buildLongDocument(doc::TxDocument& d, const LongDocumentShape& shape = {})
{
    QTextCursor c(d.body());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    const QTextCharFormat plain;
    int fieldId = 1;
    for (int page = 0; page < shape.pages; ++page) {
        for (int line = 0; line < shape.linesPerPage; ++line) {
            c.insertText(QStringLiteral("Art. %1.%2 ").arg(page + 1).arg(line + 1), bold);
            c.insertText(QStringLiteral("Il presente capitolato disciplina la fornitura di beni e servizi per il Comune di "), plain);
            c.insertText(QStringLiteral("Bellavista"), doc::fieldFormat(fieldId++, QStringLiteral("COMUNE"), 16, false, false));
            c.insertText(shape.misspellings && line % 7 == 3
                             ? QStringLiteral(", secondo le condizzioni che seguono.")
                             : QStringLiteral(", secondo le condizioni che seguono perché la città lo chiede."),
                         plain);
            c.insertBlock();
        }
        if (page % 5 == 2) {
            QTextTableFormat tf;
            tf.setBorder(1);
            QTextTable* t = c.insertTable(5, 4, tf);
            for (int r = 0; r < 5; ++r)
                for (int k = 0; k < 4; ++k)
                    t->cellAt(r, k).firstCursorPosition().insertText(QStringLiteral("Voce %1/%2").arg(r).arg(k));
            if (shape.mergedCell)
                t->mergeCells(4, 0, 1, 2);
            c.setPosition(t->lastPosition() + 1);
        }
        if (shape.pictures && page % 10 == 7) {
            QTextImageFormat img;
            img.setName(doc::addImage(*d.body(), benchPicture(page)));
            img.setWidth(240);
            img.setHeight(160);
            c.insertImage(img);
            c.insertBlock();
        }
    }
    return fieldId;
}

} // namespace orv::bench
