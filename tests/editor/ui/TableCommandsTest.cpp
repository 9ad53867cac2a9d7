// The table commands of the editor: where they are enabled, each one from
// the "Tabelle" menu or the table bar as one undo step that the window saves,
// Tab from cell to cell and into a new row, the limits and the field rules.
#include "DocFixture.h"
#include "EditorFixtures.h"
#include "editor/TTextControl.h"
#include "editor/TableCommands.h"
#include "editor/TfrmTx.h"
#include "editor/format/Content.h"
#include "platform/EntityData.h"
#include "platform/Error.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QTextTable>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <functional>
#include <gtest/gtest.h>

// Readable failures: the shapes are compared as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace orv;
using doc::TableEdit;
using test::firstTable;
using test::tableShape;

namespace {

// Puts the caret in cell (row, col), or selects from there to (toRow, toCol).
void caretIn(TTextControl& tx, int row, int col, int toRow = -1, int toCol = -1)
{
    // With toRow given, the selection runs from the first position of (row, col) to the first
    // position of (toRow, toCol), so it reaches into the end cell only at its start, and the tests
    // count that as a selection over both cells.
    QTextTable* t = firstTable(*tx.document().body());
    tx.setSelStart(t->cellAt(row, col).firstPosition());
    if (toRow >= 0)
        tx.setSelLength(t->cellAt(toRow, toCol).firstPosition() - t->cellAt(row, col).firstPosition());
}

// "Testo", then a table with the texts a, b, c ... in its cells.
void addTable(TTextControl& tx, int rows, int cols, std::initializer_list<std::array<int, 4>> merges = {})
{
    // The table goes after a line of text, so position 0 lies outside it; the "outside" case and
    // the Tab test put the caret there.
    QTextCursor c(tx.document().body());
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("Testo"));
    c.insertBlock();
    QTextTable* t = c.insertTable(rows, cols);
    // Merging comes before the letters, so only cells that still exist get one; mergeCells takes
    // row, column, row count and column count.
    for (const auto& m : merges)
        t->mergeCells(m[0], m[1], m[2], m[3]);
    char letter = 'a';
    // Only a cell whose top-left corner is (r, k) gets a letter, so covered places are skipped and
    // the letters stay consecutive. For 3x3 with {0, 0, 2, 2}: the merged cell gets a, then (0,2)
    // b, (1,2) c, (2,0) d, (2,1) e, (2,2) f.
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k)
            if (t->cellAt(r, k).row() == r && t->cellAt(r, k).column() == k)
                t->cellAt(r, k).firstCursorPosition().insertText(QString(QLatin1Char(letter++)));
    // Building the table is not an undo step: one undo after a command returns exactly to this
    // state, and CanUndo is false then.
    tx.document().body()->clearUndoRedoStacks();
}

class TableCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // entityData() is reset to a default EntityData before each test, so what one test leaves
        // there does not reach the next.
        entityData() = EntityData{};
        file = dir.filePath(QStringLiteral("actdoc.txm"));
        // Each test opens an empty document written into its own temporary directory.
        test::writeDocument(file, {});
    }
    // Every answer queued on dialogs must have been used by the end of the test.
    void TearDown() override { dialogs.expectAllUsed(); }
    void open(bool editable)
    {
        // Editable chooses editing or viewing; it and DocumentFile are set before FormShow and
        // then FormActivate are called.
        frm.Editable = editable;
        frm.DocumentFile = file;
        frm.FormShow();
        frm.FormActivate();
    }
    // The next opening of the same file, without the question about changes.
    void reopen(bool editable)
    {
        frm.Modified = false;
        frm.FormClose();
        open(editable);
    }
    // Looks the action up by object name; null when no child has that name, which the first test
    // checks.
    QAction* action(const char* name) { return frm.findChild<QAction*>(QString::fromLatin1(name)); }
    // The table commands that are enabled, by their texts.
    QStringList enabled();

    // Members are destroyed in reverse order, so frm goes before the file name, the directory and
    // the scripted dialogs.
    test::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    QString file;
    TfrmTx frm;
};

// kActions and kButtons are parallel: the button at index i must have the action at index i as its
// default action.
const char* const kActions[] = {"InserisciRigaSopra1", "InserisciRigaSotto1", "InserisciColonnaSinistra1", "InserisciColonnaDestra1",
                                "EliminaRighe1", "EliminaColonne1", "EliminaTabella1", "UnisciCelle1", "DividiCella1"};
const char* const kButtons[] = {"btnRigaSopra", "btnRigaSotto", "btnColonnaSinistra", "btnColonnaDestra",
                                "btnEliminaRighe", "btnEliminaColonne", "btnEliminaTabella", "btnUnisciCelle", "btnDividiCella"};

} // namespace

