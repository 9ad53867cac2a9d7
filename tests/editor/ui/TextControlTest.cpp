// The word-processing control: field rules against typing, deletion, paste;
// fields through the control's interface; tables; zoom of the page view.
#include "EditorFixtures.h"
#include "editor/TButtonBar.h"
#include "editor/TTextControl.h"
#include "editor/format/Content.h"
#include "platform/Error.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QDoubleSpinBox>
#include <QTemporaryDir>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextTable>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace orv;
using orv::test::Run;

namespace {

// The body's plain text only; header and footer are separate parts of the document.
QString bodyText(TTextControl& tx) { return tx.document().body()->toPlainText(); }

// Text of every field, in order, as "id:text".
QStringList fieldTexts(TTextControl& tx)
{
    QStringList out;
    // NextFieldId(0, 0) gives the first field and each later call the one after; the loop ends at
    // an id of 0 or less. The field is made current first, since FieldText reads the current
    // field.
    for (int id = tx.NextFieldId(0, 0); id > 0; id = tx.NextFieldId(id, 0)) {
        tx.setFieldCurrent(id);
        out << tx.FieldText();
    }
    return out;
}

void select(TTextControl& tx, int anchor, int caret)
{
    // Either direction gives the same selection: from the lower position over the distance between
    // the two.
    tx.setSelStart(std::min(anchor, caret));
    tx.setSelLength(std::abs(caret - anchor));
}

// One key or typed text against the body "ab XY cd", with the field's changeable and deletable
// flags and the body and field texts expected afterwards.
struct KeyCase {
    const char* name;
    bool changeable;
    bool deletable;
    int anchor; // -1: no selection
    int caret;
    Qt::Key key;
    const char* text; // typed text for Qt::Key_unknown
    const char* body;
    QStringList fields;
};

} // namespace

// Body "ab XY cd": the field "XY" runs from position 3 to 5.
TEST(TextControlFields, KeysRespectTheFieldFlags)
{
    // Examples: caret 4 is between X and Y, so typing z leaves a locked field as it is but makes a
    // changeable one XzY; selection 2 to 6 covers " XY ", a whole deletable field with a space on
    // each side, and q replaces all of it; selection 4 to 7 takes Y with text after it, and a
    // field that is not changeable refuses even though it is deletable.
    const KeyCase cases[] = {
        {"type inside a locked field", false, false, -1, 4, Qt::Key_unknown, "z", "ab XY cd", {"XY"}},
        {"type inside a changeable field", true, false, -1, 4, Qt::Key_unknown, "z", "ab XzY cd", {"XzY"}},
        {"type right after a field stays outside it", false, false, -1, 5, Qt::Key_unknown, "z", "ab XYz cd", {"XY"}},
        {"type right before a field stays outside it", false, false, -1, 3, Qt::Key_unknown, "z", "ab zXY cd", {"XY"}},
        {"backspace into a locked field", false, true, -1, 5, Qt::Key_Backspace, nullptr, "ab XY cd", {"XY"}},
        {"backspace into a changeable field", true, false, -1, 5, Qt::Key_Backspace, nullptr, "ab X cd", {"X"}},
        {"delete just before a locked field", false, false, -1, 2, Qt::Key_Delete, nullptr, "abXY cd", {"XY"}},
        {"delete the whole changeable but undeletable field", true, false, 3, 5, Qt::Key_Delete, nullptr, "ab XY cd", {"XY"}},
        {"delete the whole deletable field", false, true, 3, 5, Qt::Key_Delete, nullptr, "ab  cd", {}},
        {"delete part of a locked field with text around", false, true, 4, 7, Qt::Key_Delete, nullptr, "ab XY cd", {"XY"}},
        {"overtype a selection over a whole deletable field", false, true, 2, 6, Qt::Key_unknown, "q", "abqcd", {}},
        {"enter inside a changeable field", true, true, -1, 4, Qt::Key_Return, nullptr, "ab XY cd", {"XY"}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTextControl tx;
        // The runs are plain text, or text with a tag and then the changeable and deletable flags,
        // in that order.
        test::appendRuns(tx.document().body(), {{"ab "}, {"XY", "VIA", c.changeable, c.deletable}, {" cd"}});
        if (c.anchor >= 0)
            select(tx, c.anchor, c.caret);
        else
            tx.setSelStart(c.caret);
        // Key_unknown marks a case that types text instead of pressing one key.
        if (c.key == Qt::Key_unknown)
            QTest::keyClicks(&tx, QString::fromUtf8(c.text));
        else
            QTest::keyClick(&tx, c.key);
        EXPECT_EQ(bodyText(tx), QString::fromUtf8(c.body));
        // The fields are read back too, so text typed next to a field is seen to stay outside it.
        EXPECT_EQ(fieldTexts(tx), c.fields);
    }
}

TEST(TextControlFields, ReadOnlyModeChangesNothing)
{
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"ab "}, {"XY", "VIA", true, true}, {" cd"}});
    // Mode 1 is read-only: keys and setSelText are all refused although the field is changeable
    // and deletable.
    tx.setEditMode(1);
    tx.setSelStart(1);
    QTest::keyClicks(&tx, QStringLiteral("zz"));
    QTest::keyClick(&tx, Qt::Key_Backspace);
    QTest::keyClick(&tx, Qt::Key_Return);
    tx.setSelText(QStringLiteral("q"));
    EXPECT_EQ(bodyText(tx), QStringLiteral("ab XY cd"));
}

