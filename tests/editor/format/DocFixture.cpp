/*
 * Builds the documents the format tests share and turns documents back into strings that tests can
 * compare. pngPicture and jpegPicture encode an image into bytes in memory. buildShowcase and
 * appendListShowcase write through a QTextCursor and the doc:: helpers: fields, a merged table, a
 * picture, many lines, a footer and lists on two levels. describeLists and tableShape only read:
 * they walk blocks and frames and flatten them to text. showcaseLists holds the exact output
 * describeLists should give for appendListShowcase, so the two must be changed together.
 */
#include "DocFixture.h"

#include "editor/format/Lists.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextList>
#include <QTextTable>

namespace orv::test {

QByteArray pngPicture(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    // One white corner pixel, so the picture is not a single flat colour.
    img.setPixel(0, 0, 0xffffffff);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

QByteArray jpegPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(0xffc04020);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG");
    return out;
}

void insertField(QTextCursor& c, int id, const QString& data, const QString& text, int kind, bool changeable,
                 bool deletable)
{
    // The cursor's current format is the base of the field format, so the field takes the look of
    // the text around it. The base is restored afterwards so that text inserted next carries no
    // field properties.
    const QTextCharFormat base = c.charFormat();
    c.insertText(text, doc::fieldFormat(id, data, kind, changeable, deletable, base));
    c.setCharFormat(base);
}

void buildShowcase(doc::TxDocument& d, int pages)
{
    QTextDocument& body = *d.body();
    QTextCursor c(&body);
    QTextCharFormat title;
    title.setFontWeight(QFont::Bold);
    title.setFontPointSize(16);
    c.insertText(QStringLiteral("Comune di "), title);
    // The cursor still holds the bold 16 point title format here, so field 1 comes out bold like
    // the title.
    insertField(c, 1, QStringLiteral("COMUNE"), QStringLiteral("Bellavista"));
    c.insertBlock();
    // insertBlock keeps the cursor's character format, so it is reset to plain before the second
    // paragraph.
    c.setCharFormat(QTextCharFormat());
    c.insertText(QStringLiteral("Provincia di "));
    // Field 2 is changeable and deletable and field 1 is neither. FieldModelTest and the round
    // trips check these flags.
    insertField(c, 2, QStringLiteral("PROVINCIA"), QStringLiteral("Verdemare"), 16, true, true);
    c.insertText(QStringLiteral(" – avviso d'asta più città"));
    c.insertBlock();
    QTextTableFormat tf;
    tf.setBorder(1);
    tf.setCellPadding(2);
    // insertTable leaves the cursor inside the table, so each cell is filled through its own
    // cursor below.
    QTextTable* t = c.insertTable(3, 3, tf);
    const char* texts[3][3] = {{"Cella A1", "Cella B1", "Cella C1"},
                               {"Cella A2", "Cella B2", "Cella C2"},
                               {"Cella A3", "unita", "x"}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            t->cellAt(r, k).firstCursorPosition().insertText(QString::fromUtf8(texts[r][k]));
    // Merges row 2, columns 1 and 2 into one cell, which tableShape reports with a "[1x2]" span.
    t->mergeCells(2, 1, 1, 2);
    // One past the table's last position is the first position of the paragraph after the table
    // frame.
    c.setPosition(t->lastPosition() + 1);
    c.insertText(QStringLiteral("Immagine: "));
    QTextImageFormat img;
    // addImage stores the bytes in the document and returns the name that the image format refers
    // to. The width and height match the 40x30 pixels.
    img.setName(doc::addImage(body, pngPicture(40, 30)));
    img.setWidth(40);
    img.setHeight(30);
    c.insertImage(img);
    // 45 lines per page: with pages = 2 there are 90 lines, the last being "Riga di testo 45 della
    // pagina 2.".
    for (int p = 0; p < pages; ++p) {
        for (int i = 0; i < 45; ++i) {
            c.insertBlock();
            c.insertText(QStringLiteral("Riga di testo %1 della pagina %2.").arg(i + 1).arg(p + 1));
        }
    }
    // The footer is a document of its own, written through its own cursor.
    QTextCursor f(d.footer());
    f.insertText(QStringLiteral("Piede di pagina prova"));
}

// A list item becomes "marker text Llevel", where the level is the list format's indent. Numbered
// items take their marker from itemText, for example "2." or "a)". Bullet styles take theirs from
// doc::listMarker at level 1. Any other paragraph gives its bare text, or an empty string if it is
// empty.
QStringList describeLists(const QTextDocument& doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextList* l = b.textList();
        if (!l) {
            out << b.text();
            continue;
        }
        const QTextListFormat f = l->format();
        const QString marker = doc::isBulletStyle(f.style()) ? doc::listMarker(f, 1) : l->itemText(b);
        out << QStringLiteral("%1 %2 L%3").arg(marker, b.text()).arg(f.indent());
    }
    return out;
}

void appendListShowcase(QTextCursor& c)
{
    // One format is reused for two separate lists: each createList(sub) starts a new list, so
    // "ribasso" counts again from "a)".
    QTextListFormat sub = doc::listFormat(QTextListFormat::ListLowerAlpha, 2);
    sub.setNumberSuffix(QStringLiteral(")"));
    // A block with a default format is outside any list, even right after a list item.
    c.insertBlock(QTextBlockFormat());
    c.insertText(QStringLiteral("Offerta prima"));
    QTextList* top = c.createList(doc::listFormat(QTextListFormat::ListDecimal, 1));
    // insertBlock copies the block format, so this block would stay in the list. createList then
    // moves it into a new level-2 list.
    c.insertBlock();
    c.insertText(QStringLiteral("busta tecnica"));
    c.createList(sub);
    c.insertBlock();
    // "busta economica" inherits the sub list from the block before, so it becomes item "b)".
    c.insertText(QStringLiteral("busta economica"));
    c.insertBlock();
    c.insertText(QStringLiteral("Offerta seconda"));
    // "Offerta seconda" was inherited into the sub list. Adding it to top moves it back to level
    // 1, where it is numbered "2.".
    top->add(c.block());
    c.insertBlock();
    c.insertText(QStringLiteral("ribasso"));
    c.createList(sub);
    c.insertBlock(QTextBlockFormat());
    c.insertText(QStringLiteral("Allegati:"));
    c.insertBlock();
    c.insertText(QStringLiteral("verbale"));
    c.createList(doc::listFormat(QTextListFormat::ListDisc, 1));
    c.insertBlock();
    c.insertText(QStringLiteral("firma digitale"));
    c.createList(doc::listFormat(QTextListFormat::ListCircle, 2));
    c.insertBlock(QTextBlockFormat());
    c.insertText(QStringLiteral("Fine elenco"));
}

// Must equal describeLists() after appendListShowcase() on a fresh cursor, item for item. The disc
// and circle markers are those that doc::listMarker gives.
QStringList showcaseLists()
{
    return {"1. Offerta prima L1", "a) busta tecnica L2", "b) busta economica L2", "2. Offerta seconda L1",
            "a) ribasso L2", "Allegati:", "\u2022 verbale L1", "o firma digitale L2", "Fine elenco"};
}

// Only direct children of the root frame are checked, so a table nested inside another frame is
// not found.
QTextTable* firstTable(const QTextDocument& d)
{
    for (QTextFrame* f : d.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f))
            return t;
    return nullptr;
}

