#pragma once
namespace orv::ui {

class TfrmMain;
class TDlgBackup;

// Installs "Riparazione archivi", "Salvataggio archivi" and "Ripristino
// archivi" on the main window: the repair dialog is made for each use, the
// backup dialog once, as a child of the main window, and returned. The main
// window closes the archive around each dialog and reopens it.
TDlgBackup* installMaintenanceCommands(TfrmMain* main);

} // namespace orv::ui
