// Notes, restore from the standard library and the write-back of an edited
// working file.

#include "DataTestSupport.h"

#include "platform/Clock.h"
#include "platform/Error.h"

#include <QDir>

namespace orv::test {
namespace {

// Exercises the data module's document operations on the case file Cancelleria of procedure 05:
// restoring a case document from the standard library, writing an edited working file back into a
// case or standard document, and what a failed write-back must leave behind. SetUp selects the
// procedure and case file, puts the case-document cursor on its second row and points workingFile
// at actdoc.txm in the program folder; each test fills that file with writeFile before calling a
// write-back. The stored helper reads the case documents straight from the fixture folder, so the
// assertions check what was saved, not the table's buffers.
class DocumentOperationsTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        selectProcedure(QStringLiteral("05"));
        selectCaseFile(QStringLiteral("Cancelleria"));
        dm->ttUserDoc->moveTo(1); // "2 - Avviso di preinformazione"
        workingFile = folder->programFolder() + QStringLiteral("actdoc.txm");
    }
    // Key of the current case document, used to find the same document on disk after the cursor
    // has moved.
    qint64 currentCaseDocId() const
    {
        return dm->ttUserDoc->fieldByName(QStringLiteral("ID_USER_DOCUMENTO")).asInteger();
    }
    // The current case-file document as stored on disk.
    FixtureFolder::CaseDocument stored(qint64 id) const
    {
        // Searches the case documents of the current case file; an unknown id records a non-fatal
        // failure and returns an empty CaseDocument, so the caller's comparison fails as well.
        for (const auto& d : folder->caseDocuments(
                 dm->ttUserProc->fieldByName(QStringLiteral("ID_USER_PROCEDURA")).asInteger()))
            if (d.id == id)
                return d;
        ADD_FAILURE() << "no case document " << id;
        return {};
    }
    QString workingFile;
};

TEST_F(DocumentOperationsTest, RestoreBringsBackTheStandardTextAndKeepsDateAndNote)
{
    const qint64 id = currentCaseDocId();
    writeFile(workingFile, "testo modificato dall'utente");
    // Pins the clock so the write-back dates the document on a known day, which then has to appear
    // both in the question and on the restored document.
    Clock::pinToday(QDate(2007, 6, 15));
    dm->WriteBackCaseDocument(workingFile);
    dm->ttUserDoc->edit();
    dm->ttUserDoc->fieldByName(QStringLiteral("NOTE")).setAsString(QStringLiteral("rivisto"));
    dm->ttUserDoc->post();
    // Pins the clock back to the fixture's usual day for the rest of the test.
    Clock::pinToday(today());
    // Moves the standard list off its matching document, so the test can see that the restore
    // moves it there.
    dm->ttDocumenti->first();

    // Answering No to the first question must leave the user's text untouched.
    dialogs.answerMessage(mbNo);
    dm->RestoreDocument(QStringLiteral("05 Licitazione privata"));
    EXPECT_EQ(stored(id).body, QByteArray("testo modificato dall'utente"));

    dialogs.answerMessage(mbYes);
    dm->RestoreDocument(QStringLiteral("05 Licitazione privata"));

    const auto messages = dialogs.messages();
    // One question per restore call; only the second one is checked in detail, with \r as its line
    // break.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].caption, QStringLiteral("Ripristino documento - 05 Licitazione privata"));
    EXPECT_EQ(messages[1].text,
              QStringLiteral("Attenzione il documento selezionato:\r\rNumero Doc.: 2\rDocumento: Avviso di "
                             "preinformazione\rData modifica: 15/06/2007\"\r\rsarà ripristinato con il rispettivo "
                             "documento della modulistica generale.\rSostituire il documento?"));
    EXPECT_EQ(messages[1].icon, MessageIcon::Information);
    EXPECT_EQ(messages[1].buttons, mbYes | mbNo);
    // No is the default button, so pressing Enter keeps the user's version.
    EXPECT_EQ(messages[1].defaultButton, int(mbNo));

    const auto restored = stored(id);
    // The body goes back to the library default, while the date from the write-back and the note
    // posted afterwards both survive.
    EXPECT_EQ(restored.body, defaultBody("05", "2", "Avviso di preinformazione"));
    EXPECT_EQ(restored.modified, QDate(2007, 6, 15));
    EXPECT_EQ(restored.note, QStringLiteral("rivisto"));
    // The case-file list stays on the restored document; the standard list on the located one.
    EXPECT_EQ(currentCaseDocId(), id);
    // The standard list now stands on document 2, the source of the restored case document, which
    // is row 1 of the library list.
    EXPECT_EQ(dm->ttDocumenti->fieldByName(QStringLiteral("CODICE")).asString(), QStringLiteral("2"));
    EXPECT_EQ(dm->dsDocumenti->selectionModel()->currentIndex().row(), 1);
}

TEST_F(DocumentOperationsTest, RestoreOnAnEmptyListStillAsksAndChangesNothing)
{
    selectProcedure(QStringLiteral("07"));
    dialogs.answerMessage(mbYes);
    // Procedure 07 has no case documents: the question is still asked with empty fields, and
    // answering Yes creates no case file.
    dm->RestoreDocument(QStringLiteral("07 Pubblico incanto"));
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("Attenzione il documento selezionato:\r\rNumero Doc.: \rDocumento: \rData modifica: "
                             "30/12/1899\"\r\rsarà ripristinato con il rispettivo documento della modulistica "
                             "generale.\rSostituire il documento?"));
    EXPECT_EQ(dm->dsUserProc->rowCount(), 0);
}

