// Typing through an input method: dead keys and compose sequences arrive as
// input-method events whose commit string goes in as typing; a preedit is
// shown, never written into the document, until it is committed.
#include "EditorFixtures.h"
#include "editor/TTextControl.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orv;

namespace {

// Reads the body as plain text, so the checks see only committed characters; a preedit lives in
// the block layout and never appears here.
QString bodyText(TTextControl& tx) { return tx.document().body()->toPlainText(); }

// Sends an input-method event carrying only a commit string; replaceFrom and replaceLength are
// counted from the caret, so -1, 1 replaces the one character just before it.
void commit(TTextControl& tx, const QString& text, int replaceFrom = 0, int replaceLength = 0)
{
    QInputMethodEvent e;
    e.setCommitString(text, replaceFrom, replaceLength);
    // sendEvent delivers the event synchronously, so the document has already changed when the
    // next assertion runs.
    QCoreApplication::sendEvent(&tx, &e);
}

void preedit(TTextControl& tx, const QString& text)
{
    // The Cursor attribute puts the preedit caret after the last preedit character, and its length
    // of 1 makes that caret visible.
    QInputMethodEvent e(text, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(text.size()), 1)});
    QCoreApplication::sendEvent(&tx, &e);
}

} // namespace

TEST(InputMethod, CommittedTextGoesInAsOneTypingStep)
{
    // The caret sits at 3, between the two blanks of "ab  cd". For example, "é" with -1, 1 removes
    // the blank at index 2, giving "abé cd". The empty commit with -2, 2 removes "b ", leaving "a
    // cd".
    const struct {
        const char* name;
        const char* commit;
        int replaceFrom;
        int replaceLength;
        const char* body;
    } cases[] = {
        {"capital E grave from a dead key", "È", 0, 0, "ab È cd"},
        {"guillemet from compose", "«", 0, 0, "ab « cd"},
        {"euro from compose", "€", 0, 0, "ab € cd"},
        {"replacement of the character before the caret", "é", -1, 1, "abé cd"},
        {"replacement without text deletes", "", -2, 2, "a cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTextControl tx;
        test::appendRuns(tx.document().body(), {{"ab  cd"}});
        // Emptying the undo stacks means the single Undo below can only revert the commit, which
        // proves that the commit and its replacement form one step.
        tx.document().body()->clearUndoRedoStacks();
        tx.setSelStart(3);
        QSignalSpy changes(&tx, &TTextControl::OnChange);
        commit(tx, QString::fromUtf8(c.commit), c.replaceFrom, c.replaceLength);
        EXPECT_EQ(bodyText(tx), QString::fromUtf8(c.body));
        // At least one OnChange is required, not exactly one.
        EXPECT_GE(changes.count(), 1);
        tx.Undo();
        EXPECT_EQ(bodyText(tx), QStringLiteral("ab  cd"));
    }
}

TEST(InputMethod, PreeditIsShownUntilTheCommitReplacesIt)
{
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"citt"}});
    tx.setSelStart(4);
    QSignalSpy changes(&tx, &TTextControl::OnChange);
    // A preedit alone must leave the document text and OnChange untouched.
    preedit(tx, QStringLiteral("`"));
    EXPECT_EQ(bodyText(tx), QStringLiteral("citt"));
    EXPECT_EQ(changes.count(), 0);
    // The preedit is held by the first block's layout, which is where it is displayed.
    EXPECT_EQ(tx.document().body()->begin().layout()->preeditAreaText(), QStringLiteral("`"));
    // The commit removes the preedit and inserts its own text, so the caret ends at 5, just after
    // "città".
    commit(tx, QString::fromUtf8("à"));
    EXPECT_EQ(bodyText(tx), QString::fromUtf8("città"));
    EXPECT_TRUE(tx.document().body()->begin().layout()->preeditAreaText().isEmpty());
    EXPECT_EQ(tx.SelStart(), 5);
}

TEST(InputMethod, FieldRulesAndReadOnlyHold)
{
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"ab "}, {"XY", "COMUNE"}, {" cd"}});
    tx.setSelStart(4); // inside the locked field
    // A commit at a position inside the field is refused, and the text stays as it was.
    commit(tx, QString::fromUtf8("È"));
    EXPECT_EQ(bodyText(tx), QStringLiteral("ab XY cd"));
    tx.setSelStart(1);
    // Edit mode 1 turns off the widget's input-method attribute, and a commit at an ordinary
    // position is then ignored as well.
    tx.setEditMode(1);
    EXPECT_FALSE(tx.testAttribute(Qt::WA_InputMethodEnabled));
    commit(tx, QString::fromUtf8("€"));
    EXPECT_EQ(bodyText(tx), QStringLiteral("ab XY cd"));
    tx.setEditMode(0);
    EXPECT_TRUE(tx.testAttribute(Qt::WA_InputMethodEnabled));
}

TEST(InputMethod, QueriesDescribeTheCaret)
{
    TTextControl tx;
    // The widget is given a size so that the caret rectangle can be checked against its rect.
    tx.resize(800, 600);
    test::appendRuns(tx.document().body(), {{"Primo paragrafo"}});
    QTextCursor(tx.document().body()).movePosition(QTextCursor::End);
    tx.setSelStart(int(QStringLiteral("Primo paragrafo").size()));
    tx.setSelText(QStringLiteral("\nsecondo"));
    // The text now has 15 + 1 + 7 = 23 positions, so going back 3 gives 20, which is "seco|ndo".
    tx.setSelStart(tx.SelStart() - 3); // "seco|ndo"
    EXPECT_TRUE(tx.inputMethodQuery(Qt::ImEnabled).toBool());
    // Surrounding text and cursor position refer to the caret's own paragraph, while
    // ImAbsolutePosition counts from the start of the document.
    EXPECT_EQ(tx.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("secondo"));
    EXPECT_EQ(tx.inputMethodQuery(Qt::ImCursorPosition).toInt(), 4);
    EXPECT_EQ(tx.inputMethodQuery(Qt::ImAbsolutePosition).toInt(), 20);
    EXPECT_EQ(tx.inputMethodQuery(Qt::ImTextBeforeCursor).toString(), QStringLiteral("seco"));
    const QRect caret = tx.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GT(caret.height(), 0);
    EXPECT_TRUE(tx.rect().contains(caret.center())) << caret.x() << "," << caret.y();
    tx.setSelStart(0);
    // A caret on the first paragraph must lie higher than a caret on the second.
    EXPECT_LT(tx.inputMethodQuery(Qt::ImCursorRectangle).toRect().top(), caret.top());
}
