// Creating and deleting case files (the questions of the other commands are
// the main window's: tests/ui/main/CaseFileCommandsTest.cpp).

#include "DataTestSupport.h"

#include "platform/PendingMessages.h"
#include "storage/EngineError.h"

#include <QFile>
#include <sys/file.h>

namespace orv::test {
namespace {

using CaseFileTest = DataModuleTest;

// A new case file for procedure 05 gets a copy of each of its seven standard documents. The busy
// hook is set once and cleared once. The message pump runs after each copy, and the document
// counts it sees, 1 through 7, show that the copies are appended one at a time.
TEST_F(CaseFileTest, NewCaseFileCopiesEveryStandardDocumentInListOrder)
{
    selectProcedure(QStringLiteral("05"));
    // The standard list is moved off its first row. After the copy walks the whole list, the same
    // document must be current again.
    dm->ttDocumenti->moveTo(2); // the list must come back here
    const qint64 markedDoc = dm->ttDocumenti->fieldByName(QStringLiteral("ID_DOCUMENTO")).asInteger();
    const auto before = folder->caseFiles();

    QList<bool> busy;
    dm->setBusyHook([&](bool b) { busy << b; });
    int pumps = 0;
    QList<int> copiedWhenPumped;
    setProcessMessagesHook([&] {
        ++pumps;
        copiedWhenPumped << dm->ttUserDoc->recordCount();
    });
    // The dialog is checked inside the scripted exec because only then is the appended row still
    // being edited. Returning OK posts it with the note set here.
    dialogs.answerExec([&](QObject* window) {
        EXPECT_EQ(window->objectName(), QStringLiteral("dlgUserProc"));
        // The dialog edits the appended row, which starts dated today.
        EXPECT_EQ(dm->ttUserProc->state(), storage::TableState::Insert);
        EXPECT_EQ(dm->ttUserProc->fieldByName(QStringLiteral("DATA_CREAZIONE")).asDate(), today());
        dm->ttUserProc->fieldByName(QStringLiteral("NOTE")).setAsString(QStringLiteral("Arredi scolastici"));
        return Tdm::ResultOK;
    });

    dm->NewCaseFile();
    setProcessMessagesHook({});

    EXPECT_EQ(caseDialog.captions, QStringList{"Licitazione privata - Nuova pratica"});
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_EQ(pumps, 7);
    EXPECT_EQ(copiedWhenPumped, (QList<int>{1, 2, 3, 4, 5, 6, 7})) << "messages run after each document";

    // The new case file is current, belongs to 05 and was posted.
    EXPECT_EQ(dm->ttUserProc->state(), storage::TableState::Browse);
    EXPECT_EQ(dm->ttUserProc->fieldByName(QStringLiteral("NOTE")).asString(), QStringLiteral("Arredi scolastici"));
    const auto after = folder->caseFiles();
    ASSERT_EQ(after.size(), before.size() + 1);
    const auto created = after.last();
    EXPECT_EQ(created.procedura, QStringLiteral("05"));
    EXPECT_EQ(created.created, today());
    EXPECT_EQ(created.id, dm->ttUserProc->fieldByName(QStringLiteral("ID_USER_PROCEDURA")).asInteger());

    // Seven copies, in the standard list's order, byte for byte, dated today, no note.
    const auto copies = folder->caseDocuments(created.id);
    ASSERT_EQ(copies.size(), 7);
    // Copies are compared with the standard list row by row, so their order must match the list
    // and their bodies must match byte for byte.
    for (int i = 0; i < copies.size(); ++i) {
        const storage::Row standard = dm->ttDocumenti->rowAt(i);
        EXPECT_EQ(copies[i].idDocumento, standard.asInteger(QStringLiteral("ID_DOCUMENTO"))) << i;
        EXPECT_EQ(copies[i].body, folder->documentBody(copies[i].idDocumento)) << i;
        EXPECT_EQ(copies[i].modified, today()) << i;
        EXPECT_TRUE(copies[i].note.isEmpty()) << i;
    }
    // Index 3, the fourth standard document of the fixture, has an empty body.
    EXPECT_TRUE(copies[3].body.isEmpty()) << "an empty body gives an empty copy";
    EXPECT_EQ(column(dm->dsUserDoc, 0), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));

