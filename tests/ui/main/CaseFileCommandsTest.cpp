// Case-file commands from the main window, through the real case-file dialog.
#include "MainWindowHarness.h"

#include "platform/PendingMessages.h"
#include "ui/main/UserProcDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <optional>

namespace orv::test {
namespace {

// Each test starts on the case-file page of procedure 05, with the dialogs scripted through the
// harness's dialogs member.
class CaseFileCommandsTest : public MainWindowHarness {
protected:
    void SetUp() override
    {
        MainWindowHarness::SetUp();
        // The tests below rely on this procedure's data: captions naming it, the case files
        // Cancelleria and Carta per fotocopie, and seven documents in each.
        selectProcedure(QStringLiteral("05 Licitazione privata"));
        click("btnArchivio");
    }

    // The dialog as the user fills it: a description, then a button.
    void answerCaseDialog(const QString& note, bool ok, QString* caption = nullptr, QDate* shownDate = nullptr)
    {
        // Captured by value, including the pointer arguments, which must stay alive until the
        // click that runs exec returns. A wrong window type records a failure and returns 0.
        dialogs.answerExec([=](QObject* w) {
            auto* dlg = qobject_cast<ui::TdlgUserProc*>(w);
            EXPECT_NE(dlg, nullptr);
            if (!dlg)
                return 0;
            if (caption)
                *caption = dlg->windowTitle();
            if (shownDate)
                *shownDate = dlg->DATA_CREAZIONE->date();
            dlg->NOTE->setText(note);
            (ok ? dlg->OKBtn : dlg->CancelBtn)->click();
            return dlg->result();
        });
    }
    void selectCaseFile(const QString& note) const
    {
        // On failure the ASSERT returns only from this helper; the calling test goes on running.
        ASSERT_TRUE(dm->ttUserProc->locate(QStringLiteral("NOTE"), note)) << qPrintable(note);
    }
    static QStringList column(const QAbstractItemModel* model, int col)
    {
        QStringList texts;
        // Reads the display text of column col in each row, top to bottom.
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->index(r, col).data().toString();
        return texts;
    }
    // How many times the table showed a changed row: a post shows one.
    static int postsOf(storage::Table* t, const std::function<void()>& action)
    {
        int changes = 0;
        // Counts visibleRowsChanged emissions during action only. The connection is dropped
        // afterwards, so later emissions never touch the local counter once it is gone.
        auto c = QObject::connect(t, &storage::Table::visibleRowsChanged, [&] { ++changes; });
        action();
        QObject::disconnect(c);
        return changes;
    }
};

TEST_F(CaseFileCommandsTest, NewCaseFileCopiesEveryStandardBodyInListOrder)
{
    // Count taken before the click, so exactly one new case file can be checked.
    const int before = folder->caseFiles().size();
    QString caption;
    QDate shownDate;
    // Caption and date are read inside the handler, while the dialog is open.
    answerCaseDialog(QStringLiteral("Toner 2006"), true, &caption, &shownDate);
    click("btnPraticaNew");
    EXPECT_EQ(caption, QStringLiteral("Licitazione privata - Nuova pratica"));
    EXPECT_EQ(shownDate, kToday);

    const auto files = folder->caseFiles();
    ASSERT_EQ(files.size(), before + 1);
    const auto created = files.last();
    EXPECT_EQ(created.note, QStringLiteral("Toner 2006"));
    EXPECT_EQ(created.procedura, QStringLiteral("05"));
    EXPECT_EQ(created.created, kToday);

    // The standard list, in its order.
    QList<qint64> standardIds;
    // The expected order is the row order of dsDocumenti, read through ttDocumenti. Copies are
    // compared index by index, so a reordered copy fails.
    for (int i = 0; i < dm->dsDocumenti->rowCount(); ++i)
        standardIds << dm->ttDocumenti->rowAt(i).asInteger(QStringLiteral("ID_DOCUMENTO"));
    ASSERT_EQ(standardIds.size(), 7);
    const auto copies = folder->caseDocuments(created.id);
    ASSERT_EQ(copies.size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copies[i].idDocumento, standardIds[i]);
        EXPECT_EQ(copies[i].body, folder->documentBody(standardIds[i]));
        EXPECT_EQ(copies[i].modified, kToday);
        EXPECT_TRUE(copies[i].note.isEmpty());
    }
    // The new case file also becomes the current row.
    EXPECT_EQ(dm->ttUserProc->currentRow().asString(QStringLiteral("NOTE")), QStringLiteral("Toner 2006"));
}

// A click on the tree and a key in the case-file list, arriving while the
// documents are copied, must neither move the cursors nor misplace a copy.
TEST_F(CaseFileCommandsTest, InputDuringTheCopyIsDroppedAndEveryCopyLandsInTheNewCaseFile)
{
    const auto before = folder->caseFiles();
    QMap<qint64, int> documentsBefore;
    for (const auto& f : before)
        documentsBefore.insert(f.id, folder->caseDocuments(f.id).size());
    QTreeWidget* tree = window->tree();
    QWidget* list = child<ui::TBandGrid>("dxGridPratiche")->view();
    int pumps = 0;
    // The hook runs on each message pump during the copy. Only the first call posts input, and the
    // pump count shows how many pumps the copy made.
    setProcessMessagesHook([&] {
        if (pumps++ != 0)
            return;
        const QPointF at = tree->visualItemRect(node(QStringLiteral("01 Pubblico incanto"))).center();
        // A full press and release at the centre of the 01 node, as a user click on another
        // procedure would arrive.
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(tree->viewport(),
                                        new QMouseEvent(t, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                                                        t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                        Qt::NoModifier));
        // An Up key sent to the case-file list's view, which would move its cursor if it were
        // handled.
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier));
    });
    answerCaseDialog(QStringLiteral("Toner 2006"), true);
    click("btnPraticaNew");
    // The hook is cleared first, so the pumps that follow post no more input.
    setProcessMessagesHook({});
    // Delivering what is still queued shows the input was dropped and not just deferred: procedure
    // 05 must still be current afterwards.
    QCoreApplication::processEvents(); // whatever was left queued

    // More than one pump means the copy kept running after the input was posted.
    EXPECT_GT(pumps, 1);
    EXPECT_EQ(currentCode(), QStringLiteral("05"));
    const auto files = folder->caseFiles();
    ASSERT_EQ(files.size(), before.size() + 1);
    EXPECT_EQ(folder->caseDocuments(files.last().id).size(), 7);
    // Every earlier case file keeps its document count, so no copy landed in the wrong file.
    for (auto it = documentsBefore.cbegin(); it != documentsBefore.cend(); ++it)
        EXPECT_EQ(folder->caseDocuments(it.key()).size(), it.value()) << "case file " << it.key();
}

