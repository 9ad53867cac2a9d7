// Rows, columns and merged cells changed in a table: the shape each edit
// leaves, the same shape after a trip through our own format, RTF and .docx,
// the shape before after one undo, and the edits the limits refuse.
#include "DocFixture.h"
#include "editor/format/Content.h"
#include "editor/format/DocumentIO.h"
#include "editor/format/TableEdit.h"
#include "platform/Error.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <gtest/gtest.h>

// Readable failures: the shapes are compared as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace orv;
using namespace orv::doc;
using orv::test::firstTable;
using orv::test::tableShape;

namespace {

// A region to merge: the top-left cell (row, col) and its height and width in cells. The fields go
// to QTextTable::mergeCells in this order.
struct Rect {
    int row, col, rows, cols;
};

// "Prima", a table whose cells hold a, b, c ... in reading order, "Dopo".
void makeTable(TxDocument& d, int rows, int cols, const std::vector<Rect>& merges, bool nested = false)
{
    // The cursor starts in the empty body. "Prima" fills the first paragraph, and the new block is
    // where insertTable puts the table.
    QTextCursor c(d.body());
    c.insertText(QStringLiteral("Prima"));
    c.insertBlock();
    QTextTableFormat f;
    QList<QTextLength> widths;
    // Each column gets an equal percentage, for example 33.33% each for three columns. This gives
    // the width code percentage constraints to scale when columns come or go.
    for (int i = 0; i < cols; ++i)
        widths << QTextLength(QTextLength::PercentageLength, 100.0 / cols);
    f.setColumnWidthConstraints(widths);
    QTextTable* t = c.insertTable(rows, cols, f);
    for (const Rect& m : merges)
        t->mergeCells(m.row, m.col, m.rows, m.cols);
    // Letters go only to a cell's own top-left position, so the covered positions of a merged cell
    // are skipped. A 2x2 merge at the top left of a 3x3 table therefore reads a, b, c, d, e, f, as
    // in the "before" strings.
    char letter = 'a';
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k)
            if (t->cellAt(r, k).row() == r && t->cellAt(r, k).column() == k)
                t->cellAt(r, k).firstCursorPosition().insertText(QString(QLatin1Char(letter++)));
    // The inner 1x2 table goes after the letter of the last cell, so that cell holds its letter
    // followed by x and y.
    if (nested) { // into the last cell
        QTextCursor in = t->cellAt(rows - 1, cols - 1).lastCursorPosition();
        QTextTable* inner = in.insertTable(1, 2);
        inner->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("x"));
        inner->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("y"));
    }
    // End moves past the table into the block after it, where "Dopo" goes. Centring that block
    // lets the tests check that an edit leaves the format of the paragraph after the table alone.
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("Dopo"));
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    // With the stacks empty, a single undo after the edit must reach the built state, and
    // isUndoAvailable then shows whether the edit was one step.
    d.body()->clearUndoRedoStacks();
}

// A cursor from the start of one cell to the start of another.
QTextCursor selecting(const TxDocument& d, int anchorRow, int anchorCol, int row, int col)
{
    QTextTable* t = firstTable(*d.body());
    // The anchor is one cell's first cursor position and the moving end is another cell's first
    // position. The anchor may come after the moving end, as in MergedBackwards.
    QTextCursor c = t->cellAt(anchorRow, anchorCol).firstCursorPosition();
    c.setPosition(t->cellAt(row, col).firstPosition(), QTextCursor::KeepAnchor);
    return c;
}

enum class Path { Own, Rtf, Docx };

// Saves `in` in the chosen format to a file under `dir`, then loads that file into `out`. The
// shape of `out` is then compared with the shape before saving.
void travel(Path p, const TxDocument& in, TxDocument& out, const QString& dir)
{
    switch (p) {
    case Path::Own:
        saveDocumentFile(in, dir + "/t.txm");
        loadDocumentFile(out, dir + "/t.txm");
        break;
    case Path::Rtf:
        saveFile(in, dir + "/t.rtf", 0, Rtf);
        loadFile(out, dir + "/t.rtf", 0, Rtf);
        break;
    case Path::Docx:
        writeAnyFile(in, dir + "/t.docx");
        readAnyFile(out, dir + "/t.docx");
        break;
    }
}