TEST(TextControlFields, InterfaceReportsAndChangesFields)
{
    TTextControl tx;
    // "a " fills positions 0 and 1, so "[COMUNE]", eight characters, runs from 2 to 9; counted
    // from 1 that is 3 to 10.
    test::appendRuns(tx.document().body(), {{"a "}, {"[COMUNE]", "COMUNE"}, {" b "}, {"[VIA]", "via", true, true}});
    const int first = tx.NextFieldId(0, 0);
    const int second = tx.NextFieldId(first, 0);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // After the last field NextFieldId gives 0 or less.
    EXPECT_LE(tx.NextFieldId(second, 0), 0);
    EXPECT_EQ(tx.FieldTag(first), QStringLiteral("COMUNE"));
    EXPECT_EQ(tx.FieldTag(second), QStringLiteral("via"));
    // The first run sets no flags; its field reports kind code 16.
    EXPECT_EQ(tx.FieldKindCode(first), 16);

    tx.setFieldCurrent(first);
    EXPECT_EQ(tx.FieldStart(), 3); // 1-based, first character
    EXPECT_EQ(tx.FieldEnd(), 10);  // 1-based, last character
    EXPECT_FALSE(tx.FieldChangeable());
    EXPECT_FALSE(tx.FieldDeleteable());

    // Setting the text of a field is not an edit by the user.
    QSignalSpy changes(&tx, &TTextControl::OnChange);
    // The field's text becomes Roma, so the body reads "a Roma b [VIA]" and the tag stays.
    tx.setFieldText(QStringLiteral("Roma"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(bodyText(tx), QStringLiteral("a Roma b [VIA]"));
    EXPECT_EQ(tx.FieldTag(first), QStringLiteral("COMUNE"));

    // Roma now runs from 2 to 5: position 4 is inside, 6 directly after it still counts as the
    // field, and 1 counts as none, giving 0.
    tx.setSelStart(4); // inside "Roma"
    EXPECT_EQ(tx.FieldAtInputPos(), first);
    tx.setSelStart(6); // right after it
    EXPECT_EQ(tx.FieldAtInputPos(), first);
    tx.setSelStart(1);
    EXPECT_EQ(tx.FieldAtInputPos(), 0);

    QSignalSpy deleted(&tx, &TTextControl::OnFieldDeleted);
    tx.setFieldCurrent(second);
    // The [VIA] field is changeable and deletable, so it goes, the space before it stays, and its
    // id is reported once.
    tx.DeleteCurrentField(true);
    EXPECT_EQ(bodyText(tx), QStringLiteral("a Roma b "));
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toInt(), second);

    QSignalSpy created(&tx, &TTextControl::OnFieldCreated);
    tx.setSelStart(0);
    // At position 0 the new field comes before all others, so it is current and also the first one
    // NextFieldId returns.
    tx.InsertFieldWithText(QStringLiteral("[X]"));
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(tx.FieldCurrent(), created.at(0).at(0).toInt());
    EXPECT_NE(tx.FieldCurrent(), first); // ids never repeat
    EXPECT_EQ(tx.NextFieldId(0, 0), tx.FieldCurrent());
    // No field inside a field.
    tx.setSelStart(7); // "[X]a Ro|ma b "
    EXPECT_THROW(tx.InsertFieldWithText(QStringLiteral("[Y]")), std::exception);
}

TEST(TextControlFields, TypingRaisesChangeAndDeletingAFieldReportsIt)
{
    TTextControl tx;
    // FAX is deletable but not changeable.
    test::appendRuns(tx.document().body(), {{"a "}, {"XY", "FAX", false, true}});
    QSignalSpy changes(&tx, &TTextControl::OnChange);
    QSignalSpy deleted(&tx, &TTextControl::OnFieldDeleted);
    tx.setSelStart(1);
    QTest::keyClicks(&tx, QStringLiteral("b"));
    EXPECT_GE(changes.count(), 1);
    tx.setSelStart(0);
    // A length of -1 selects to the end, so Delete takes the whole field and it is reported as
    // deleted once.
    tx.setSelLength(-1);
    QTest::keyClick(&tx, Qt::Key_Delete);
    EXPECT_EQ(bodyText(tx), QString());
    EXPECT_EQ(deleted.count(), 1);
}

TEST(TextControlClipboard, CopyPasteInsideTheEditorKeepsFields)
{
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"a "}, {"[VIA]", "VIA", false, false}, {" b"}});
    // 0 to 8 is "a [VIA] ": the text, the whole field and the space after it.
    select(tx, 0, 8);
    tx.ClipboardAction(2);
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->text(), QStringLiteral("a [VIA] "));
    EXPECT_TRUE(md->hasHtml());
    // Besides plain text and HTML the clipboard carries the kFragmentMimeType format.
    EXPECT_TRUE(md->hasFormat(QString::fromLatin1(kFragmentMimeType)));

    QSignalSpy created(&tx, &TTextControl::OnFieldCreated);
    // "a [VIA] b" is 10 characters, so 10 is its end; the pasted copy joins directly after b.
    tx.setSelStart(10); // end of text
    tx.ClipboardAction(3);
    EXPECT_EQ(bodyText(tx), QStringLiteral("a [VIA] ba [VIA] "));
    ASSERT_EQ(created.count(), 1);
    // The pasted field gets a new id, keeps its tag, and stays not changeable.
    const int first = tx.NextFieldId(0, 0), pasted = tx.NextFieldId(first, 0);
    EXPECT_EQ(pasted, created.at(0).at(0).toInt());
    EXPECT_NE(pasted, first);
    EXPECT_EQ(tx.FieldTag(pasted), QStringLiteral("VIA"));
    tx.setFieldCurrent(pasted);
    EXPECT_FALSE(tx.FieldChangeable());

    // Nothing goes into a locked field; into a changeable one only as text.
    tx.setSelStart(4);
    // Position 4 is inside the original locked [VIA], which spans 2 to 6, so the paste changes
    // nothing.
    tx.ClipboardAction(3);
    EXPECT_EQ(bodyText(tx), QStringLiteral("a [VIA] ba [VIA] "));
}

