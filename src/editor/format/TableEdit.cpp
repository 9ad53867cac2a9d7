/*
 * Carries out row, column, merge, split and delete edits on QTextTable tables and checks them
 * against the document's size limits. tableSpotAt turns a cursor into a TableSpot rectangle that
 * is widened until it holds only whole merged cells. tableEditApplies and checkTableEditLimits are
 * the guards to run first, and applyTableEdit then makes the change inside a single undo edit
 * block. A table with no merged cells is changed in place with QTextTable's own operations.
 * Merges, splits and tables that have spans go another way: the table is extracted into a Table
 * model, edited as a list of cells (column edits by transposing), and rebuilt in the document,
 * with column width constraints carried along.
 */
#include "editor/format/TableEdit.h"

#include "editor/format/Content.h"
#include "platform/Error.h"

#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <numeric>
#include <tuple>

namespace orv::doc {

using detail::Cell;
using detail::Flow;
using detail::Para;
using detail::Story;
using detail::Table;

namespace {

// Climbs from frame itself upward to the nearest frame that is a table. A null frame gives null.
QTextTable* enclosingTable(QTextFrame* frame)
{
    for (; frame; frame = frame->parentFrame())
        if (auto* t = qobject_cast<QTextTable*>(frame))
            return t;
    return nullptr;
}

// Both ends are inclusive.
bool holds(const QTextTable* t, int pos) { return pos >= t->firstPosition() && pos <= t->lastPosition(); }

// Counts the tables in the parent chain, t included, so a top-level table is level 1 and a table
// inside one of its cells is level 2.
int levelOf(QTextTable* t)
{
    int level = 0;
    for (QTextFrame* f = t; f; f = f->parentFrame())
        if (qobject_cast<QTextTable*>(f))
            ++level;
    return level;
}

// cellAt reports a merged cell's span at each slot it covers, so any covered slot finds it.
bool hasMergedCells(QTextTable* t)
{
    for (int r = 0; r < t->rows(); ++r)
        for (int c = 0; c < t->columns(); ++c) {
            const QTextTableCell cell = t->cellAt(r, c);
            if (cell.rowSpan() > 1 || cell.columnSpan() > 1)
                return true;
        }
    return false;
}

// A DeleteTable edit removes the whole table, and so does deleting rows or columns when the spot
// covers all of them.
bool removesWholeTable(const TableSpot& s, TableEdit e)
{
    return e == TableEdit::DeleteTable || (e == TableEdit::DeleteRows && s.rows == s.table->rows())
           || (e == TableEdit::DeleteColumns && s.cols == s.table->columns());
}

// Each table counts rows times columns, doubled for each level of nesting. A 3x4 top-level table
// weighs 12, and a 2x2 table in one of its cells weighs 4 << 1 = 8, for 20 in all. A non-table
// frame does not deepen the level.
qint64 weightedCells(QTextFrame* frame, int level)
{
    qint64 sum = 0;
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* t = qobject_cast<QTextTable*>(child)) {
            sum += (qint64(t->rows()) * t->columns()) << level;
            sum += weightedCells(child, level + 1);
        } else {
            sum += weightedCells(child, level); // a plain frame is read as text in line
        }
    }
    return sum;
}

// ---- the edits on the model of a table --------------------------------

void sortCells(Table& t)
{
    // Keeps cells in row-major reading order, which mergeCells relies on to join texts in order.
    std::sort(t.cells.begin(), t.cells.end(),
              [](const Cell& a, const Cell& b) { return std::tie(a.row, a.col) < std::tie(b.row, b.col); });
}

// Index into t.cells of the cell covering each slot, row by row; -1 for none.
std::vector<int> coverage(const Table& t)
{
    // For a 2x2 table whose first cell spans both columns of row 0, the result is [0, 0, 1, 2].
    std::vector<int> g(size_t(t.rows) * size_t(t.cols), -1);
    for (size_t i = 0; i < t.cells.size(); ++i) {
        const Cell& c = t.cells[i];
        for (int r = c.row; r < c.row + c.rowSpan; ++r)
            for (int k = c.col; k < c.col + c.colSpan; ++k)
                g[size_t(r) * size_t(t.cols) + size_t(k)] = int(i);
    }
    return g;
}