// Gives the suffix of each generated test name, for example "RowAbove_Rtf".
const char* pathName(Path p) { return p == Path::Own ? "Own" : p == Path::Rtf ? "Rtf" : "Docx"; }

// One edit to test. `after` is the expected shape on every path except RTF when `afterRtf` is set.
// In that case `afterRtf` replaces `after` for the RTF round trip only.
struct EditCase {
    const char* name;
    int rows, cols;
    std::vector<Rect> merges;
    // The selection runs from the anchor cell (anchorRow, anchorCol) to the cell (row, col).
    int anchorRow, anchorCol, row, col; // the selection, cell to cell
    TableEdit edit;
    const char* before;
    const char* after;
    // RTF knows columns only by the cell borders that some row has, and
    // writes a nested table's text in line.
    const char* afterRtf = nullptr;
};

const std::vector<EditCase>& editCases()
{
    using E = TableEdit;
    // A function-local static builds the list once, so the indices that the test and the name
    // generator both use point at the same cases.
    static const std::vector<EditCase> cases = {
        // A table without merged cells.
        {"RowAbove", 3, 3, {}, 1, 1, 1, 1, E::InsertRowAbove, "3x3: a b c / d e f / g h i", "4x3: a b c / _ _ _ / d e f / g h i"},
        {"RowBelowTheLast", 3, 3, {}, 2, 0, 2, 0, E::InsertRowBelow, "3x3: a b c / d e f / g h i", "4x3: a b c / d e f / g h i / _ _ _"},
        {"ColumnLeftOfTheFirst", 3, 3, {}, 0, 0, 0, 0, E::InsertColumnLeft, "3x3: a b c / d e f / g h i", "3x4: _ a b c / _ d e f / _ g h i"},
        {"ColumnRight", 3, 3, {}, 1, 2, 1, 2, E::InsertColumnRight, "3x3: a b c / d e f / g h i", "3x4: a b c _ / d e f _ / g h i _"},
        {"SelectedRowsDeleted", 3, 3, {}, 0, 1, 1, 2, E::DeleteRows, "3x3: a b c / d e f / g h i", "1x3: g h i"},
        {"ColumnDeleted", 3, 3, {}, 1, 1, 1, 1, E::DeleteColumns, "3x3: a b c / d e f / g h i", "3x2: a c / d f / g i"},
        {"SelectionMerged", 3, 3, {}, 0, 0, 1, 1, E::MergeCells, "3x3: a b c / d e f / g h i", "3x3: a/b/d/e[2x2] c / f / g h i"},
        {"MergedBackwards", 3, 3, {}, 2, 2, 1, 2, E::MergeCells, "3x3: a b c / d e f / g h i", "3x3: a b c / d e f/i[2x1] / g h"},
        // A table with a 2x2 merged cell at the top left: rows and columns
        // around it, through it and across it.
        {"RowAboveThroughMerged", 3, 3, {{0, 0, 2, 2}}, 1, 2, 1, 2, E::InsertRowAbove, "3x3: a[2x2] b / c / d e f", "4x3: a[3x2] b / _ / c / d e f"},
        {"RowBelowMerged", 3, 3, {{0, 0, 2, 2}}, 0, 0, 0, 0, E::InsertRowBelow, "3x3: a[2x2] b / c / d e f", "4x3: a[2x2] b / c / _ _ _ / d e f"},
        {"ColumnBesideMerged", 3, 3, {{0, 0, 2, 2}}, 0, 2, 0, 2, E::InsertColumnLeft, "3x3: a[2x2] b / c / d e f", "3x4: a[2x2] _ b / _ c / d e _ f"},
        {"ColumnThroughMerged", 3, 3, {{0, 0, 2, 2}}, 2, 0, 2, 0, E::InsertColumnRight, "3x3: a[2x2] b / c / d e f", "3x4: a[2x3] b / c / d _ e f"},
        {"RowUnderMergedDeleted", 3, 3, {{0, 0, 2, 2}}, 1, 2, 1, 2, E::DeleteRows, "3x3: a[2x2] b / c / d e f", "2x3: a[1x2] b / d e f"},
        {"MergedRowsDeleted", 3, 3, {{0, 0, 2, 2}}, 0, 0, 0, 0, E::DeleteRows, "3x3: a[2x2] b / c / d e f", "1x3: d e f"},
        {"ColumnUnderMergedDeleted", 3, 3, {{0, 0, 2, 2}}, 2, 1, 2, 1, E::DeleteColumns, "3x3: a[2x2] b / c / d e f", "3x2: a[2x1] b / c / d f"},
        {"MergedSplit", 3, 3, {{0, 0, 2, 2}}, 0, 0, 0, 0, E::SplitCell, "3x3: a[2x2] b / c / d e f", "3x3: a _ b / _ _ c / d e f"},
        {"MergedBesideMerged", 3, 3, {{0, 0, 2, 2}}, 1, 2, 2, 2, E::MergeCells, "3x3: a[2x2] b / c / d e f", "3x3: a[2x2] b / c/f[2x1] / d e"},
        // A selection that cuts the merged cell grows to take it whole.
        {"SelectionWidenedOverMerged", 3, 3, {{0, 0, 2, 2}}, 0, 2, 2, 1, E::MergeCells, "3x3: a[2x2] b / c / d e f", "3x3: a/b/c/d/e/f[3x3] / - / -",
         "3x1: a/b/c/d/e/f[3x1] / - / -"},
        // Nested content moves with its cell.
        {"NestedTableKept", 2, 2, {{0, 0, 1, 2}}, 1, 0, 1, 0, E::InsertColumnRight, "2x2: a[1x2] / b c/x/y/", "2x3: a[1x3] / b _ c/x/y/",
         "2x3: a[1x3] / b _ c/x \ty /"},
    };
    return cases;
}

