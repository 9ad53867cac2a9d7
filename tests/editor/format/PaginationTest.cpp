// Pagination after edits: the page breaks a document has after a series of
// edits, laid out step by step as the editor does while the user types, are
// those of the same text opened afresh, which is what print, preview and PDF
// of a saved document show.
#include "DocFixture.h"
#include "editor/format/DocumentIO.h"
#include "editor/format/PagePainter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <functional>
#include <gtest/gtest.h>

using namespace orv::doc;
using orv::test::insertField;

namespace {

// Example: para(2, 3) is "Art. 2 parola1 parola2 parola3 ". Here 2*7 + 0 = 14 and 14 % 13 = 1,
// followed by 2 and 3; the trailing space is kept.
QString para(int i, int words)
{
    QString s = QStringLiteral("Art. %1 ").arg(i);
    for (int w = 0; w < words; ++w)
        s += QStringLiteral("parola%1 ").arg((i * 7 + w) % 13);
    return s;
}

void longText(TxDocument& d)
{
    QTextCursor c(d.body());
    // There are 220 paragraphs of 5 to 44 words (5 + i % 40), so page breaks fall at varied points
    // in a line. Each insertBlock leaves the document ending in an empty paragraph.
    for (int i = 0; i < 220; ++i) {
        c.insertText(para(i, 5 + i % 40));
        c.insertBlock();
    }
}

// A table of `rows` rows after a few paragraphs; the cell (bigRow, 1)
// holds `bigLines` paragraphs.
void table(TxDocument& d, int rows, int bigRow, int bigLines)
{
    QTextCursor c(d.body());
    // Six 30-word paragraphs push the table down from the top of page 1.
    for (int i = 0; i < 6; ++i) {
        c.insertText(para(i, 30));
        c.insertBlock();
    }
    QTextTableFormat tf;
    tf.setBorder(1);
    tf.setCellPadding(2);
    // Columns 0 and 1 get two words each, and column 2 gets r % 9 words, so row heights vary. A
    // bigRow of -1 matches no row, so no cell gets the extra paragraphs.
    QTextTable* t = c.insertTable(rows, 3, tf);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < 3; ++k) {
            QTextCursor cell = t->cellAt(r, k).firstCursorPosition();
            cell.insertText(para(r, k == 2 ? r % 9 : 2));
            if (r == bigRow && k == 1)
                for (int l = 0; l < bigLines; ++l) {
                    cell.insertBlock();
                    cell.insertText(para(l, 3));
                }
        }
    // After insertTable the cursor is inside the first cell. lastPosition() + 1 is the first
    // position after the table, which is where the 30 trailing paragraphs go.
    c.setPosition(t->lastPosition() + 1);
    for (int i = 0; i < 30; ++i) {
        c.insertText(para(i, 20));
        c.insertBlock();
    }
}

void pictures(TxDocument& d)
{
    QTextCursor c(d.body());
    // One image resource is shared by every picture. Pictures follow paragraphs 1, 5, 9 … 57, each
    // 180 + i high, e.g. 185 for i = 5.
    const QString name = addImage(*d.body(), orv::test::pngPicture(40, 30));
    for (int i = 0; i < 60; ++i) {
        c.insertText(para(i, 25));
        if (i % 4 == 1) {
            QTextImageFormat img;
            img.setName(name);
            img.setWidth(300);
            img.setHeight(i == 21 ? 1400 : 180 + i); // one taller than a page
            c.insertImage(img);
        }
        c.insertBlock();
    }
}

void numberedFooter(TxDocument& d)
{
    longText(d);
    QTextCursor f(d.footer());
    f.insertText("Pagina ");
    insertField(f, 900, kPageNumberData, "1", kPageFieldKind, false, true);
    f.insertText(" di ");
    insertField(f, 901, kPageCountData, "1", kPageFieldKind, false, true);
}

// The same text opened afresh: saved, read into a new document, laid out.
std::vector<int> freshStarts(const TxDocument& d)
{
    // The page setup is copied before loading so the fresh layout uses the same page; the
    // PageSetup that load returns is ignored. prepareForPages runs before pageStarts, in the same
    // order the test uses on the edited document.
    TxDocument fresh;
    fresh.page = d.page;
    load(fresh, save(d, OwnFormat), OwnFormat);
    prepareForPages(fresh);
    return pageStarts(fresh);
}

QTextTable* tableIn(TxDocument& d)
{
    for (QTextBlock b = d.body()->begin(); b.isValid(); b = b.next())
        if (QTextTable* t = QTextCursor(b).currentTable())
            return t;
    return nullptr;
}

struct Edit {
    // One named edit, applied in place to the document under test.
    const char* name;
    std::function<void(TxDocument&)> apply;
};

