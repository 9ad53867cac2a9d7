// Spelling in the control: which words are checked, the Italian dictionary,
// what is never flagged (merge fields, the case number), the switch, the
// suggestions on the context menu, and checking only what changed.
#include "EditorFixtures.h"
#include "editor/MergeFields.h"
#include "editor/SpellChecker.h"
#include "editor/TTextControl.h"
#include "editor/TfrmTx.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextCursor>
#include <gtest/gtest.h>

using namespace orv;

namespace {

// Turns the spans that spellingWords returns into the words they cover, so the expectations read
// as text.
QStringList words(const QString& text)
{
    QStringList out;
    for (const WordSpan& w : spellingWords(text))
        out << text.mid(w.start, w.length);
    return out;
}

// Positions from misspelledWords are read in the active document's plain text. The helper
// therefore also works after a header or footer part is made active.
QStringList flagged(TTextControl& tx)
{
    QStringList out;
    const QString text = tx.activeDocument()->toPlainText();
    for (const auto& [start, length] : tx.misspelledWords())
        out << text.mid(start, length);
    return out;
}

// Skips the test when no shared dictionary can be loaded. The if has no braces; the GTEST_SKIP
// stream ends at the semicolon where the macro is used.
#define REQUIRE_DICTIONARY()                                                  \
    if (!SpellDictionary::shared())                                           \
    GTEST_SKIP() << "no Italian Hunspell dictionary installed (hunspell-it)"

} // namespace

