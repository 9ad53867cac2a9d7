// The editor window's status bar: where the caret is ("Pagina 2 di 5") and
// whether there are unsaved changes.
#include "editor/TTextControl.h"
#include "editor/TfrmTx.h"

#include <QLabel>
#include <QStatusBar>

namespace orv {

// The page label comes first and the modified label after it. The bar is refreshed when the caret
// moves, the text changes, a field is created or deleted, or an object is deleted, and once at the
// end so it is filled from the start.
void TfrmTx::buildStatusBar()
{
    lblPagina = new QLabel(this);
    lblPagina->setObjectName(QStringLiteral("lblPagina"));
    lblPagina->setMinimumWidth(130);
    lblModificato = new QLabel(this);
    lblModificato->setObjectName(QStringLiteral("lblModificato"));
    lblModificato->setMinimumWidth(90);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(lblPagina);
    statusBar()->addWidget(lblModificato);
    const auto refresh = [this] { showStatus(); };
    connect(tx1, &TTextControl::cursorMoved, this, refresh);
    connect(tx1, &TTextControl::OnChange, this, refresh);
    connect(tx1, &TTextControl::OnFieldCreated, this, refresh);
    connect(tx1, &TTextControl::OnFieldDeleted, this, refresh);
    connect(tx1, &TTextControl::OnObjectDeleted, this, refresh);
    showStatus();
}

void TfrmTx::showStatus()
{
    // Does nothing until buildStatusBar has created the labels.
    if (!lblPagina)
        return;
    lblPagina->setText(QStringLiteral("Pagina %1 di %2").arg(tx1->CaretPage()).arg(tx1->CurrentPages()));
    // Modified is only read here, so a change to it shows at the next signal or call, not at once.
    lblModificato->setText(Modified ? QStringLiteral("Modificato") : QString());
}

} // namespace orv