// The close box or Alt+F4 on the main window during the copy would close
// the archive under it: refused, and the copy completes.
TEST_F(CaseFileCommandsTest, WindowManagerCloseDuringTheCopyIsRefused)
{
    const int before = folder->caseFiles().size();
    int pumps = 0;
    setProcessMessagesHook([&] {
        // Posted to the QWindow rather than the widget, so it arrives the way a close box or
        // Alt+F4 does.
        if (pumps++ == 0) // what the window system delivers for the close box
            QCoreApplication::postEvent(window->windowHandle(), new QCloseEvent);
    });
    answerCaseDialog(QStringLiteral("Toner 2006"), true);
    click("btnPraticaNew");
    setProcessMessagesHook({});

    EXPECT_GT(pumps, 1);
    // The window is still shown and the case-file table is still open, so the close was refused.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dm->ttUserProc->isOpen());
    const auto files = folder->caseFiles();
    ASSERT_EQ(files.size(), before + 1);
    EXPECT_EQ(folder->caseDocuments(files.last().id).size(), 7);
}

TEST_F(CaseFileCommandsTest, DescriptionBoxTakesNoMoreThanTheFieldHolds)
{
    QString shown;
    dialogs.answerExec([&](QObject* w) {
        auto* dlg = qobject_cast<ui::TdlgUserProc*>(w);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return 0;
        dlg->NOTE->clear();
        // 250 characters are inserted directly, then nine are typed. Only five get in, so the
        // field ends at 255 characters: the 250 a's plus bcdef.
        dlg->NOTE->insert(QString(250, QLatin1Char('a')));
        QTest::keyClicks(dlg->NOTE, QStringLiteral("bcdefghij"));
        shown = dlg->NOTE->text();
        dlg->OKBtn->click();
        return dlg->result();
    });
    click("btnPraticaNew");
    EXPECT_EQ(shown, QString(250, QLatin1Char('a')) + QStringLiteral("bcdef"));
    // What the user saw is what was stored: nothing cut behind his back.
    EXPECT_EQ(folder->caseFiles().last().note, shown);
}

