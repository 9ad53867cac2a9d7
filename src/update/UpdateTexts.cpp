/*
 * Holds the updater's fixed texts in an Italian and an English block and picks the block from one
 * process-wide language choice. It also fills their printf-style placeholders from a QVariantList.
 * SetUpdateLanguage stores the choice in an atomic, and UpdateText resolves wlAuto through the
 * system locale at every call. Only wlItalian reads the Italian block; every other language reads
 * English. FormatUpdateText handles only %s, %d, %.Nd, %.Nf and %%, taking the arguments in order.
 */
#include "update/UpdateTexts.h"

#include "platform/Dialogs.h"

#include <QLocale>
#include <array>
#include <atomic>

namespace orv {
namespace {

using TextBlock = std::array<const char*, kUpdateTextCount>;

// The program's own language.
const TextBlock kItalian = {
    "Wizard di Applicazione di aggiornamento",
    "Scaricamento files...",
    "Aggiornamento completato!",
    "File corrente",
    "Tutti i files",
    "Scaricamento file da",
    "Dimensione file: %.1f Kb",
    "Velocità di trasferimento: %.1f Kb/s",
    "Tempo residuo stimato: %d:%.2d:%.2d",
    "Scaricamento %d di %d",
    "L' aggiornamento di %s completato con successo.\r\rPremi il pulsante OK per riavviare il programma.",
    "Immetti password",
    "Nome utente",
    "Password",
    "&Si",
    "&No",
    "&OK",
    "&Cancella",
    "&Prossimo >",
    "&Più tardi",
    "Attenzione",
    "Errore",
    "Preparazione. . .",
    "Una nuova versione di %s è stata rilasciata.\n%s\nVuoi aggiornare la tua versione con la più recente?",
    "Nessuna nuova versione trovata. Attualmente stai\rusando la versione più recente di questo programma.",
    "Il file che contiene le informazioni di aggiornamento non è stato trovato sul sito del programmatore.",
    "Host %s non raggiungibile.\r\rPer favore controllare la connessione a Internet e\rprovare ad aggiornare "
    "questo software più tardi.",
    "L' aggiornamento non è completo.\rVuoi interrompere l' aggiornamento?",
    "File %s non presente o inaccessibile.\r\rVuoi provare a saltare questo file e continuare l' aggiornamento?",
    "L' accesso al file remoto \"%s\" è protetto da password.\n\nPer favore inserisci il tuo nome utente e la "
    "password (ricevuta dopo la registrazione) per continuare l' aggiornamento del software.",
    "Impossibile salvare i file scaricati nell' hard disk.\rContinuare l' applicazione di aggiornamento?",
    "Connessione con il server remoto persa.\r\rPer favore ripristina la connessione e prova ad\raggiornare "
    "questo software più tardi.",
};

// Every other language falls back to English, as an unlisted user language does.
const TextBlock kEnglish = {
    "Update Wizard",
    "Downloading files...",
    "Update completed!",
    "Current file",
    "All files",
    "Downloading file from",
    "File size: %.1f Kb",
    "Transfer rate: %.1f Kb/s",
    "Estimated time left: %d:%.2d:%.2d",
    "Downloading %d of %d",
    "%s has been updated successfully.\r\rPress the OK button to restart the program.",
    "Enter password",
    "User name",
    "Password",
    "&Yes",
    "&No",
    "&OK",
    "&Cancel",
    "&Next >",
    "&Later",
    "Warning",
    "Error",
    "Preparing. . .",
    "A new version of %s has been released.\n%s\nDo you want to update your version to the newest one?",
    "No new version found. You are already\rusing the newest version of this program.",
    "The file with the update information was not found on the developer's site.",
    "Host %s is unreachable.\r\rPlease check your Internet connection and\rtry to update this software later.",
    "The update is not complete.\rDo you want to stop the update?",
    "File %s is missing or inaccessible.\r\rDo you want to skip this file and go on with the update?",
    "Access to the remote file \"%s\" is protected by a password.\n\nPlease enter your user name and password "
    "(received after registration) to go on updating the software.",
    "The downloaded files cannot be saved to the hard disk.\rGo on with the update?",
    "Connection with the remote server lost.\r\rPlease restore the connection and try\rto update this software later.",
};

// Atomic so the language can be set and read from different threads without a data race; it starts
// at wlAuto.
std::atomic<int> g_language{wlAuto};

// The primary languages of wlAuto's list, in the order of the languages.
struct PrimaryLanguage {
    int primary;
    TWebUpdaterLanguage language;
};
// A primary identifier missing from this table falls back to wlEnglish in LanguageForLangId.
constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {0x09, wlEnglish}, {0x19, wlRussian}, {0x07, wlGerman},     {0x0C, wlFrench},
    {0x0A, wlSpanish}, {0x16, wlPortuguese}, {0x10, wlItalian}, {0x13, wlDutch},
    {0x06, wlDanish},  {0x25, wlEstonian}, {0x22, wlUkrainian},
};

// One printf conversion: %s, %d, %.Nd, %.Nf.
QString convert(QChar kind, int precision, const QVariant& arg)
{
    if (kind == u's')
        return arg.toString();
    if (kind == u'f')
        return QString::number(arg.toDouble(), 'f', precision < 0 ? 6 : precision);
    const qlonglong n = arg.toLongLong();
    // Padding is applied to the magnitude and the sign is added afterwards: "%.2d" with -5 gives
    // "-05", and with 123 it gives "123" unchanged.
    QString digits = QString::number(qAbs(n));
    if (precision > digits.size())
        digits = QString(precision - digits.size(), u'0') + digits;
    return n < 0 ? u'-' + digits : digits;
}

} // namespace

