// The list commands on a document: which list each paragraph ends up in,
// and that every command is one undo step.
#include "DocFixture.h"
#include "editor/ListEditing.h"
#include "editor/TTextControl.h"
#include "editor/format/Content.h"
#include "editor/format/Lists.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace orv {
namespace {

// One paragraph for build: its text, its list kind and a 1-based level. The defaults make {"a"} a
// plain paragraph at level 1.
struct Item {
    const char* text;
    int kind = 0; // 0 plain, 1 bulleted, 2 numbered
    int level = 1;
};

// Builds the paragraphs with the lists a reader would give them.
void build(QTextDocument& d, const std::vector<Item>& items)
{
    // All paragraphs go into one Story and share one ListAssigner, so consecutive items of one
    // kind can end up in the same list. The "before" states expect this: {"a",2},{"b",2} reads "1.
    // a L1 | 2. b L1".
    doc::detail::Story s;
    doc::detail::ListAssigner lists;
    for (const Item& it : items) {
        doc::detail::Para& p = s.flow.addPara();
        p.runs.push_back({QTextCharFormat(), QString::fromUtf8(it.text)});
        // Plain paragraphs (kind 0) get no list. List items get a format chosen by kind and level,
        // but assign takes the level 0-based, so level 2 is passed as 1.
        if (it.kind)
            p.list = lists.assign(s, it.kind, it.level - 1,
                                  doc::listFormat(doc::styleForLevel(it.kind == 2, it.level), it.level));
    }
    doc::detail::build(d, s);
}

// Renders each paragraph through test::describeLists and joins them with " | ", giving one string
// per document to compare.
std::string describe(const QTextDocument& d) { return test::describeLists(d).join(" | ").toStdString(); }

TEST(ListEditing, CommandsOnSelectedParagraphsAreOneUndoStepEach)
{
    using lists::Kind;
    // toggle and level wrap a list command into the std::function the case table holds, fixing its
    // kind or its level delta.
    auto toggle = [](Kind k) { return [k](QTextCursor& c) { lists::toggle(c, k); }; };
    auto level = [](int delta) { return [delta](QTextCursor& c) { lists::changeLevel(c, delta); }; };
    const struct {
        const char* name;
        std::vector<Item> before;
        // Both numbers are inclusive block numbers: 1,1 selects only the second paragraph.
        int first, last; // paragraphs selected
        std::function<void(QTextCursor&)> command;
        const char* after;
    } cases[] = {
        {"NumberPlainParagraphs", {{"a"}, {"b"}, {"c"}}, 0, 2, toggle(Kind::Numbered), "1. a L1 | 2. b L1 | 3. c L1"},
        {"NumberedAgainLeavesTheList", {{"a", 2}, {"b", 2}}, 0, 1, toggle(Kind::Numbered), "a | b"},
        {"MixedSelectionBecomesOneKind", {{"a", 1}, {"b"}, {"c", 2, 2}}, 0, 2, toggle(Kind::Numbered),
         "1. a L1 | 2. b L1 | a. c L2"},
        {"BulletInTheMiddleSplitsNothing", {{"a", 2}, {"b", 2}, {"c", 2}}, 1, 1, toggle(Kind::Bulleted),
         "1. a L1 | \u2022 b L1 | 2. c L1"},
        {"JoinsTheListBefore", {{"a", 2}, {"b", 2}, {"c"}}, 2, 2, toggle(Kind::Numbered), "1. a L1 | 2. b L1 | 3. c L1"},
        {"JoinsTheListAfter", {{"nuovo"}, {"a", 2}, {"b", 2}}, 0, 0, toggle(Kind::Numbered),
         "1. nuovo L1 | 2. a L1 | 3. b L1"},
        {"DeeperUnderThePreviousItem", {{"a", 2}, {"b", 2}, {"c", 2}}, 1, 1, level(1), "1. a L1 | a. b L2 | 2. c L1"},
        {"ShallowerRestartsTheSubListBelow", {{"x", 2}, {"y", 2, 2}, {"z", 2, 2}, {"w", 2, 2}}, 2, 2, level(-1),
         "1. x L1 | a. y L2 | 2. z L1 | a. w L2"},
        {"ShallowerFromTheFirstLevelLeavesTheList", {{"a", 2}, {"b", 2}}, 1, 1, level(-1), "1. a L1 | b"},
        {"NoDeeperThanNine", {{"a", 1, 9}}, 0, 0, level(1), "\u25aa a L9"},
        {"BulletsTakeTheStyleOfTheirLevel", {{"a", 1}, {"b", 1}}, 1, 1, level(1), "\u2022 a L1 | o b L2"},
    };
    // Each case builds a fresh document, so the undo stack starts empty and the final
    // isUndoAvailable check counts only the command's own steps.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument d;
        build(d, c.before);
        // Taken before the command, so the state after undo can be compared with it.
        const std::string before = describe(d);
        QTextCursor cur(d.findBlockByNumber(c.first));
        // The anchor is the start of the first block and the position is the end of the last
        // block's text. length counts the block separator, hence the -1: a first block "a" at
        // position 0 has length 2, so the cursor ends at 1.
        cur.setPosition(d.findBlockByNumber(c.last).position() + d.findBlockByNumber(c.last).length() - 1,
                        QTextCursor::KeepAnchor);
        c.command(cur);
        EXPECT_EQ(describe(d), c.after);
        // One undo must restore the whole "before" state and leave nothing more to undo. A command
        // spread over several undo steps would fail one of the two checks.
        d.undo();
        EXPECT_EQ(describe(d), before) << "one undo step";
        EXPECT_FALSE(d.isUndoAvailable());
    }
}

