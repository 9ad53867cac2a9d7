// The editor window: header rules of LoadFile, save by name, Modified and
// Saved across the commands, the merge fields, Backspace on a field, the
// authoring commands, the edit state and the menus.
#include "DocFixture.h"
#include "EditorFixtures.h"
#include "editor/TButtonBar.h"
#include "editor/TTextControl.h"
#include "editor/TfrmFind.h"
#include "editor/TfrmTx.h"
#include "platform/EntityData.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTextCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using namespace orv;
using orv::test::Run;

namespace {

// Builds a fake file header. The tag goes into bytes 0 to 3 as a little-endian 32-bit value, and
// each value goes into the next four bytes, with zeros elsewhere. With the default 30 bytes and
// six values, the last value ends at byte 28, so bytes 28 and 29 stay zero.
QByteArray header(qint32 tag, std::initializer_list<qint32> values, int size = 30)
{
    // The buffer starts zero-filled, so any slot that no value reaches reads as zero.
    QByteArray out(size, '\0');
    // Below four bytes not even the tag is written, and the result is all zeros.
    if (size >= 4)
        qToLittleEndian(tag, out.data());
    int offset = 4;
    for (qint32 v : values) {
        // A value that would not fit whole is dropped, yet the offset still advances, so every
        // later value is dropped too. For example, header(23, {1, 2, 3, 4}, 20) fills bytes 4 to
        // 19 exactly.
        if (offset + 4 <= size)
            qToLittleEndian(v, out.data() + offset);
        offset += 4;
    }
    return out;
}

// Serializes a one-run document in the own format: the part that follows the header in a file
// LoadFile accepts.
QByteArray ownFormatText(const QString& text)
{
    doc::TxDocument d;
    test::appendRuns(d.body(), {{text}});
    return doc::save(d, doc::OwnFormat);
}

// Each test gets a fresh temporary folder, one window, and dialogs that answer from a queue the
// test fills beforehand.
class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Entity values are global, so they are cleared here to keep one test's values from
        // filling the fields of the next.
        entityData() = EntityData{};
        // Every test works on this one path, so writing it again replaces the previous case's
        // document.
        file = dir.filePath(QStringLiteral("actdoc.txm"));
    }
    // Every queued answer must have been used, so a test queues an answer only for a dialog the
    // code really shows.
    void TearDown() override { dialogs.expectAllUsed(); }

    // What the main window does, with the show and activate events.
    void open(bool editable)
    {
        // The show and activate handlers read Editable and DocumentFile, so both are set before
        // them. The tests read the loaded and filled text right after this call.
        frm.Editable = editable;
        frm.DocumentFile = file;
        frm.FormShow();
        frm.FormActivate();
    }
    // Returns the plain text of the body, where each field shows its current text rather than the
    // text it was saved with.
    QString text() { return frm.tx1->document().body()->toPlainText(); }
    QStringList messageTexts() const { return dialogs.messageTexts(); }

    QTemporaryDir dir;
    QString file;
    test::ScriptedDialogs dialogs;
    TfrmTx frm;
};

} // namespace

TEST_F(EditorWindow, LoadFileAppliesTheHeaderRules)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
        doc::PageSetup page; // expected when ok
        const char* text;
    };
    // This is the page the tests expect when the file has no tag, in PageSetup order: width,
    // height, then the left, top, right and bottom margins.
    const doc::PageSetup a4{11906, 16837, 1440, 1440, 1440, 1440};
    // Compared with header(23, {1000, 1100, 1200, 1300, 15000, 12000}), the header holds the four
    // margins left, top, right, bottom first, then height and width: 15000 becomes the height and
    // 12000 the width.
    const doc::PageSetup custom{12000, 15000, 1000, 1100, 1200, 1300};
    // Without the tag the first four bytes are skipped whatever they hold, and the page falls back
    // to a4. A 20-byte header after the tag, fewer than four bytes, and a good header over
    // unreadable bytes are all refused.
    const Case cases[] = {
        {"tagged header", header(23, {1000, 1100, 1200, 1300, 15000, 12000}) + ownFormatText("Testo"), true, custom, "Testo"},
        {"no tag: A4, document from byte 4", QByteArray("ABCD") + ownFormatText("Senza"), true, a4, "Senza"},
        {"shorter than four bytes", QByteArray("\x17\0\0", 3), false, {}, nullptr},
        {"empty file", QByteArray(), false, {}, nullptr},
        {"tag with a short header", header(23, {1, 2, 3, 4}, 20), false, {}, nullptr},
        {"tag and header, damaged document", header(23, {1000, 1100, 1200, 1300, 15000, 12000}) + "\xff\xfe garbage", false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file before loading it.
        test::writeFile(file, c.bytes);
        // Each case sets Editable as open() would, because LoadFile is called here without the
        // show handler.
        frm.Editable = true;
        // The second argument is the same in every LoadFile call of these tests.
        EXPECT_EQ(frm.LoadFile(file, 3), c.ok);
        // After any load, accepted or refused, neither flag is set.
        EXPECT_FALSE(frm.Modified);
        EXPECT_FALSE(frm.Saved);
        if (!c.ok)
            continue;
        TTextControl* tx = frm.tx1;
        // Reads the six page values back in PageSetup order, so one comparison checks them all.
        const doc::PageSetup got{tx->PageWidth(), tx->PageHeight(), tx->PageMarginL(), tx->PageMarginT(), tx->PageMarginR(), tx->PageMarginB()};
        EXPECT_EQ(got, c.page);
        EXPECT_EQ(text(), QString::fromUtf8(c.text));
    }
    // A file that does not exist is refused like a damaged one.
    EXPECT_FALSE(frm.LoadFile(dir.filePath(QStringLiteral("missing.txm")), 3));
    EXPECT_TRUE(dialogs.records().empty()); // a failed load reports nothing
}

