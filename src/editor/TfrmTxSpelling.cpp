// The editor window's spelling switch, remembered in the settings file.
#include "editor/TTextControl.h"
#include "editor/TfrmTx.h"
#include "platform/Commands.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

#include <QAction>

namespace orv {
namespace {

// Section and key under which the spelling switch is stored in KELMA.ini in the user data folder.
const QString kSection = QStringLiteral("EDITOR");
const QString kKey = QStringLiteral("CONTROLLO_ORTOGRAFICO");

// A new IniFile is made at each call, so each read or write goes to the file as it currently is on
// disk.
IniFile settings() { return IniFile(userDataFolder() + QStringLiteral("KELMA.ini")); }

} // namespace

void TfrmTx::buildSpellingAction()
{
    ControlloOrtografico1 = new QAction(QStringLiteral("Controllo ortografico"), this);
    ControlloOrtografico1->setObjectName(QStringLiteral("ControlloOrtografico1"));
    ControlloOrtografico1->setToolTip(QStringLiteral("Sottolinea le parole scritte in modo errato"));
    ControlloOrtografico1->setCheckable(true);
    // A missing value reads as 1, so spelling is on until it is turned off; any nonzero stored
    // value counts as on.
    const bool on = settings().readInteger(kSection, kKey, 1) != 0;
    ControlloOrtografico1->setChecked(on);
    tx1->setSpellCheckEnabled(on);
    connect(ControlloOrtografico1, &QAction::triggered, this, command(this, &TfrmTx::ControlloOrtografico1Click));
}

void TfrmTx::ControlloOrtografico1Click()
{
    // A checkable action flips its check before triggered fires, so isChecked already holds the
    // new state.
    const bool on = ControlloOrtografico1->isChecked();
    tx1->setSpellCheckEnabled(on);
    IniFile ini = settings();
    // The control is switched before saving, so it stays switched even when the write fails and
    // the Error is thrown.
    if (!ini.writeInteger(kSection, kKey, on ? 1 : 0))
        throw Error(QStringLiteral("L'impostazione del controllo ortografico non può essere salvata: ") + ini.lastError());
}

} // namespace orv
