// Checks on what the standard library says, read from library/: documents
// that leave the office carry no internal notes, and a procedure that offers
// award to the best-value offer has the documents to carry it out.
#include "LibrarySource.h"
#include "Markup.h"

#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const orv::library::LibrarySource& standardLibrary()
{
    // A function-local static, so library/ is read on the first call and every test in the file
    // shares that one copy.
    static const orv::library::LibrarySource lib =
        orv::library::readLibrary(orv::test::sourceDir() + QStringLiteral("/library"));
    return lib;
}

std::string where(const orv::library::SourceProcedure& p, const orv::library::SourceDocument& d)
{
    // A location label: procedure code, a dot, the document number, a space and the title, such as
    // "01.2" followed by the title.
    return (p.codice + QLatin1Char('.') + QString::number(d.codice) + QStringLiteral(" ") + d.titolo).toStdString();
}

// The text a clerk reads: the markup laid out as the program prints it.
QString printedText(const QString& markup)
{
    orv::doc::TxDocument doc;
    // Uses the same markup converter as the builder, so the checks see the text a clerk reads
    // rather than the source markup.
    orv::library::markupToDocument(markup, doc);
    return doc.body()->toPlainText();
}

bool isAwardDetermina(const orv::library::SourceDocument& d)
{
    // An award determina is a document whose title starts with "Determinazione" and mentions
    // "aggiudicazione" anywhere.
    return d.titolo.startsWith(QLatin1String("Determinazione")) && d.titolo.contains(QLatin1String("aggiudicazione"));
}

bool isContract(const orv::library::SourceDocument& d)
{
    // A title starting with any of the three prefixes counts as a contract for these checks.
    return d.titolo.startsWith(QLatin1String("Contratto")) || d.titolo.startsWith(QLatin1String("Ordinativo"))
           || d.titolo.startsWith(QLatin1String("Lettera di ordinazione"));
}

bool offersBestValue(const orv::library::SourceProcedure& p)
{
    // Only an outgoing document counts. The phrase must appear exactly, ballot-box character
    // included.
    for (const auto& d : p.documents)
        if (d.esterno && d.markup.contains(QStringLiteral("☐ offerta economicamente più vantaggiosa")))
            return true;
    return false;
}