TEST_F(CaseFileCommandsTest, CancelledNewCaseFileWritesNothing)
{
    const auto before = folder->caseFiles();
    answerCaseDialog(QStringLiteral("Mai salvata"), false);
    click("btnPraticaNew");
    // Cancel adds no case file.
    EXPECT_EQ(folder->caseFiles().size(), before.size());
}

TEST_F(CaseFileCommandsTest, ModifyShowsTheCurrentValuesAndCancelKeepsThem)
{
    const QString note = dm->ttUserProc->currentRow().asString(QStringLiteral("NOTE"));
    QString caption;
    // Cancelling the modify dialog must leave the current note as it was.
    answerCaseDialog(QStringLiteral("Cambiata"), false, &caption);
    click("btnPraticaMod");
    EXPECT_EQ(caption, QStringLiteral("Modifica pratica"));
    EXPECT_EQ(dm->ttUserProc->currentRow().asString(QStringLiteral("NOTE")), note);

    answerCaseDialog(QStringLiteral("Cambiata"), true);
    // Emitting the grid's doubleClicked signal takes the same modify path as the button.
    child<ui::TBandGrid>("dxGridPratiche")->doubleClicked(); // double click modifies the case file
    EXPECT_EQ(dm->ttUserProc->currentRow().asString(QStringLiteral("NOTE")), QStringLiteral("Cambiata"));
}

TEST_F(CaseFileCommandsTest, ModifyPostsOnOkAndUndoesOnCancel)
{
    selectCaseFile(QStringLiteral("Carta per fotocopie"));
    QString caption;
    dialogs.answerExec([&](QObject* w) {
        // The handler edits the table directly while it is in Edit state, then returns 2 instead
        // of a button result; the checks below show those edits were discarded.
        caption = w->property("windowTitle").toString();
        EXPECT_EQ(dm->ttUserProc->state(), storage::TableState::Edit);
        dm->ttUserProc->fieldByName(QStringLiteral("NOTE")).setAsString(QStringLiteral("Toner"));
        dm->ttUserProc->fieldByName(QStringLiteral("DATA_CREAZIONE")).setAsDate(QDate(2005, 2, 1));
        return 2;
    });
    click("btnPraticaMod");
    EXPECT_EQ(caption, QStringLiteral("Modifica pratica"));
    EXPECT_EQ(dm->ttUserProc->fieldByName(QStringLiteral("NOTE")).asString(), QStringLiteral("Carta per fotocopie"));
    // Index 1 in folder order is the Carta per fotocopie case file.
    EXPECT_EQ(folder->caseFiles()[1].note, QStringLiteral("Carta per fotocopie"));

    answerCaseDialog(QStringLiteral("Toner"), true);
    click("btnPraticaMod");
    EXPECT_EQ(folder->caseFiles()[1].note, QStringLiteral("Toner"));
    // Column 1 of dsUserProc holds the notes, so the list now reads Cancelleria and then Toner.
    EXPECT_EQ(column(dm->dsUserProc, 1), (QStringList{"Cancelleria", "Toner"}));

    // An empty list: no dialog at all (an unscripted one would fail the test).
    selectProcedure(QStringLiteral("07 Pubblico incanto"));
    // No exec answer is queued, so opening a dialog here would fail the test through the
    // unscripted path.
    click("btnPraticaMod");
}

