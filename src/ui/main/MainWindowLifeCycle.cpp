// Showing, activating and closing the main window.
#include "ui/main/MainWindow.h"

#include "data/Tdm.h"
#include "platform/Commands.h"
#include "ui/main/ShellServices.h"

#include <QCloseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace orv::ui {

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

bool TfrmMain::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        runGuarded([this] { FormActivate(); });
    return handled;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    runGuarded([this] { FormClose(); });
    event->accept();
}

// The start view, also after every maintenance command.
void TfrmMain::FormShow()
{
    m_pageControl->tabBar()->hide();
    m_pageControl->setCurrentWidget(m_tabModulistica);
    m_btnDocumenti->setChecked(true);
    m_btnMenuPratiche->setEnabled(false);
    m_btnMenuDocumenti->setEnabled(true);
    BuildTree();
    if (!m_shown) {
        m_shown = true;
        if (m_shell)
            m_shell->mainWindowShown();
    }
}

void TfrmMain::FormActivate()
{
    if (m_shell)
        m_shell->mainWindowActivated();
}

void TfrmMain::FormClose()
{
    // The settings are written even when the archive does not close cleanly.
    if (m_dm) {
        runGuarded([this] {
            m_dm->CloseTables();
            m_dm->DataBase->close();
        });
    }
    if (m_shell)
        m_shell->mainWindowClosed();
}

} // namespace orv::ui