// Rows and columns are handled as rows: a column edit works on the table
// turned over its diagonal.
void transpose(Table& t)
{
    std::swap(t.rows, t.cols);
    for (Cell& c : t.cells) {
        std::swap(c.row, c.col);
        std::swap(c.rowSpan, c.colSpan);
    }
    // Sorting again puts cells back in row-major order for the new orientation.
    sortCells(t);
}

// What a new cell takes from the cell it stands next to: the cell's own
// format and the formats of its first paragraph, without any text.
struct Likeness {
    QTextCharFormat cellFormat;
    QTextBlockFormat blockFormat;
    QTextCharFormat charFormat;
};

Likeness likenessOf(const Cell* c)
{
    Likeness l;
    if (!c)
        return l;
    l.cellFormat = c->format;
    // Spans are dropped so that a cell copied from a merged one covers a single slot.
    l.cellFormat.clearProperty(QTextFormat::TableCellRowSpan);
    l.cellFormat.clearProperty(QTextFormat::TableCellColumnSpan);
    // A cell whose first item is a table, or a cell with no content, leaves the block and
    // character formats at their defaults.
    if (c->content && !c->content->items.empty() && c->content->items.front().para) {
        l.blockFormat = c->content->items.front().para->blockFormat;
        l.charFormat = c->content->items.front().para->charFormat;
    }
    return l;
}

Cell newCell(int row, int col, const Likeness& like)
{
    Cell c;
    c.row = row;
    c.col = col;
    c.format = like.cellFormat;
    // Every new cell gets exactly one empty paragraph.
    c.content = std::make_unique<Flow>();
    Para& p = c.content->addPara();
    p.blockFormat = like.blockFormat;
    p.charFormat = like.charFormat;
    return c;
}

// n empty rows before row `at`, formatted like row `like`; a merged cell
// that reaches across the new rows grows over them.
void insertRows(Table& t, int at, int n, int like)
{
    // Likenesses are taken before anything moves, from row `like` in the old numbering. A slot
    // with no cell gives default formats.
    const std::vector<int> before = coverage(t);
    std::vector<Likeness> likes;
    for (int k = 0; k < t.cols; ++k) {
        const int i = before[size_t(like) * size_t(t.cols) + size_t(k)];
        likes.push_back(likenessOf(i >= 0 ? &t.cells[size_t(i)] : nullptr));
    }
    // Cells starting at or below `at` move down by n. A cell starting above that covers row `at`
    // grows by n, so the new rows under a vertical merge are covered and need no new cell. For
    // example, a cell at row 0 spanning 3 grows to span 4 when a row is inserted at 1. A cell
    // ending exactly at `at` does not grow.
    for (Cell& c : t.cells) {
        if (c.row >= at)
            c.row += n;
        else if (c.row + c.rowSpan > at)
            c.rowSpan += n;
    }
    t.rows += n;
    const std::vector<int> after = coverage(t);
    // Only the slots left uncovered in the new rows get fresh cells, each formatted like its
    // column's cell in row `like`.
    for (int r = at; r < at + n; ++r)
        for (int k = 0; k < t.cols; ++k)
            if (after[size_t(r) * size_t(t.cols) + size_t(k)] < 0)
                t.cells.push_back(newCell(r, k, likes[size_t(k)]));
    sortCells(t);
}

// Takes rows [at, at + n) out. A merged cell that reaches beyond them keeps
// its text and loses only the rows taken out.
void removeRows(Table& t, int at, int n)
{
    std::vector<Cell> kept;
    for (Cell& c : t.cells) {
        const int top = c.row, bottom = c.row + c.rowSpan;
        // A cell that lies entirely in the band is dropped along with its content. For example, a
        // cell at row 1 spanning 3, with rows [2, 4) removed, has an overlap of 2, keeps row 1 and
        // ends with span 1. A cell at row 2 spanning 3, with [1, 3) removed, has an overlap of 1,
        // moves to row 1 and ends with span 2.
        const int overlap = std::max(0, std::min(bottom, at + n) - std::max(top, at));
        if (overlap == c.rowSpan)
            continue;
        c.rowSpan -= overlap;
        if (top >= at + n)
            c.row -= n;
        else if (top >= at)
            c.row = at;
        kept.push_back(std::move(c));
    }
    t.cells = std::move(kept);
    t.rows -= n;
}