    EXPECT_EQ(dm->ttDocumenti->fieldByName(QStringLiteral("ID_DOCUMENTO")).asInteger(), markedDoc);
    dialogs.expectAllUsed();
}

// Returning 2 cancels the dialog. The note typed inside must be discarded, the table must go back
// to browse, and no case file or document may be written.
TEST_F(CaseFileTest, CancelledNewCaseFileWritesNothing)
{
    selectProcedure(QStringLiteral("05"));
    const auto before = folder->caseFiles();
    const int docsBefore = folder->caseDocuments(before.first().id).size();
    dialogs.answerExec([&](QObject*) {
        dm->ttUserProc->fieldByName(QStringLiteral("NOTE")).setAsString(QStringLiteral("da scartare"));
        return 2; // "&Annulla"
    });

    dm->NewCaseFile();

    EXPECT_EQ(dm->ttUserProc->state(), storage::TableState::Browse);
    const auto after = folder->caseFiles();
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].note, before[i].note);
    EXPECT_EQ(folder->caseDocuments(before.first().id).size(), docsBefore);
    EXPECT_EQ(column(dm->dsUserProc, 1), (QStringList{"Cancelleria", "Carta per fotocopie"}));
}

TEST_F(CaseFileTest, NewCaseFileForProcedureWithoutDocumentsGivesAnEmptyCaseFile)
{
    // The procedure added here has no documents. The tables are closed and reopened so that it is
    // seen, and the new case file must then have no documents at all.
    folder->addProcedure(QStringLiteral("18"), QStringLiteral("Senza documenti"), QStringLiteral("S"),
                         QStringLiteral("S"));
    dm->CloseTables();
    dm->OpenTables();
    selectProcedure(QStringLiteral("18"));
    dialogs.answerExec([](QObject*) { return Tdm::ResultOK; });

    dm->NewCaseFile();

    EXPECT_EQ(dm->dsUserProc->rowCount(), 1);
    EXPECT_EQ(dm->dsUserDoc->rowCount(), 0);
    EXPECT_EQ(dm->ttDocumenti->recordCount(), 0);
}

// DeleteCaseFile deletes the current case file's documents through sysQr, whose SQL is the two
// lines checked here with that case file's id. The case file then disappears from the list,
// leaving procedure 01 with none.
TEST_F(CaseFileTest, DeleteStatementNamesTheCaseFile)
{
    selectProcedure(QStringLiteral("01"));
    const qint64 id = dm->ttUserProc->fieldByName(QStringLiteral("ID_USER_PROCEDURA")).asInteger();
    dm->DeleteCaseFile();
    EXPECT_EQ(dm->sysQr->sql(), (QStringList{"Delete From USER_DOCUMENTI",
                                             QStringLiteral("Where ID_USER_PROCEDURA = %1").arg(id)}));
    EXPECT_EQ(dm->dsUserProc->rowCount(), 0);
}

// Taking the query's database away makes the delete statement fail. DeleteCaseFile must not throw;
// it shows its own critical message with OK alone and goes no further, so all seven documents and
// both case files remain.
TEST_F(CaseFileTest, FailedDeleteShowsItsOwnMessageAndGoesNoFurther)
{
    selectProcedure(QStringLiteral("05"));
    const qint64 id = dm->ttUserProc->fieldByName(QStringLiteral("ID_USER_PROCEDURA")).asInteger();
    // The statement cannot run without its database.
    dm->sysQr->setDatabase(nullptr);
    dialogs.answerMessage(mbOK);

    EXPECT_NO_THROW(dm->DeleteCaseFile());

    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Attenzione"));
    EXPECT_EQ(messages[0].text, QStringLiteral("Si è verificato un errore durante l'eliminazione."));
    EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[0].buttons, int(mbOK));
    EXPECT_EQ(folder->caseDocuments(id).size(), 7);
    EXPECT_EQ(dm->dsUserProc->rowCount(), 2);
}

} // namespace
} // namespace orv::test