// Article and noun that do not agree, in Italian running text: an elided
// article before a consonant ("l'ditta"), a full one before a vowel ("alla
// appalto"), "i/dei" before a vowel ("dei offerte"), an article of one gender
// or number before a common procurement noun of the other ("dei principali
// forniture"), and a legal act joined to its regulation with a bare article
// after an articulated preposition ("dal R.D. ..., e il relativo regolamento").
QStringList disagreements(const QString& text)
{
    // Allows one optional word between article and noun, so "dei principali forniture" is still
    // caught.
    static const QString adj = QStringLiteral("(?:\\w+\\s+)?");
    static const QString femPl = QStringLiteral(
        "forniture|offerte|ditte|imprese|prestazioni|condizioni|domande|buste|spese|garanzie|cauzioni|dichiarazioni|"
        "procedure|gare|giustificazioni|leggi|sedute|comunicazioni");
    static const QString masPl =
        QStringLiteral("servizi|lavori|beni|prezzi|documenti|requisiti|contratti|elementi|verbali|progetti|criteri|punteggi");
    static const QString femSg = QStringLiteral(
        "ditta|offerta|fornitura|gara|legge|lettera|determinazione|cauzione|domanda|busta|prestazione|procedura|"
        "commissione|seduta|dichiarazione");
    static const QString masSg =
        QStringLiteral("servizio|contratto|capitolato|bando|avviso|prezzo|progetto|decreto|regolamento|verbale|comune");
    // Each rule runs on its own over the whole text, so a single phrase can produce more than one
    // finding.
    static const struct {
        const char* what;
        QRegularExpression re;
    } rules[] = {
        {"elided article before a consonant",
         QRegularExpression(QStringLiteral("\\b(?:[Ll]|[Dd]ell|[Aa]ll|[Dd]all|[Nn]ell|[Ss]ull)'(?=[b-df-hj-np-tv-zB-DF-HJ-NP-TV-Z])"))},
        {"feminine article before a vowel",
         QRegularExpression(QStringLiteral("\\b(?:[Ll]a|[Dd]ella|[Aa]lla|[Dd]alla|[Nn]ella|[Ss]ulla)\\s+(?=[aeiouàèéìòùAEIOU])"))},
        {"masculine article before a vowel",
         QRegularExpression(QStringLiteral("\\b(?:[Ii]l|[Dd]el|[Aa]l|[Dd]al|[Nn]el|[Ss]ul)\\s+(?=[aeiouàèéìòùAEIOU][a-zà-ù])"))},
        {"\"i\" where \"gli\" is due",
         QRegularExpression(QStringLiteral("\\b(?:i|[Dd]ei|[Aa]i|[Dd]ai|[Nn]ei|[Ss]ui)\\s+(?=[aeiouàèéìòù]|s[b-df-hj-np-tv-z]|z|gn|ps)"))},
        {"masculine plural article, feminine noun",
         QRegularExpression(QStringLiteral("\\b(?:i|dei|ai|dai|nei|sui|gli|degli|agli|dagli|negli|sugli)\\s+") + adj
                            + QStringLiteral("(?:") + femPl + QStringLiteral(")\\b"))},
        {"feminine plural article, masculine noun",
         QRegularExpression(QStringLiteral("\\b(?:le|delle|alle|dalle|nelle|sulle)\\s+") + adj + QStringLiteral("(?:") + masPl
                            + QStringLiteral(")\\b"))},
        {"masculine article, feminine noun",
         QRegularExpression(QStringLiteral("\\b(?:il|del|al|dal|nel|sul|lo|dello|allo|dallo|nello)\\s+") + adj
                            + QStringLiteral("(?:") + femSg + QStringLiteral(")\\b"))},
        {"feminine article, masculine noun",
         QRegularExpression(QStringLiteral("\\b(?:la|della|alla|dalla|nella|sulla)\\s+") + adj + QStringLiteral("(?:") + masSg
                            + QStringLiteral(")\\b"))},
        {"bare article after an articulated preposition",
         QRegularExpression(QStringLiteral("\\b(?:dal|del|al|nel|dalla|della|alla|nella)\\s+[^;:]*?,\\s+e\\s+(?:il|la|i|le|lo|gli)\\s+relativ[oaie]\\b"))},
        {"legal act joined to a noun without its preposition",
         QRegularExpression(QStringLiteral("\\b(?:dal|del|al|nel)\\s+(?:R\\.D\\.|D\\.P\\.R\\.|D\\.Lgs\\.|D\\.L\\.)\\s+"
                                           "(?:\\d+\\s+\\w+\\s+\\d{4},\\s+n\\.\\s+)?[\\d/]+\\s+e\\s+(?:regolamento|decreto|legge)\\b"))},
    };
    QStringList found;
    for (const auto& r : rules) {
        auto it = r.re.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            // The excerpt starts 30 characters before the match, clamped at 0, and ends 20
            // characters after it, with whitespace collapsed. A match starting at position 10
            // gives an excerpt from position 0.
            const qsizetype from = std::max<qsizetype>(0, m.capturedStart() - 30);
            found << QStringLiteral("%1: «%2»").arg(QLatin1String(r.what), text.mid(from, m.capturedEnd() + 20 - from).simplified());
        }
    }
    return found;
}