bool isEmpty(const Flow& f)
{
    // A flow is empty only if it has exactly one paragraph and that paragraph's runs are all
    // empty, so a paragraph with no runs counts as empty. Two paragraphs or a nested table count
    // as text.
    if (f.items.size() != 1 || !f.items.front().para)
        return false;
    const auto& runs = f.items.front().para->runs;
    return std::all_of(runs.begin(), runs.end(), [](const detail::Run& r) { return r.text.isEmpty(); });
}

// The cells of the rectangle become one; their texts follow one another in
// reading order, empty cells left out.
void mergeCells(Table& t, int row, int col, int rows, int cols)
{
    // Only each cell's start slot is tested. A cell starting outside the rectangle but reaching
    // into it would be kept unchanged, so the rectangle must hold whole cells, as tableSpotAt
    // provides.
    auto inside = [&](const Cell& c) {
        return c.row >= row && c.row < row + rows && c.col >= col && c.col < col + cols;
    };
    auto merged = std::make_unique<Flow>();
    // Items are moved in t.cells order, which is reading order. The emptied cells are dropped
    // below, apart from the top-left one.
    for (Cell& c : t.cells)
        if (inside(c) && c.content && !isEmpty(*c.content))
            for (auto& item : c.content->items)
                merged->items.push_back(std::move(item));
    std::vector<Cell> kept;
    for (Cell& c : t.cells) {
        if (!inside(c)) {
            kept.push_back(std::move(c));
        } else if (c.row == row && c.col == col) {
            c.rowSpan = rows;
            c.colSpan = cols;
            // If every cell was empty, nothing was moved, and the top-left cell keeps its own
            // empty paragraph.
            if (!merged->items.empty())
                c.content = std::move(merged);
            kept.push_back(std::move(c));
        }
    }
    t.cells = std::move(kept);
}

void splitCell(Table& t, int row, int col)
{
    auto found = std::find_if(t.cells.begin(), t.cells.end(), [&](const Cell& c) { return c.row == row && c.col == col; });
    // When no cell starts at (row, col), nothing is changed.
    if (found == t.cells.end())
        return;
    const int rows = found->rowSpan, cols = found->colSpan;
    found->rowSpan = found->colSpan = 1;
    // The split cell shrinks to one slot and keeps its text. Every other slot it covered gets a
    // new empty cell formatted like it.
    const Likeness like = likenessOf(&*found);
    for (int r = row; r < row + rows; ++r)
        for (int k = col; k < col + cols; ++k)
            if (r != row || k != col)
                t.cells.push_back(newCell(r, k, like));
    sortCells(t);
}

// ---- the edits on the document ----------------------------------------

struct Surroundings {
    QTextBlockFormat beforeBlock, afterBlock;
    QTextCharFormat beforeChar, afterChar;
    // A block length of 1 or less means the paragraph holds only its separator.
    bool beforeEmpty = false, afterEmpty = false;
};

// Taking a table out of the document joins the paragraphs before and after
// it into one. Returns the cursor at the joint.
QTextCursor cutOut(QTextTable* t, Surroundings& s)
{
    QTextDocument* d = t->document();
    // The selection runs from one position before the first cell to one after the last, so it
    // takes the table's frame boundaries. Removing it joins the paragraph before the table and the
    // one after it into a single block.
    const int begin = t->firstPosition() - 1, end = t->lastPosition() + 1;
    const QTextBlock before = d->findBlock(begin), after = d->findBlock(end);
    s = {before.blockFormat(), after.blockFormat(), before.charFormat(), after.charFormat(),
         before.length() <= 1, after.length() <= 1};
    QTextCursor c(d);
    c.setPosition(begin);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    return c;
}