// Italian (7) with index 3 gives 41000 + 6 * 50 + 3 = 41303; wlAuto (0) would land below 41000.
int UpdateTextId(TWebUpdaterLanguage language, int index) { return 41000 + (int(language) - 1) * 50 + index; }

void SetUpdateLanguage(TWebUpdaterLanguage language) { g_language = int(language); }

TWebUpdaterLanguage LanguageForLangId(int langId)
{
    // (2 << 10) | 0x04, that is 2052, splits into primary 0x04 and sub 2, which gives simplified
    // Chinese.
    const int primary = langId & 0x3FF;
    const int sub = langId >> 10;
    if (primary == 0x04)
        return sub == 2 ? wlChineseSimplified : wlChineseTraditional;
    for (const PrimaryLanguage& p : kPrimaryLanguages) {
        if (p.primary == primary)
            return p.language;
    }
    return wlEnglish;
}

int UserDefaultLangId()
{
    // The few identifiers wlAuto tells apart; the rest only needs "not listed".
    const QLocale locale = QLocale::system();
    // Only the language is read, not the country; for Chinese the script chooses between the two
    // identifiers. The 0 of the default case matches no table entry, so it ends in English.
    switch (locale.language()) {
    case QLocale::English: return 0x09;
    case QLocale::Russian: return 0x19;
    case QLocale::German: return 0x07;
    case QLocale::French: return 0x0C;
    case QLocale::Spanish: return 0x0A;
    case QLocale::Portuguese: return 0x16;
    case QLocale::Italian: return 0x10;
    case QLocale::Dutch: return 0x13;
    case QLocale::Danish: return 0x06;
    case QLocale::Estonian: return 0x25;
    case QLocale::Ukrainian: return 0x22;
    case QLocale::Chinese:
        return locale.script() == QLocale::SimplifiedChineseScript ? (2 << 10) | 0x04 : (1 << 10) | 0x04;
    default: return 0;
    }
}

TWebUpdaterLanguage UpdateLanguage()
{
    const auto selected = TWebUpdaterLanguage(g_language.load());
    // wlAuto is resolved at every call, so a change of the system locale is picked up at the next
    // text.
    return selected == wlAuto ? LanguageForLangId(UserDefaultLangId()) : selected;
}

QString UpdateText(int index)
{
    if (index < 0 || index >= kUpdateTextCount)
        return {};
    // Only Italian has its own block; every other language, including those wlAuto can choose,
    // reads the English one.
    const TextBlock& block = UpdateLanguage() == wlItalian ? kItalian : kEnglish;
    return QString::fromUtf8(block[size_t(index)]);
}

QString FormatUpdateText(const QString& format, const QVariantList& args)
{
    QString out;
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A '%' at the very end has nothing after it and is copied as written.
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (format.at(j) == u'%') {
            out += u'%';
            i = j;
            continue;
        }
        int precision = -1;
        // Precision digits accumulate: "%.12f" gives 12, and a bare "%.f" gives 0.
        if (format.at(j) == u'.') {
            precision = 0;
            while (++j < format.size() && format.at(j).isDigit())
                precision = precision * 10 + format.at(j).digitValue();
        }
        // On an unknown conversion only the '%' is copied and i is not advanced, so the following
        // characters, precision digits included, are copied by later iterations: "%x" stays "%x".
        if (j >= format.size() || !QStringView(u"sdf").contains(format.at(j))) {
            out += c; // not a conversion: kept as written
            continue;
        }
        // A missing argument becomes an empty QVariant, so %s gives "" and %d gives "0"; extra
        // arguments are ignored. With {1, 5, 7}, "%d:%.2d:%.2d" gives "1:05:07".
        out += convert(format.at(j), precision, next != args.end() ? *next++ : QVariant());
        i = j;
    }
    return out;
}

QString UpdateTextFmt(int index, const QVariantList& args)
{
    return FormatUpdateText(UpdateText(index), args);
}

void ShowUpdateError(const QString& text)
{
    // The caption is text 0, the wizard title ("Update Wizard" in English).
    messageBox(UpdateText(0), text, MessageIcon::Critical, mbOK);
}

} // namespace orv
