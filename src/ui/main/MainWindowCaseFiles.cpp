// The case-file commands: the questions and boxes are asked here, the
// archive work is the data module's.
#include "ui/main/MainWindow.h"

#include "data/Tdm.h"
#include "platform/Dialogs.h"
#include "platform/ShortDate.h"
#include "ui/main/UserProcDialog.h"

#include <QTreeWidget>

namespace orv::ui {

namespace {
QString nodeText(QTreeWidget* tree) { return tree->currentItem() ? tree->currentItem()->text(0) : QString(); }
} // namespace

void TfrmMain::btnPraticaNewClick() { if (m_dm) m_dm->NewCaseFile(); }

// The case-file dialog edits the current row directly: OK posts it, anything
// else cancels every change made in the dialog.
void TfrmMain::btnPraticaModClick()
{
    if (!m_dm || isEmptyList(m_dm->ttUserProc))
        return;
    storage::Table* caseFiles = m_dm->ttUserProc;
    m_dlgUserProc->setCaption(QStringLiteral("Modifica pratica"));
    caseFiles->edit();
    int result = 0;
    try {
        result = dialogs().exec(m_dlgUserProc->window());
    } catch (...) {
        caseFiles->cancel();
        throw;
    }
    if (result == Tdm::ResultOK)
        caseFiles->post();
    else
        caseFiles->cancel();
}

void TfrmMain::btnPraticaDelClick()
{
    if (!m_dm || isEmptyList(m_dm->ttUserProc))
        return;
    const storage::Row row = m_dm->ttUserProc->currentRow();
    const QString text = QStringLiteral("Attenzione la pratica selezionata:\r\rDescrizione: ") +
                         row.asString(QStringLiteral("NOTE")) + QStringLiteral("\r") +
                         QStringLiteral("Data creazione: ") +
                         formatShortDateOrZero(row.asDate(QStringLiteral("DATA_CREAZIONE"))) + QStringLiteral("\r") +
                         QStringLiteral("\r") + QStringLiteral("sarà eliminata dall'archivio.") +
                         QStringLiteral("\r") + QStringLiteral("Eliminare la pratica?");
    const int answer = messageBox(QStringLiteral("Elimina pratica - ") + nodeText(m_tree), text, MessageIcon::Warning,
                                  mbYes | mbNo, mbNo);
    if (answer == mbYes)
        m_dm->DeleteCaseFile();
}

// A different text, compared exactly, is written; the same text or a
// cancelled box writes nothing.
void TfrmMain::btnUserDocNoteClick()
{
    if (!m_dm || isEmptyList(m_dm->ttUserDoc))
        return;
    const storage::Row row = m_dm->ttUserDoc->currentRow();
    const QString note = row.asString(QStringLiteral("NOTE"));
    InputRequest request;
    request.caption = row.asString(QStringLiteral("lkCODICE_DOC")) + QStringLiteral(" - ") +
                      row.asString(QStringLiteral("lkTITOLO_DOC"));
    request.prompt = QStringLiteral("Nota");
    request.value = note;
    const QString text = dialogs().input(request).value_or(note);
    if (text != note)
        m_dm->SetDocumentNote(text);
}

void TfrmMain::btnUserDocRestoreClick() { if (m_dm) m_dm->RestoreDocument(nodeText(m_tree)); }

} // namespace orv::ui
