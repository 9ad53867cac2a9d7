/*
 * Builds one QAction per table edit, each with a small drawn icon, and keeps them in a fixed order
 * in m_commands. Triggering an action runs EditTable on the control through runGuarded. Moving the
 * caret or changing the text calls update, which looks up the table spot once and enables each
 * action by tableEditApplies. The same action objects go into menus and toolbars, so their enabled
 * state is shared.
 */
#include "editor/TableCommands.h"

#include "editor/TTextControl.h"
#include "platform/Commands.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

namespace orv {
namespace {

using doc::TableEdit;

// A 3x3 grid with the rows, columns or cells the command acts on filled in:
// green what comes in, red what goes, blue what is merged or split.
QIcon tableIcon(TableEdit e)
{
    // A 3×3 grid of 5-pixel cells starting 3 pixels in, spanning 3 to 18 of the 22-pixel icon.
    constexpr int step = 5, origin = 3, side = 3 * step;
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor in(60, 160, 60), out(200, 50, 40), joined(50, 90, 200);
    auto cells = [&](int row, int col, int rows, int cols, const QColor& colour) {
        p.fillRect(origin + col * step, origin + row * step, cols * step, rows * step, colour);
    };
    switch (e) {
    case TableEdit::InsertRowAbove: cells(0, 0, 1, 3, in); break;
    case TableEdit::InsertRowBelow: cells(2, 0, 1, 3, in); break;
    case TableEdit::InsertColumnLeft: cells(0, 0, 3, 1, in); break;
    case TableEdit::InsertColumnRight: cells(0, 2, 3, 1, in); break;
    case TableEdit::DeleteRows: cells(1, 0, 1, 3, out); break;
    case TableEdit::DeleteColumns: cells(0, 1, 3, 1, out); break;
    case TableEdit::MergeCells:
    // Merge and split fill the same two top-left cells; the lines drawn later tell them apart.
    case TableEdit::SplitCell: cells(0, 0, 1, 2, joined); break;
    case TableEdit::DeleteTable: break;
    }
    p.setPen(QPen(QColor(70, 70, 70), 1));
    for (int i = 0; i <= 3; ++i) {
        p.drawLine(origin + i * step, origin, origin + i * step, origin + side);
        p.drawLine(origin, origin + i * step, origin + side, origin + i * step);
    }
    if (e == TableEdit::MergeCells) // no border inside the merged cell
        p.fillRect(origin + step, origin + 1, 1, step - 1, joined);
    if (e == TableEdit::SplitCell) {
        p.setPen(QPen(Qt::white, 1, Qt::DashLine));
        // A white dash over that same line marks the split.
        p.drawLine(origin + step, origin + 1, origin + step, origin + step - 1);
    }
    if (e == TableEdit::DeleteTable) {
        p.setPen(QPen(out, 2));
        p.drawLine(origin, origin, origin + side, origin + side);
        p.drawLine(origin + side, origin, origin, origin + side);
    }
    return QIcon(pm);
}

} // namespace

// The window is the parent of this object and of every action.
TableCommands::TableCommands(TTextControl* control, QWidget* window) : QObject(window), m_control(control)
{
    const struct {
        TableEdit edit;
        const char* name;
        const char* text;
        const char* button;
        bool separatorBefore;
    } list[] = {
        {TableEdit::InsertRowAbove, "InserisciRigaSopra1", "Inserisci riga sopra", "btnRigaSopra", false},
        {TableEdit::InsertRowBelow, "InserisciRigaSotto1", "Inserisci riga sotto", "btnRigaSotto", false},
        {TableEdit::InsertColumnLeft, "InserisciColonnaSinistra1", "Inserisci colonna a sinistra", "btnColonnaSinistra", false},
        {TableEdit::InsertColumnRight, "InserisciColonnaDestra1", "Inserisci colonna a destra", "btnColonnaDestra", false},
        {TableEdit::DeleteRows, "EliminaRighe1", "Elimina righe", "btnEliminaRighe", true},
        {TableEdit::DeleteColumns, "EliminaColonne1", "Elimina colonne", "btnEliminaColonne", false},
        {TableEdit::DeleteTable, "EliminaTabella1", "Elimina tabella", "btnEliminaTabella", false},
        {TableEdit::MergeCells, "UnisciCelle1", "Unisci celle", "btnUnisciCelle", true},
        {TableEdit::SplitCell, "DividiCella1", "Dividi cella", "btnDividiCella", false},
    };
    for (const auto& c : list) {
        auto* a = new QAction(tableIcon(c.edit), QString::fromUtf8(c.text), window);
        a->setObjectName(QString::fromLatin1(c.name));
        a->setToolTip(QString::fromUtf8(c.text));
        const TableEdit edit = c.edit;
        // edit is copied into the lambda; errors thrown by EditTable end the action and are shown
        // by runGuarded.
        connect(a, &QAction::triggered, this, [this, edit] { runGuarded([&] { m_control->EditTable(edit); }); });
        m_commands.push_back({c.edit, a, c.button, c.separatorBefore});
    }
    connect(control, &TTextControl::cursorMoved, this, &TableCommands::update);
    connect(control, &TTextControl::OnChange, this, &TableCommands::update);
    update();
}

void TableCommands::addToMenu(QMenu* menu) const
{
    for (const Command& c : m_commands) {
        if (c.separatorBefore)
            menu->addSeparator();
        menu->addAction(c.action);
    }
}

void TableCommands::addToBar(QToolBar* bar) const
{
    for (const Command& c : m_commands) {
        // The toolbar also gets a separator before the first command, which the menu does not.
        if (c.separatorBefore || &c == &m_commands.front())
            bar->addSeparator();
        bar->addAction(c.action);
        // The tool button made for the action gets its object name from the table.
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(c.action)))
            b->setObjectName(QString::fromLatin1(c.button));
    }
}

void TableCommands::update()
{
    // The spot once for all the commands: this runs at every move of the caret.
    const doc::TableSpot spot = m_control->EditMode() == 0 ? doc::tableSpotAt(m_control->textCursor()) : doc::TableSpot();
    // Outside EditMode 0, a default TableSpot is tested instead of the caret's.
    for (const Command& c : m_commands)
        c.action->setEnabled(doc::tableEditApplies(spot, c.edit));
}

QAction* TableCommands::action(TableEdit edit) const
{
    for (const Command& c : m_commands)
        if (c.edit == edit)
            return c.action;
    // Null for an edit that is not among the commands.
    return nullptr;
}

} // namespace orv
