#pragma once
// Changes to the shape of a table: rows and columns put in and taken out,
// cells merged and split, the whole table removed. Each change is one undo
// step, and is checked first against the document limits (TxDocument.h), so
// that it never makes a document that the readers would refuse.
//
//   const TableSpot spot = tableSpotAt(cursor);
//   if (spot && tableEditApplies(spot, TableEdit::MergeCells)) {
//       checkTableEditLimits(doc, spot, TableEdit::MergeCells); // throws orv::Error
//       cursor = applyTableEdit(spot, TableEdit::MergeCells);
//   }

#include "editor/format/TxDocument.h"

#include <QList>
#include <QTextCursor>
#include <QTextLength>
#include <utility>
#include <vector>

class QTextDocumentFragment;
class QTextTable;

namespace orv::doc {

enum class TableEdit {
    InsertRowAbove,
    InsertRowBelow,
    InsertColumnLeft,
    InsertColumnRight,
    DeleteRows,
    DeleteColumns,
    DeleteTable,
    MergeCells,
    SplitCell,
};

// The innermost table holding a cursor (its caret and its anchor) and the
// block of cells the cursor covers: the caret's cell, or the rectangle
// between the anchor's cell and the caret's, widened until it cuts no
// merged cell.
struct TableSpot {
    QTextTable* table = nullptr;
    int row = 0, col = 0, rows = 0, cols = 0;
    int level = 0; // nesting level of the table; the outermost is 1
    explicit operator bool() const { return table != nullptr; }
};
TableSpot tableSpotAt(const QTextCursor& cursor);

// Whether the edit has something to do there: merging needs more than one
// cell, splitting a merged cell; the others need only a table.
bool tableEditApplies(const TableSpot& spot, TableEdit edit);

// The document ranges [from, to) whose text the edit throws away.
std::vector<std::pair<int, int>> textRemovedBy(const TableSpot& spot, TableEdit edit);

// Throws orv::Error with a message for the user when the edit would take
// the document (body and footer together) past its limits.
void checkTableEditLimits(const TxDocument& doc, const TableSpot& spot, TableEdit edit);

// The same for a new table of rows × cols at nesting level `level`.
void checkNewTable(const TxDocument& doc, int rows, int cols, int level);
// The same for pasted content at a place `depth` tables deep.
void checkPaste(const TxDocument& doc, const QTextDocumentFragment& fragment, int depth);

// Makes the edit as one undo step and returns where the caret goes: the
// cell it was in, wherever that cell went.
QTextCursor applyTableEdit(const TableSpot& spot, TableEdit edit);

// Rows × columns of every table of the document, nested ones weighted the
// way kMaxDocumentCells counts them.
qint64 weightedTableCells(const QTextDocument& doc);

// Column widths after n columns were put in at `at`, each as wide as column
// `like` was, or taken out from `at`. Widths all in percent or all fixed keep
// their total, so that the table keeps its width.
QList<QTextLength> widthsAfterInsert(QList<QTextLength> widths, int at, int n, int like);
QList<QTextLength> widthsAfterRemove(QList<QTextLength> widths, int at, int n);

} // namespace orv::doc
