#pragma once
#include <QString>
#include <QVariant>

// The update message table: every text the update component shows, in its
// windows, its message boxes and its progress wizard. One language is
// selected for the whole process; this program always selects Italian.
namespace orv {

enum TWebUpdaterLanguage : int {
    wlAuto = 0,
    wlEnglish = 1,
    wlRussian,
    wlGerman,
    wlFrench,
    wlSpanish,
    wlPortuguese,
    wlItalian,
    wlDutch,
    wlDanish,
    wlChineseTraditional,
    wlChineseSimplified,
    wlEstonian,
    wlUkrainian,
};

constexpr int kUpdateTextCount = 32;

// The resource identifier of a text: 41000 + (language - 1) * 50 + index.
int UpdateTextId(TWebUpdaterLanguage language, int index);

// Selects the table's language; wlAuto follows the user's language.
void SetUpdateLanguage(TWebUpdaterLanguage language);
// The language whose block is in use (never wlAuto).
TWebUpdaterLanguage UpdateLanguage();
// wlAuto's choice from a Windows-style language identifier: the primary
// language in its low ten bits, the sub-language above them.
TWebUpdaterLanguage LanguageForLangId(int langId);
// The user's language identifier, from the system locale.
int UserDefaultLangId();

// The text with that index in the selected block ("" for an index out of range).
QString UpdateText(int index);
// The same text with printf-like %s, %d, %.2d and %.1f filled in order.
QString UpdateTextFmt(int index, const QVariantList& args);
// printf-like formatting of one of the table's texts.
QString FormatUpdateText(const QString& format, const QVariantList& args);

// A modal error box: error icon, OK button, caption UpdateText(0).
void ShowUpdateError(const QString& text);

} // namespace orv
