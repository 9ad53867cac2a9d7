// The maintenance commands: the archive closes around the dialog and opens
// again however it ends.
#include "ui/main/MainWindow.h"

#include "data/Tdm.h"
#include "platform/Commands.h"

#include <QAction>
#include <QToolButton>

namespace orv::ui {

// The two name tables are indexed by the numeric value of `which`, so their order must follow the
// order of the Maintenance values. An empty `run` turns both the tool button and the menu entry
// off, so a command with nothing installed cannot be chosen. A missing child is skipped.
void TfrmMain::setMaintenanceDialog(Maintenance which, std::function<void()> run)
{
    static const char* const buttons[] = {"btnRipara", "btnSalvataggio", "btnRipristino"};
    static const char* const entries[] = {"Riparazionearchivi1", "Salvataggioarchivi1", "Ripristinoarchivi1"};
    const int i = static_cast<int>(which);
    m_maintenance[i] = std::move(run);
    const bool enabled = static_cast<bool>(m_maintenance[i]);
    if (auto* b = findChild<QToolButton*>(QLatin1String(buttons[i])))
        b->setEnabled(enabled);
    if (auto* a = findChild<QAction*>(QLatin1String(entries[i])))
        a->setEnabled(enabled);
}

void TfrmMain::btnRiparaClick() { runMaintenance(Maintenance::Repair); }
void TfrmMain::btnSalvataggioClick() { runMaintenance(Maintenance::Backup); }
void TfrmMain::btnRipristinoClick() { runMaintenance(Maintenance::Restore); }

void TfrmMain::runMaintenance(Maintenance which)
{
    const std::function<void()>& run = m_maintenance[static_cast<int>(which)];
    if (!run || !m_dm)
        return;
    // The database is closed before its tables, and the dialog then runs with the archive shut.
    // Both the normal path and the exception path below end in reopenArchive.
    m_dm->DataBase->close();
    m_dm->CloseTables();
    try {
        run();
    } catch (...) {
        // The archive comes back before the dialog's error is shown.
        runGuarded([this] { reopenArchive(); });
        // The reopen runs inside runGuarded, so a failure to reopen does not replace the dialog's
        // own exception, which is rethrown to the caller unchanged.
        throw;
    }
    reopenArchive();
}

void TfrmMain::reopenArchive()
{
    // The database is opened before its tables, the reverse of the closing order in
    // runMaintenance. FormShow follows the guarded reopen.
    runGuarded([this] {
        m_dm->DataBase->open();
        m_dm->OpenTables();
    });
    FormShow();
}

} // namespace orv::ui