TEST(TextControlClipboard, PasteFromOtherProgramsBringsNoFields)
{
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"x"}});
    // The clipboard takes ownership of md, so it is not deleted here.
    auto* md = new QMimeData;
    md->setHtml(QStringLiteral("<b>grassetto</b> e testo"));
    md->setText(QStringLiteral("grassetto e testo"));
    QGuiApplication::clipboard()->setMimeData(md);
    tx.setSelStart(1);
    tx.ClipboardAction(3);
    // Only the text is taken; NextFieldId giving 0 shows no field was made.
    EXPECT_EQ(bodyText(tx), QStringLiteral("xgrassetto e testo"));
    EXPECT_EQ(tx.NextFieldId(0, 0), 0);
}

// Drops arrive at the viewport, as the window system delivers them: the
// enter must be accepted for the drop to come, and the text lands at the
// drop point, not at the caret; a read-only document takes nothing.
TEST(TextControlClipboard, TextDroppedOnThePageGoesWhereItIsDropped)
{
    // The drop runs once editable and once read-only.
    for (const bool readOnly : {false, true}) {
        TTextControl tx;
        tx.resize(600, 400);
        tx.show();
        test::appendRuns(tx.document().body(), {{"inizio"}});
        tx.setSelStart(0);
        // The caret rectangle at position 0 gives the point before "inizio"; it is mapped into the
        // viewport, where the events are sent.
        const QRect start = tx.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint at = tx.viewport()->mapFrom(&tx, start.center());
        // The caret then moves to the end, so text landing at the start shows it went to the drop
        // point.
        tx.setSelStart(6);
        tx.setEditMode(readOnly ? 1 : 0);
        QMimeData md;
        md.setText(QStringLiteral("XY"));
        QWidget* target = tx.viewport();
        QDragEnterEvent enter(at, Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // Only the editable pass accepts the enter; the read-only pass keeps "inizio".
        EXPECT_EQ(enter.isAccepted(), !readOnly);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_EQ(bodyText(tx), readOnly ? QStringLiteral("inizio") : QStringLiteral("XYinizio")) << readOnly;
    }
}

TEST(TextControlTables, InsertAskesTheOwnerForTheId)
{
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"prima"}});
    int asked = -1;
    // A direct connection makes the handler run inside InsertTableAt, so the id it writes into
    // newId is the one the table gets: 10 goes in, 42 is stored under TableIdProperty.
    QObject::connect(&tx, &TTextControl::OnTableCreated, &tx, [&](int id, int& newId) {
        asked = id;
        newId = 42;
    }, Qt::DirectConnection);
    tx.setSelStart(5);
    tx.InsertTableAt(3, 4, -1, 10);
    EXPECT_EQ(asked, 10);
    QTextTable* t = tx.textCursor().currentTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows(), 3);
    EXPECT_EQ(t->columns(), 4);
    EXPECT_EQ(t->format().intProperty(TableIdProperty), 42);
    // The caret is in the first cell: typing goes there.
    QTest::keyClicks(&tx, QStringLiteral("c1"));
    EXPECT_EQ(t->cellAt(0, 0).firstCursorPosition().block().text(), QStringLiteral("c1"));
    // Backspace at the start of a cell never merges cells.
    tx.setSelStart(t->cellAt(0, 1).firstPosition());
    // Backspace at the start of cell (0, 1) leaves cell (0, 0) with c1 as it was.
    QTest::keyClick(&tx, Qt::Key_Backspace);
    EXPECT_EQ(t->cellAt(0, 0).firstCursorPosition().block().text(), QStringLiteral("c1"));

    // Zero or negative rows or columns throw.
    for (auto [rows, cols] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-1, 3}})
        EXPECT_THROW(tx.InsertTableAt(rows, cols, -1, 10), std::exception) << rows << "x" << cols;
}