QStringList TableCommandsTest::enabled()
{
    // Texts come in the order of kActions, so the expected lists below are written in that order.
    QStringList out;
    for (const char* name : kActions)
        if (action(name)->isEnabled())
            out << action(name)->text();
    return out;
}

TEST_F(TableCommandsTest, EnabledOnlyWhereTheyApplyInADocumentBeingEdited)
{
    open(true);
    for (size_t i = 0; i < std::size(kActions); ++i) {
        QAction* a = action(kActions[i]);
        ASSERT_NE(a, nullptr) << kActions[i];
        auto* b = frm.tbgrid->findChild<QToolButton*>(QString::fromLatin1(kButtons[i]));
        ASSERT_NE(b, nullptr) << kButtons[i];
        EXPECT_EQ(b->defaultAction(), a);
    }
    // 3x3 with the top-left 2x2 merged: the cells hold a (merged), b, c, d, e, f.
    addTable(*frm.tx1, 3, 3, {{{0, 0, 2, 2}}});
    // The seven commands that apply anywhere in a table; splitting and merging are added only
    // where they apply.
    const QStringList inserts = {"Inserisci riga sopra", "Inserisci riga sotto", "Inserisci colonna a sinistra",
                                 "Inserisci colonna a destra", "Elimina righe", "Elimina colonne", "Elimina tabella"};
    const struct {
        const char* name;
        int row, col, toRow, toCol; // row -1: caret before the table
        QStringList enabled;
    } cases[] = {
        {"outside", -1, 0, -1, 0, {}},
        {"plain cell", 2, 0, -1, 0, inserts},
        {"merged cell", 0, 0, -1, 0, inserts + QStringList{"Dividi cella"}},
        {"two cells", 2, 0, 2, 1, inserts + QStringList{"Unisci celle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A negative row puts the caret at 0, in "Testo" before the table.
        if (c.row < 0)
            frm.tx1->setSelStart(0);
        else
            caretIn(*frm.tx1, c.row, c.col, c.toRow, c.toCol);
        // (0, 0) is the merged cell, so Dividi cella joins; (2, 0) to (2, 1) covers two cells, so
        // Unisci celle joins; (2, 0) alone gets neither.
        EXPECT_EQ(enabled(), c.enabled);
    }
    // Viewing: the menu and the bar are hidden and nothing is enabled.
    reopen(false);
    // The table is added straight to the document, so it exists even though viewing allows no
    // edits.
    addTable(*frm.tx1, 2, 2);
    caretIn(*frm.tx1, 0, 0);
    EXPECT_EQ(enabled(), QStringList());
    // isVisibleTo judges the bar relative to the window.
    EXPECT_FALSE(frm.tbgrid->isVisibleTo(&frm));
}

TEST_F(TableCommandsTest, EachCommandIsOneUndoStepAndTheSavedFileKeepsIt)
{
    // Each case starts from a fresh 2x2 table a b / c d. For example, btnEliminaColonne with a
    // selection from (0, 0) to (1, 0) covers only column 0 and leaves b / d; InserisciRigaSopra in
    // (1, 1) adds an empty row above row 1.
    const struct {
        const char* command; // an action, or a button of the table bar
        int row, col, toRow, toCol;
        const char* after;
    } cases[] = {
        {"InserisciRigaSopra1", 1, 1, -1, 0, "3x2: a b / _ _ / c d"},
        {"btnRigaSotto", 1, 1, -1, 0, "3x2: a b / c d / _ _"},
        {"InserisciColonnaSinistra1", 0, 1, -1, 0, "2x3: a _ b / c _ d"},
        {"btnColonnaDestra", 0, 1, -1, 0, "2x3: a b _ / c d _"},
        {"EliminaRighe1", 0, 0, -1, 0, "1x2: c d"},
        {"btnEliminaColonne", 0, 0, 1, 0, "2x1: b / d"},
        {"EliminaTabella1", 1, 0, -1, 0, "no table"},
        {"btnUnisciCelle", 0, 0, 1, 1, "2x2: a/b/c/d[2x2] / -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Reopening gives each case a fresh window and an empty undo history.
        reopen(true);
        addTable(*frm.tx1, 2, 2);
        frm.Modified = false; // the table stands for the document as opened
        caretIn(*frm.tx1, c.row, c.col, c.toRow, c.toCol);
        // A name that is no action is taken as a button of the table bar.
        if (QAction* a = action(c.command))
            a->trigger();
        else
            frm.tbgrid->findChild<QToolButton*>(QString::fromLatin1(c.command))->click();
        EXPECT_EQ(tableShape(*frm.tx1->document().body()), QString::fromLatin1(c.after));
        EXPECT_TRUE(frm.Modified);

        // The copy is saved under another name and read into a separate TxDocument, so the check
        // sees the file and not the editor.
        const QString saveAs = dir.filePath(QStringLiteral("salvato.txm"));
        frm.SaveFile(saveAs);
        doc::TxDocument saved;
        doc::loadDocumentFile(saved, saveAs);
        EXPECT_EQ(tableShape(*saved.body()), QString::fromLatin1(c.after));

        // One annullaClick must restore the table and leave nothing to undo: the command was a
        // single step.
        frm.annullaClick();
        EXPECT_EQ(tableShape(*frm.tx1->document().body()), QStringLiteral("2x2: a b / c d"));
        EXPECT_FALSE(frm.tx1->CanUndo());
    }
    // Splitting the merged cell again.
    reopen(true);
    // Row 0 merged over both columns: the cells are a (1x2), b and c. Splitting keeps a in the
    // top-left cell and leaves the new cell empty.
    addTable(*frm.tx1, 2, 2, {{{0, 0, 1, 2}}});
    caretIn(*frm.tx1, 0, 0);
    action("DividiCella1")->trigger();
    EXPECT_EQ(tableShape(*frm.tx1->document().body()), QStringLiteral("2x2: a _ / b c"));
}

TEST(TableTab, MovesFromCellToCellAndAddsARowAfterTheLast)
{
    TTextControl tx;
    addTable(tx, 2, 2, {{{0, 0, 2, 1}}}); // a spans both rows: the cells are a, b, c
    QTextTable* t = firstTable(*tx.document().body());
    // The cell at the caret as (row, column); a spanning cell reports its top-left place, so a is
    // (0, 0).
    auto cellOfCaret = [&] {
        const QTextTableCell cell = firstTable(*tx.document().body())->cellAt(tx.textCursor());
        return std::pair{cell.row(), cell.column()};
    };
    // Tab goes forward through the cells in row order and Backtab back; the place covered by a is
    // skipped, and Backtab in the first cell stays there.
    const struct {
        Qt::Key key;
        std::pair<int, int> to;
    } steps[] = {
        {Qt::Key_Tab, {0, 1}},
        {Qt::Key_Tab, {1, 1}}, // not back into a, which only reaches into row 1
        {Qt::Key_Backtab, {0, 1}},
        {Qt::Key_Backtab, {0, 0}},
        {Qt::Key_Backtab, {0, 0}}, // the first cell stays
    };
    tx.setSelStart(t->cellAt(0, 0).firstPosition());
    for (const auto& s : steps) {
        QTest::keyClick(&tx, s.key);
        EXPECT_EQ(cellOfCaret(), s.to);
    }
    // Moving by Tab changed no cell.
    EXPECT_EQ(tableShape(*tx.document().body()), QStringLiteral("2x2: a[2x1] b / c"));

    // Tab in the last cell, (1, 1), adds a row below with two empty cells, since a spans rows 0
    // and 1 only; the caret goes to (2, 0).
    tx.setSelStart(t->cellAt(1, 1).firstPosition());
    QTest::keyClick(&tx, Qt::Key_Tab);
    EXPECT_EQ(tableShape(*tx.document().body()), QStringLiteral("3x2: a[2x1] b / c / _ _"));
    EXPECT_EQ(cellOfCaret(), (std::pair{2, 0}));
    QTest::keyClicks(&tx, QStringLiteral("z"));
    EXPECT_EQ(tableShape(*tx.document().body()), QStringLiteral("3x2: a[2x1] b / c / z _"));
    // Two undos: one takes back the typed z, the other the added row, so adding the row was one
    // undo step.
    tx.Undo();
    tx.Undo();
    EXPECT_EQ(tableShape(*tx.document().body()), QStringLiteral("2x2: a[2x1] b / c"));

    // Outside a table Tab is a tab character; read-only, nothing changes.
    tx.setSelStart(0);
    // Position 0 is in "Testo", so the tab character lands at the start of that first block.
    QTest::keyClick(&tx, Qt::Key_Tab);
    EXPECT_TRUE(tx.document().body()->firstBlock().text().startsWith(QLatin1Char('\t')));
    // In read-only mode Tab in the last cell adds no row.
    tx.setEditMode(1);
    tx.setSelStart(firstTable(*tx.document().body())->cellAt(1, 1).firstPosition());
    QTest::keyClick(&tx, Qt::Key_Tab);
    EXPECT_EQ(tableShape(*tx.document().body()), QStringLiteral("2x2: a[2x1] b / c"));
}

// Nested four tables deep a table counts 16 times against the document's
// cells: a few hundred cells bring the document to its limit.
TEST_F(TableCommandsTest, GrowthPastTheLimitIsRefusedWithAMessageAndNothingChanges)
{
    constexpr int kLevel = 5, kCols = 10;
    // rows is the largest count for which rows x 10 cells at 16 each, plus 15 set aside for the
    // four enclosing one-cell tables, stays within kMaxDocumentCells; one more row adds 160 and
    // goes past it.
    const int rows = int((doc::kMaxDocumentCells - ((1 << (kLevel - 1)) - 1)) / (kCols << (kLevel - 1)));
    open(true);
    QTextCursor c(frm.tx1->document().body());
    // Each pass puts a 1x1 table at the cursor and moves the cursor into its only cell, four
    // levels deep.
    for (int level = 1; level < kLevel; ++level)
        c = c.insertTable(1, 1)->cellAt(0, 0).firstCursorPosition();
    QTextTable* t = c.insertTable(rows, kCols);
    // The built document counts as opened: no undo step and not modified, so the checks below show
    // that a refused attempt left no trace.
    frm.tx1->document().body()->clearUndoRedoStacks();
    frm.Modified = false;
    const QString refused = QStringLiteral("La tabella non può essere ampliata: il documento avrebbe più di %1 celle di tabella.")
                                .arg(doc::kMaxDocumentCells);
    // Three ways to grow the table: a row, a column, and Tab in the last cell.
    const std::function<void()> attempts[] = {
        [&] { action("InserisciRigaSotto1")->trigger(); },
        [&] { action("InserisciColonnaSinistra1")->trigger(); },
        [&] {
            frm.tx1->setSelStart(t->cellAt(rows - 1, kCols - 1).firstPosition());
            QTest::keyClick(frm.tx1, Qt::Key_Tab);
        },
    };
    for (const auto& attempt : attempts) {
        // Each attempt starts in (0, 0); the Tab attempt moves on to the last cell itself.
        frm.tx1->setSelStart(t->cellAt(0, 0).firstPosition());
        // One OK is queued for the one refusal message expected.
        dialogs.answerMessage(mbOK);
        attempt();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages().back().text, refused);
        // The recorded messages are cleared so the next attempt counts from zero.
        dialogs.clear();
        EXPECT_EQ(t->rows(), rows);
        EXPECT_EQ(t->columns(), kCols);
        EXPECT_FALSE(frm.Modified);
    }
    // A new table or a pasted one that does not fit is refused the same way.
    frm.tx1->setSelStart(0);
    // A new 10x10 table at position 0 throws Error instead of showing a message.
    EXPECT_THROW(frm.tx1->InsertTableAt(10, 10, -1, 10), Error);
    TTextControl source;
    // The 10x10 table is built in a separate control and copied whole, then pasted into the
    // window.
    source.InsertTableAt(10, 10, -1, 10);
    source.setSelStart(0);
    source.setSelLength(-1);
    source.ClipboardAction(2);
    dialogs.answerMessage(mbOK);
    frm.tx1->ClipboardAction(3);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Il testo non può essere incollato qui: il documento avrebbe più di %1 celle di tabella.")
                                              .arg(doc::kMaxDocumentCells));
    EXPECT_EQ(t->rows(), rows);
    // The refused paste leaves the table and the modified flag as they were.
    EXPECT_FALSE(frm.Modified);
}

TEST_F(TableCommandsTest, CellsGoWithTheirFieldsOnlyWhereTheFieldsMayBeDeleted)
{
    for (bool deletable : {false, true}) {
        SCOPED_TRACE(deletable);
        reopen(true);
        addTable(*frm.tx1, 2, 2);
        // The field goes at the end of cell (1, 0); the caret in (1, 1) is in the same row, so
        // deleting rows takes the field's cell.
        QTextCursor c = firstTable(*frm.tx1->document().body())->cellAt(1, 0).lastCursorPosition();
        // Id 7 is what OnFieldDeleted must report; the last argument decides whether the field may
        // be deleted.
        c.insertText(QStringLiteral("[COMUNE]"), doc::fieldFormat(7, QStringLiteral("COMUNE"), 16, false, deletable));
        std::vector<int> deleted;
        // listening is the connection's context: it is destroyed at the end of each pass, which
        // ends the connection before deleted goes out of scope.
        QObject listening;
        QObject::connect(frm.tx1, &TTextControl::OnFieldDeleted, &listening, [&](int id) { deleted.push_back(id); });
        caretIn(*frm.tx1, 1, 1);
        // An undeletable field makes the command refuse with one message, which gets an OK.
        if (!deletable)
            dialogs.answerMessage(mbOK);
        action("EliminaRighe1")->trigger();
        if (deletable) {
            EXPECT_EQ(tableShape(*frm.tx1->document().body()), QStringLiteral("1x2: a b"));
            EXPECT_EQ(deleted, std::vector<int>{7});
        } else {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Le celle da eliminare contengono un campo protetto."));
            EXPECT_EQ(tableShape(*frm.tx1->document().body()), QStringLiteral("2x2: a b / c[COMUNE] d"));
            EXPECT_TRUE(deleted.empty());
        }
        // The next pass starts with no recorded messages.
        dialogs.clear();
    }
}