// Edits near the start, as typing on page 1, then a few across a break
// and inside a table; undo restores in one step what a paste changed.
const Edit kEdits[] = {
    {"typing a character", [](TxDocument& d) { QTextCursor(d.body()).insertText("x"); }},
    {"typing a line", [](TxDocument& d) {
         QTextCursor c(d.body());
         c.setPosition(4);
         c.insertText(para(1, 18));
     }},
    {"Enter", [](TxDocument& d) {
         QTextCursor c(d.body());
         c.setPosition(10);
         c.insertBlock();
     }},
    {"Backspace joining paragraphs", [](TxDocument& d) {
         QTextCursor c(d.body()->findBlockByNumber(1));
         c.deletePreviousChar();
     }},
    {"deleting across the first break", [](TxDocument& d) {
         // pageStarts gives document positions, so they go straight into setPosition. The edit is
         // skipped when there is only one page or the first break comes before 40. Example: with a
         // break at 2000, positions 1965 to 2035 are removed. The end is clamped to
         // characterCount() - 1, the last valid position.
         const std::vector<int> starts = pageStarts(d);
         if (starts.size() < 2 || starts[1] < 40)
             return;
         QTextCursor c(d.body());
         c.setPosition(starts[1] - 35);
         c.setPosition(std::min(starts[1] + 35, d.body()->characterCount() - 1), QTextCursor::KeepAnchor);
         c.removeSelectedText();
     }},
    {"typing in a table cell", [](TxDocument& d) {
         // The row is min(3, rows - 1), so a table with fewer than four rows gets its last row.
         // Shapes without a table are left as they are.
         if (QTextTable* t = tableIn(d))
             t->cellAt(std::min(3, t->rows() - 1), 0).firstCursorPosition().insertText(para(5, 40));
     }},
    {"pasting paragraphs, then undo", [](TxDocument& d) {
         QTextCursor c(d.body());
         c.setPosition(2);
         for (int i = 0; i < 25; ++i) {
             c.insertText(para(i, 12));
             c.insertBlock();
         }
         // After the undo, the layout must still match a fresh load of whatever text the undo
         // leaves.
         d.body()->undo();
     }},
    {"a picture", [](TxDocument& d) {
         QTextImageFormat img;
         img.setName(addImage(*d.body(), orv::test::pngPicture(20, 20)));
         img.setWidth(200);
         img.setHeight(260);
         QTextCursor c(d.body());
         c.setPosition(1);
         c.insertImage(img);
     }},
    {"deleting the first paragraph", [](TxDocument& d) {
         QTextCursor c(d.body());
         // From position 0, moving to the next block with the anchor kept selects the whole first
         // paragraph and its separator.
         c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
         c.removeSelectedText();
     }},
};

struct Shape {
    const char* name;
    std::function<void(TxDocument&)> build;
    PageSetup page;
};

// Default PageSetup values, unlike the two setups below.
const PageSetup kA4;
const PageSetup kLandscape{16838, 11906, 1440, 1440, 1440, 1440};
const PageSetup kSmallMargins{11906, 16838, 120, 90, 150, 100};

TEST(Pagination, BreaksAfterEditsAreThoseOfAFreshLayout)
{
    const Shape shapes[] = {
        {"long text", longText, kA4},
        {"long table crossing pages", [](TxDocument& d) { table(d, 140, -1, 0); }, kA4},
        {"row taller than a page", [](TxDocument& d) { table(d, 12, 5, 90); }, kA4},
        {"pictures", pictures, kA4},
        {"footer page fields", numberedFooter, kA4},
        {"landscape", longText, kLandscape},
        {"landscape table", [](TxDocument& d) { table(d, 60, 30, 40); }, kLandscape},
        {"small margins", longText, kSmallMargins},
        {"small margins table", [](TxDocument& d) { table(d, 90, 2, 70); }, kSmallMargins},
    };
    // The edits build on each other: each one is applied to the same document in kEdits order and
    // compared right away. A failure's trace names both the shape and the edit that broke the
    // match.
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        TxDocument d;
        d.page = s.page;
        s.build(d);
        prepareForPages(d);
        const std::vector<int> before = pageStarts(d);
        // At least three pages, so edits near the start move breaks that have more pages after
        // them.
        ASSERT_GT(before.size(), 2u);
        // The layouts must match before any edit, so a later mismatch can be put down to an edit.
        ASSERT_EQ(before, freshStarts(d));
        for (const Edit& e : kEdits) {
            SCOPED_TRACE(e.name);
            e.apply(d);
            const std::vector<int> starts = pageStarts(d);
            ASSERT_EQ(starts, freshStarts(d));
        }
    }
}

} // namespace
