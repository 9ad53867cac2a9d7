// Checks on what the standard library says, read from library/: documents
// that leave the office carry no internal notes, and a procedure that offers
// award to the best-value offer has the documents to carry it out.
#include "LibrarySource.h"

#include "support/TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

const orv::library::LibrarySource& standardLibrary()
{
    static const orv::library::LibrarySource lib =
        orv::library::readLibrary(orv::test::sourceDir() + QStringLiteral("/library"));
    return lib;
}

std::string where(const orv::library::SourceProcedure& p, const orv::library::SourceDocument& d)
{
    return (p.codice + QLatin1Char('.') + QString::number(d.codice) + QStringLiteral(" ") + d.titolo).toStdString();
}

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
        if (p.descr != QLatin1String("Appalto concorso"))
            continue;
        bool priceForm = false;
        bool requestsExamined = false;
        for (const auto& d : p.documents) {
            priceForm = priceForm || (d.esterno && d.titolo.startsWith(QLatin1String("Modulo di offerta economica")));
            requestsExamined = requestsExamined || d.markup.contains(QLatin1String("ELENCO DELLE DITTE DA INVITARE"));
        }
        EXPECT_TRUE(priceForm) << p.codice.toStdString();
        EXPECT_TRUE(requestsExamined) << p.codice.toStdString();
    }
}

} // namespace