QTextCursor removeTable(QTextTable* t)
{
    Surroundings s;
    QTextCursor c = cutOut(t, s);
    // Two paragraphs with text stay two paragraphs; an empty one gives way
    // to the other, formats included.
    if (!s.beforeEmpty && !s.afterEmpty) {
        // When both paragraphs had text, a block is inserted at the joint to split them again,
        // with the second block taking the after formats, and the caret returns to the end of the
        // first block.
        const int joint = c.position();
        c.insertBlock(s.afterBlock, s.afterChar);
        c.setPosition(joint);
    } else if (s.beforeEmpty && !s.afterEmpty) {
        c.setBlockFormat(s.afterBlock);
        c.setBlockCharFormat(s.afterChar);
    }
    return c;
}

// Puts the model in the table's place and returns the caret in cell (row, col).
QTextCursor replaceTable(QTextTable* t, const Table& model, const Story& context, int row, int col)
{
    Surroundings s;
    QTextCursor c = cutOut(t, s);
    // buildTable inserts the model at the joint left by cutOut. The formats of both neighbouring
    // paragraphs are then restored, the after formats first and then the before formats at
    // `begin`.
    const int begin = c.position();
    QTextTable* rebuilt = detail::buildTable(c, model, context);
    c.setBlockFormat(s.afterBlock); // c stands in the paragraph after the table
    c.setBlockCharFormat(s.afterChar);
    c.setPosition(begin);
    c.setBlockFormat(s.beforeBlock);
    c.setBlockCharFormat(s.beforeChar);
    // The edit may have shrunk the table, so the caret cell is clamped into it.
    row = std::clamp(row, 0, rebuilt->rows() - 1);
    col = std::clamp(col, 0, rebuilt->columns() - 1);
    return rebuilt->cellAt(row, col).firstCursorPosition();
}

QTextCursor caretIn(QTextTable* t, int row, int col)
{
    // Clamps into the table as it now is. For example, deleting rows 3–4 of a 5-row table leaves 3
    // rows, so row 3 becomes 2.
    return t->cellAt(std::clamp(row, 0, t->rows() - 1), std::clamp(col, 0, t->columns() - 1)).firstCursorPosition();
}

void setWidths(QTextTable* t, const QList<QTextLength>& widths)
{
    QTextTableFormat f = t->format();
    f.setColumnWidthConstraints(widths);
    t->setFormat(f);
}

// Tables without merged cells take rows and columns in and out in place:
// quick on long tables, and the undo history keeps only the change.
QTextCursor editInPlace(const TableSpot& s, TableEdit e)
{
    QTextTable* t = s.table;
    // The constraints are read before the edit. Only the column cases write them back; row edits
    // leave them alone.
    const QList<QTextLength> widths = t->format().columnWidthConstraints();
    switch (e) {
    case TableEdit::InsertRowAbove:
        t->insertRows(s.row, 1);
        // The inserted row above pushes the current cell down one row, so the caret follows it.
        return caretIn(t, s.row + 1, s.col);
    case TableEdit::InsertRowBelow:
        t->insertRows(s.row + s.rows, 1);
        return caretIn(t, s.row, s.col);
    case TableEdit::InsertColumnLeft:
        t->insertColumns(s.col, 1);
        setWidths(t, widthsAfterInsert(widths, s.col, 1, s.col));
        return caretIn(t, s.row, s.col + 1);
    case TableEdit::InsertColumnRight:
        t->insertColumns(s.col + s.cols, 1);
        // A column inserted to the right of the spot copies the width of the last selected column.
        setWidths(t, widthsAfterInsert(widths, s.col + s.cols, 1, s.col + s.cols - 1));
        return caretIn(t, s.row, s.col);
    case TableEdit::DeleteRows:
        t->removeRows(s.row, s.rows);
        return caretIn(t, s.row, s.col);
    case TableEdit::DeleteColumns:
        t->removeColumns(s.col, s.cols);
        setWidths(t, widthsAfterRemove(widths, s.col, s.cols));
        return caretIn(t, s.row, s.col);
    // Merges and splits never come here, because applyTableEdit routes them to editByModel.
    default:
        return {};
    }
}

