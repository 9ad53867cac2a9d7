/*
 * Adapts a storage::Table to a read-only Qt table model and keeps the view's selection and the
 * table's cursor in step, in both directions. Table signals drive a model reset when the visible
 * rows change, a selection sync when the cursor moves, and a repaint of the current row when a
 * field or the edit state changes. A row picked in the view moves the table cursor through
 * runGuarded. m_rowCount holds the count announced by the last reset, and m_syncing stops the two
 * sync directions from feeding each other. Table reads made for the view catch exceptions and give
 * empty, -1 or 0 instead.
 */
#include "data/CursorModel.h"

#include "platform/Commands.h"
#include "platform/ShortDate.h"

#include "storage/Table.h"

#include <QFont>
#include <QSize>

namespace orv {

// m_headerIcons starts with one null icon per column, which is what setHeaderIcon checks its range
// against; the selection model is a child of this model and works over it.
CursorModel::CursorModel(storage::Table* table, const QString& keyField, QList<ColumnDef> columns,
                         QObject* parent)
    : QAbstractTableModel(parent),
      m_table(table),
      m_keyField(keyField),
      m_columns(std::move(columns)),
      m_headerIcons(m_columns.size()),
      m_selection(new QItemSelectionModel(this, this))
{
    connect(table, &storage::Table::visibleRowsChanged, this, &CursorModel::tableRowsChanged);
    connect(table, &storage::Table::currentRowChanged, this, &CursorModel::tableCursorMoved);
    connect(table, &storage::Table::fieldChanged, this, &CursorModel::tableFieldChanged);
    // Entering or leaving Edit changes whether rowFor shows pending or stored values for the
    // current row, so a state change repaints that row as a field change does.
    connect(table, &storage::Table::stateChanged, this, &CursorModel::tableFieldChanged);
    connect(m_selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { selectionMoved(current); });
    // The first count is read directly; every later change goes through the reset in
    // tableRowsChanged.
    m_rowCount = tableRowCount();
}

CursorModel::~CursorModel() = default;

int CursorModel::columnOfField(const QString& field) const
{
    // Matching ignores case and the first matching column wins, so "codice" finds the column of
    // CODICE.
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void CursorModel::setHeaderIcon(int column, const QIcon& icon)
{
    // A column outside the range is ignored without a signal.
    if (column < 0 || column >= m_headerIcons.size())
        return;
    m_headerIcons[column] = icon;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// Views call these from signal handlers and paint events: they never throw.
int CursorModel::currentRow() const
{
    try {
        // recNo is used as the model row number: rowFor and syncSelection compare it with model
        // rows.
        if (!m_table || !m_table->isOpen() || m_table->isEmpty())
            return -1;
        return m_table->recNo();
    } catch (const std::exception&) {
        return -1;
    }
}

// Views see the count last announced by a reset, so that it never changes
// behind their back between two signals.
int CursorModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int CursorModel::tableRowCount() const
{
    // A detached model reports no rows.
    if (!m_table)
        return 0;
    try {
        return m_table->isOpen() ? m_table->recordCount() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Disconnecting first means no table signal can reach the model once it has no table; the reset
// makes views drop their rows, and data() then returns nothing.
void CursorModel::detach()
{
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    beginResetModel();
    m_table = nullptr;
    m_rowCount = 0;
    endResetModel();
}

int CursorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Callers must check that m_table is set. While editing row 3, that row shows the values typed so
// far, and every other row shows its stored values.
storage::Row CursorModel::rowFor(int row) const
{
    // The row being edited shows its pending values.
    if (m_table->state() == storage::TableState::Edit && row == m_table->recNo())
        return m_table->currentRow();
    return m_table->rowAt(row);
}

QString CursorModel::cellText(const storage::Row& row, const ColumnDef& column)
{
    if (!row.isValid())
        return QString();
    // Date columns go through the short date format, and other kinds use the field's string form.
    if (column.kind == ColumnDef::Kind::Date) {
        return formatShortDate(row.asDate(column.field));
    }
    return row.asString(column.field);
}

QVariant CursorModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_table)
        return {};
    // The live count is checked, not the cached one: if 10 rows were announced and the table now
    // has 8, rows 8 and 9 show empty until the reset arrives.
    if (index.row() >= tableRowCount())
        return {};
    const ColumnDef& column = m_columns[index.column()];
    // A model must not throw into the view: a row that cannot be read shows empty.
    try {
        switch (role) {
        case Qt::DisplayRole:
        // The tooltip repeats the displayed text.
        case Qt::ToolTipRole:
            return cellText(rowFor(index.row()), column);
        case Qt::FontRole:
            if (column.bold) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        // KeyRole gives the row's key field whatever the column, and FieldRole gives the raw value
        // of the column's own field.
        case KeyRole:
            return rowFor(index.row()).value(m_keyField);
        case FieldRole:
            return rowFor(index.row()).value(column.field);
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

QVariant CursorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections outside the columns fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return m_columns[section].header;
    case Qt::SizeHintRole:
        // The column's width is given as the size hint.
        return QSize(m_columns[section].width, 0);
    case Qt::DecorationRole:
        if (!m_headerIcons[section].isNull())
            return m_headerIcons[section];
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

Qt::ItemFlags CursorModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Read-only lists: rows are selected whole, never edited in place.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void CursorModel::tableRowsChanged()
{
    beginResetModel();
    m_rowCount = tableRowCount();
    endResetModel();
    // A reset also clears the view's selection, so it is set again from the cursor.
    syncSelection();
}

void CursorModel::tableCursorMoved()
{
    // The view's selection moves first, then listeners learn the new row.
    syncSelection();
    emit currentRowChanged(currentRow());
}

void CursorModel::tableFieldChanged()
{
    const int row = currentRow();
    // Only the current row is repainted; nothing happens when there is no current row or it lies
    // past the announced count, where index() would be invalid.
    if (row >= 0 && row < m_rowCount && !m_columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void CursorModel::syncSelection()
{
    // setCurrentIndex below emits currentRowChanged, which reaches selectionMoved; the flag makes
    // that call return instead of moving the table back.
    if (m_syncing)
        return;
    m_syncing = true;
    const int row = currentRow();
    if (row >= 0 && row < m_rowCount) {
        const QModelIndex idx = index(row, 0);
        // The selection is touched only when it differs, so a cursor already shown raises no
        // further signals; a row of -1 or past the count clears it.
        if (m_selection->currentIndex().row() != row || !m_selection->isRowSelected(row))
            m_selection->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (m_selection->hasSelection() || m_selection->currentIndex().isValid()) {
        m_selection->clear();
    }
    m_syncing = false;
}

void CursorModel::selectionMoved(const QModelIndex& current)
{
    // Ignores the moves syncSelection makes itself, and any move while the model is detached or
    // the table is closed.
    if (m_syncing || !m_table || !current.isValid() || !m_table->isOpen())
        return;
    if (current.row() == currentRow())
        return;
    // While the flag is set, the cursor signals raised by moveTo do not reselect in the middle of
    // the move; afterwards syncSelection puts the selection where the cursor really is, so a
    // refused move from row 2 to row 5 shows row 2 again.
    m_syncing = true;
    // A move that fails (a pending change that cannot be posted, say) is
    // shown like any command's error; the selection goes back to the cursor.
    runGuarded([&] { m_table->moveTo(current.row()); });
    m_syncing = false;
    syncSelection();
    emit currentRowChanged(currentRow());
}

} // namespace orv