// A case file without a creation date keeps it empty through the dialog,
// instead of coming back dated 30/12/1899.
TEST_F(CaseFileCommandsTest, AnEmptyCreationDateStaysEmptyOnOk)
{
    selectCaseFile(QStringLiteral("Carta per fotocopie"));
    // Clears the date through the table before the dialog is opened.
    dm->ttUserProc->edit();
    dm->ttUserProc->fieldByName(QStringLiteral("DATA_CREAZIONE")).clear();
    dm->ttUserProc->post();
    // The question mark shows whether the handler ran at all: if it never did, the empty-text
    // check fails.
    QString shownText = QStringLiteral("?");
    dialogs.answerExec([&](QObject* w) {
        auto* dlg = qobject_cast<ui::TdlgUserProc*>(w);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return 0;
        shownText = dlg->DATA_CREAZIONE->text();
        dlg->NOTE->setText(QStringLiteral("Carta riciclata"));
        dlg->OKBtn->click();
        return dlg->result();
    });
    click("btnPraticaMod");
    EXPECT_EQ(shownText.trimmed(), QString());
    EXPECT_EQ(folder->caseFiles()[1].note, QStringLiteral("Carta riciclata"));
    // The failure message prints whatever date was stored.
    EXPECT_FALSE(folder->caseFiles()[1].created.isValid()) << folder->caseFiles()[1].created.toString().toStdString();
    EXPECT_TRUE(dm->ttUserProc->currentRow().isNull(QStringLiteral("DATA_CREAZIONE")));

    // A date the user picks is stored as picked.
    dialogs.answerExec([&](QObject* w) {
        auto* dlg = qobject_cast<ui::TdlgUserProc*>(w);
        dlg->DATA_CREAZIONE->setDate(QDate(2006, 3, 5));
        dlg->OKBtn->click();
        return dlg->result();
    });
    click("btnPraticaMod");
    EXPECT_EQ(folder->caseFiles()[1].created, QDate(2006, 3, 5));
}

TEST_F(CaseFileCommandsTest, DeleteAsksWithTheCaseFileAndRemovesItsDocuments)
{
    const storage::Row row = dm->ttUserProc->currentRow();
    const qint64 id = row.asInteger(QStringLiteral("ID_USER_PROCEDURA"));
    const QString note = row.asString(QStringLiteral("NOTE"));
    // Formatted dd/MM/yyyy, the form the question text uses.
    const QString date = row.asDate(QStringLiteral("DATA_CREAZIONE")).toString(QStringLiteral("dd/MM/yyyy"));
    ASSERT_FALSE(folder->caseDocuments(id).isEmpty());

    // A No answer deletes nothing, and all seven documents remain.
    dialogs.answerMessage(mbNo);
    click("btnPraticaDel");
    EXPECT_EQ(folder->caseDocuments(id).size(), 7);

    dialogs.answerMessage(mbYes);
    click("btnPraticaDel");
    // back() is the question asked by the second click.
    const MessageRequest q = dialogs.messages().back();
    EXPECT_EQ(q.caption, QStringLiteral("Elimina pratica - 05 Licitazione privata"));
    // Lines in the question are separated by \r, with a blank line before and after the details.
    EXPECT_EQ(q.text, QStringLiteral("Attenzione la pratica selezionata:\r\rDescrizione: ") + note
                          + QStringLiteral("\rData creazione: ") + date
                          + QStringLiteral("\r\rsarà eliminata dall'archivio.\rEliminare la pratica?"));
    EXPECT_EQ(q.icon, MessageIcon::Warning);
    EXPECT_EQ(q.defaultButton, mbNo);
    EXPECT_TRUE(folder->caseDocuments(id).isEmpty());
    for (const auto& f : folder->caseFiles())
        EXPECT_NE(f.id, id);
}

