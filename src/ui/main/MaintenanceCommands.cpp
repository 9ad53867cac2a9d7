/*
 * Installs the three maintenance callbacks on the main window. Repair builds a TDlgUtils on the
 * stack for each run. Backup and restore share one TDlgBackup, made here as a child of the main
 * window and returned to the caller.
 */
#include "ui/main/MaintenanceCommands.h"

#include "maintenance/ui/TDlgBackup.h"
#include "maintenance/ui/TDlgUtils.h"
#include "platform/ProgramFolder.h"
#include "ui/main/MainWindow.h"

namespace orv::ui {

namespace {
// The same archive name serves both backup and restore, so a restore reads the archive a backup
// writes.
const QString kArchiveName = QStringLiteral("KELMA.001");
} // namespace

TDlgBackup* installMaintenanceCommands(TfrmMain* main)
{
    auto* backup = new TDlgBackup(main);
    main->setMaintenanceDialog(TfrmMain::Maintenance::Repair, [main] {
        TDlgUtils dialog(main);
        dialog.Execute(dataFolder());
    });
    // The data folder is asked for at each run: where it lies may change.
    main->setMaintenanceDialog(TfrmMain::Maintenance::Backup, [backup] {
        const QString data = dataFolder();
        // The list is emptied first, so repeated backups do not pile up patterns from earlier
        // runs. Each run lists three extension patterns in the current data folder.
        backup->FileList.clear();
        backup->FileList << data + QStringLiteral("*.DAT") << data + QStringLiteral("*.IDX")
                         << data + QStringLiteral("*.BLB");
        backup->ShowBackup(kArchiveName);
    });
    main->setMaintenanceDialog(TfrmMain::Maintenance::Restore,
                               [backup] { backup->ShowRestore(kArchiveName, dataFolder()); });
    return backup;
}

} // namespace orv::ui