TEST_F(DocumentOperationsTest, RestoreOfADocumentGoneFromTheLibraryDoesNothing)
{
    const qint64 id = currentCaseDocId();
    const qint64 standardId = dm->ttUserDoc->fieldByName(QStringLiteral("ID_DOCUMENTO")).asInteger();
    writeFile(workingFile, "mia versione");
    dm->WriteBackCaseDocument(workingFile);
    // The standard document is removed while the tables are closed; after reopening, the same case
    // document is selected again.
    dm->CloseTables();
    folder->removeDocument(standardId);
    dm->OpenTables();
    selectProcedure(QStringLiteral("05"));
    selectCaseFile(QStringLiteral("Cancelleria"));
    dm->ttUserDoc->moveTo(1);
    ASSERT_EQ(currentCaseDocId(), id);

    dialogs.answerMessage(mbYes);
    dm->RestoreDocument(QStringLiteral("05 Licitazione privata"));

    // A library copy that is missing adds no error box after the question.
    EXPECT_EQ(dialogs.messages().size(), 1u) << "only the question";
    EXPECT_EQ(stored(id).body, QByteArray("mia versione"));
    // The case-document table is not left in edit state.
    EXPECT_EQ(dm->ttUserDoc->state(), storage::TableState::Browse);
}

TEST_F(DocumentOperationsTest, WriteBackReplacesTheBodyAndDatesItToday)
{
    const qint64 id = currentCaseDocId();
    writeFile(workingFile, "testo salvato nell'editor");
    dm->WriteBackCaseDocument(workingFile);
    EXPECT_EQ(stored(id).body, QByteArray("testo salvato nell'editor"));
    EXPECT_EQ(stored(id).modified, today());
    // The list shows the new modification date in column 1 at once.
    EXPECT_EQ(dm->dsUserDoc->index(1, 1).data().toString(), QStringLiteral("11/12/2026"));

    // A standard document made the new default reaches case files made afterwards.
    writeFile(workingFile, "nuovo predefinito");
    // Makes row 0 current, so the standard write-back targets that library document.
    dm->ttDocumenti->moveTo(0);
    const qint64 standardId = dm->ttDocumenti->fieldByName(QStringLiteral("ID_DOCUMENTO")).asInteger();
    dm->WriteBackStandardDocument(workingFile);
    EXPECT_EQ(folder->documentBody(standardId), QByteArray("nuovo predefinito"));
    const qint64 oldCase = dm->ttUserProc->fieldByName(QStringLiteral("ID_USER_PROCEDURA")).asInteger();
    // The new-case-file dialog is accepted without changes.
    dialogs.answerExec([](QObject*) { return Tdm::ResultOK; });
    dm->NewCaseFile();
    dm->ttUserDoc->first();
    // The new case file's first document is copied from the updated standard body.
    EXPECT_EQ(blob(dm->ttUserDoc, QStringLiteral("USER_DOC")), QByteArray("nuovo predefinito"));
    EXPECT_EQ(folder->caseDocuments(oldCase).at(1).body, QByteArray("testo salvato nell'editor"))
        << "existing case files keep their copy";
}

// A write-back that fails must leave the archive as it was, leave no row in
// edit state to be posted later by accident, and say where the text is.
TEST_F(DocumentOperationsTest, FailedWriteBackKeepsTheOldBodyAndNamesTheWorkingFile)
{
    const QString missing = folder->programFolder() + QStringLiteral("scomparso.txm");
    const QString folderInstead = folder->programFolder() + QStringLiteral("cartella.txm");
    // A folder with a working file's name exists on disk but cannot be read as a file.
    QDir().mkpath(folderInstead);
    const struct {
        const char* what;
        QString file;
        bool standard;
    } cases[] = {
        {"missing working file", missing, false},
        {"working file is a folder", folderInstead, false},
        {"missing working file, standard document", missing, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case checks the table it writes to: the standard library for a standard write-back,
        // the case-document table otherwise.
        storage::Table* table = c.standard ? dm->ttDocumenti : dm->ttUserDoc;
        const QString blobField = c.standard ? QStringLiteral("BODY") : QStringLiteral("USER_DOC");
        const QByteArray oldBody = blob(table, blobField);
        // The date is always read from the case-document table, so it is checked to stay unchanged
        // in the standard case too.
        const QDate oldDate = dm->ttUserDoc->fieldByName(QStringLiteral("DATA_MODIFICA")).asDate();
        try {
            if (c.standard)
                dm->WriteBackStandardDocument(c.file);
            else
                dm->WriteBackCaseDocument(c.file);
            // Reached only when the write-back threw no Error.
            ADD_FAILURE() << "a failed write-back was reported as success";
        } catch (const Error& e) {
            // The message must name the working file with native separators and state that it was
            // not saved.
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(c.file))) << qPrintable(e.message());
            EXPECT_TRUE(e.message().contains(QStringLiteral("non è stato salvato"))) << qPrintable(e.message());
        }
        EXPECT_EQ(table->state(), storage::TableState::Browse);
        // Moving on must not post anything behind the user's back.
        table->next();
        table->prior();
        EXPECT_EQ(blob(table, blobField), oldBody);
        EXPECT_EQ(dm->ttUserDoc->fieldByName(QStringLiteral("DATA_MODIFICA")).asDate(), oldDate);
    }
    // After all three failures the case document on disk still holds the library default.
    EXPECT_EQ(stored(currentCaseDocId()).body, defaultBody("05", "2", "Avviso di preinformazione"));
}

} // namespace
} // namespace orv::test