TEST_F(CaseFileCommandsTest, DeleteAsksTheExactQuestionAndRemovesTheDocumentsToo)
{
    selectCaseFile(QStringLiteral("Cancelleria"));
    const qint64 id = dm->ttUserProc->fieldByName(QStringLiteral("ID_USER_PROCEDURA")).asInteger();
    const QString question = QStringLiteral(
        "Attenzione la pratica selezionata:\r\rDescrizione: Cancelleria\rData creazione: 05/03/2004\r\r"
        "sarà eliminata dall'archivio.\rEliminare la pratica?");

    dialogs.answerMessage(mbNo);
    click("btnPraticaDel");
    // One question per click, and nothing else was shown.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const MessageRequest asked = dialogs.messages()[0];
    EXPECT_EQ(asked.caption, QStringLiteral("Elimina pratica - 05 Licitazione privata"));
    EXPECT_EQ(asked.text, question);
    EXPECT_EQ(asked.icon, MessageIcon::Warning);
    EXPECT_EQ(asked.buttons, mbYes | mbNo);
    EXPECT_EQ(asked.defaultButton, int(mbNo));
    EXPECT_EQ(folder->caseDocuments(id).size(), 7);

    dialogs.answerMessage(mbYes);
    click("btnPraticaDel");
    // A successful delete adds only its question, with no message after it.
    EXPECT_EQ(dialogs.messages().size(), 2u) << "no message after a successful delete";
    EXPECT_TRUE(folder->caseDocuments(id).isEmpty());
    for (const auto& c : folder->caseFiles())
        EXPECT_NE(c.id, id);
    EXPECT_EQ(column(dm->dsUserProc, 1), QStringList{"Carta per fotocopie"});
    // After the delete, the remaining case file is current and the document grid shows its seven
    // documents.
    EXPECT_EQ(dm->dsUserDoc->rowCount(), 7) << "the documents of the case file now current";

    // The other case files keep their documents.
    selectProcedure(QStringLiteral("01 Pubblico incanto"));
    // Procedure 01 still shows its own three documents.
    EXPECT_EQ(dm->dsUserDoc->rowCount(), 3);
}

TEST_F(CaseFileCommandsTest, NoteIsWrittenOnlyWhenItChanges)
{
    const storage::Row doc = dm->ttUserDoc->currentRow();
    const qint64 caseId = doc.asInteger(QStringLiteral("ID_USER_PROCEDURA"));
    dialogs.answerInput(QStringLiteral("Da firmare"));
    click("btnUserDocNote");
    // The last record must be the note request, and its prompt and caption are checked next.
    ASSERT_EQ(dialogs.records().back().kind, ScriptedDialogs::Record::Input);
    const InputRequest r = dialogs.records().back().input;
    EXPECT_EQ(r.prompt, QStringLiteral("Nota"));
    // The caption is lkCODICE_DOC and lkTITOLO_DOC of the current document, joined by " - ".
    EXPECT_EQ(r.caption, doc.asString(QStringLiteral("lkCODICE_DOC")) + QStringLiteral(" - ")
                             + doc.asString(QStringLiteral("lkTITOLO_DOC")));
    EXPECT_EQ(folder->caseDocuments(caseId).first().note, QStringLiteral("Da firmare"));
}