// The cases expect spellingWords to drop words with digits, all-capital words, addresses, links
// and one-letter words. It keeps elisions and hyphenated compounds whole and strips hyphens and
// quotes around a word.
TEST(SpellingWords, OnlyWordsWorthCheckingAreTaken)
{
    const struct {
        const char* text;
        QStringList words;
    } cases[] = {
        {"Il comune, perché la città.", {"Il", "comune", "perché", "la", "città"}},
        {"dell'ente e l’offerta socio-economico", {"dell'ente", "l’offerta", "socio-economico"}},
        {"art3 del 2024, prot. n. 12bis", {"del", "prot"}},
        {"IVA, CIG e DURC del COMUNE", {"del"}},
        {"scrivere a ufficio@comune.esempio.it o www.comune.it/albo", {"scrivere"}},
        {"a e o x", {}},
        {"-trattino- 'virgolette'", {"trattino", "virgolette"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(words(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(SpellingWords, ApostropheTakesTheTypographicForm)
{
    // The curly apostrophe joins like the straight one.
    EXPECT_EQ(words(QString::fromUtf8("dell’amministrazione")), QStringList{QString::fromUtf8("dell’amministrazione")});
}

TEST(SpellDictionaryItalian, JudgesWordsWithAccentsAndElision)
{
    REQUIRE_DICTIONARY();
    SpellDictionary* d = SpellDictionary::shared();
    const struct {
        const char* word;
        bool correct;
    } cases[] = {
        {"perché", true},         {"città", true},          {"più", true},
        {"dell'offerta", true},   {"dell’offerta", true},   {"amministrazione", true},
        {"Comune", true},         {"perche", false},        {"amministrazzione", false},
        {"offertta", false},      {"qull", false},
    };
    // Accented words, elisions with either apostrophe and a capitalised word are accepted. A
    // missing accent or a doubled or misspelt letter is not.
    for (const auto& c : cases)
        EXPECT_EQ(d->isCorrect(QString::fromUtf8(c.word)), c.correct) << c.word;
    // The suggestions put back the single letter and the missing accent.
    EXPECT_TRUE(d->suggestions(QStringLiteral("amministrazzione")).contains(QStringLiteral("amministrazione")));
    EXPECT_TRUE(d->suggestions(QStringLiteral("perche")).contains(QString::fromUtf8("perché")));
}

TEST(SpellDictionaryItalian, UserWordsAreKeptInTheirFile)
{
    REQUIRE_DICTIONARY();
    // The installed .aff is needed to open a second dictionary that has its own user-words file.
    const std::optional<QString> aff = SpellDictionary::findDictionary(SpellDictionary::standardFolders());
    ASSERT_TRUE(aff);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("parole.txt"));
    {
        // This dictionary lives only in this block, so the open below must read the added word
        // back from the file.
        auto d = SpellDictionary::open(*aff, file);
        ASSERT_TRUE(d);
        EXPECT_FALSE(d->isCorrect(QStringLiteral("Orvantese")));
        // generation must rise when a user word is added.
        const quint64 before = d->generation();
        ASSERT_TRUE(d->addToUserWords(QStringLiteral("Orvantese")));
        EXPECT_GT(d->generation(), before);
        EXPECT_TRUE(d->isCorrect(QStringLiteral("Orvantese")));
    }
    auto again = SpellDictionary::open(*aff, file);
    EXPECT_TRUE(again->isCorrect(QStringLiteral("Orvantese")));
    // A user word is accepted only as written: the plural stays wrong.
    EXPECT_FALSE(again->isCorrect(QStringLiteral("Orvantesi")));
}

// Dictionaries in an 8-bit character set are converted both ways.
TEST(SpellDictionaryEncoding, Latin1DictionaryTakesAndGivesAccents)
{
    QTemporaryDir dir;
    const QString aff = dir.filePath(QStringLiteral("it_TEST.aff"));
    // The .aff declares ISO8859-1 and the .dic is written as Latin-1 bytes. The first .dic line is
    // the word count.
    test::writeFile(aff, QStringLiteral("SET ISO8859-1\nTRY aàeéiou\n").toLatin1());
    test::writeFile(dir.filePath(QStringLiteral("it_TEST.dic")), QStringLiteral("3\ncittà\nperché\nufficio\n").toLatin1());
    // findDictionary returns the .aff path because a matching .dic lies beside it.
    ASSERT_EQ(SpellDictionary::findDictionary({dir.path()}), aff);
    auto d = SpellDictionary::open(aff, dir.filePath(QStringLiteral("parole.txt")));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isCorrect(QString::fromUtf8("città")));
    EXPECT_TRUE(d->isCorrect(QString::fromUtf8("perché")));
    EXPECT_FALSE(d->isCorrect(QStringLiteral("citta")));
    // The only suggestion is the accented word, converted back from Latin-1.
    EXPECT_EQ(d->suggestions(QStringLiteral("citta")), QStringList{QString::fromUtf8("città")});
    // A letter outside the set cannot be judged by this dictionary: not flagged.
    EXPECT_TRUE(d->isCorrect(QString::fromUtf8("città\u0142")));
    // The user word is stored in UTF-8, whatever the dictionary's character set.
    ASSERT_TRUE(d->addToUserWords(QString::fromUtf8("Forlì")));
    EXPECT_TRUE(d->isCorrect(QString::fromUtf8("Forlì")));
    EXPECT_EQ(test::readFile(dir.filePath(QStringLiteral("parole.txt"))), QString::fromUtf8("Forlì\n").toUtf8());
}

TEST(SpellDictionaryItalian, MissingDictionaryIsFoundNowhere)
{
    QTemporaryDir dir;
    test::writeFile(dir.filePath(QStringLiteral("it_IT.aff")), "SET UTF-8\n"); // no .dic beside it
    // An .aff without its .dic does not count, and a folder that does not exist is passed over.
    EXPECT_FALSE(SpellDictionary::findDictionary({dir.path(), dir.filePath(QStringLiteral("nessuna"))}));
}

TEST(SpellingInTheControl, FlagsMisspeltWordsButNeverFieldsOrTheCaseNumber)
{
    REQUIRE_DICTIONARY();
    TTextControl tx;
    // A run with a second string is a merge field with that name. "Bellvistta" is field text, so
    // it is not flagged.
    test::appendRuns(tx.document().body(),
                     {{"Il "}, {"Bellvistta", "COMUNE"}, {" ha ricevuto l'offertta perché la città"},
                      {"[SERVIZIO]", "SERVIZIO"}, {"xyzzq è pronta."}});
    // "xyzzq" touches the field: the field's characters are no part of it.
    EXPECT_EQ(flagged(tx), QStringList({"offertta", "xyzzq"}));

    // The case number is put into part 4. Its text is never flagged, though "Orvxq" would
    // otherwise be misspelt.
    tx.ActivateHeaderFooterPart(4);
    tx.setSelText(caseNumberText(QStringLiteral("12 bis/2026 Orvxq")));
    EXPECT_EQ(flagged(tx), QStringList());
    // Text typed after the case number is checked as usual.
    tx.setSelText(QStringLiteral(" \nUfficcio tecnico"));
    EXPECT_EQ(flagged(tx), QStringList({"Ufficcio"}));
}

TEST(SpellingInTheControl, SwitchedOffFlagsNothing)
{
    REQUIRE_DICTIONARY();
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"Un'offertta sbagliatta."}});
    // With spelling off, nothing is flagged. Turning it back on flags the same words again without
    // any new edit.
    tx.setSpellCheckEnabled(false);
    EXPECT_EQ(flagged(tx), QStringList());
    tx.setSpellCheckEnabled(true);
    EXPECT_EQ(flagged(tx), QStringList({"offertta", "sbagliatta"}));
}

TEST(SpellingInTheControl, SuggestionReplacesTheWordInOneUndoStep)
{
    REQUIRE_DICTIONARY();
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"La "}, {"[COMUNE]", "COMUNE"}, {" valuta l'amministrazzione."}});
    const QString before = tx.document().body()->toPlainText();
    // The offset +4 falls inside the word, so the menu is built for it.
    const int inWord = int(before.indexOf(QStringLiteral("amministrazzione"))) + 4;
    std::unique_ptr<QMenu> menu(tx.createContextMenu(inWord));
    QAction* pick = nullptr;
    // Looks for the wanted suggestion among the menu entries named spellSuggestion.
    for (QAction* a : menu->actions())
        if (a->objectName() == QStringLiteral("spellSuggestion") && a->text() == QStringLiteral("amministrazione"))
            pick = a;
    ASSERT_TRUE(pick) << "no suggestion amministrazione";
    pick->trigger();
    EXPECT_EQ(tx.document().body()->toPlainText(), QStringLiteral("La [COMUNE] valuta l'amministrazione."));
    EXPECT_EQ(flagged(tx), QStringList());
    // One Undo brings back the misspelt word and its flag.
    tx.Undo();
    EXPECT_EQ(tx.document().body()->toPlainText(), before);
    EXPECT_EQ(flagged(tx), QStringList({"amministrazzione"}));

    // Away from a misspelt word the menu holds the clipboard only.
    std::unique_ptr<QMenu> plain(tx.createContextMenu(1));
    QStringList texts;
    for (QAction* a : plain->actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"Taglia", "Copia", "Incolla"}));
}

