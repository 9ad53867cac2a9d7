// The insert-table dialog: default size, chosen size, invalid numbers,
// cancel, and the lists kept from one use to the next.
#include "editor/TTextControl.h"
#include "editor/TfrmInsertTab.h"
#include "editor/TfrmTx.h"
#include "support/ScriptedDialogs.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace orv;

namespace {

// Walks every block and keeps the table of the last block that is inside one; returns nullptr when
// the body has no table.
QTextTable* lastTable(TTextControl* tx)
{
    QTextTable* found = nullptr;
    for (QTextBlock b = tx->document().body()->begin(); b.isValid(); b = b.next())
        if (QTextTable* t = QTextCursor(b).currentTable())
            found = t;
    return found;
}

} // namespace

TEST(InsertTableDialog, InsertsWhatTheListsSay)
{
    struct Case {
        const char* name;
        const char* cols; // nullptr: leave the list as it is
        const char* rows;
        bool pressEnter;
        int expectRows, expectCols;
    };
    // With both lists left untouched, Enter gives a 2 × 2 table; 12 and 100 are the last entries
    // of the column and row lists.
    const Case cases[] = {
        {"first use, Enter", nullptr, nullptr, true, 2, 2},
        {"largest choice", "12", "100", false, 100, 12},
        {"typed numbers", "3", "7", false, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedDialogs dialogs;
        TfrmTx frm;
        // The window is made editable and the control is put in edit mode 0, the mode in which
        // input is enabled.
        frm.Editable = true;
        frm.tx1->setEditMode(0);
        int tableId = -1;
        // The window fills the id through the reference parameter, and the lambda copies the value
        // out for the checks below.
        QObject::connect(frm.tx1, &TTextControl::OnTableCreated, frm.tx1, [&](int, int& id) { tableId = id; });
        // The callback receives the dialog that btninstableClick executes and returns its result
        // as the exec outcome.
        dialogs.answerExec([&](QObject* w) {
            auto* dlg = qobject_cast<TfrmInsertTab*>(w);
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Inserisci Tabella"));
            if (c.cols)
                dlg->cboCol->setEditText(QString::fromLatin1(c.cols));
            if (c.rows)
                dlg->cboRow->setEditText(QString::fromLatin1(c.rows));
            dlg->show();
            // Enter and Button1 both have to accept the dialog and close it.
            if (c.pressEnter)
                QTest::keyClick(dlg, Qt::Key_Return);
            else
                dlg->Button1->click();
            EXPECT_FALSE(dlg->isVisible());
            return dlg->result();
        });
        frm.btninstableClick();
        QTextTable* t = lastTable(frm.tx1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rows(), c.expectRows);
        EXPECT_EQ(t->columns(), c.expectCols);
        EXPECT_EQ(tableId, 10); // the window answers with its first table id
        EXPECT_EQ(frm.NextTableId, 11);
        // Fails if the scripted answer was never consumed.
        dialogs.expectAllUsed();
    }
}

TEST(InsertTableDialog, InvalidNumberShowsTheErrorAndStaysOpen)
{
    struct Case {
        const char* cols;
        const char* rows;
        const char* error;
    };
    // Letters, an empty text, a trailing blank and a value larger than an int are each rejected,
    // and the message quotes the text exactly as typed.
    const Case cases[] = {
        {"2", "1a", "'1a' non è un numero intero valido"},
        {"x", "3", "'x' non è un numero intero valido"},
        {"", "3", "'' non è un numero intero valido"},
        {"4", "3 ", "'3 ' non è un numero intero valido"},
        {"99999999999", "2", "'99999999999' non è un numero intero valido"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        test::ScriptedDialogs dialogs;
        TTextControl tx;
        TfrmInsertTab dlg(&tx);
        dlg.cboCol->setEditText(QString::fromLatin1(c.cols));
        dlg.cboRow->setEditText(QString::fromLatin1(c.rows));
        dlg.show();
        // Queues an OK answer for the error box that the invalid number raises.
        dialogs.answerMessage(mbOK);
        dlg.Button1->click();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QString::fromUtf8(c.error));
        // After the error the dialog stays open and no table is inserted.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(lastTable(&tx), nullptr);
    }
    // Blanks before the number are allowed.
    EXPECT_EQ(parseWholeNumber(QStringLiteral("  12")), 12);
    // Parsing accepts a minus sign; a size of zero is rejected only later, by the control, as the
    // last test shows.
    EXPECT_EQ(parseWholeNumber(QStringLiteral("-3")), -3);
}

TEST(InsertTableDialog, CancelInsertsNothingAndTheTextsStay)
{
    test::ScriptedDialogs dialogs;
    TTextControl tx;
    TfrmInsertTab dlg(&tx);
    // The column list offers 12 entries and the row list offers 100, and the column list starts at
    // "2".
    EXPECT_EQ(dlg.cboCol->count(), 12);
    EXPECT_EQ(dlg.cboRow->count(), 100);
    EXPECT_EQ(dlg.cboCol->currentText(), QStringLiteral("2"));
    dlg.cboCol->setEditText(QStringLiteral("5"));
    dlg.show();
    dlg.Button2->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(lastTable(&tx), nullptr);
    // The same dialog object is shown again, so the text edited before the cancel is still there.
    dlg.show();
    EXPECT_EQ(dlg.cboCol->currentText(), QStringLiteral("5"));
    // A size the control refuses: its error, the dialog stays.
    dlg.cboRow->setEditText(QStringLiteral("0"));
    dialogs.answerMessage(mbOK);
    // "0" parses as a number, but the control refuses the size, so exactly one message is shown
    // and the dialog stays open.
    dlg.Button1->click();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dlg.isVisible());
}