// The extension is compared without regard to case. .rtf, .TXT and .Doc are written without the
// header, while .txm, a name with no extension, and .docx all get the 30-byte header with the page
// values.
TEST_F(EditorWindow, SaveFileTakesTheFormatFromTheName)
{
    // The page values given here reappear, in header order, in the prefix checked below.
    test::writeDocument(file, {{"Riga uno"}}, {}, {12000, 15000, 1000, 1100, 1200, 1300});
    open(true);
    struct Case {
        const char* name;
        bool header;
    };
    for (const Case& c : {Case{"a.rtf", false}, Case{"b.TXT", false}, Case{"c.Doc", false}, Case{"d.txm", true}, Case{"senza_estensione", true}, Case{"f.docx", true}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // Each case saves to a new path, and every save must set Saved.
        frm.SaveFile(path);
        EXPECT_TRUE(frm.Saved);
        const QByteArray bytes = test::readFile(path);
        // At least four bytes are required, so startsWith below tests a written file rather than
        // an empty one.
        ASSERT_GE(bytes.size(), 4);
        // The prefix is the whole 30-byte header built from the page written above, so a
        // headerless format must not begin with it.
        EXPECT_EQ(bytes.startsWith(header(23, {1000, 1100, 1200, 1300, 15000, 12000})), c.header);
        // Only the plain-text name is checked for the raw text starting at byte 0.
        if (QString::fromLatin1(c.name).endsWith(QLatin1String("TXT"))) {
            EXPECT_TRUE(bytes.startsWith("Riga uno"));
        }
        // Whatever the format, the editor reads its text back.
        doc::TxDocument back;
        // Files with the header go through loadDocumentFile; the others are read in the format
        // formatForFileName picks from the extension.
        if (c.header)
            doc::loadDocumentFile(back, path);
        else
            doc::loadFile(back, path, 0, doc::formatForFileName(path));
        EXPECT_EQ(back.body()->toPlainText(), QStringLiteral("Riga uno"));
    }
}

// In a folder others can write, a link beside the document under any name
// the save could use is never written through; the save leaves no file behind.
TEST_F(EditorWindow, SavingNeverWritesThroughALinkBesideTheDocument)
{
    test::writeDocument(file, {{"Riga uno"}});
    open(true);
    const QString victim = dir.filePath(QStringLiteral("altrui.txt"));
    test::writeFile(victim, "di un altro");
    // The link takes the document's name with .sav~ appended and points at a file that is not the
    // document.
    ASSERT_TRUE(QFile::link(victim, file + QStringLiteral(".sav~")));
    // The listing includes hidden entries, so a leftover file of any name would show up as a
    // difference.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    frm.SaveFile(file);
    EXPECT_TRUE(frm.Saved);
    // The file behind the link keeps its bytes.
    EXPECT_EQ(test::readFile(victim), "di un altro");
    doc::TxDocument back;
    doc::loadDocumentFile(back, file);
    EXPECT_EQ(back.body()->toPlainText(), QStringLiteral("Riga uno"));
    // The entries match those from before the save: the link is still there and nothing new was
    // left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), before);
}

// Runs sequences of commands and checks both flags after each step. For example, the import case
// traces Type (true, false), Save (false, true), Import (false, false), and then a close that asks
// nothing because Modified is false.
TEST_F(EditorWindow, ModifiedAndSavedAcrossTheCommands)
{
    // Notify calls the control's change handlers directly, as the control would after an edit.
    enum Step { Type, Notify, Save, SaveFails, Import, ImportUnreadable, CloseNo, CloseYes };
    struct Expect {
        Step step;
        bool modified;
        bool saved;
    };
    struct Case {
        const char* name;
        bool editable;
        std::vector<Expect> steps;
    };
    const Case cases[] = {
        {"edit, save, edit again, close without saving", true,
         {{Type, true, false}, {Save, false, true}, {Type, true, true}, {CloseNo, true, true}}},
        {"edit and close saving", true, {{Type, true, false}, {CloseYes, false, true}}},
        {"a failed save keeps both", true, {{Type, true, false}, {SaveFails, true, false}}},
        {"an import after a save clears Saved", true, {{Type, true, false}, {Save, false, true}, {Import, false, false}, {CloseNo, false, false}}},
        {"an unreadable import still clears both", true, {{Type, true, false}, {ImportUnreadable, false, false}}},
        {"viewing: notifications never set Modified", false, {{Notify, false, false}, {CloseNo, false, false}}},
        {"viewing: a save still sets Saved", false, {{Save, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeDocument(file, {{"Testo"}});
        // Writes a minimal RTF file for the Import step. ImportUnreadable names nothing.doc, which
        // is never written.
        test::writeFile(dir.filePath(QStringLiteral("word.rtf")), "{\\rtf1 Importato}");
        open(c.editable);
        EXPECT_FALSE(frm.Modified);
        EXPECT_FALSE(frm.Saved);
        int step = 0;
        for (const Expect& e : c.steps) {
            // The step index goes into the trace so that a failure names the step.
            SCOPED_TRACE(step++);
            // Each step starts with an empty record, so the message checks see only what this step
            // showed.
            dialogs.clear();
            switch (e.step) {
            case Type:
                // Typing at position 0 of an editable document sets Modified and leaves Saved as
                // it was, as the third step of the first case shows.
                frm.tx1->setSelStart(0);
                QTest::keyClicks(frm.tx1, QStringLiteral("x"));
                break;
            case Notify:
                // In viewing mode these handlers must leave Modified false.
                frm.tx1Change();
                frm.tx1FieldCreated(1);
                break;
            case Save:
                // Sets the good path again before saving.
                frm.DocumentFile = file;
                frm.salvaClick();
                break;
            case SaveFails:
                dialogs.answerMessage(mbOK);
                // A folder that does not exist makes the save fail, and the error names the full
                // path.
                frm.DocumentFile = dir.filePath(QStringLiteral("no/such/folder/actdoc.txm"));
                frm.salvaClick();
                EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Errore salvando il documento ") + frm.DocumentFile});
                break;
            case Import:
            case ImportUnreadable:
                // Queues Yes for the warning that the current document will be lost, then the file
                // chosen in the file dialog.
                dialogs.answerMessage(mbYes);
                dialogs.answerFile(e.step == Import ? dir.filePath(QStringLiteral("word.rtf")) : dir.filePath(QStringLiteral("nothing.doc")));
                frm.btnWordImpClick();
                ASSERT_EQ(dialogs.messages().size(), 1u);
                EXPECT_EQ(dialogs.messages()[0].caption, QStringLiteral("Attenzione"));
                EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Il documento corrente andrà\rperso. Continuare comunque?"));
                break;
            case CloseNo:
            case CloseYes: {
                // The question comes only when there are unsaved changes. An answer is queued only
                // then, because TearDown requires every answer to be used.
                const bool asks = frm.Modified;
                if (asks)
                    dialogs.answerMessage(e.step == CloseYes ? mbYes : mbNo);
                frm.FormClose();
                // Whatever the answer, the close leaves OpenPending set.
                EXPECT_TRUE(frm.OpenPending);
                if (asks) {
                    ASSERT_FALSE(dialogs.messages().empty());
                    EXPECT_EQ(dialogs.messages()[0].caption, QStringLiteral("Salva modifiche"));
                    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Salvare le modifiche ?"));
                } else {
                    EXPECT_TRUE(dialogs.records().empty());
                }
                break;
            }
            }
            EXPECT_EQ(frm.Modified, e.modified);
            EXPECT_EQ(frm.Saved, e.saved);
        }
        // Several cases end without a close, so the window is put in the state a close leaves
        // before the next case opens it.
        frm.OpenPending = true;
        dialogs.clear();
    }
}

// Yes to the save question and OK to the save error are queued in the order the two boxes appear.
// The window still closes, and Saved stays false.
TEST_F(EditorWindow, ClosingYesWithAFailingSaveShowsTheErrorAndCloses)
{
    test::writeDocument(file, {{"Testo"}});
    open(true);
    QTest::keyClicks(frm.tx1, QStringLiteral("x"));
    frm.DocumentFile = dir.filePath(QStringLiteral("missing/actdoc.txm"));
    dialogs.answerMessage(mbYes);
    dialogs.answerMessage(mbOK);
    frm.FormClose();
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[1].text, QStringLiteral("Errore salvando il documento ") + frm.DocumentFile);
    EXPECT_EQ(dialogs.messages()[1].icon, MessageIcon::Critical);
    EXPECT_TRUE(frm.OpenPending);
    EXPECT_FALSE(frm.Saved);
}

// The save question on closing has a way back: "Annulla", Esc or the box's
// close button keep the editor open with the edited text.
TEST_F(EditorWindow, TheSaveQuestionCanBeCancelledAndTheEditsStay)
{
    struct Case {
        const char* what;
        // An answer of 0 stands for a box closed without any of its buttons.
        int answer;
        bool closes;
        bool saved;
    };
    const Case cases[] = {
        {"Sì saves and closes", mbYes, true, true},
        {"No closes without saving", mbNo, true, false},
        {"Annulla (also Esc) stays", mbCancel, false, false},
        {"box closed otherwise stays", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        test::writeDocument(file, {{"Testo"}});
        frm.OpenPending = true;
        open(true);
        // The window is shown, so isVisible tells whether the exit really closed it.
        frm.show();
        // Position 5 is the end of "Testo", so the typed text gives "Testo nuovo".
        frm.tx1->setSelStart(5);
        QTest::keyClicks(frm.tx1, QStringLiteral(" nuovo"));
        ASSERT_TRUE(frm.Modified);
        dialogs.answerMessage(c.answer);
        frm.esceClick();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const MessageRequest asked = dialogs.messages()[0];
        EXPECT_EQ(asked.caption, QStringLiteral("Salva modifiche"));
        EXPECT_EQ(asked.text, QStringLiteral("Salvare le modifiche ?"));
        // The box offers three buttons, so a close can be refused.
        EXPECT_EQ(asked.buttons, mbYes | mbNo | mbCancel);
        EXPECT_EQ(frm.isVisible(), !c.closes);
        EXPECT_EQ(frm.OpenPending, c.closes);
        EXPECT_EQ(frm.Saved, c.saved);
        if (!c.closes) {
            EXPECT_EQ(text(), QStringLiteral("Testo nuovo"));
            EXPECT_TRUE(frm.Modified);
            // A case that stayed open is closed with No, leaving the window hidden for the next
            // case.
            dialogs.answerMessage(mbNo);
            frm.esceClick();
            EXPECT_FALSE(frm.isVisible());
        }
    }
}

// Ctrl+B, Ctrl+I and Ctrl+U as in every word processor; none of them
// changes a document opened for viewing.
TEST_F(EditorWindow, BoldItalicAndUnderlineFromTheKeyboard)
{
    // Pairs each key with a test of whether its attribute is on in a character format.
    const struct {
        Qt::Key key;
        std::function<bool(const QTextCharFormat&)> on;
    } keys[] = {
        {Qt::Key_B, [](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; }},
        {Qt::Key_I, [](const QTextCharFormat& f) { return f.fontItalic(); }},
        {Qt::Key_U, [](const QTextCharFormat& f) { return f.fontUnderline(); }},
    };
    // QTextCursor::charFormat gives the format of the character before the position. Position 3
    // reads the 'r' of "Parola", and position 9 reads the 'h' of "chiave", outside the selection.
    const auto formatAt = [this](int position) {
        QTextCursor c(frm.tx1->document().body());
        c.setPosition(position);
        return c.charFormat();
    };
    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editing" : "viewing");
        test::writeDocument(file, {{"Parola chiave"}});
        // Sets the flag as a close leaves it, before the window is opened again for the second
        // mode.
        frm.OpenPending = true;
        open(editable);
        frm.show();
        frm.activateWindow();
        // Key presses reach the shortcuts only in the active window, so the test waits for
        // activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
        frm.tx1->setFocus();
        for (const auto& k : keys) {
            frm.tx1->setSelStart(0);
            // Selects the six letters of "Parola" again before each key.
            frm.tx1->setSelLength(6);
            QTest::keyClick(frm.tx1, k.key, Qt::ControlModifier);
            // In viewing mode the attribute stays off.
            EXPECT_EQ(k.on(formatAt(3)), editable) << char(k.key);
            EXPECT_FALSE(k.on(formatAt(9))) << "only the selection";
            QTest::keyClick(frm.tx1, k.key, Qt::ControlModifier);
            EXPECT_FALSE(k.on(formatAt(3))) << "the second press takes it off";
        }
        // Formatting changes no character.
        EXPECT_EQ(text(), QStringLiteral("Parola chiave"));
        // Only the editing pass leaves changes to discard; in viewing mode the close asks nothing.
        if (frm.Modified)
            dialogs.answerMessage(mbNo);
        frm.esceClick();
    }
}

// The status bar tells the page of the caret out of the page count, and
// marks unsaved changes until they are saved.
TEST_F(EditorWindow, StatusBarShowsThePageAndUnsavedChanges)
{
    std::vector<test::Run> runs;
    // 150 paragraphs are enough for the assertion below of at least three pages.
    for (int i = 0; i < 150; ++i)
        runs.emplace_back(QStringLiteral("Paragrafo numero %1 del documento lungo.\n").arg(i));
    test::writeDocument(file, runs);
    open(true);
    auto* page = frm.findChild<QLabel*>(QStringLiteral("lblPagina"));
    auto* mark = frm.findChild<QLabel*>(QStringLiteral("lblModificato"));
    ASSERT_TRUE(page && mark);
    const int pages = frm.tx1->CurrentPages();
    ASSERT_GE(pages, 3);
    EXPECT_EQ(page->text(), QStringLiteral("Pagina 1 di %1").arg(pages));
    EXPECT_EQ(mark->text(), QString());
    // With the caret at the end of the text, the label shows the last page, for instance "Pagina 3
    // di 3" with three pages.
    frm.tx1->setSelStart(text().size());
    EXPECT_EQ(page->text(), QStringLiteral("Pagina %1 di %1").arg(pages));
    QTest::keyClicks(frm.tx1, QStringLiteral("x"));
    // Typing sets the mark, and the save below clears it.
    EXPECT_EQ(mark->text(), QStringLiteral("Modificato"));
    frm.salvaClick();
    EXPECT_EQ(mark->text(), QString());
    frm.tx1->setSelStart(0);
    EXPECT_EQ(page->text(), QStringLiteral("Pagina 1 di %1").arg(pages));
    // The document was saved just before, so the close asks nothing.
    frm.FormClose();
}

// Each case sets one entity value and opens a document with one field tagged by it. The field must
// then show the value or a placeholder of underscores, and end locked or unlocked as the table
// says.
TEST_F(EditorWindow, FillWritesValuesPlaceholdersAndUnlocks)
{
    struct Case {
        const char* tag;
        bool savedFlags; // changeable and deletable as saved
        const char* value;
        const char* shown;
        bool flagsAfter;
    };
    // These are the placeholder widths for an empty value: 30 underscores for COMUNE, 20 for
    // PROVINCIA, and 24 for SERVIZIO, the only other row with no shown text.
    const QString u30(30, QLatin1Char('_')), u20(20, QLatin1Char('_')), u24(24, QLatin1Char('_'));
    // Only the COMUNE and SERVIZIO rows end locked, except a blank COMUNE whose saved flags are
    // already set. NUMERO, FAX and MAIL have placeholders of their own lengths, and a value with
    // spaces at its ends is shown unchanged.
    const Case cases[] = {
        {"COMUNE", false, "Roma", "Roma", false},
        {"COMUNE", false, "", nullptr, false},      // 30 underscores
        {"COMUNE", true, " \t\r\n", nullptr, true}, // blanks only; flags as saved
        {"provincia", false, "", nullptr, true},    // lower case is the key; 20 underscores
        {"Via", false, "  Via Appia ", "  Via Appia ", true},
        {"NUMERO", false, "", "_____", true},
        {"TELEFONO", false, "06 1234", "06 1234", true},
        {"FAX", false, "", "______________", true},
        {"MAIL", false, "", "_________________________", true},
        {"SERVIZIO", false, "", nullptr, false},
        {"CITTA", false, "Roma", "Roma", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + "=" + c.value);
        entityData() = EntityData{};
        // Keys are upper case, so "provincia" and "Via" are looked up as PROVINCIA and VIA.
        const QString key = QString::fromLatin1(c.tag).toUpper();
        entityData().setValue(key, QString::fromUtf8(c.value));
        // The second field's tag XCOMUNE is no key, so its text must stay "[keep]".
        test::writeDocument(file, {{"a "}, {"[X]", QString::fromLatin1(c.tag), c.savedFlags, c.savedFlags}, {" b "}, {"[keep]", "XCOMUNE"}});
        open(true);
        // NextFieldId(0, 0) gives the first field, and the same call with that field's id gives
        // the next.
        const int id = frm.tx1->NextFieldId(0, 0);
        frm.tx1->setFieldCurrent(id);
        QString expected = c.shown ? QString::fromUtf8(c.shown) : QString();
        // A case with no shown text takes the placeholder length for its key.
        if (!c.shown)
            expected = key == QLatin1String("COMUNE") ? u30 : key == QLatin1String("PROVINCIA") ? u20 : u24;
        EXPECT_EQ(frm.tx1->FieldText(), expected);
        EXPECT_EQ(frm.tx1->FieldChangeable(), c.flagsAfter);
        EXPECT_EQ(frm.tx1->FieldDeleteable(), c.flagsAfter);
        // A tag that is not a key is left alone.
        const int other = frm.tx1->NextFieldId(id, 0);
        frm.tx1->setFieldCurrent(other);
        EXPECT_EQ(frm.tx1->FieldText(), QStringLiteral("[keep]"));
        // Filling again gives the same document, and the fill is no change.
        const QString once = text();
        // A second activation fills again; the text must not change and Modified must stay false.
        frm.FormActivate();
        EXPECT_EQ(text(), once);
        EXPECT_FALSE(frm.Modified);
        frm.FormClose();
    }
}

// Text typed into a field the fill left unlocked is replaced by the value on the next activation.
TEST_F(EditorWindow, FillReplacesWhatTheUserTypedInAnUnlockedField)
{
    entityData().VIA = QStringLiteral("Corso");
    test::writeDocument(file, {{"a "}, {"[VIA]", "VIA"}, {" b"}});
    open(true);
    EXPECT_EQ(text(), QStringLiteral("a Corso b"));
    // Position 4 lies between "Co" and "rso", giving "a Cozzrso b".
    frm.tx1->setSelStart(4);
    QTest::keyClicks(frm.tx1, QStringLiteral("zz"));
    EXPECT_EQ(text(), QStringLiteral("a Cozzrso b"));
    frm.FormActivate();
    EXPECT_EQ(text(), QStringLiteral("a Corso b"));
    // The typing left Modified set, so the close asks and is answered No.
    dialogs.answerMessage(mbNo);
    frm.FormClose();
}

TEST_F(EditorWindow, AFailedOpeningShowsAnEmptyReadOnlyPageAndNeverSaves)
{
    // A first, good document is opened and closed, so a later failure could show its text.
    test::writeDocument(file, {{"Documento precedente"}});
    open(true);
    ASSERT_EQ(text(), QStringLiteral("Documento precedente"));
    frm.FormClose();

    const QByteArray broken = header(23, {1000, 1100, 1200, 1300, 15000, 12000}) + "\xff\xfe garbage";
    test::writeFile(file, broken);
    // Queues OK for the error box the failed opening shows.
    dialogs.answerMessage(mbOK);
    open(true);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const MessageRequest shown = dialogs.messages()[0];
    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Il documento non può essere aperto:\r"))) << qPrintable(shown.text);
    EXPECT_EQ(shown.icon, MessageIcon::Critical);
    EXPECT_EQ(text(), QString()) << "never the document opened before";
    // EditMode 1 is the value the edit-state test expects in viewing mode, so the typing below
    // changes nothing.
    EXPECT_EQ(frm.tx1->EditMode(), 1);
    QTest::keyClicks(frm.tx1, QStringLiteral("x"));
    EXPECT_EQ(text(), QString());
    frm.FormClose(); // asks nothing
    EXPECT_FALSE(frm.Saved);
    // The file keeps its damaged bytes.
    EXPECT_EQ(test::readFile(file), broken);
}

TEST_F(EditorWindow, UndoRightAfterOpeningLeavesTheFilledFields)
{
    entityData().VIA = QStringLiteral("Corso");
    test::writeDocument(file, {{"a "}, {"[VIA]", "VIA"}, {" b"}});
    open(true);
    ASSERT_EQ(text(), QStringLiteral("a Corso b"));
    // Ctrl+Z right after opening finds no step, because the fill is not an undoable step.
    QTest::keyClick(frm.tx1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("a Corso b"));
    EXPECT_FALSE(frm.Modified);

    // The user's own typing still undoes, also across an activation that
    // had nothing to fill.
    frm.tx1->setSelStart(0);
    QTest::keyClicks(frm.tx1, QStringLiteral("x"));
    // An activation with nothing to fill leaves the typed "x" undoable.
    frm.FormActivate();
    ASSERT_EQ(text(), QStringLiteral("xa Corso b"));
    QTest::keyClick(frm.tx1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("a Corso b"));
    dialogs.answerMessage(mbNo);
    frm.FormClose();
}

TEST_F(EditorWindow, BackspaceOnAField)
{
    // In "a Roma Corso b", "Roma" takes positions 2 to 5 and "Corso" 7 to 11. Caret 1 deletes the
    // "a", and caret 6 sits after the locked field so nothing happens. Caret 12 (after the
    // unlocked field) and caret 9 (inside it) ask first.
    struct Case {
        const char* name;
        int caret;
        std::optional<int> answer; // the question's answer, none when not asked
        const char* after;
        bool modified;
    };
    // After the fill: "a " + COMUNE "Roma" (locked) + " " + VIA "Corso" (unlocked) + " b"
    const Case cases[] = {
        {"caret outside any field", 1, std::nullopt, " Roma Corso b", true},
        {"after a locked field", 6, std::nullopt, "a Roma Corso b", false},
        {"after a deletable field, yes", 12, mbYes, "a Roma  b", true},
        {"after a deletable field, no: the key goes on", 12, mbNo, "a Roma Cors b", true},
        {"inside a deletable field, yes", 9, mbYes, "a Roma  b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entityData().COMUNE = QStringLiteral("Roma");
        entityData().VIA = QStringLiteral("Corso");
        test::writeDocument(file, {{"a "}, {"[C]", "COMUNE"}, {" "}, {"[V]", "VIA"}, {" b"}});
        open(true);
        ASSERT_EQ(text(), QStringLiteral("a Roma Corso b"));
        // The current field is the unlocked one: the question is about the field at the caret.
        frm.tx1->setFieldCurrent(frm.tx1->NextFieldId(frm.tx1->NextFieldId(0, 0), 0));
        frm.tx1->setSelStart(c.caret);
        dialogs.clear();
        if (c.answer)
            dialogs.answerMessage(*c.answer);
        // With No, the key acts as a plain backspace and removes the "o" before the caret.
        QTest::keyClick(frm.tx1, Qt::Key_Backspace);
        if (c.answer) {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].caption, QStringLiteral("Elimina"));
            EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Eliminare il campo?"));
        } else {
            EXPECT_TRUE(dialogs.records().empty());
        }
        EXPECT_EQ(text(), QString::fromUtf8(c.after));
        EXPECT_EQ(frm.Modified, c.modified);
        // Modified is cleared so the close asks nothing before the next case opens the document
        // again.
        frm.Modified = false;
        frm.FormClose();
    }
}

TEST_F(EditorWindow, InsertMergeField)
{
    test::writeDocument(file, {{"ab "}, {"[VIA]", "VIA"}, {" cd"}});
    open(true);
    // The empty VIA field shows as its placeholder between "ab " and " cd".
    ASSERT_EQ(text(), QStringLiteral("ab ____________________ cd"));
    // Inside a field: a message and no change.
    frm.tx1->setSelStart(5);
    dialogs.answerMessage(mbOK);
    // The COMUNE button is refused with the caret at 5, inside the placeholder that starts at 3.
    frm.btncomuneClick();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Un campo non può essere inserito\rall'interno di un campo"));
    EXPECT_EQ(text(), QStringLiteral("ab ____________________ cd"));
    EXPECT_FALSE(frm.Modified);

    // The caret at 1 lies between "a" and "b". The new field goes there, and the expected text
    // shows a space between it and the "b".
    frm.tx1->setSelStart(1);
    frm.btnservizioClick();
    EXPECT_EQ(text(), QStringLiteral("a[SERVIZIO] b ____________________ cd"));
    const int id = frm.tx1->NextFieldId(0, 0);
    EXPECT_EQ(frm.tx1->FieldCurrent(), id);
    EXPECT_EQ(frm.tx1->FieldTag(id), QStringLiteral("SERVIZIO"));
    EXPECT_EQ(frm.tx1->FieldKindCode(id), 16);
    // A new field starts locked, selected and current.
    EXPECT_FALSE(frm.tx1->FieldChangeable());
    EXPECT_FALSE(frm.tx1->FieldDeleteable());
    EXPECT_EQ(frm.tx1->SelText(), QStringLiteral("[SERVIZIO]"));
    EXPECT_TRUE(frm.Modified);
    // The next fill writes the value.
    entityData().SERVIZIO = QStringLiteral("Ragioneria");
    frm.FormActivate();
    EXPECT_EQ(text(), QStringLiteral("aRagioneria b ____________________ cd"));
    dialogs.answerMessage(mbNo);
    frm.FormClose();
}

TEST_F(EditorWindow, CaseNumberFooter)
{
    test::writeDocument(file, {{"Testo"}}, QStringLiteral("vecchio"));
    // The document is opened for viewing, and the footer command still runs.
    open(false);
    // A cancelled prompt (no value) and an empty answer both leave the saved footer "vecchio".
    for (std::optional<QString> answer : {std::optional<QString>(), std::optional<QString>(QString())}) {
        dialogs.answerInput(answer);
        frm.Button1Click();
        EXPECT_EQ(frm.tx1->document().footer()->toPlainText(), QStringLiteral("vecchio"));
    }
    dialogs.answerInput(QStringLiteral("12/2026"));
    frm.Button1Click();
    // There are three prompts in all, and the third is checked for its caption.
    ASSERT_EQ(dialogs.records().size(), 3u);
    EXPECT_EQ(dialogs.records()[2].input.caption, QStringLiteral("Numero paratica"));
    // The new footer holds the answer after fixed leading text.
    EXPECT_EQ(frm.tx1->document().footer()->toPlainText(), QStringLiteral("vindral  Prat.  12/2026"));
    // Afterwards the control is back in EditMode 1 with the footer inactive and the body
    // untouched.
    EXPECT_EQ(frm.tx1->EditMode(), 1);
    EXPECT_FALSE(frm.tx1->footerActive());
    EXPECT_EQ(text(), QStringLiteral("Testo"));
}

// For both modes, widgets are looked up by object name: editing commands must be shown only when
// editable, the rest always, and the merge-field buttons never.
TEST_F(EditorWindow, EditStateShowsAndHidesTheEditingCommands)
{
    test::writeDocument(file, {{"Testo"}});
    const QStringList editing = {"tbgrid", "btnPar", "salva", "btnUndo", "btnRedo", "cut", "copia", "past", "btnInsertImage"};
    const QStringList always = {"btnstampa", "btnAnteprima", "btnPrintSetup", "btnWordImp", "btnWordExp", "btnPdf", "find", "zoo", "ToolButton1"};
    const QStringList editingMenu = {"Paragrafo", "Salva", "Annulla", "Ripristina", "Taglia", "Copia", "Incolla", "Inserisci immagine", "Sostituisci ...",
                                     "Imposta pagina…", "Inserisci numero di pagina"};
    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable);
        open(editable);
        frm.show();
        for (const QString& name : editing)
            EXPECT_EQ(frm.findChild<QWidget*>(name)->isVisible(), editable) << name.toStdString();
        for (const QString& name : always)
            EXPECT_TRUE(frm.findChild<QWidget*>(name)->isVisible()) << name.toStdString();
        for (const char* name : {"btncomune", "btnprov", "btncitta", "btnvia", "btnnum", "btnTel", "btnfax", "btnmail", "btnservizio", "Button1"})
            EXPECT_FALSE(frm.findChild<QToolButton*>(QString::fromLatin1(name))->isVisible()) << name;
        QStringList visibleMenus;
        for (QAction* a : frm.menuBar()->actions())
            if (a->isVisible())
                visibleMenus << a->text();
        // Formato and Tabelle appear only when editing.
        EXPECT_EQ(visibleMenus, editable ? QStringList({"&Documento", "&Modifica", "Formato", "Tabelle"}) : QStringList({"&Documento", "&Modifica"}));
        for (QAction* a : frm.findChildren<QAction*>()) {
            // Only actions whose name ends in 1 and whose text is in the editing list are checked.
            if (editingMenu.contains(a->text()) && a->objectName().endsWith(QLatin1Char('1'))) {
                EXPECT_EQ(a->isVisible(), editable) << a->objectName().toStdString();
            }
        }
        // EditMode is 0 when editing and 1 when viewing.
        EXPECT_EQ(frm.tx1->EditMode(), editable ? 0 : 1);
        frm.hide();
        frm.FormClose();
    }
}