TEST(SpellingInTheControl, IgnoreLastsForTheSession)
{
    REQUIRE_DICTIONARY();
    TTextControl tx;
    test::appendRuns(tx.document().body(), {{"Il Sindaco Zaccagnolo firma."}});
    ASSERT_EQ(flagged(tx), QStringList({"Zaccagnolo"}));
    // Position 12 falls inside "Zaccagnolo": "Il Sindaco " is 11 characters, so its "Z" is at 11.
    std::unique_ptr<QMenu> menu(tx.createContextMenu(12));
    QAction* ignore = menu->findChild<QAction*>(QStringLiteral("spellIgnore"));
    ASSERT_TRUE(ignore);
    ignore->trigger();
    EXPECT_EQ(flagged(tx), QStringList());
    // A new control does not flag the word either. The ignore holds for the session, not for one
    // control.
    TTextControl other;
    test::appendRuns(other.document().body(), {{"Zaccagnolo"}});
    EXPECT_EQ(flagged(other), QStringList());
}

// Typing must not check the whole document again: a change marks only the
// paragraphs it touched.
TEST(SpellingInTheControl, AChangeChecksOnlyTheParagraphsItTouched)
{
    REQUIRE_DICTIONARY();
    QTextDocument d;
    QTextCursor c(&d);
    // 50 paragraphs, each followed by insertBlock, make 51 blocks; the last one is empty.
    for (int i = 0; i < 50; ++i) {
        c.insertText(QStringLiteral("Paragrafo corretto numero uno"));
        c.insertBlock();
    }
    SpellChecker checker(&d, SpellDictionary::shared());
    // checkAll asks about every block each time. paragraphsChecked grows only by paragraphs
    // actually checked again, so the other results are kept.
    auto checkAll = [&] {
        int flaggedCount = 0;
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
            flaggedCount += int(checker.misspellings(b).size());
        return flaggedCount;
    };
    EXPECT_EQ(checkAll(), 0);
    // The first pass checks all 51 blocks once.
    EXPECT_EQ(checker.paragraphsChecked(), 51);
    QTextCursor edit(d.findBlockByNumber(20));
    edit.movePosition(QTextCursor::EndOfBlock);
    edit.insertText(QStringLiteral(" sbagliatto"));
    // Only block 20 changed, so one more check (52) and one flagged word.
    EXPECT_EQ(checkAll(), 1);
    EXPECT_EQ(checker.paragraphsChecked(), 52);
    edit.insertBlock(); // splitting a paragraph checks both halves
    EXPECT_EQ(checkAll(), 1);
    // Both blocks from the split are checked, 52 + 2 = 54. There is still one flagged word.
    EXPECT_EQ(checker.paragraphsChecked(), 54);
}