TEST(ListEditing, LevelOfAPlainParagraphIsItsIndent)
{
    QTextDocument d;
    build(d, {{"a"}});
    QTextCursor c(&d);
    // On a paragraph with no list, changeLevel moves the left margin by kIndentStep per step; it
    // does not make a list.
    lists::changeLevel(c, 1);
    lists::changeLevel(c, 1);
    EXPECT_EQ(d.firstBlock().blockFormat().leftMargin(), 2 * lists::kIndentStep);
    // Three steps back from two: the margin stops at 0, not below, and the paragraph still has no
    // list.
    for (int i = 0; i < 3; ++i)
        lists::changeLevel(c, -1);
    EXPECT_EQ(d.firstBlock().blockFormat().leftMargin(), 0);
    EXPECT_EQ(d.firstBlock().textList(), nullptr);
}

TEST(ListEditing, EnterOnAnEmptyItemAndBackspaceAtTheStartOfOne)
{
    TTextControl tx;
    QTextDocument& d = *tx.document().body();
    build(d, {{"a", 2}, {"b", 2, 2}});
    // characterCount includes the final paragraph separator, so minus one puts the caret at the
    // end of "b", the last item.
    tx.setSelStart(d.characterCount() - 1);
    // Enter at the end of an item opens a new empty item of the same kind and level, lettered on
    // from "b".
    QTest::keyClick(&tx, Qt::Key_Return);
    EXPECT_EQ(describe(d), "1. a L1 | a. b L2 | b.  L2");
    QTest::keyClick(&tx, Qt::Key_Return); // up a level
    EXPECT_EQ(describe(d), "1. a L1 | a. b L2 | 2.  L1");
    QTest::keyClick(&tx, Qt::Key_Return); // out of the list
    // The third Enter turns the empty item into a plain paragraph, and the typed "x" goes into it.
    QTest::keyClicks(&tx, QStringLiteral("x"));
    EXPECT_EQ(describe(d), "1. a L1 | a. b L2 | x");
    // Caret at the very start of the second item's text.
    tx.setSelStart(d.findBlockByNumber(1).position());
    // Backspace here takes the paragraph out of the list rather than joining it to the one above.
    // Undo restores it as an item at level 2.
    QTest::keyClick(&tx, Qt::Key_Backspace);
    EXPECT_EQ(describe(d), "1. a L1 | b | x");
    tx.Undo();
    EXPECT_EQ(describe(d), "1. a L1 | a. b L2 | x");
}

// Tab at the start of an item goes a level deeper, Shift+Tab a level
// shallower; elsewhere Tab is a tab character.
TEST(ListEditing, TabAndShiftTabAtTheStartOfAnItemChangeItsLevel)
{
    TTextControl tx;
    QTextDocument& d = *tx.document().body();
    build(d, {{"a", 2}, {"b", 2}, {"c"}});
    // Caret at the start of "b", the second item.
    tx.setSelStart(d.findBlockByNumber(1).position());
    QTest::keyClick(&tx, Qt::Key_Tab);
    EXPECT_EQ(describe(d), "1. a L1 | a. b L2 | c");
    // A second Tab goes one level deeper. Level 2 numbers with letters and level 3 with roman
    // numerals.
    QTest::keyClick(&tx, Qt::Key_Tab);
    EXPECT_EQ(describe(d), "1. a L1 | i. b L3 | c");
    QTest::keyClick(&tx, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(describe(d), "1. a L1 | a. b L2 | c");
    // Tab with Shift held acts like Backtab. It brings the item back to level 1, where it
    // continues the list as 2.
    QTest::keyClick(&tx, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(describe(d), "1. a L1 | 2. b L1 | c");

    // Inside an item's text, and outside lists, Tab is typed.
    tx.setSelStart(d.findBlockByNumber(1).position() + 1);
    // The caret is after "b", not at its start, so the key types a tab character and the level
    // stays as it was.
    QTest::keyClick(&tx, Qt::Key_Tab);
    tx.setSelStart(d.findBlockByNumber(2).position());
    // Block 2, "c", has no list, so Tab at its start is also typed as text.
    QTest::keyClick(&tx, Qt::Key_Tab);
    EXPECT_EQ(describe(d), "1. a L1 | 2. b\t L1 | \tc");
}

} // namespace
} // namespace orv
