/*
 * Checks the updater's texts in the chosen language and the two windows built from them. The texts
 * come from a table indexed by number and are filled in by UpdateTextFmt; the update language is
 * one global setting. The other tests check the upgrade question form and the error box through
 * ScriptedDialogs. ScriptedDialogs answers each window as it opens and records what was shown.
 */
#include "update/UpdateForms.h"
#include "update/UpdateTexts.h"
#include "update/WebUpdater.h"

#include "platform/Dialogs.h"
#include "support/ScriptedDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace orv;
using orv::test::ScriptedDialogs;

namespace {

struct ItalianTexts : ::testing::Test {
    // The language is global, so each fixture test sets Italian again rather than relying on an
    // earlier test.
    void SetUp() override { SetUpdateLanguage(wlItalian); }
};

TEST_F(ItalianTexts, TheTableAndItsFormatting)
{
    struct Case {
        int index;
        QVariantList args;
        QString expected;
    };
    // The cases show the formatting. 12.345 becomes "12.3" with one decimal, and 1, 5, 7 becomes
    // "1:05:07" with minutes and seconds padded to two digits. A "%d" inside an argument stays as
    // it is. Indexes 32 and -1 give an empty string.
    const QList<Case> cases = {
        {0, {}, "Wizard di Applicazione di aggiornamento"},
        {6, {12.345}, "Dimensione file: 12.3 Kb"},
        {7, {0.0}, "Velocità di trasferimento: 0.0 Kb/s"},
        {8, {1, 5, 7}, "Tempo residuo stimato: 1:05:07"},
        {9, {2, 3}, "Scaricamento 2 di 3"},
        {14, {}, "&Si"},
        {19, {}, "&Più tardi"},
        {26, {"http://h"}, "Host http://h non raggiungibile.\r\rPer favore controllare la connessione a Internet e\r"
                           "provare ad aggiornare questo software più tardi."},
        {28, {"a%d.exe"}, "File a%d.exe non presente o inaccessibile.\r\rVuoi provare a saltare questo file e "
                          "continuare l' aggiornamento?"},
        {32, {}, ""},
        {-1, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(UpdateTextFmt(c.index, c.args), c.expected);
    }
    // The two ids show the Italian text with index i has id 41300 + i: 0 gives 41300 and 31 gives
    // 41331.
    EXPECT_EQ(UpdateTextId(wlItalian, 0), 41300);
    EXPECT_EQ(UpdateTextId(wlItalian, 31), 41331);
}

TEST(UpdateLanguage, AutoFollowsTheUserLanguage)
{
    struct Case {
        int langId;
        TWebUpdaterLanguage expected;
    };
    // Two ids map to Italian and others to their own languages. 0x040E has no table of its own and
    // falls back to English.
    for (const Case& c : {Case{0x0410, wlItalian}, Case{0x0810, wlItalian}, Case{0x0409, wlEnglish},
                          Case{0x0804, wlChineseSimplified}, Case{0x0404, wlChineseTraditional},
                          Case{0x0425, wlEstonian}, Case{0x0422, wlUkrainian}, Case{0x040E, wlEnglish}}) {
        SCOPED_TRACE(c.langId);
        EXPECT_EQ(LanguageForLangId(c.langId), c.expected);
    }
    // The language is set through each updater's wizard, but the texts are shared. b setting
    // Italian changes what a, set to English, would show.
    TWebUpdater a, b;
    a.Wizard.SetLanguage(wlEnglish);
    EXPECT_EQ(UpdateText(14), QStringLiteral("&Yes"));
    b.Wizard.SetLanguage(wlItalian); // the last one set applies to all
    EXPECT_EQ(UpdateText(14), QStringLiteral("&Si"));
}

TEST_F(ItalianTexts, TheQuestionShowsTheReleaseMessageAsPlainText)
{
    struct Case {
        const char* name;
        QString message;
        QString expected;
        int answer;
    };
    // The title is part of the question text ("Una nuova versione di Orvanta"), so it is fixed
    // here.
    setApplicationTitle(QStringLiteral("Orvanta"));
    const QList<Case> cases = {
        {"no message", "",
         "Una nuova versione di Orvanta è stata rilasciata.\n\nVuoi aggiornare la tua versione con la più recente?",
         QDialog::Accepted},
        {"a message of two lines, with markup", "Versione 3.01\n<b>novità</b>",
         "Una nuova versione di Orvanta è stata rilasciata.\n\nVersione 3.01\n<b>novità</b>\n\nVuoi aggiornare la "
         "tua versione con la più recente?",
         QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogs dialogs;
        // The callback runs when the form is executed. It checks the form, clicks the chosen
        // button and returns the form's result as the exec result.
        dialogs.answerExec([&](QObject* w) {
            auto* form = qobject_cast<TWebUpdaterMessageForm*>(w);
            EXPECT_NE(form, nullptr);
            if (!form)
                return 0;
            EXPECT_EQ(UpgradeQuestionWindow(), form);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Wizard di Applicazione di aggiornamento"));
            EXPECT_EQ(form->Label->text(), c.expected);
            // With plain text, markup in a release message such as "<b>" is shown literally, as
            // the second case expects.
            EXPECT_EQ(form->Label->textFormat(), Qt::PlainText);
            EXPECT_EQ(form->YesBtn->text(), QStringLiteral("&Si"));
            EXPECT_EQ(form->LaterBtn->text(), QStringLiteral("&Più tardi"));
            EXPECT_TRUE(form->YesBtn->isDefault());
            EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
            // The form is sized to its label: the label's bottom edge, an 8-pixel gap, then the
            // bottom panel.
            EXPECT_EQ(form->height(), form->Label->y() + form->Label->height() + 8 + form->BottomPanel->height());
            (c.answer == QDialog::Accepted ? form->YesBtn : form->LaterBtn)->click();
            return form->result();
        });
        TWebUpdater u;
        // AskUpgrade returns true only when Yes was clicked.
        EXPECT_EQ(AskUpgrade(u, c.message), c.answer == QDialog::Accepted);
        EXPECT_EQ(UpgradeQuestionWindow(), nullptr); // freed when closed
    }
}

TEST_F(ItalianTexts, ShowUpdateErrorIsAnErrorBoxWithTheWizardCaption)
{
    ScriptedDialogs dialogs;
    // The message box is answered with OK in advance. messages() then records caption, icon and
    // buttons of every box shown.
    dialogs.answerMessage(mbOK);
    ShowUpdateError(QStringLiteral("testo"));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].caption, QStringLiteral("Wizard di Applicazione di aggiornamento"));
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Critical);
    EXPECT_EQ(dialogs.messages()[0].buttons, mbOK);
}

} // namespace