// The parameter is an index into editCases() and a save path, so each case runs once per path.
class TableEditing : public testing::TestWithParam<std::tuple<size_t, Path>> {};

TEST_P(TableEditing, ShapeSurvivesTheFormatAndUndoRestoresIt)
{
    const EditCase& c = editCases()[std::get<0>(GetParam())];
    // Only the NestedTableKept case builds a table inside the last cell.
    const bool nested = std::string(c.name) == "NestedTableKept";
    TxDocument d;
    makeTable(d, c.rows, c.cols, c.merges, nested);
    // Checking the built shape first tells a broken setup apart from a broken edit.
    ASSERT_EQ(tableShape(*d.body()), QString::fromUtf8(c.before));

    // The spot converts to false when the selection is not inside a table.
    const TableSpot spot = tableSpotAt(selecting(d, c.anchorRow, c.anchorCol, c.row, c.col));
    ASSERT_TRUE(spot);
    ASSERT_TRUE(tableEditApplies(spot, c.edit));
    // These tables are tiny, so the limits must never refuse an edit here.
    EXPECT_NO_THROW(checkTableEditLimits(d, spot, c.edit));
    // The returned caret must point into the edited table.
    const QTextCursor caret = applyTableEdit(spot, c.edit);
    ASSERT_FALSE(caret.isNull());
    EXPECT_NE(caret.currentTable(), nullptr);
    EXPECT_EQ(tableShape(*d.body()), QString::fromUtf8(c.after));
    // The paragraphs around the table, and the centring of the last one, must come through the
    // edit unchanged.
    EXPECT_EQ(d.body()->firstBlock().text(), QStringLiteral("Prima"));
    EXPECT_EQ(d.body()->lastBlock().text(), QStringLiteral("Dopo"));
    EXPECT_EQ(d.body()->lastBlock().blockFormat().alignment(), Qt::AlignHCenter);

    // The temporary directory and its files are removed when `dir` goes out of scope at the end of
    // the test.
    QTemporaryDir dir;
    TxDocument back;
    const Path path = std::get<1>(GetParam());
    travel(path, d, back, dir.path());
    // RTF has its own expected shape only where the case gives one.
    EXPECT_EQ(tableShape(*back.body()), QString::fromUtf8(path == Path::Rtf && c.afterRtf ? c.afterRtf : c.after));

    // Undo must restore `before` in one step. A second step left on the stack means the edit was
    // split into several commands. Redo must then give `after` again.
    d.body()->undo();
    EXPECT_EQ(tableShape(*d.body()), QString::fromUtf8(c.before));
    EXPECT_FALSE(d.body()->isUndoAvailable()) << "more than one undo step";
    d.body()->redo();
    EXPECT_EQ(tableShape(*d.body()), QString::fromUtf8(c.after));
}