TEST(TextControlTables, NestingStopsWhereTheReadersStopSoTheDocumentOpensAgain)
{
    QTemporaryDir dir;
    TTextControl tx;
    for (int i = 0; i < doc::detail::kMaxTableDepth; ++i)
        tx.InsertTableAt(1, 2, -1, 0); // the caret goes into the new table's first cell
    // After kMaxTableDepth levels, each inside the last, one more throws Error; the saved document
    // then loads without error.
    EXPECT_THROW(tx.InsertTableAt(1, 2, -1, 0), Error);
    const QString file = dir.filePath(QStringLiteral("annidate.txm"));
    tx.SaveDocument(file, 0, doc::OwnFormat);
    TTextControl back;
    EXPECT_NO_THROW(back.LoadDocument(file, 0, doc::OwnFormat));
}

// A paste is held to the same limit: tables pasted into tables must not
// nest deeper than the readers take.
TEST(TextControlTables, PasteThatWouldNestTooDeeplyIsRefused)
{
    TTextControl source;
    source.InsertTableAt(1, 2, -1, 0);
    // The copied content holds two levels of tables.
    source.InsertTableAt(1, 2, -1, 0); // two levels
    source.setSelStart(0);
    source.setSelLength(-1);
    source.ClipboardAction(2);

    const int limit = doc::detail::kMaxTableDepth;
    // At limit - 2 the two copied levels reach exactly the limit and are pasted; at limit - 1 they
    // would go one past it, so the paste is refused with one message and the text stays.
    for (int depthAtCaret : {limit - 2, limit - 1}) {
        SCOPED_TRACE(depthAtCaret);
        test::ScriptedDialogs dialogs;
        TTextControl tx;
        for (int i = 0; i < depthAtCaret; ++i)
            tx.InsertTableAt(1, 2, -1, 0);
        const QString before = tx.textCursor().document()->toPlainText();
        const bool fits = depthAtCaret + 2 <= limit;
        if (!fits)
            dialogs.answerMessage(mbOK);
        tx.ClipboardAction(3);
        EXPECT_EQ(dialogs.messages().empty(), fits);
        dialogs.expectAllUsed();
        EXPECT_EQ(tx.textCursor().document()->toPlainText() == before, !fits);
        if (fits) {
            // A paste that fits must also save and load again.
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("incollato.txm"));
            tx.SaveDocument(file, 0, doc::OwnFormat);
            TTextControl back;
            EXPECT_NO_THROW(back.LoadDocument(file, 0, doc::OwnFormat));
        }
    }
}

