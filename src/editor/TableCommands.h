#pragma once
// The editor window's commands on the table at the caret: rows and columns
// in and out, cells merged and split, the table deleted. Each command is one
// action, shown as an entry of the "Tabelle" menu and as a button of the
// table bar, and enabled only where it applies in a document being edited.

#include "editor/format/TableEdit.h"

#include <QObject>
#include <vector>

class QAction;
class QMenu;
class QToolBar;

namespace orv {

class TTextControl;

class TableCommands : public QObject {
    Q_OBJECT
public:
    TableCommands(TTextControl* control, QWidget* window);

    // The entries go into the menu at its end, the buttons onto the bar.
    void addToMenu(QMenu* menu) const;
    void addToBar(QToolBar* bar) const;
    // Enables what applies at the caret; the control's moves and changes
    // call it, the window after it changed the edit mode.
    void update();

    QAction* action(doc::TableEdit edit) const;

private:
    struct Command {
        doc::TableEdit edit;
        QAction* action;
        const char* button;
        bool separatorBefore;
    };
    TTextControl* m_control;
    std::vector<Command> m_commands;
};

} // namespace orv