// Every case is paired with each of the three paths. The names join the case name and the path
// name with "_", which keeps them unique and valid for gtest.
INSTANTIATE_TEST_SUITE_P(Edits, TableEditing,
                         testing::Combine(testing::Range<size_t>(0, editCases().size()),
                                          testing::Values(Path::Own, Path::Rtf, Path::Docx)),
                         [](const testing::TestParamInfo<TableEditing::ParamType>& info) {
                             return std::string(editCases()[std::get<0>(info.param)].name) + "_"
                                    + pathName(std::get<1>(info.param));
                         });

TEST(TableEditing, TakingTheTableOutKeepsTheParagraphsAround)
{
    struct Case {
        const char* name;
        TableEdit edit;
        int anchorCol, col;
    };
    // On a 1x3 table, deleting the single row or all three columns (selected from column 0 to
    // column 2) empties the table just as DeleteTable does.
    const Case cases[] = {
        {"whole table", TableEdit::DeleteTable, 1, 1},
        {"every row", TableEdit::DeleteRows, 0, 0}, // the single row of a 1x3 table
        {"every column", TableEdit::DeleteColumns, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        makeTable(d, 1, 3, {});
        const TableSpot spot = tableSpotAt(selecting(d, 0, c.anchorCol, 0, c.col));
        // Removing the whole table must show up as one removed range.
        const auto removed = textRemovedBy(spot, c.edit);
        ASSERT_EQ(removed.size(), 1u);
        const QTextCursor caret = applyTableEdit(spot, c.edit);
        EXPECT_EQ(firstTable(*d.body()), nullptr);
        // No empty paragraph may remain where the table stood.
        EXPECT_EQ(d.body()->toPlainText(), QStringLiteral("Prima\nDopo"));
        EXPECT_EQ(caret.block().text(), QStringLiteral("Dopo")); // where the table stood
        d.body()->undo();
        // Undo brings back the table with its text.
        EXPECT_EQ(tableShape(*d.body()), QStringLiteral("1x3: a b c"));
    }
    // A table between two paragraphs with text: both stay, each with its format.
    TxDocument d;
    QTextCursor c(d.body());
    // The text goes into one centred paragraph so that inserting the table at position 5 can split
    // it into "Prima" and "Dopo".
    c.insertText(QStringLiteral("PrimaDopo"));
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    c.setPosition(5);
    QTextTable* t = c.insertTable(1, 2);
    // After insertTable, `c` sits at the start of the first cell, so this clears that cell's block
    // format, not the format of the paragraphs around the table.
    c.setBlockFormat({});
    // A plain caret in a cell is enough for DeleteTable; it needs no selection.
    const TableSpot spot = tableSpotAt(t->cellAt(0, 0).firstCursorPosition());
    const QTextCursor caret = applyTableEdit(spot, TableEdit::DeleteTable);
    EXPECT_EQ(d.body()->toPlainText(), QStringLiteral("Prima\nDopo"));
    EXPECT_EQ(d.body()->firstBlock().blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_NE(d.body()->lastBlock().blockFormat().alignment(), Qt::AlignHCenter);
    // Here the caret ends on "Prima". In the loop above it ends on "Dopo".
    EXPECT_EQ(caret.block().text(), QStringLiteral("Prima"));
}

TEST(TableEditing, WhatAppliesWhere)
{
    TxDocument d;
    makeTable(d, 3, 3, {{0, 0, 2, 2}});
    // By these cases, merging needs more than one cell, and only the merged cell selected alone
    // can be split.
    const struct {
        int anchorRow, anchorCol, row, col;
        bool merge, split;
    } cases[] = {
        {0, 0, 0, 0, false, true},  // inside the merged cell
        {2, 0, 2, 0, false, false}, // a single plain cell
        {2, 0, 2, 1, true, false},  // two cells
        {1, 2, 0, 0, true, false},  // the merged cell and another
    };
    for (const auto& c : cases) {
        const TableSpot spot = tableSpotAt(selecting(d, c.anchorRow, c.anchorCol, c.row, c.col));
        // The coordinates are streamed with each failure because the loop has no SCOPED_TRACE to
        // name the case.
        EXPECT_EQ(tableEditApplies(spot, TableEdit::MergeCells), c.merge) << c.anchorRow << c.anchorCol << c.row << c.col;
        EXPECT_EQ(tableEditApplies(spot, TableEdit::SplitCell), c.split) << c.anchorRow << c.anchorCol << c.row << c.col;
    }
    QTextCursor outside(d.body());
    // A cursor at the start of the document sits in "Prima", so it yields a spot that converts to
    // false.
    EXPECT_FALSE(tableSpotAt(outside));
    // A selection from the text before into the table is no table selection.
    outside.setPosition(firstTable(*d.body())->cellAt(2, 2).firstPosition(), QTextCursor::KeepAnchor);
    EXPECT_FALSE(tableSpotAt(outside));
}

TEST(TableEditing, DeletingRowsOrColumnsThrowsAwayOnlyTheCellsWhollyInside)
{
    TxDocument d;
    makeTable(d, 3, 3, {{0, 0, 2, 2}});
    QTextTable* t = firstTable(*d.body());
    // Turns each (from, to) pair of document positions into its selected text and joins the texts
    // with commas. An empty list of ranges gives "".
    auto texts = [&](const std::vector<std::pair<int, int>>& ranges) {
        QStringList out;
        for (auto [from, to] : ranges) {
            QTextCursor c(d.body());
            c.setPosition(from);
            c.setPosition(to, QTextCursor::KeepAnchor);
            out << c.selectedText();
        }
        return out.join(QLatin1Char(','));
    };
    // Row 1 holds only "c" of its own; "a" reaches into row 0 and stays.
    EXPECT_EQ(texts(textRemovedBy(tableSpotAt(t->cellAt(1, 2).firstCursorPosition()), TableEdit::DeleteRows)), "c");
    // Cell (2, 1) is e. The merged a spans columns 0 and 1, so deleting column 1 alone removes
    // only e.
    EXPECT_EQ(texts(textRemovedBy(tableSpotAt(t->cellAt(2, 1).firstCursorPosition()), TableEdit::DeleteColumns)), "e");
    // The caret in the merged cell covers columns 0 and 1. Deleting them removes a whole, plus d
    // and e from row 2.
    EXPECT_EQ(texts(textRemovedBy(tableSpotAt(t->cellAt(0, 0).firstCursorPosition()), TableEdit::DeleteColumns)), "a,d,e");
    // A merge deletes no cell text, so it reports no ranges.
    EXPECT_EQ(texts(textRemovedBy(tableSpotAt(t->cellAt(0, 0).firstCursorPosition()), TableEdit::MergeCells)), "");
}

TEST(TableEditing, ColumnWidthsKeepTheTableWidth)
{
    using L = QTextLength;
    // `pct` builds percentage widths, and `values` reads back only the raw numbers, not the length
    // types.
    auto pct = [](std::initializer_list<double> v) {
        QList<L> out;
        for (double x : v)
            out << L(L::PercentageLength, x);
        return out;
    };
    auto values = [](const QList<L>& ws) {
        std::vector<double> out;
        for (const L& w : ws)
            out.push_back(w.rawValue());
        return out;
    };
    // A new column as wide as its neighbour, all scaled back to the old total.
    EXPECT_EQ(values(widthsAfterInsert(pct({50, 25, 25}), 1, 1, 0)), (std::vector<double>{100.0 / 3, 100.0 / 3, 50.0 / 3, 50.0 / 3}));
    // Dropping the 50 leaves 25 and 25, which total 50. Scaling back to 100 gives 50 and 50.
    EXPECT_EQ(values(widthsAfterRemove(pct({50, 25, 25}), 0, 1)), (std::vector<double>{50, 50}));
    const QList<L> fixed = {L(L::FixedLength, 100), L(L::FixedLength, 300)};
    // Copying the 300 gives 100, 300, 300, which totals 700. Scaling to the old 400 multiplies
    // each by 4/7.
    EXPECT_EQ(values(widthsAfterInsert(fixed, 2, 1, 1)), (std::vector<double>{400.0 / 7, 1200.0 / 7, 1200.0 / 7}));
    // Mixed or free widths: the new column takes what is left.
    const QList<L> mixed = widthsAfterInsert({L(L::FixedLength, 100), L()}, 0, 1, 0);
    ASSERT_EQ(mixed.size(), 3);
    EXPECT_EQ(mixed[0].type(), L::VariableLength);
    EXPECT_EQ(mixed[1].rawValue(), 100);
    // A table with no width constraints still has none after the insert.
    EXPECT_TRUE(widthsAfterInsert({}, 0, 1, 0).isEmpty());
}

// A table nested four levels deep counts 16 times against the document's
// cells; the four 1x1 tables around it count 1 + 2 + 4 + 8.
TEST(TableEditing, GrowthPastTheLimitsIsRefusedAndUpToThemSavesAndOpens)
{
    constexpr int kLevel = 5, kCols = 10;
    // Worked numbers: with kLevel 5, the four tables around weigh 1 + 2 + 4 + 8 = 15, which is 2^4
    // - 1. Each innermost cell weighs 16, so a row of 10 columns weighs 160, and fullRows is the
    // floor of (limit - 15) / 160.
    const qint64 around = (1 << (kLevel - 1)) - 1;
    const int fullRows = int((kMaxDocumentCells - around) / (kCols << (kLevel - 1))); // one more row does not fit
    struct Case {
        const char* name;
        int rows, cols;
        TableEdit edit;
        bool fits;
    };
    // With fullRows - 1 rows, one more row just fits. With fullRows rows, another row or another
    // column (10 more cells of weight 16) goes past the limit. A merge never adds cells.
    const Case cases[] = {
        {"row up to the cell limit", fullRows - 1, kCols, TableEdit::InsertRowBelow, true},
        {"row past the cell limit", fullRows, kCols, TableEdit::InsertRowAbove, false},
        {"column past the cell limit", fullRows, kCols, TableEdit::InsertColumnLeft, false},
        {"column past the column limit", 1, int(detail::kMaxTableColumns), TableEdit::InsertColumnRight, false},
        {"merge adds nothing", fullRows, kCols, TableEdit::MergeCells, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the cases with kCols columns are nested. The column-limit case uses a single plain
        // table.
        const bool nest = c.cols == kCols;
        TxDocument d;
        QTextCursor cur(d.body());
        // Each pass puts a 1x1 table into the previous table's cell and moves the cursor into it,
        // so the table inserted below sits at level kLevel.
        for (int level = 1; nest && level < kLevel; ++level)
            cur = cur.insertTable(1, 1)->cellAt(0, 0).firstCursorPosition();
        QTextTable* t = cur.insertTable(c.rows, c.cols);
        // A selection of two cells is needed so that MergeCells applies. The insert edits work
        // from it too.
        QTextCursor sel = t->cellAt(0, 0).firstCursorPosition();
        sel.setPosition(t->cellAt(0, 1).firstPosition(), QTextCursor::KeepAnchor);
        const TableSpot spot = tableSpotAt(sel);
        ASSERT_EQ(spot.level, nest ? kLevel : 1);
        // The revision must not change when a check is refused, which shows the check itself never
        // edits the document.
        const int revision = d.body()->revision();
        if (!c.fits) {
            try {
                checkTableEditLimits(d, spot, c.edit);
                ADD_FAILURE() << "not refused";
            } catch (const Error& e) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("La tabella non può essere ampliata: "))) << e.message().toStdString();
            }
            EXPECT_EQ(d.body()->revision(), revision);
            continue;
        }
        ASSERT_NO_THROW(checkTableEditLimits(d, spot, c.edit));
        applyTableEdit(spot, c.edit);
        QTemporaryDir dir;
        TxDocument back;
        ASSERT_NO_THROW(saveDocumentFile(d, dir.filePath("piena.txm")));
        ASSERT_NO_THROW(loadDocumentFile(back, dir.filePath("piena.txm")));
        // The weighted count after saving and reloading shows that a document at the limit
        // survives the document's own format.
        EXPECT_EQ(weightedTableCells(*back.body()), weightedTableCells(*d.body()));
    }
}

} // namespace
