/*
 * Builds the find-and-replace dialog's widgets, names each one and lays them out, and turns its
 * two check boxes into the flag set that TTextControl's search calls take. The dialog runs no
 * search itself: the close button, wired to reject(), is the only button connected here.
 */
#include "editor/TfrmFind.h"

#include "editor/TTextControl.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// Sets a widget's object name from a Latin-1 text and hands the same pointer back, so each widget
// is created, named and stored in one statement.
template <typename W> W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TfrmFind::TfrmFind(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("Trova e sostituisci"));
    edFind = named(new QLineEdit(this), "edFind");
    edReplace = named(new QLineEdit(this), "edReplace");
    chkMatchCase = named(new QCheckBox(QStringLiteral("&Maiuscole/minuscole"), this), "chkMatchCase");
    chkWholeWord = named(new QCheckBox(QStringLiteral("Solo &parole intere"), this), "chkWholeWord");
    btnFindNext = named(new QPushButton(QStringLiteral("&Trova successivo"), this), "btnFindNext");
    btnReplace = named(new QPushButton(QStringLiteral("&Sostituisci"), this), "btnReplace");
    btnReplaceAll = named(new QPushButton(QStringLiteral("Sostituisci t&utto"), this), "btnReplaceAll");
    btnClose = named(new QPushButton(QStringLiteral("&Chiudi"), this), "btnClose");
    // As the default button, Trova successivo is pressed by Enter anywhere in the dialog.
    btnFindNext->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Trova:"), edFind);
    form->addRow(QStringLiteral("Sostituisci con:"), edReplace);
    form->addRow(chkMatchCase);
    form->addRow(chkWholeWord);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnFindNext, btnReplace, btnReplaceAll, btnClose})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* lay = new QHBoxLayout(this);
    lay->addLayout(form, 1);
    lay->addLayout(buttons);
}

// Combines the check boxes bitwise: both ticked give kFindMatchCase | kFindWholeWord, neither
// gives 0.
int TfrmFind::options() const
{
    return (chkMatchCase->isChecked() ? TTextControl::kFindMatchCase : 0) |
           (chkWholeWord->isChecked() ? TTextControl::kFindWholeWord : 0);
}

} // namespace orv