TEST(TextControlTables, FormatDialogSetsBordersAndWidths)
{
    test::ScriptedDialogs dialogs;
    TTextControl tx;
    tx.InsertTableAt(2, 2, -1, 10);
    // The scripted answer to the dialog's exec sets the border to 0 and the first column to 5, and
    // returns 1 to accept.
    dialogs.answerExec([](QObject* w) {
        w->findChild<QDoubleSpinBox*>(QStringLiteral("spnBorder"))->setValue(0);
        w->findChild<QDoubleSpinBox*>(QStringLiteral("spnCol1"))->setValue(5.0);
        return 1;
    });
    tx.ShowTableFormatDialog();
    const QTextTableFormat f = tx.textCursor().currentTable()->format();
    EXPECT_EQ(f.border(), 0);
    ASSERT_EQ(f.columnWidthConstraints().size(), 2);
    EXPECT_EQ(f.columnWidthConstraints()[0].type(), QTextLength::FixedLength);
    // The width is checked as a fixed length of 5 / 2.54 * 96, about 189.
    EXPECT_NEAR(f.columnWidthConstraints()[0].rawValue(), 5.0 / 2.54 * 96, 0.5);
    dialogs.expectAllUsed();
}

TEST(TextControlView, ZoomScalesThePage)
{
    TTextControl tx;
    tx.resize(1200, 900);
    tx.setPageWidth(11906);
    // Counts the white pixels along row 200 of the viewport, taken as the page's width on screen
    // at that zoom.
    auto whiteWidth = [&](int zoom) {
        tx.setZoomFactor(zoom);
        const QImage img = tx.viewport()->grab().toImage();
        const int y = 200;
        int count = 0;
        for (int x = 0; x < img.width(); ++x)
            count += img.pixelColor(x, y) == QColor(Qt::white);
        return count;
    };
    // At zoom 100 the page is 11906 / 15, about 794 pixels wide; at 50 about 397 and at 120 about
    // 952, each within 3.
    const double pageAt100 = 11906 / 15.0;
    EXPECT_NEAR(whiteWidth(100), pageAt100, 3);
    EXPECT_NEAR(whiteWidth(50), pageAt100 * 0.5, 3);
    EXPECT_NEAR(whiteWidth(120), pageAt100 * 1.2, 3);
}