TEST_F(EditorWindow, MenusInTheirOrderWithShortcuts)
{
    // Separators become "-", so the grouping of the entries is checked too.
    auto entries = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    // The window is never opened here: menus, shortcuts and tool tips exist from construction.
    const QList<QAction*> menus = frm.menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(entries(menus[0]->menu()), QStringList({"Paragrafo", "-", "Salva", "-", "Imposta pagina…", "Imposta stampante",
                                                      "Anteprima di stampa", "Stampa", "-", "Esporta in formato Word",
                                                      "Esporta in PDF…", "Importa da formato Word", "Inserisci immagine",
                                                      "Inserisci numero di pagina", "-", "&Esci"}));
    EXPECT_EQ(entries(menus[1]->menu()), QStringList({"Annulla", "Ripristina", "-", "Taglia", "Copia", "Incolla", "-", "Trova ...", "Trova successivo", "Sostituisci ...", "Controllo ortografico", "-", "Zoom"}));
    // The last entry of the Modifica menu is the Zoom submenu, with eight steps of 10 from 50 to
    // 120.
    EXPECT_EQ(entries(menus[1]->menu()->actions().last()->menu()),
              QStringList({"50%", "60%", "70%", "80%", "90%", "100%", "110%", "120%"}));
    EXPECT_EQ(entries(menus[2]->menu()), QStringList({"Elenco puntato", "Elenco numerato", "-", "Aumenta livello", "Riduci livello"}));
    EXPECT_EQ(entries(menus[3]->menu()), QStringList({"Inserisci", "Inserisci riga sopra", "Inserisci riga sotto", "Inserisci colonna a sinistra",
                                                      "Inserisci colonna a destra", "-", "Elimina righe", "Elimina colonne",
                                                      "Elimina tabella", "-", "Unisci celle", "Dividi cella", "-", "Formatta",
                                                      "Visualizza griglia", "-", "Impostazione rientri .."}));
    // The first key of each entry is the one the menu shows.
    const std::pair<const char*, QList<QKeySequence>> shortcuts[] = {
        {"Salva1", {QKeySequence(Qt::SHIFT | Qt::Key_F12), QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {"Stampa1", {QKeySequence(Qt::CTRL | Qt::Key_P)}},
        {"Annulla1", {QKeySequence(Qt::CTRL | Qt::Key_Z)}},
        {"Ripristina1", {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}},
        {"Copia1", {QKeySequence(Qt::CTRL | Qt::Key_C)}},
        {"Incolla1", {QKeySequence(Qt::CTRL | Qt::Key_V)}},
        {"Taglia1", {QKeySequence(Qt::CTRL | Qt::Key_X)}},
        {"Trova1", {QKeySequence(Qt::CTRL | Qt::Key_F)}},
        {"TrovaSuccessivo1", {QKeySequence(Qt::Key_F3)}},
        {"Sostituisci1", {QKeySequence(Qt::CTRL | Qt::Key_H)}},
    };
    // shortcuts() keeps the order given, so the first sequence, the one the menu shows, is
    // compared in place.
    for (const auto& [name, keys] : shortcuts)
        EXPECT_EQ(frm.findChild<QAction*>(QString::fromLatin1(name))->shortcuts(), keys) << name;
    EXPECT_EQ(frm.findChild<QToolButton*>(QStringLiteral("salva"))->toolTip(), QStringLiteral("Salva documento"));
    EXPECT_EQ(frm.findChild<QToolButton*>(QStringLiteral("btninstable"))->toolTip(), QStringLiteral("IUnserisci tabella"));
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Documento"));
}

TEST_F(EditorWindow, ZoomListMenuAndGrid)
{
    test::writeDocument(file, {{"Testo"}});
    open(true);
    // Index 5 is 100: the list rises by 10 from 50, so index i is 50 + 10 i and index 7 is 120.
    EXPECT_EQ(frm.zoo->currentIndex(), 5);
    EXPECT_EQ(frm.zoo->itemText(0), QStringLiteral("50 %"));
    frm.zooChange(0);
    EXPECT_EQ(frm.tx1->ZoomFactor(), 50);
    frm.zooChange(7);
    EXPECT_EQ(frm.tx1->ZoomFactor(), 120);
    // The 70% menu entry also moves the list, to index 2.
    frm.N701Click();
    EXPECT_EQ(frm.zoo->currentIndex(), 2);
    EXPECT_EQ(frm.tx1->ZoomFactor(), 70);

    auto* grid = frm.findChild<QToolButton*>(QStringLiteral("btngrid"));
    // The button and the Visualizza griglia entry share one checked state.
    grid->click();
    EXPECT_TRUE(frm.tx1->TableGridLines());
    EXPECT_TRUE(frm.findChild<QAction*>(QStringLiteral("Visualizzagriglia1"))->isChecked());
    // The next opening starts at 100 % without grid lines.
    frm.FormClose();
    open(true);
    EXPECT_EQ(frm.tx1->ZoomFactor(), 100);
    EXPECT_FALSE(frm.tx1->TableGridLines());
    EXPECT_FALSE(grid->isChecked());
}

TEST_F(EditorWindow, ExportImageAndSearchCommands)
{
    test::writeDocument(file, {{"uno due tre due"}});
    open(true);
    // Word export: Modified, Saved and DocumentFile stay.
    const QString exported = dir.filePath(QStringLiteral("export.doc"));
    // Word export writes a copy elsewhere without touching Saved or the document's path.
    dialogs.answerFile(exported);
    frm.btnWordExpClick();
    EXPECT_EQ(dialogs.records()[0].file.caption, QStringLiteral("Esportazione in formato Word"));
    // The filter lists description and pattern pairs separated by pipes, with .doc first.
    EXPECT_EQ(dialogs.records()[0].file.filter, QStringLiteral("Formato Word (*.doc)|*.doc|Formato RTF (*.rtf)|*.rtf|Formato Word 2007 (*.docx)|*.docx"));
    EXPECT_EQ(dialogs.records()[0].file.fileName, QStringLiteral("Senza nome"));
    EXPECT_TRUE(QFile::exists(exported));
    EXPECT_FALSE(frm.Saved);
    EXPECT_EQ(frm.DocumentFile, file);
    dialogs.clear();
    // A folder that does not exist gives an error naming the full path.
    const QString badExport = dir.filePath(QStringLiteral("no/dir/x.doc"));
    dialogs.answerFile(badExport);
    dialogs.answerMessage(mbOK);
    frm.btnWordExpClick();
    EXPECT_EQ(dialogs.messages().at(0).text, QStringLiteral("Errore esportando il documento ") + badExport);

    // Picture: a bad file shows the error and changes nothing.
    dialogs.clear();
    const QString bad = dir.filePath(QStringLiteral("bad.png"));
    // Writes a .png file with no picture data in it.
    test::writeFile(bad, "no picture");
    dialogs.answerFile(bad);
    dialogs.answerMessage(mbOK);
    frm.btnInsertImageClick();
    EXPECT_EQ(dialogs.records()[0].file.caption, QStringLiteral("Inserisci immagine"));
    EXPECT_EQ(dialogs.messages().at(0).text, QStringLiteral("L'immagine non può essere inserita: ") + bad + QStringLiteral("."));
    EXPECT_FALSE(frm.Modified);
    dialogs.clear();
    const QString good = dir.filePath(QStringLiteral("good.png"));
    // Writes a real 10 by 10 picture as PNG; inserting it sets Modified.
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(Qt::blue);
    img.save(good);
    dialogs.answerFile(good);
    frm.btnInsertImageClick();
    EXPECT_TRUE(frm.Modified);

    // Search: from the caret on.
    dialogs.clear();
    // The search starts at the caret: from 0 the first "due" is selected, and the second search
    // goes past it.
    frm.tx1->setSelStart(0);
    dialogs.answerInput(QStringLiteral("due"));
    frm.findClick();
    EXPECT_EQ(dialogs.records()[0].input.caption, QStringLiteral("Cerca"));
    EXPECT_EQ(dialogs.records()[0].input.prompt, QStringLiteral("Testo da cercare"));
    EXPECT_EQ(frm.tx1->SelText(), QStringLiteral("due"));
    const int first = frm.tx1->SelStart();
    dialogs.answerInput(QStringLiteral("due"));
    frm.findClick();
    EXPECT_GT(frm.tx1->SelStart(), first);
    // A cancelled prompt ends the search.
    dialogs.answerInput(std::nullopt);
    frm.findClick();
    // The inserted picture left changes, so the close asks.
    dialogs.answerMessage(mbNo);
    frm.FormClose();
}

// Undo and redo reach the user's own steps by menu entry and by key, never
// the opening and its fill, and nothing in view-only mode.
TEST_F(EditorWindow, UndoAndRedoByMenuAndKey)
{
    entityData().VIA = QStringLiteral("Corso");
    test::writeDocument(file, {{"a "}, {"[VIA]", "VIA"}, {" b"}});
    // Triggers a menu action found by its object name.
    auto trigger = [this](const char* name) { frm.findChild<QAction*>(QString::fromLatin1(name))->trigger(); };
    auto key = [this](QKeyCombination k) { QTest::keyClick(frm.tx1, k.key(), k.keyboardModifiers()); };
    struct Case {
        const char* name;
        std::function<void()> undo;
        std::function<void()> redo;
    };
    const Case cases[] = {
        {"menu entries", [&] { trigger("Annulla1"); }, [&] { trigger("Ripristina1"); }},
        {"Ctrl+Z, Ctrl+Y", [&] { key(Qt::CTRL | Qt::Key_Z); }, [&] { key(Qt::CTRL | Qt::Key_Y); }},
        {"Ctrl+Z, Ctrl+Shift+Z", [&] { key(Qt::CTRL | Qt::Key_Z); }, [&] { key(Qt::CTRL | Qt::SHIFT | Qt::Key_Z); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(true);
        // Undo right after opening reaches nothing, so the fill stays.
        c.undo();
        EXPECT_EQ(text(), QStringLiteral("a Corso b"));
        EXPECT_FALSE(frm.Modified);
        frm.tx1->setSelStart(0);
        QTest::keyClicks(frm.tx1, QStringLiteral("x"));
        c.undo();
        EXPECT_EQ(text(), QStringLiteral("a Corso b"));
        c.redo();
        EXPECT_EQ(text(), QStringLiteral("xa Corso b"));
        EXPECT_TRUE(frm.Modified);
        dialogs.answerMessage(mbNo);
        frm.FormClose();
        // Prepares the next case's opening, as the other loops do.
        frm.OpenPending = true;
    }

    // View only: the control keeps the text whatever is asked.
    open(false);
    // EditMode 0 lets the test type; 1 restores viewing before the undo.
    frm.tx1->setEditMode(0);
    frm.tx1->setSelStart(0);
    QTest::keyClicks(frm.tx1, QStringLiteral("y"));
    frm.tx1->setEditMode(1);
    trigger("Annulla1");
    // Undo in viewing mode leaves the "y". The rest of the text is the file's, because every case
    // closed with No and never saved its "x".
    EXPECT_EQ(text(), QStringLiteral("ya Corso b"));
    frm.FormClose();
}

// The list commands of the menu and of the button bar act on the caret's
// paragraph, one undo step each, and the lists are saved with the document.
TEST_F(EditorWindow, ListsFromTheMenuAndTheButtonBar)
{
    test::writeDocument(file, {{"Offerte"}});
    open(true);
    // Three paragraphs are added behind the window's commands. The undo stack is then cleared and
    // Modified reset, so they count as part of the opened document.
    QTextCursor c(frm.tx1->document().body());
    c.movePosition(QTextCursor::End);
    for (const char* t : {"prima", "busta", "seconda"}) {
        c.insertBlock();
        c.insertText(QString::fromLatin1(t));
    }
    frm.tx1->document().body()->clearUndoRedoStacks();
    frm.Modified = false;
    auto trigger = [this](const char* name) { frm.findChild<QAction*>(QString::fromLatin1(name))->trigger(); };
    auto click = [this](const char* name) { frm.bb1->findChild<QToolButton*>(QString::fromLatin1(name))->click(); };
    // Describes each block by its marker, text and level, joined with " | ".
    auto lists = [this] { return test::describeLists(*frm.tx1->document().body()).join(" | ").toStdString(); };
    auto caretAt = [this](int block) {
        frm.tx1->setSelStart(frm.tx1->document().body()->findBlockByNumber(block).position());
    };
    // From "prima" to the end.
    frm.tx1->setSelStart(frm.tx1->document().body()->findBlockByNumber(1).position());
    // A length of -1 runs the selection from block 1 to the end, so the numbering covers all three
    // added paragraphs.
    frm.tx1->setSelLength(-1);
    trigger("ElencoNumerato1");
    EXPECT_EQ(lists(), "Offerte | 1. prima L1 | 2. busta L1 | 3. seconda L1");
    EXPECT_TRUE(frm.Modified);
    EXPECT_TRUE(frm.bb1->findChild<QToolButton*>(QStringLiteral("bbNumbers"))->isChecked());
    EXPECT_TRUE(frm.findChild<QAction*>(QStringLiteral("ElencoNumerato1"))->isChecked());
    caretAt(2);
    // With the caret in "busta", one level up turns it into "a." at level 2 and renumbers
    // "seconda" as 2.
    trigger("AumentaLivello1");
    EXPECT_EQ(lists(), "Offerte | 1. prima L1 | a. busta L2 | 2. seconda L1");
    // Down then up by the bar's buttons gives back the same lists as two undo steps.
    click("bbLevelDown");
    click("bbLevelUp");
    EXPECT_EQ(lists(), "Offerte | 1. prima L1 | a. busta L2 | 2. seconda L1");
    caretAt(0);
    // Bullets go on the first block from the bar and come off again by the menu entry.
    click("bbBullets");
    EXPECT_EQ(lists(), "• Offerte L1 | 1. prima L1 | a. busta L2 | 2. seconda L1");
    EXPECT_TRUE(frm.bb1->findChild<QToolButton*>(QStringLiteral("bbBullets"))->isChecked());
    trigger("ElencoPuntato1");
    EXPECT_EQ(lists(), "Offerte | 1. prima L1 | a. busta L2 | 2. seconda L1");

    // The lists survive a save and a reload in the own format.
    frm.SaveFile(file);
    doc::TxDocument saved;
    doc::loadDocumentFile(saved, file);
    EXPECT_EQ(test::describeLists(*saved.body()).join(" | ").toStdString(), lists());

    // Bullet on, bullet off, level down, level up, level up, numbers: six steps back.
    for (int i = 0; i < 6; ++i)
        trigger("Annulla1");
    EXPECT_EQ(lists(), "Offerte | prima | busta | seconda");
    dialogs.answerMessage(mbNo);
    frm.FormClose();
}

// The Word dialogs list .doc first, then RTF and .docx; the name's ending
// chooses what the export writes, and an import is no undoable step.
TEST_F(EditorWindow, WordImportAndExportTakeDocx)
{
    test::writeDocument(file, {{"Prima"}});
    open(true);
    doc::TxDocument word;
    test::appendRuns(word.body(), {{"Da Word 2007"}});
    const QString docx = dir.filePath(QStringLiteral("lettera.docx"));
    // Writes a .docx for the import with the document library's own writer.
    test::writeFile(docx, doc::saveDocx(word));
    // Queues Yes to the warning, then the file, so the file dialog is record 1.
    dialogs.answerMessage(mbYes);
    dialogs.answerFile(docx);
    frm.btnWordImpClick();
    EXPECT_EQ(dialogs.records().at(1).file.filter, QStringLiteral("Formato Word (*.doc)|*.doc|Formato RTF (*.rtf)|*.rtf|Formato Word 2007 (*.docx)|*.docx"));
    EXPECT_EQ(text(), QStringLiteral("Da Word 2007"));
    // Undo after the import finds no step to take back.
    frm.findChild<QAction*>(QStringLiteral("Annulla1"))->trigger();
    EXPECT_EQ(text(), QStringLiteral("Da Word 2007"));

    struct Case {
        const char* chosen; // the name the dialog gives back
        int filterIndex;    // the type chosen in it
        const char* written;
        const char* starts; // the bytes every file of the format starts with
    };
    // Filter indexes count from 1: .doc, RTF, .docx. A name already ending in .docx or .rtf keeps
    // its format, and a .doc name with entry 1 is written as RTF. Otherwise the chosen entry's
    // ending replaces the name's ending or is added to it.
    const Case cases[] = {
        {"out.docx", 1, "out.docx", "PK"},
        {"OUT2.DOCX", 1, "OUT2.DOCX", "PK"},
        {"out.doc", 1, "out.doc", "{\\rtf"},
        {"scelta.doc", 3, "scelta.docx", "PK"}, // the dialog's own ending for a .docx
        {"senza", 3, "senza.docx", "PK"},
        {"bando.rtf", 1, "bando.rtf", "{\\rtf"},
        {"bando2.doc", 2, "bando2.rtf", "{\\rtf"}, // the dialog's own ending for an RTF
        {"bando3", 2, "bando3.rtf", "{\\rtf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        dialogs.clear();
        dialogs.answerFile(dir.filePath(QString::fromLatin1(c.chosen)), c.filterIndex);
        frm.btnWordExpClick();
        const QString path = dir.filePath(QString::fromLatin1(c.written));
        const QByteArray bytes = test::readFile(path);
        // .docx files are zip archives and begin with "PK"; RTF files begin with "{\rtf".
        EXPECT_TRUE(bytes.startsWith(c.starts));
        doc::TxDocument back;
        // readAnyFile reads each written file back, whatever its format.
        doc::readAnyFile(back, path);
        EXPECT_EQ(back.body()->toPlainText(), QStringLiteral("Da Word 2007"));
    }
    frm.FormClose(); // an import leaves nothing to save
}

// Find and replace through the dialog: the options, the fields that no
// replacement reaches, one undo step, and the message when nothing is found.
TEST_F(EditorWindow, ReplaceAllLeavesTheFieldsIntact)
{
    entityData().COMUNE = QStringLiteral("Comune Alto");
    test::writeDocument(file, {{"Il Comune di "}, {"[COMUNE]", "COMUNE"}, {" e il comune vicino; comunemente"}});
    // The field shows "Comune Alto", so the text holds four forms of comune, one of them in the
    // field.
    const QString original = QStringLiteral("Il Comune di Comune Alto e il comune vicino; comunemente");
    struct Case {
        const char* find;
        bool matchCase;
        bool wholeWord;
        int count;
        const char* after; // nullptr: nothing found
    };
    // Outside the field, "Comune", "comune" and the start of "comunemente" make 3. With case
    // matching only the two lower-case ones count, and whole words drop "comunemente". "Alto"
    // appears only in the field, so nothing is found.
    const Case cases[] = {
        {"comune", false, false, 3, "Il X di Comune Alto e il X vicino; Xmente"},
        {"comune", true, false, 2, "Il Comune di Comune Alto e il X vicino; Xmente"},
        {"comune", false, true, 2, "Il X di Comune Alto e il X vicino; comunemente"},
        {"COMUNE", true, true, 0, nullptr},
        {"Alto", false, false, 0, nullptr}, // only inside the field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.find);
        open(true);
        ASSERT_EQ(text(), original);
        dialogs.clear();
        // The modal Find dialog is driven from inside its exec: the controls are set, Replace All
        // is clicked, and 0 is returned.
        dialogs.answerExec([&](QObject*) {
            frm.frmFind->edFind->setText(QString::fromLatin1(c.find));
            frm.frmFind->edReplace->setText(QStringLiteral("X"));
            frm.frmFind->chkMatchCase->setChecked(c.matchCase);
            frm.frmFind->chkWholeWord->setChecked(c.wholeWord);
            frm.frmFind->btnReplaceAll->click();
            return 0;
        });
        // Queues OK for the box that reports the count or the failure.
        dialogs.answerMessage(mbOK);
        frm.findChild<QAction*>(QStringLiteral("Sostituisci1"))->trigger();
        EXPECT_EQ(messageTexts(), QStringList{c.after ? QStringLiteral("Sostituzioni effettuate: %1.").arg(c.count)
                                                      : QStringLiteral("Il testo \"%1\" non è stato trovato.").arg(QString::fromLatin1(c.find))});
        EXPECT_EQ(text(), c.after ? QString::fromUtf8(c.after) : original);
        // The field is still there with its tag after the replacements.
        const int id = frm.tx1->NextFieldId(0);
        ASSERT_NE(id, 0);
        EXPECT_EQ(frm.tx1->FieldTag(id), QStringLiteral("COMUNE"));
        // Modified is set only when something was replaced.
        EXPECT_EQ(frm.Modified, c.after != nullptr);
        frm.findChild<QAction*>(QStringLiteral("Annulla1"))->trigger(); // one step undoes them all
        EXPECT_EQ(text(), original);
        if (frm.Modified)
            dialogs.answerMessage(mbNo);
        frm.FormClose();
        frm.OpenPending = true;
    }
}

TEST_F(EditorWindow, ReplaceOneByOneAndFindNextOnF3)
{
    entityData().COMUNE = QStringLiteral("Comune Alto");
    test::writeDocument(file, {{"comune "}, {"[COMUNE]", "COMUNE"}, {" comune"}});
    open(true);
    frm.tx1->setSelStart(0);
    dialogs.answerExec([&](QObject*) {
        frm.frmFind->edFind->setText(QStringLiteral("comune"));
        frm.frmFind->edReplace->setText(QStringLiteral("paese"));
        frm.frmFind->btnReplace->click(); // finds the first
        frm.frmFind->btnReplace->click(); // replaces it, finds the field's
        frm.frmFind->btnReplace->click(); // the field's stays, finds the last
        return 0;
    });
    frm.findChild<QAction*>(QStringLiteral("Sostituisci1"))->trigger();
    // In "paese Comune Alto comune", the field runs from 6 to 16 and the last "comune" starts at
    // 18, where the third click left the selection.
    EXPECT_EQ(text(), QStringLiteral("paese Comune Alto comune"));
    EXPECT_EQ(frm.tx1->SelStart(), 18);

    // F3 goes on with the dialog's text and wraps round.
    frm.findChild<QAction*>(QStringLiteral("TrovaSuccessivo1"))->trigger();
    // From 18 the search stops at 6, inside the field: finding reaches field text even where
    // replacing does not.
    EXPECT_EQ(frm.tx1->SelStart(), 6);
    EXPECT_TRUE(dialogs.messages().empty());
    // A text found nowhere: the message, and the caret stays.
    dialogs.answerInput(QStringLiteral("gara"));
    dialogs.answerMessage(mbOK);
    frm.findClick();
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Il testo \"gara\" non è stato trovato.")});
    // The failed search leaves the caret where F3 put it.
    EXPECT_EQ(frm.tx1->SelStart(), 6);
    dialogs.answerMessage(mbNo);
    frm.FormClose();
}

// The new keys reach their commands in a shown window, beside the old ones.
TEST_F(EditorWindow, KeysOfSavePrintUndoAndFindNext)
{
    test::writeDocument(file, {{"uno due uno"}});
    open(true);
    frm.show();
    frm.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
    frm.tx1->setFocus();
    auto press = [this](QKeyCombination k) { QTest::keyClick(frm.tx1, k.key(), k.keyboardModifiers()); };

    frm.tx1->setSelStart(0);
    QTest::keyClicks(frm.tx1, QStringLiteral("x"));
    // Ctrl+S saves, setting Saved and clearing Modified.
    press(Qt::CTRL | Qt::Key_S);
    EXPECT_TRUE(frm.Saved);
    EXPECT_FALSE(frm.Modified);
    // The save does not clear the undo stack, so Ctrl+Z still takes out the "x".
    press(Qt::CTRL | Qt::Key_Z);
    EXPECT_EQ(text(), QStringLiteral("uno due uno"));

    // The print dialog is answered as cancelled; the single record shows it was opened.
    dialogs.answerPrint(false);
    press(Qt::CTRL | Qt::Key_P);
    EXPECT_EQ(dialogs.records().size(), 1u);

    dialogs.answerInput(QStringLiteral("uno"));
    press(Qt::CTRL | Qt::Key_F);
    const int first = frm.tx1->SelStart();
    // F3 moves to the other "uno".
    press(Qt::Key_F3);
    EXPECT_NE(frm.tx1->SelStart(), first);
    frm.hide();
    dialogs.answerMessage(mbNo);
    frm.FormClose();
}

// The events through a real modal show: show event, activation, close box.
TEST_F(EditorWindow, ModalShowRunsTheOpeningOnceAndAsksOnClose)
{
    // The callback runs inside exec with the window. It shows and activates the window and lets 50
    // ms of events pass, so the show and activate handlers run before the checks.
    entityData().COMUNE = QStringLiteral("Siena");
    test::writeDocument(file, {{"Il comune di "}, {"[C]", "COMUNE"}});
    frm.Editable = true;
    frm.DocumentFile = file;
    frm.setWindowTitle(QStringLiteral("Bando"));
    dialogs.answerExec([&](QObject* w) {
        auto* win = qobject_cast<QWidget*>(w);
        win->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(win));
        frm.activateWindow();
        QTest::qWait(50);
        EXPECT_EQ(text(), QStringLiteral("Il comune di Siena"));
        // OpenPending is cleared once the opening has run.
        EXPECT_FALSE(frm.OpenPending);
        frm.tx1->setSelStart(0);
        QTest::keyClicks(frm.tx1, QStringLiteral("X"));
        win->hide();
        win->show(); // a second show within the opening does nothing
        EXPECT_EQ(text(), QStringLiteral("XIl comune di Siena"));
        // Closing the window asks the save question, answered by the Yes queued below.
        win->close();
        return 0;
    });
    dialogs.answerMessage(mbYes);
    dialogs.exec(&frm);
    // The Yes answer saved the typed "X" to the file, checked by reading it back.
    EXPECT_TRUE(frm.Saved);
    EXPECT_TRUE(frm.OpenPending);
    doc::TxDocument back;
    doc::loadDocumentFile(back, file);
    EXPECT_EQ(back.body()->toPlainText(), QStringLiteral("XIl comune di Siena"));
}

// A file may give two separate runs one field id: each stays a field of its
// own, and the walk over the fields ends.
TEST_F(EditorWindow, RepeatedFieldIdsInAFileAreSeparateFields)
{
    entityData().COMUNE = QStringLiteral("Siena");
    doc::TxDocument d;
    QTextCursor c(d.body());
    // Two runs share one id and tag, separated by plain text.
    c.insertText(QStringLiteral("[A]"), doc::fieldFormat(5, QStringLiteral("COMUNE"), 16, false, false));
    c.insertText(QStringLiteral(" e "), QTextCharFormat());
    c.insertText(QStringLiteral("[B]"), doc::fieldFormat(5, QStringLiteral("COMUNE"), 16, false, false));
    doc::saveDocumentFile(d, file);
    open(true);
    // Both runs are filled with the value.
    EXPECT_EQ(text(), QStringLiteral("Siena e Siena"));
    const int first = frm.tx1->NextFieldId(0, 0);
    const int second = frm.tx1->NextFieldId(first, 0);
    // The walk gives a second, different id, and the call after it returns 0 or less, ending the
    // walk.
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_LE(frm.tx1->NextFieldId(second, 0), 0);
}