namespace {

// Walks every paragraph whose start lies inside the cell and joins them with "/". "_" keeps an
// empty cell visible in the row.
QString cellText(const QTextTableCell& cell, const QTextDocument& d)
{
    QStringList paras;
    for (QTextBlock b = d.findBlock(cell.firstPosition()); b.isValid() && b.position() <= cell.lastPosition(); b = b.next())
        paras << b.text();
    const QString text = paras.join(QLatin1Char('/'));
    return text.isEmpty() ? QStringLiteral("_") : text;
}

} // namespace

QString tableShape(const QTextDocument& d)
{
    QTextTable* t = firstTable(d);
    if (!t)
        return QStringLiteral("no table");
    QStringList rows;
    for (int r = 0; r < t->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columns(); ++c) {
            const QTextTableCell cell = t->cellAt(r, c);
            // Every grid position covered by a span returns the spanning cell, whose own row or
            // column differs. Skipping such positions lists each cell once, where it starts.
            if (cell.row() != r || cell.column() != c)
                continue;
            QString s = cellText(cell, d);
            if (cell.rowSpan() > 1 || cell.columnSpan() > 1)
                s += QStringLiteral("[%1x%2]").arg(cell.rowSpan()).arg(cell.columnSpan());
            cells << s;
        }
        // A row whose positions are all covered from rows above prints as "-".
        rows << (cells.isEmpty() ? QStringLiteral("-") : cells.join(QLatin1Char(' ')));
    }
    return QStringLiteral("%1x%2: ").arg(t->rows()).arg(t->columns()) + rows.join(QStringLiteral(" / "));
}

} // namespace orv::test