// Tables with merged cells are rebuilt from their model: the table's own
// row and column operations lose track of spans.
QTextCursor editByModel(const TableSpot& s, TableEdit e)
{
    Story context;
    // The table is extracted into a Table model. Items that need story context, such as pictures,
    // are gathered into `context` for the rebuild.
    Table m = detail::extractTable(s.table, context);
    const QList<QTextLength> widths = m.format.columnWidthConstraints();
    int row = s.row, col = s.col;
    switch (e) {
    case TableEdit::InsertRowAbove:
        insertRows(m, s.row, 1, s.row);
        ++row;
        break;
    case TableEdit::InsertRowBelow:
        insertRows(m, s.row + s.rows, 1, s.row + s.rows - 1);
        break;
    case TableEdit::InsertColumnLeft:
        transpose(m);
        // On the transposed model, inserting a row at s.col inserts a column.
        insertRows(m, s.col, 1, s.col);
        transpose(m);
        m.format.setColumnWidthConstraints(widthsAfterInsert(widths, s.col, 1, s.col));
        ++col;
        break;
    case TableEdit::InsertColumnRight:
        transpose(m);
        insertRows(m, s.col + s.cols, 1, s.col + s.cols - 1);
        transpose(m);
        m.format.setColumnWidthConstraints(widthsAfterInsert(widths, s.col + s.cols, 1, s.col + s.cols - 1));
        break;
    case TableEdit::DeleteRows:
        removeRows(m, s.row, s.rows);
        break;
    case TableEdit::DeleteColumns:
        transpose(m);
        removeRows(m, s.col, s.cols);
        transpose(m);
        m.format.setColumnWidthConstraints(widthsAfterRemove(widths, s.col, s.cols));
        break;
    case TableEdit::MergeCells:
        mergeCells(m, s.row, s.col, s.rows, s.cols);
        break;
    case TableEdit::SplitCell:
        splitCell(m, s.row, s.col);
        break;
    case TableEdit::DeleteTable:
        // applyTableEdit removes the whole table before it would come here, so this case changes
        // nothing.
        break;
    }
    return replaceTable(s.table, m, context, row, col);
}

bool uniformKind(const QList<QTextLength>& widths)
{
    // Returns true only when every constraint has the same kind and that kind is not variable. An
    // empty list returns false.
    if (widths.isEmpty())
        return false;
    const auto kind = widths.front().type();
    return kind != QTextLength::VariableLength
           && std::all_of(widths.begin(), widths.end(), [&](const QTextLength& l) { return l.type() == kind; });
}

double total(const QList<QTextLength>& widths)
{
    return std::accumulate(widths.begin(), widths.end(), 0.0, [](double sum, const QTextLength& l) { return sum + l.rawValue(); });
}

QList<QTextLength> scaledTo(const QList<QTextLength>& widths, double wanted)
{
    // Scales each width by the same factor. A total of zero or less, or a wanted value of zero or
    // less, returns the list unchanged.
    const double now = total(widths);
    if (now <= 0 || wanted <= 0)
        return widths;
    QList<QTextLength> out;
    for (const QTextLength& l : widths)
        out << QTextLength(l.type(), l.rawValue() * wanted / now);
    return out;
}

// `weighted` cells and `paragraphs` paragraphs more: `refused` with the reason when they do not fit.
void checkGrowth(const TxDocument& doc, qint64 weighted, qint64 paragraphs, const QString& refused)
{
    // The body and footer are counted together. The weighted cells are compared with
    // kMaxDocumentCells and the paragraphs with the block count, and the refusal names whichever
    // limit is passed first.
    if (weightedTableCells(*doc.body()) + weightedTableCells(*doc.footer()) + weighted > kMaxDocumentCells)
        throw Error(refused.arg(QStringLiteral("il documento avrebbe più di %1 celle di tabella").arg(kMaxDocumentCells)));
    if (doc.body()->blockCount() + doc.footer()->blockCount() + paragraphs > kMaxDocumentParagraphs)
        throw Error(refused.arg(QStringLiteral("il documento avrebbe più di %1 paragrafi").arg(kMaxDocumentParagraphs)));
}

// Each new cell is a paragraph too.
void checkCells(const TxDocument& doc, qint64 cells, int level, const QString& refused)
{
    // levelOf puts top-level tables at level 1, so shifting by level − 1 matches weightedCells,
    // where a top-level table weighs its plain cell count. Six cells at level 2 therefore count as
    // 12.
    checkGrowth(doc, cells << (level - 1), cells, refused);
}