TEST_F(CaseFileCommandsTest, NoteIsWrittenOnlyWhenItChangesAndIsCutToTheField)
{
    selectCaseFile(QStringLiteral("Cancelleria"));
    // Row 1, the second document of the case file.
    dm->ttUserDoc->moveTo(1); // "2 - Avviso di preinformazione"
    const qint64 caseId = dm->ttUserProc->fieldByName(QStringLiteral("ID_USER_PROCEDURA")).asInteger();
    const qint64 id = dm->ttUserDoc->fieldByName(QStringLiteral("ID_USER_DOCUMENTO")).asInteger();
    // Reads the stored note of this document by id, and fails the test if the document is gone.
    auto stored = [&] {
        for (const auto& d : folder->caseDocuments(caseId))
            if (d.id == id)
                return d.note;
        ADD_FAILURE() << "no case document " << id;
        return QString();
    };
    // Each step gives the input answer, the note expected in storage and in the grid, and whether
    // a post should happen. Steps run in order, each starting from the previous step's note.
    const struct {
        std::optional<QString> answer;
        QString expected;
        bool written;
    } steps[] = {
        {QStringLiteral("Da firmare"), QStringLiteral("Da firmare"), true},
        {QStringLiteral("Da firmare"), QStringLiteral("Da firmare"), false}, // same text
        {std::nullopt, QStringLiteral("Da firmare"), false},                  // cancel
        {QStringLiteral("da firmare"), QStringLiteral("da firmare"), true},   // differs in case only
        {QString(130, QLatin1Char('n')), QString(100, QLatin1Char('n')), true}, // cut to the width
        {QString(), QString(), true},
    };
    for (const auto& s : steps) {
        // Cleared each step, so records()[0] is this step's request and no earlier answer is left
        // over.
        dialogs.clear();
        dialogs.answerInput(s.answer);
        // The note before the click must be the value shown in the box.
        const QString before = dm->ttUserDoc->fieldByName(QStringLiteral("NOTE")).asString();
        const int posts = postsOf(dm->ttUserDoc, [&] { click("btnUserDocNote"); });
        ASSERT_EQ(dialogs.records().size(), 1u);
        const InputRequest& asked = dialogs.records()[0].input;
        EXPECT_EQ(asked.caption, QStringLiteral("2 - Avviso di preinformazione"));
        EXPECT_EQ(asked.prompt, QStringLiteral("Nota"));
        EXPECT_EQ(asked.value, before);
        // A post is detected through postsOf. Same text and cancel post nothing, a case-only
        // change posts, 130 characters are stored as 100, and an empty answer replaces the 100
        // n's.
        EXPECT_EQ(posts > 0, s.written) << qPrintable(s.expected);
        EXPECT_EQ(stored(), s.expected);
        // Row 1, column 3 of dsUserDoc is where the grid shows this document's note.
        EXPECT_EQ(dm->dsUserDoc->index(1, 3).data().toString(), s.expected);
    }

    // An empty list asks nothing.
    selectProcedure(QStringLiteral("07 Pubblico incanto"));
    dialogs.clear();
    // Cleared so that any record here would come from this click.
    click("btnUserDocNote");
    EXPECT_TRUE(dialogs.records().empty());
}

TEST_F(CaseFileCommandsTest, RestoreBringsBackTheStandardTextAndKeepsTheDate)
{
    const storage::Row doc = dm->ttUserDoc->currentRow();
    const qint64 caseId = doc.asInteger(QStringLiteral("ID_USER_PROCEDURA"));
    const qint64 standardId = doc.asInteger(QStringLiteral("ID_DOCUMENTO"));
    editor.onShow = [](const QString& file) {
        writeFile(file, "LOCAL CHANGES");
        return true;
    };
    click("btnUserDocShow");
    ASSERT_EQ(folder->caseDocuments(caseId).first().body, QByteArray("LOCAL CHANGES"));

    // The clock is pinned five days later, so a restore that stamped its own day would change the
    // modified date.
    Clock::pinToday(kToday.addDays(5)); // a restore on a later day
    dialogs.answerMessage(mbYes);
    click("btnUserDocRestore");
    const MessageRequest q = dialogs.messages().back();
    EXPECT_EQ(q.caption, QStringLiteral("Ripristino documento - 05 Licitazione privata"));
    EXPECT_EQ(q.icon, MessageIcon::Information);
    const auto restored = folder->caseDocuments(caseId).first();
    EXPECT_EQ(restored.body, folder->documentBody(standardId));
    // The body returns to the standard text while the modified date stays at the earlier edit.
    EXPECT_EQ(restored.modified, kToday) << "the date of the last edit stays";
}

} // namespace
} // namespace orv::test
