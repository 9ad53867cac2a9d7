// The editor window's list commands: the "Formato" menu, whose entries act
// like the list buttons of the button bar.
#include "editor/TButtonBar.h"
#include "editor/TTextControl.h"
#include "editor/TfrmTx.h"
#include "platform/Commands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace orv {

// Builds the "Formato" menu from one table whose rows give the action, its object name, label,
// icon and handler. The reference in each row writes the created action back into the window's
// member, so ElencoPuntato1 and the others are set once the loop ends.
void TfrmTx::buildListMenu()
{
    Formato = menuBar()->addMenu(QStringLiteral("Formato"));
    Formato->setObjectName(QStringLiteral("Formato1"));
    const struct {
        QAction*& action;
        const char* name;
        const char* text;
        ListIcon icon;
        void (TfrmTx::*handler)();
    } entries[] = {
        {ElencoPuntato1, "ElencoPuntato1", "Elenco puntato", ListIcon::Bullets, &TfrmTx::ElencoPuntato1Click},
        {ElencoNumerato1, "ElencoNumerato1", "Elenco numerato", ListIcon::Numbers, &TfrmTx::ElencoNumerato1Click},
        {AumentaLivello1, "AumentaLivello1", "Aumenta livello", ListIcon::LevelUp, &TfrmTx::AumentaLivello1Click},
        {RiduciLivello1, "RiduciLivello1", "Riduci livello", ListIcon::LevelDown, &TfrmTx::RiduciLivello1Click},
    };
    for (const auto& e : entries) {
        e.action = action(QString::fromLatin1(e.name), QString::fromUtf8(e.text), {});
        e.action->setIcon(listIcon(e.icon));
        connect(e.action, &QAction::triggered, this, command(this, e.handler));
        Formato->addAction(e.action);
        // The separator follows the second row, so it splits the two list kinds from the two level
        // commands.
        if (e.action == ElencoNumerato1)
            Formato->addSeparator();
    }
    // Only the two list kinds are checkable; the level commands have no state to show.
    ElencoPuntato1->setCheckable(true);
    ElencoNumerato1->setCheckable(true);
    // Checks are refreshed each time the menu opens, because the caret may have moved to another
    // paragraph since the menu was last shown.
    connect(Formato, &QMenu::aboutToShow, this, [this] { showListState(); });
}

// The check marks follow the caret's paragraph, like the buttons.
void TfrmTx::showListState()
{
    // ListKind 1 means bullets and 2 numbers, the same codes passed to ToggleList below; any other
    // value leaves both unchecked.
    ElencoPuntato1->setChecked(tx1->ListKind() == 1);
    ElencoNumerato1->setChecked(tx1->ListKind() == 2);
}

void TfrmTx::ElencoPuntato1Click()
{
    // The checks are set again at once, so they match the paragraph's new list kind.
    tx1->ToggleList(1);
    showListState();
}

void TfrmTx::ElencoNumerato1Click()
{
    tx1->ToggleList(2);
    showListState();
}

// Level changes step by one either way; these actions are not checkable, so no check state is
// refreshed.
void TfrmTx::AumentaLivello1Click() { tx1->ChangeListLevel(1); }
void TfrmTx::RiduciLivello1Click() { tx1->ChangeListLevel(-1); }

} // namespace orv