TEST(TextControlView, ImagesGoInAndFailuresAreErrors)
{
    QTemporaryDir dir;
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    // Qt writes no GIF: a 1x1 one by hand.
    test::writeFile(dir.filePath(QStringLiteral("p.gif")),
                    QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                               "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 43));
    for (const char* fmt : {"PNG", "BMP", "JPEG", "GIF"}) {
        SCOPED_TRACE(fmt);
        const QString path = dir.filePath(QStringLiteral("p.") + QString::fromLatin1(fmt).toLower());
        // The GIF is already written by hand; the other formats are saved from the red image.
        if (QByteArray(fmt) != "GIF") {
            ASSERT_TRUE(img.save(path, fmt));
        }
        TTextControl tx;
        QSignalSpy changes(&tx, &TTextControl::OnChange);
        tx.InsertImageFile(0, path, -1, 100, 100, 0, 0, 0);
        // The picture is one object replacement character in the body.
        EXPECT_EQ(bodyText(tx), QString(QChar::ObjectReplacementCharacter));
        EXPECT_GE(changes.count(), 1);
    }
    // A file that is no picture and a missing file both throw, and the body stays empty.
    test::writeFile(dir.filePath(QStringLiteral("bad.png")), "not a picture");
    TTextControl tx;
    EXPECT_THROW(tx.InsertImageFile(0, dir.filePath(QStringLiteral("bad.png")), -1, 100, 100, 0, 0, 0), std::exception);
    EXPECT_THROW(tx.InsertImageFile(0, dir.filePath(QStringLiteral("missing.png")), -1, 100, 100, 0, 0, 0), std::exception);
    EXPECT_EQ(bodyText(tx), QString());
}

TEST(TextControlEditing, ButtonBarFormatsTheSelectionAndTheNextText)
{
    TTextControl tx;
    TButtonBar bar;
    // The bar is tied to the control, so its buttons act on the control and follow its caret.
    tx.setButtonBarHandle(&bar);
    test::appendRuns(tx.document().body(), {{"uno due"}});
    auto* bold = bar.findChild<QToolButton*>(QStringLiteral("bbBold"));
    // No selection: the next text typed is bold, the old text is not.
    tx.setSelStart(7);
    // With no selection at 7, the end of "uno due", bold applies to the next text. The cursor's
    // charFormat is that of the character before the position, so 8 reads X and 3 reads the o of
    // uno.
    bold->click();
    QTest::keyClicks(&tx, QStringLiteral("X"));
    QTextCursor c(tx.document().body());
    c.setPosition(8);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    c.setPosition(3);
    EXPECT_NE(c.charFormat().fontWeight(), QFont::Bold);
    // A selection: italic on it, and the button shows the caret's format.
    select(tx, 0, 3);
    bar.findChild<QToolButton*>(QStringLiteral("bbItalic"))->click();
    // 0 to 3 is "uno"; position 2 reads its n.
    c.setPosition(2);
    EXPECT_TRUE(c.charFormat().fontItalic());
    // The bold button follows the caret: checked after X, unchecked inside uno.
    tx.setSelStart(8);
    EXPECT_TRUE(bold->isChecked());
    tx.setSelStart(2);
    EXPECT_FALSE(bold->isChecked());
    // Centering acts on the caret's paragraph.
    bar.findChild<QToolButton*>(QStringLiteral("bbCenter"))->click();
    EXPECT_EQ(tx.textCursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST(TextControlEditing, FooterIsEditedApartFromTheBody)
{
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"corpo"}});
    tx.setSelStart(5);
    // Part 4 takes the typing into the footer and part 0 back to the body.
    tx.ActivateHeaderFooterPart(4);
    QTest::keyClicks(&tx, QStringLiteral("piede"));
    tx.ActivateHeaderFooterPart(0);
    EXPECT_EQ(tx.document().footer()->toPlainText(), QStringLiteral("piede"));
    EXPECT_EQ(bodyText(tx), QStringLiteral("corpo"));
    EXPECT_EQ(tx.SelStart(), 5); // the body's caret is back where it was
}
