// Pages, focus frames and the commands that open small windows.
#include "ui/main/MainWindow.h"

#include "data/Tdm.h"

#include "mail/SupportRequest.h"
#include "platform/Commands.h"
#include "platform/Dialogs.h"
#include "platform/HourGlass.h"
#include "platform/EntityData.h"
#include "ui/main/EntityDataDialog.h"
#include "ui/main/GradientLabel.h"
#include "ui/main/ShellServices.h"
#include "ui/main/StatusPanel.h"
#include "ui/main/WWWUpdateDialog.h"

#include <QAction>
#include <QApplication>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace orv::ui {
// Shows the forms page and updates the two page actions. The toolbar button is checked by the menu
// path or by its own click.
void TfrmMain::btnDocumentiClick()
{
    m_pageControl->setCurrentWidget(m_tabModulistica);
    m_actDocumenti->setChecked(true);
    m_actArchivio->setChecked(false);
    setCaseMenusForPage(false);
}

void TfrmMain::btnArchivioClick()
{
    // Shows a wait cursor while the archive page is brought up.
    HourGlass wait;
    m_pageControl->setCurrentWidget(m_tabArchivio);
    m_actDocumenti->setChecked(false);
    m_actArchivio->setChecked(true);
    setCaseMenusForPage(true);
}

void TfrmMain::setCaseMenusForPage(bool archivePage)
{
    m_btnMenuPratiche->setEnabled(archivePage);
    m_btnMenuDocumenti->setEnabled(!archivePage);
}

// The menu path also checks the toolbar button, because btnDocumentiClick only updates the
// actions.
void TfrmMain::Documenti1Click()
{
    btnDocumentiClick();
    m_btnDocumenti->setChecked(true);
}

void TfrmMain::Archiviopratiche1Click()
{
    btnArchivioClick();
    m_btnArchivio->setChecked(true);
}

// Paints the given frame red and the other three navy; a frame outside the four, or null, leaves
// all four navy.
void TfrmMain::setFocusFrame(FramePanel* focused)
{
    for (FramePanel* frame : {m_pnlTree, m_pnlProc, m_pnlUserProc, m_pnlUserDoc})
        frame->setFrameColor(frame == focused ? kFocusRed : kNavy);
}

void TfrmMain::TreeEnter() { setFocusFrame(m_pnlTree); }
void TfrmMain::dxGridDocumentiEnter() { setFocusFrame(m_pnlProc); }
void TfrmMain::dxGridPraticheEnter() { setFocusFrame(m_pnlUserProc); }
void TfrmMain::dxDBGrid2Enter() { setFocusFrame(m_pnlUserDoc); }

void TfrmMain::btnDatiEnteClick()
{
    // The dialog gets a copy of the settings. They are replaced only when the dialog is accepted,
    // so cancelling leaves them unchanged.
    m_dlgConf->setValues(entityData());
    if (dialogs().exec(m_dlgConf) != QDialog::Accepted)
        return;
    entityData() = m_dlgConf->values();
    // Repaints the status panel so it shows the new authority name at once.
    StatusBar1DrawPanel();
    if (m_shell)
        m_shell->entityDataConfirmed();
}

void TfrmMain::StatusBar1DrawPanel() { m_statusPanel->repaint(); }

void TfrmMain::btnManualeClick()
{
    if (m_shell)
        m_shell->showManual();
}

void TfrmMain::btnAboutClick()
{
    if (m_shell)
        m_shell->showAbout();
}

void TfrmMain::Storicodelleversionisoftware1Click()
{
    if (m_shell)
        m_shell->showHistory();
}

// The update dialog's result is not used.
void TfrmMain::AggiornamentoviaWeb1Click() { dialogs().exec(m_dlgWWWUpdate); }

// The support e-mail never touches the archive: only the authority's heading
// (from the settings) goes with it as the sender's name.
void TfrmMain::RichiediassistenzaClick()
{
    mail::sendSupportRequest(mail::supportAddress(), entityHeading());
}

// Goes through closeEvent, so FormClose closes the archive before the window goes away.
void TfrmMain::btnFineClick() { close(); }

} // namespace orv::ui