// Any title starting with one of these words must belong to a document marked as leaving the
// office. For example, "Lettera di invito" is covered through "Lettera".
TEST(LibraryContent, OutgoingDocumentsPrintNoInternalNotes)
{
    // Titles that name a notice, a letter to firms, a bidder's form or a
    // contract: these documents must be marked as leaving the office.
    const QStringList outgoingTitles{QStringLiteral("Bando"),        QStringLiteral("Avviso"),
                                     QStringLiteral("Lettera"),      QStringLiteral("Disciplinare"),
                                     QStringLiteral("Modulo"),       QStringLiteral("Istanza"),
                                     QStringLiteral("Domanda"),      QStringLiteral("Contratto"),
                                     QStringLiteral("Capitolato"),   QStringLiteral("Scrittura privata"),
                                     QStringLiteral("Ordinativo"),   QStringLiteral("Offerta")};
    int outgoing = 0;
    int internal = 0;
    for (const auto& p : standardLibrary().procedures) {
        for (const auto& d : p.documents) {
            for (const QString& t : outgoingTitles) {
                if (d.titolo.startsWith(t)) {
                    EXPECT_TRUE(d.esterno) << where(p, d) << ": should be marked as leaving the office";
                }
            }
            // An outgoing document may not contain the footer marker, "modello n." or "da
            // verificare" in any letter case.
            if (d.esterno) {
                ++outgoing;
                EXPECT_FALSE(d.markup.contains(QLatin1String("---footer---"))) << where(p, d);
                EXPECT_FALSE(d.markup.contains(QLatin1String("modello n."))) << where(p, d);
                EXPECT_FALSE(d.markup.contains(QLatin1String("da verificare"), Qt::CaseInsensitive)) << where(p, d);
            } else {
                ++internal;
                // The office's own documents keep the footer that finds them in the library.
                EXPECT_TRUE(d.markup.contains(QStringLiteral("Procedura %1 –").arg(p.codice))) << where(p, d);
            }
        }
    }
    EXPECT_GT(outgoing, 100);
    EXPECT_GT(internal, 100);
}

TEST(LibraryContent, EveryProcedureOfferingBestValueHasItsScoringDocuments)
{
    // Each flag is ORed over all of a procedure's documents. The four checks apply only to
    // procedures with an outgoing document that offers the best-value criterion.
    const QString offer = QStringLiteral("☐ offerta economicamente più vantaggiosa");
    QSet<QString> offering;
    for (const auto& p : standardLibrary().procedures) {
        bool offers = false;
        bool threeEnvelopes = false;
        bool commission = false;
        bool technicalScores = false;
        bool ranking = false;
        for (const auto& d : p.documents) {
            offers = offers || (d.esterno && d.markup.contains(offer));
            // Both envelope names must appear in the same outgoing document.
            threeEnvelopes = threeEnvelopes
                             || (d.esterno && d.markup.contains(QStringLiteral("busta B –"))
                                 && d.markup.contains(QStringLiteral("busta C – Offerta economica")));
            commission = commission || d.titolo.contains(QLatin1String("nomina della commissione giudicatrice"));
            technicalScores = technicalScores || d.titolo.contains(QLatin1String("valutazione delle offerte tecniche"))
                              || d.titolo.contains(QLatin1String("valutazione dei progetti"));
            ranking = ranking || d.titolo.contains(QLatin1String("graduatoria finale"));
        }
        if (!offers)
            continue;
        offering.insert(p.codice);
        EXPECT_TRUE(threeEnvelopes) << p.codice.toStdString() << ": no rules for the three envelopes";
        EXPECT_TRUE(commission) << p.codice.toStdString() << ": no appointment of the commission";
        EXPECT_TRUE(technicalScores) << p.codice.toStdString() << ": no scoring of the technical offers";
        EXPECT_TRUE(ranking) << p.codice.toStdString() << ": no final ranking";
    }
    // The tenders that let the clerk choose the criterion (appalto concorso
    // is always awarded so, and names it among the criteria of its notices).
    for (const char* c : {"01", "02", "04", "05", "07", "08", "10", "11"})
        EXPECT_TRUE(offering.contains(QLatin1String(c))) << c;
}

TEST(LibraryContent, AppaltoConcorsoHasThePriceFormAndTheListOfFirmsToInvite)
{
    for (const auto& p : standardLibrary().procedures) {
        // Only procedures described exactly as "Appalto concorso" are checked.
        if (p.descr != QLatin1String("Appalto concorso"))
            continue;
        bool priceForm = false;
        bool requestsExamined = false;
        for (const auto& d : p.documents) {
            // The price form must be an outgoing document. The list of firms to invite may appear
            // in any document.
            priceForm = priceForm || (d.esterno && d.titolo.startsWith(QLatin1String("Modulo di offerta economica")));
            requestsExamined = requestsExamined || d.markup.contains(QLatin1String("ELENCO DELLE DITTE DA INVITARE"));
        }
        EXPECT_TRUE(priceForm) << p.codice.toStdString();
        EXPECT_TRUE(requestsExamined) << p.codice.toStdString();
    }
}

