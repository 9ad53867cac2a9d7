// The case-file commands.
#include "ui/main/MainWindow.h"

#include "data/Tdm.h"

#include <QTreeWidget>

namespace orv::ui {

namespace {
QString nodeText(QTreeWidget* tree) { return tree->currentItem() ? tree->currentItem()->text(0) : QString(); }
} // namespace

void TfrmMain::btnPraticaNewClick() { if (m_dm) m_dm->NewCaseFile(); }
void TfrmMain::btnPraticaModClick() { if (m_dm) m_dm->ModifyCaseFile(); }
void TfrmMain::btnPraticaDelClick() { if (m_dm) m_dm->ConfirmDeleteCaseFile(nodeText(m_tree)); }
void TfrmMain::btnUserDocNoteClick() { if (m_dm) m_dm->EditDocumentNote(); }
void TfrmMain::btnUserDocRestoreClick() { if (m_dm) m_dm->RestoreDocument(nodeText(m_tree)); }

} // namespace orv::ui