// The %1 takes the reason that checkGrowth or the column cap supplies.
const QString kNotGrown = QStringLiteral("La tabella non può essere ampliata: %1.");

} // namespace

// Starts from the table holding the position and climbs until a table also holds the anchor, which
// gives the innermost table around both. The rectangle spanning the two cells is then widened
// until it holds only whole merged cells, repeating until a pass adds nothing. For example, anchor
// (0,0) and position (2,0) with a cell at (1,0) spanning two columns widen the spot to columns
// 0–1, and the next pass checks that new column too.
TableSpot tableSpotAt(const QTextCursor& cursor)
{
    if (cursor.isNull())
        return {};
    const int anchor = cursor.anchor(), pos = cursor.position();
    QTextTable* t = cursor.currentTable();
    // Climbing starts from the parent frame, so t itself is not found again.
    while (t && !holds(t, anchor))
        t = enclosingTable(t->parentFrame());
    if (!t)
        return {};
    const QTextTableCell a = t->cellAt(anchor), p = t->cellAt(pos);
    if (!a.isValid() || !p.isValid())
        return {};
    int r0 = std::min(a.row(), p.row()), r1 = std::max(a.row() + a.rowSpan(), p.row() + p.rowSpan());
    int c0 = std::min(a.column(), p.column()), c1 = std::max(a.column() + a.columnSpan(), p.column() + p.columnSpan());
    for (bool grown = true; grown;) {
        grown = false;
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                const QTextTableCell cell = t->cellAt(r, c);
                const int nr0 = std::min(r0, cell.row()), nr1 = std::max(r1, cell.row() + cell.rowSpan());
                const int nc0 = std::min(c0, cell.column()), nc1 = std::max(c1, cell.column() + cell.columnSpan());
                if (nr0 != r0 || nr1 != r1 || nc0 != c0 || nc1 != c1) {
                    r0 = nr0, r1 = nr1, c0 = nc0, c1 = nc1;
                    grown = true;
                }
            }
    }
    return {t, r0, c0, r1 - r0, c1 - c0, levelOf(t)};
}

// oneCell means the spot is exactly the span of its top-left cell. A merge needs more than one
// cell, and a split needs a single cell that covers more than one slot. Every other edit applies
// to any non-empty spot.
bool tableEditApplies(const TableSpot& s, TableEdit e)
{
    if (!s)
        return false;
    const QTextTableCell first = s.table->cellAt(s.row, s.col);
    const bool oneCell = first.rowSpan() == s.rows && first.columnSpan() == s.cols;
    switch (e) {
    case TableEdit::MergeCells:
        return !oneCell;
    case TableEdit::SplitCell:
        return oneCell && s.rows * s.cols > 1;
    default:
        return true;
    }
}

// Returns the position ranges whose text the edit deletes. For a whole table this is one range.
// For a row or column deletion, only cells lying entirely inside the deleted band are included,
// because cells reaching outside keep their text, as removeRows does. Other edits delete no text.
std::vector<std::pair<int, int>> textRemovedBy(const TableSpot& s, TableEdit e)
{
    std::vector<std::pair<int, int>> ranges;
    if (!s)
        return ranges;
    QTextTable* t = s.table;
    if (removesWholeTable(s, e)) {
        ranges.emplace_back(t->firstPosition(), t->lastPosition());
        return ranges;
    }
    if (e != TableEdit::DeleteRows && e != TableEdit::DeleteColumns)
        return ranges;
    const bool rows = e == TableEdit::DeleteRows;
    const int from = rows ? s.row : s.col, to = rows ? s.row + s.rows : s.col + s.cols;
    for (int r = 0; r < t->rows(); ++r)
        for (int c = 0; c < t->columns(); ++c) {
            const QTextTableCell cell = t->cellAt(r, c);
            // Each merged cell is taken once, at its start slot.
            if (cell.row() != r || cell.column() != c)
                continue;
            const int first = rows ? r : c, span = rows ? cell.rowSpan() : cell.columnSpan();
            if (first >= from && first + span <= to)
                ranges.emplace_back(cell.firstPosition(), cell.lastPosition());
        }
    return ranges;
}