TEST(LibraryContent, AgreementCheckFindsArticleAndNounThatDisagree)
{
    // Each phrase marked wrong must give at least one finding, and each phrase marked right must
    // give none. Only whether the list is empty is compared.
    const struct {
        const char* text;
        bool wrong;
    } cases[] = {
        {"per la valutazione dei offerte tecniche delle ditte", true},
        {"Domanda di partecipazione alla appalto concorso", true},
        {"elenco dei principali forniture analoghe eseguite", true},
        {"in mancanza l'ditta ha facoltà", true},
        {"regolato dal R.D. 18 novembre 1923, n. 2440, e il relativo regolamento", true},
        {"previste dal D.P.R. 573/1994 e regolamento comunale", true},
        {"il legge 488/1999", true},
        {"le servizi resi", true},
        {"dei studi", true},
        // The same phrases written right, and common turns that must pass.
        {"per la valutazione delle offerte tecniche delle ditte", false},
        {"Domanda di partecipazione all'appalto concorso", false},
        {"elenco delle principali forniture analoghe eseguite", false},
        {"in mancanza la ditta ha facoltà", false},
        {"regolato dal R.D. 18 novembre 1923, n. 2440, e relativo regolamento", false},
        {"previste dal D.P.R. 573/1994 e dal regolamento comunale", false},
        {"ai sensi dell'art. 26 della legge 488/1999, nella lettera d'invito, degli artt. 22 e seguenti", false},
        {"con le ditte concorrenti e gli eventuali concorrenti sorteggiati", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!disagreements(QString::fromUtf8(c.text)).isEmpty(), c.wrong) << c.text;
}

TEST(LibraryContent, PrintedTextsHaveNoArticleNounDisagreement)
{
    // Each finding is reported as its own non-fatal failure, so one run lists every disagreement
    // in the library.
    for (const auto& p : standardLibrary().procedures)
        for (const auto& d : p.documents)
            for (const QString& e : disagreements(printedText(d.markup)))
                ADD_FAILURE() << where(p, d) << ": " << e.toStdString();
    for (const QString& e : disagreements(printedText(standardLibrary().regolamentoMarkup)))
        ADD_FAILURE() << "Regolamento: " << e.toStdString();
}

TEST(LibraryContent, BestValueAwardAndContractCarryTheTechnicalOffer)
{
    // The dirigente approves the commission's scoring and ranking, and the
    // technical offer binds the contractor: both documents must say so.
    int checked = 0;
    for (const auto& p : standardLibrary().procedures) {
        // An appalto concorso is checked whether or not it offers the criterion. Other procedures
        // are checked only when offersBestValue finds the offer.
        const bool concorso = p.descr == QLatin1String("Appalto concorso");
        if (!concorso && !offersBestValue(p))
            continue;
        // The technical offer is called "progetto-offerta" in a concorso and "offerta tecnica"
        // elsewhere, and the award and contract checks look for that term.
        const QString technical = concorso ? QStringLiteral("progetto-offerta") : QStringLiteral("offerta tecnica");
        bool award = false;
        bool contract = false;
        for (const auto& d : p.documents) {
            if (isAwardDetermina(d)) {
                award = true;
                EXPECT_TRUE(d.markup.contains(QLatin1String("graduatoria finale"))) << where(p, d);
                EXPECT_TRUE(d.markup.contains(concorso ? QStringLiteral("valutazione dei progetti")
                                                       : QStringLiteral("valutazione delle offerte tecniche")))
                    << where(p, d);
                EXPECT_TRUE(d.markup.contains(technical)) << where(p, d);
            }
            if (isContract(d)) {
                contract = true;
                EXPECT_TRUE(d.markup.contains(technical)) << where(p, d);
                if (!concorso) {
                    EXPECT_TRUE(d.markup.contains(QLatin1String("proposte dell'offerta tecnica accolte dal Comune")))
                        << where(p, d) << ": the technical proposals must bind the contractor";
                }
            }
        }
        EXPECT_TRUE(award) << p.codice.toStdString() << ": no award determina";
        EXPECT_TRUE(contract) << p.codice.toStdString() << ": no contract";
        ++checked;
    }
    // The two concorso procedures plus the eight that offer best value give 10.
    EXPECT_EQ(checked, 10);  // 01–08, 10, 11
}

TEST(LibraryContent, AutonomousPurchasesKeepToTheConsipParameters)
{
    // Art. 26, commi 3 e 3-bis, L. 488/1999: every tender for goods or
    // services decides an autonomous purchase; its determina states the
    // parameters as maximum limits and goes to the management-control
    // office, and its contract carries the signer's declaration.
    QSet<QString> withDetermina;
    for (const auto& p : standardLibrary().procedures) {
        // Services and supplies (works and the adhesion to a convention are not autonomous purchases).
        if (p.tipoAppalto != QLatin1String("S") && p.tipoAppalto != QLatin1String("F"))
            continue;
        for (const auto& d : p.documents) {
            // Each matching determina marks its procedure as having one. The procedure list after
            // the loop relies on those marks.
            if (d.titolo.startsWith(QLatin1String("Determinazione a contrattare"))) {
                withDetermina.insert(p.codice);
                EXPECT_TRUE(d.markup.contains(QLatin1String("art. 26, comma 3, della legge 23 dicembre 1999, n. 488")))
                    << where(p, d);
                EXPECT_TRUE(d.markup.contains(QLatin1String("come limiti massimi"))) << where(p, d);
                EXPECT_TRUE(d.markup.contains(QLatin1String("controllo di gestione"))) << where(p, d);
            }
            // In these procedures, every document that isContract accepts must annex the signer's
            // declaration.
            if (isContract(d)) {
                EXPECT_TRUE(d.markup.contains(QLatin1String("DICHIARAZIONE SOSTITUTIVA DEL SOTTOSCRITTORE DEL CONTRATTO")))
                    << where(p, d) << ": the signer's declaration is not annexed";
            }
        }
    }
    for (const char* c : {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"})
        EXPECT_TRUE(withDetermina.contains(QLatin1String(c))) << c;
}

TEST(LibraryContent, NoDocumentOffersAChoiceTheLawDoesNotAllow)
{
    // Each rule pairs a predicate choosing the documents it covers with a text those documents
    // must not contain, matched case-insensitively.
    const struct {
        const char* why;
        bool (*applies)(const orv::library::SourceProcedure&, const orv::library::SourceDocument&);
        const char* text;
    } rules[] = {
        {"above the EU threshold the prefect's information is compulsory (art. 10 D.P.R. 252/1998)",
         [](const auto& p, const auto&) { return p.soglia == QLatin1String("S"); }, "valore del contratto"},
        {"an appalto concorso is awarded only to the best-value offer",
         [](const auto& p, const auto& d) { return d.esterno && p.descr == QLatin1String("Appalto concorso"); },
         "☐ prezzo più basso"},
        {"termination for breach needs a diffida ad adempiere (art. 1454 c.c.)",
         [](const auto&, const auto& d) { return d.esterno; }, "semplice comunicazione scritta"},
        {"a contract may not exclude the periodic price revision (art. 6 L. 537/1993)",
         [](const auto&, const auto& d) { return isContract(d); }, "fisso e invariabile"},
        {"goods and services are accepted by collaudo or attestazione di regolare esecuzione; the term "
         "\"verifica di conformità\" belongs only to the CONSIP conventions that use it",
         [](const auto& p, const auto&) { return p.descr != QLatin1String("Adesione convenzioni CONSIP"); },
         "verifica di conformità"},
        // Fixed texts leave the clerk the signer's gender.
        {"a party or a signer may be a woman: \"nato/a\"", [](const auto&, const auto&) { return true; }, "nato a "},
        {"a signer may be a woman: \"Il/La sottoscritto/a\"", [](const auto&, const auto&) { return true; },
         "il sottoscritto "},
    };
    // "il sottoscritto " also catches "Il sottoscritto " through the case-insensitive match, while
    // "Il/La sottoscritto/a" passes.
    for (const auto& p : standardLibrary().procedures)
        for (const auto& d : p.documents)
            for (const auto& r : rules)
                if (r.applies(p, d)) {
                    EXPECT_FALSE(d.markup.contains(QString::fromUtf8(r.text), Qt::CaseInsensitive))
                        << where(p, d) << ": " << r.why;
                }
}

} // namespace
