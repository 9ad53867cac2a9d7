// The documents of both lists in the editor, and their way back into the
// archive.
#include "ui/main/MainWindow.h"

#include "data/Tdm.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "ui/main/BandGrid.h"
#include "ui/main/DocumentEditor.h"
#include "ui/main/ProcedureCatalogue.h"

namespace orv::ui {

namespace {

// One working file in the user data folder is used for both lists and overwritten each time a
// document is opened.
QString workingFile() { return userDataFolder() + QStringLiteral("actdoc.txm"); }

} // namespace

void TfrmMain::btnDocPreviewClick() { OpenStandardDocument(true); }
void TfrmMain::btndocEditClick() { OpenStandardDocument(false); }
void TfrmMain::btnUserDocPreviewClick() { OpenCaseDocument(true); }
void TfrmMain::btnUserDocShowClick() { OpenCaseDocument(false); }

// Opens the current row's BODY in the editor. The editor is prepared before the list is checked,
// and an empty document only shows a message.
void TfrmMain::OpenStandardDocument(bool view)
{
    if (!m_dm || !m_editor)
        return;
    m_editor->setEditable(!view);
    m_editor->setDocumentFile(workingFile());
    storage::Table* documents = m_dm->ttDocumenti;
    if (isEmptyList(documents))
        return;
    storage::Field body = documents->fieldByName(QStringLiteral("BODY"));
    if (body.blobSize() == 0) {
        showMessage(QStringLiteral("Nessun documento associato."));
        return;
    }
    m_dm->SaveBlobToFile(body, workingFile());
    const storage::Row procedure = m_dm->ttProcedure->currentRow();
    m_editor->setCaption(standardDocumentTitle(procedure.asString(QStringLiteral("TIPO_APPALTO")),
                                               procedure.asString(QStringLiteral("SOGLIA")),
                                               procedure.asString(QStringLiteral("DESCR")),
                                               documents->currentRow().asString(QStringLiteral("TITOLO"))));
    m_editor->showModal();
    if (!m_editor->saved())
        return;
    // The default button is No, so pressing Enter keeps the current standard document.
    const int answer = messageBox(QStringLiteral("Attenzione"),
                                  QStringLiteral("Attenzione il documento modificato sarà\rimpostato come "
                                                 "predefinito.\rImpostare il documento modificato come predefinito?"),
                                  MessageIcon::Warning, mbYes | mbNo, mbNo);
    if (answer == mbYes)
        m_dm->WriteBackStandardDocument(workingFile());
}

// Opens the current row's USER_DOC in the editor. A save is written back with no question, unlike
// the standard list.
void TfrmMain::OpenCaseDocument(bool view)
{
    if (!m_dm || !m_editor)
        return;
    m_editor->setEditable(!view);
    m_editor->setDocumentFile(workingFile());
    storage::Table* documents = m_dm->ttUserDoc;
    if (isEmptyList(documents))
        return;
    storage::Field body = documents->fieldByName(QStringLiteral("USER_DOC"));
    if (body.blobSize() == 0) {
        showMessage(QStringLiteral("Nessun documento associato."));
        return;
    }
    // The working copy must exist before the editor is shown; the editor is modal, so saved() is
    // read only after it closes.
    m_dm->SaveBlobToFile(body, workingFile());
    m_editor->setCaption(caseDocumentTitle(m_dxGridPratiche->bandCaption(),
                                           m_dm->ttUserProc->currentRow().asString(QStringLiteral("NOTE"))));
    m_editor->showModal();
    if (m_editor->saved())
        m_dm->WriteBackCaseDocument(workingFile());
}

// Edits the file directly in the data folder, with no working copy and no write-back step.
void TfrmMain::OpenDataFile(const QString& fileName, const QString& title, bool view)
{
    if (!m_editor)
        return;
    m_editor->setEditable(!view);
    m_editor->setDocumentFile(dataFolder() + fileName);
    m_editor->setCaption(title);
    m_editor->showModal();
}

} // namespace orv::ui