void checkNewTable(const TxDocument& doc, int rows, int cols, int level)
{
    checkCells(doc, qint64(rows) * cols, level, QStringLiteral("La tabella non può essere inserita: %1."));
}

void checkPaste(const TxDocument& doc, const QTextDocumentFragment& fragment, int depth)
{
    SealedTextDocument pasted;
    // The fragment is inserted into a scratch document so that its tables and paragraphs can be
    // counted.
    QTextCursor(&pasted).insertFragment(fragment);
    // The pasted tables land `depth` levels deeper, each level doubling their weight.
    checkGrowth(doc, weightedTableCells(pasted) << depth, pasted.blockCount(),
                QStringLiteral("Il testo non può essere incollato qui: %1."));
}

void checkTableEditLimits(const TxDocument& doc, const TableSpot& s, TableEdit e)
{
    if (!s)
        return;
    switch (e) {
    case TableEdit::InsertRowAbove:
    case TableEdit::InsertRowBelow:
        // A new row adds one cell for each column, and a new column adds one cell for each row. A
        // column insert is also capped at kMaxTableColumns.
        checkCells(doc, s.table->columns(), s.level, kNotGrown);
        break;
    case TableEdit::InsertColumnLeft:
    case TableEdit::InsertColumnRight:
        if (s.table->columns() + 1 > detail::kMaxTableColumns)
            throw Error(kNotGrown.arg(QStringLiteral("avrebbe più di %1 colonne").arg(detail::kMaxTableColumns)));
        checkCells(doc, s.table->rows(), s.level, kNotGrown);
        break;
    default:
        break; // the others add no cell
    }
}

QTextCursor applyTableEdit(const TableSpot& s, TableEdit e)
{
    if (!s || !tableEditApplies(s, e))
        return {};
    QTextCursor block(s.table->document());
    block.beginEditBlock();
    // The guard closes the edit block on every return path, so the whole edit is one undo step.
    struct End {
        QTextCursor& c;
        ~End() { c.endEditBlock(); }
    } end{block};
    if (removesWholeTable(s, e))
        return removeTable(s.table);
    // A merge or split always goes through the model, as does any edit on a table that already has
    // spans.
    const bool inPlace = e != TableEdit::MergeCells && e != TableEdit::SplitCell && !hasMergedCells(s.table);
    return inPlace ? editInPlace(s, e) : editByModel(s, e);
}

// Root children start at level 0, so top-level tables weigh their plain cell count.
qint64 weightedTableCells(const QTextDocument& doc) { return weightedCells(doc.rootFrame(), 0); }

// When all constraints share one kind, the copies take the width of column `like` and the list is
// rescaled to the old total, so the table keeps its width. Otherwise a variable-length entry is
// inserted and nothing is rescaled. For example, fixed [100, 100] with one column inserted at 1
// like 0 becomes three columns of about 66.67 each. An empty list stays empty.
QList<QTextLength> widthsAfterInsert(QList<QTextLength> widths, int at, int n, int like)
{
    if (widths.isEmpty())
        return widths;
    const bool keepTotal = uniformKind(widths);
    const double before = total(widths);
    at = std::clamp(at, 0, int(widths.size()));
    const QTextLength model = widths.value(std::clamp(like, 0, int(widths.size()) - 1));
    for (int i = 0; i < n; ++i)
        widths.insert(at, keepTotal ? model : QTextLength());
    return keepTotal ? scaledTo(widths, before) : widths;
}

// An `at` outside the list leaves it unchanged, and n is cut at the end of the list. For example,
// [25%, 25%, 50%] with index 0 removed becomes [33.33, 66.67].
QList<QTextLength> widthsAfterRemove(QList<QTextLength> widths, int at, int n)
{
    if (at < 0 || at >= widths.size())
        return widths;
    const bool keepTotal = uniformKind(widths);
    const double before = total(widths);
    widths.remove(at, std::min(n, int(widths.size()) - at));
    return keepTotal ? scaledTo(widths, before) : widths;
}

} // namespace orv::doc
