// The control's table commands: rows and columns in and out, cells merged
// and split, the table taken out, and Tab from cell to cell.
#include "editor/TTextControl.h"

#include "platform/Commands.h"
#include "platform/Error.h"

#include <QTextTable>

namespace orv {

bool TTextControl::CanEditTable(doc::TableEdit edit) const
{
    return !readOnly() && doc::tableEditApplies(doc::tableSpotAt(m_cursor), edit);
}

void TTextControl::EditTable(doc::TableEdit edit)
{
    if (readOnly())
        return;
    const doc::TableSpot spot = doc::tableSpotAt(m_cursor);
    if (!spot)
        throw Error(QStringLiteral("Il cursore non si trova in una tabella."));
    if (!doc::tableEditApplies(spot, edit))
        throw Error(edit == doc::TableEdit::MergeCells ? QStringLiteral("Selezionare le celle da unire.")
                                                       : QStringLiteral("La cella non è unita ad altre celle."));
    doc::checkTableEditLimits(*m_doc, spot, edit);
    // Cells go with their text, under the same rules as deleting it.
    std::vector<int> gone;
    for (const auto& [from, to] : doc::textRemovedBy(spot, edit)) {
        if (!m_fields.canRemove(from, to))
            throw Error(QStringLiteral("Le celle da eliminare contengono un campo protetto."));
        for (int id : m_fields.fieldsWithin(from, to))
            gone.push_back(id);
    }
    const QTextCursor caret = doc::applyTableEdit(spot, edit);
    m_fields.invalidate();
    setTextCursor(caret);
    for (int id : gone)
        emit OnFieldDeleted(id);
}

void TTextControl::tableTab(bool backwards)
{
    QTextTable* t = m_cursor.currentTable();
    const QTextTableCell here = t->cellAt(m_cursor.position());
    const int cols = t->columns(), count = t->rows() * cols;
    // Cells in reading order: each where its top left corner is.
    for (int i = here.row() * cols + here.column() + (backwards ? -1 : 1); i >= 0 && i < count; i += backwards ? -1 : 1) {
        const QTextTableCell cell = t->cellAt(i / cols, i % cols);
        if (cell.row() == i / cols && cell.column() == i % cols) {
            setTextCursor(cell.firstCursorPosition());
            return;
        }
    }
    if (backwards)
        return; // the first cell
    // Tab in the last cell adds a row, as in any word processor.
    QTextCursor inCell = m_cursor;
    inCell.clearSelection();
    const doc::TableSpot spot = doc::tableSpotAt(inCell);
    try {
        doc::checkTableEditLimits(*m_doc, spot, doc::TableEdit::InsertRowBelow);
    } catch (const Error& e) {
        showStandardError(e);
        return;
    }
    QTextTable* grown = doc::applyTableEdit(spot, doc::TableEdit::InsertRowBelow).currentTable();
    m_fields.invalidate();
    setTextCursor(grown->cellAt(grown->rows() - 1, 0).firstCursorPosition());
}

} // namespace orv