// Each opening loads a new document into the control: the spelling must
// follow it, not keep checking the one that went with the previous opening.
TEST(SpellingInTheWindow, EveryOpeningChecksItsOwnDocument)
{
    REQUIRE_DICTIONARY();
    QTemporaryDir dir;
    test::ScriptedDialogs dialogs;
    const struct {
        const char* name;
        const char* text;
        const char* misspelt;
        const char* suggestion;
    } openings[] = {
        {"primo.txm", "Il Sindaco firma la determinazzione.", "determinazzione", "determinazione"},
        {"secondo.txm", "Bando per la fornitura di cancelleria: amministrazzione.", "amministrazzione", "amministrazione"},
        {"terzo.txm", "Verbale di gara e aggiudicazzione.", "aggiudicazzione", "aggiudicazione"},
    };
    // One window is reused for all three openings and closed with FormClose after each.
    TfrmTx frm;
    for (const auto& o : openings) {
        SCOPED_TRACE(o.name);
        const QString file = dir.filePath(QString::fromLatin1(o.name));
        test::writeDocument(file, {{QString::fromUtf8(o.text)}});
        frm.Editable = true;
        frm.DocumentFile = file;
        frm.FormShow();
        frm.FormActivate();
        EXPECT_EQ(flagged(*frm.tx1), QStringList({QString::fromLatin1(o.misspelt)}));
        // The right click on the misspelt word.
        const int inWord = int(QString::fromUtf8(o.text).indexOf(QLatin1String(o.misspelt))) + 3;
        std::unique_ptr<QMenu> menu(frm.tx1->createContextMenu(inWord));
        QStringList suggestions;
        for (QAction* a : menu->actions())
            if (a->objectName() == QStringLiteral("spellSuggestion"))
                suggestions << a->text();
        EXPECT_TRUE(suggestions.contains(QString::fromLatin1(o.suggestion))) << suggestions.join(QLatin1Char(' ')).toStdString();
        frm.FormClose();
    }
}

TEST(SpellingInTheWindow, TheSwitchIsRememberedInTheSettingsFile)
{
    REQUIRE_DICTIONARY();
    QTemporaryDir dir;
    // Keeps the current data folder and puts it back when the test ends, also after an early
    // ASSERT return.
    struct RestoreFolder {
        QString folder = userDataFolder();
        ~RestoreFolder() { setProgramFolder(folder); }
    } restore;
    setProgramFolder(dir.path());
    const QString ini = dir.filePath(QStringLiteral("KELMA.ini"));
    // The settings file already holds another section, in CRLF lines, so the test can check that
    // this section survives.
    test::writeFile(ini, "[DATIENTE]\r\nCOMUNE=Bellavista\r\n");
    {
        // The form lives only in this block, so the checks below read the file after the form is
        // destroyed.
        TfrmTx frm;
        auto* entry = frm.findChild<QAction*>(QStringLiteral("ControlloOrtografico1"));
        ASSERT_TRUE(entry);
        // Spelling starts switched on.
        EXPECT_TRUE(entry->isChecked());
        EXPECT_TRUE(frm.tx1->spellCheckEnabled());
        // Triggering the menu entry switches spelling off in the control.
        entry->trigger();
        EXPECT_FALSE(frm.tx1->spellCheckEnabled());
    }
    // The switch is stored as "0" under EDITOR, and the DATIENTE entry is kept.
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("EDITOR"), QStringLiteral("CONTROLLO_ORTOGRAFICO")), QStringLiteral("0"));
    EXPECT_EQ(IniFile(ini).readString(QStringLiteral("DATIENTE"), QStringLiteral("COMUNE")), QStringLiteral("Bellavista"));
    // A new window reads the stored setting: the entry is unchecked and spelling is off.
    TfrmTx next;
    EXPECT_FALSE(next.findChild<QAction*>(QStringLiteral("ControlloOrtografico1"))->isChecked());
    EXPECT_FALSE(next.tx1->spellCheckEnabled());
}
