// The source reader: template expansion and the errors a bad source gives.
#include "LibrarySource.h"

#include "platform/Error.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using orv::library::readLibrary;

// A one-procedure library; each case changes or adds files.
class SmallLibrary {
public:
    // Builds the library every case starts from: a variables file, a rules document, and one
    // procedure folder holding its description and a first document numbered 1. The QTemporaryDir
    // removes it all when the object is destroyed, so each SmallLibrary is independent.
    SmallLibrary()
    {
        // The variable legge defined here is what {{legge}} in the first document expands to, as
        // ExpandsIncludesConditionsAndVariables checks.
        put("variabili.txt", "legge: D.Lgs. 157/1995\n");
        put("Regolamento.txt", "# Regolamento di [COMUNE]\n");
        // The oggetto key is read as a variable by the letter's @if, and the soglia value must be
        // one letter, as the bad-source cases check.
        put("01-prova/procedura.txt",
            "codice: 01\ndescr: Pubblico incanto\ntipo_appalto: S\nsoglia: S\noggetto: servizio\n");
        // The front matter between the --- lines gives the number and title; [COMUNE] is left as
        // written while {{legge}} is replaced.
        put("01-prova/01-bando.txt", "---\ncodice: 1\ntitolo: Bando\n---\nBando di [COMUNE] secondo il {{legge}}.\n");
    }
    // Writes text under the library folder, creating missing subfolders first so names like
    // _parti/firma.txt work; the bad-source cases rely on a second put to the same name replacing
    // the file.
    void put(const QString& name, const QByteArray& text)
    {
        const QString path = m_dir.filePath(name);
        // QFileInfo(path).path() is the parent folder; mkpath also succeeds when it already
        // exists.
        QDir().mkpath(QFileInfo(path).path());
        orv::test::writeFile(path, text);
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

TEST(LibrarySource, ExpandsIncludesConditionsAndVariables)
{
    SmallLibrary lib;
    // The part sets chi in its own front matter; the first include shows that default, and the
    // later @set chi in the letter wins over it, as the second signature line shows.
    lib.put("_parti/firma.txt", "---\nchi: IL DIRIGENTE\n---\n>> {{chi}}\n");
    // Nested @if blocks: oggetto is servizio, which matches one of the alternatives
    // fornitura|servizio, and !manca holds because manca is never defined, so only the Oggetto
    // line survives. proc_codice and codice come from the procedure and the document's front
    // matter, 01 and 2 giving (01.2); the %% line is dropped and the quoted @set value keeps its
    // outer spaces.
    lib.put("01-prova/02-lettera.txt",
            "---\ncodice: 2\ntitolo: Lettera\n---\n"
            "%% a comment line is dropped\n"
            "@if oggetto = fornitura|servizio\n"
            "@if !manca\n"
            "Oggetto: {{oggetto}} ({{proc_codice}}.{{codice}}).\n"
            "@else\n"
            "mai\n"
            "@endif\n"
            "@else\n"
            "mai\n"
            "@endif\n"
            "@set dopo: \" con spazi \"\n"
            "[{{dopo}}]\n"
            "@include _parti/firma\n"
            "@set chi: IL SEGRETARIO\n"
            "@include _parti/firma\n");
    const auto src = readLibrary(lib.path());
    ASSERT_EQ(src.procedures.size(), 1);
    const auto& p = src.procedures.first();
    EXPECT_EQ(p.codice, QStringLiteral("01"));
    EXPECT_EQ(p.descr, QStringLiteral("Pubblico incanto"));
    ASSERT_EQ(p.documents.size(), 2);
    // trimmed so the comparison ignores whitespace around the expanded text.
    EXPECT_EQ(p.documents[0].markup.trimmed(), QStringLiteral("Bando di [COMUNE] secondo il D.Lgs. 157/1995."));
    EXPECT_EQ(p.documents[1].titolo, QStringLiteral("Lettera"));
    // Compared as std::string so a failure prints readable text.
    EXPECT_EQ(p.documents[1].markup.trimmed().toStdString(),
              "Oggetto: servizio (01.2).\n[ con spazi ]\n>> IL DIRIGENTE\n>> IL SEGRETARIO");
    // The rules document is read apart from the procedures, and its [COMUNE] is also left as
    // written.
    EXPECT_EQ(src.regolamentoMarkup.trimmed(), QStringLiteral("# Regolamento di [COMUNE]"));
}

// Each value is bound to x and used through a prefix such as di:, da:, a:, in: or cap:. The output
// joins the preposition with the article the value's first word needs, elided before a vowel
// (dell'art., all'appalto), plural for artt. (degli), and cap: capitalises the first letter.
TEST(LibrarySource, PrepositionsAndCapitalsFollowTheValue)
{
    const struct {
        const char* value;
        const char* use;
        const char* expected;
    } cases[] = {
        {"art. 9 del D.Lgs. 358/1992", "ai sensi {{di:x}}", "ai sensi dell'art. 9 del D.Lgs. 358/1992"},
        {"artt. 142–148 del D.P.R. 554/1999", "ai sensi {{di:x}}", "ai sensi degli artt. 142–148 del D.P.R. 554/1999"},
        {"legge 488/1999", "previste {{da:x}}", "previste dalla legge 488/1999"},
        {"D.Lgs. 157/1995", "previste {{da:x}}", "previste dal D.Lgs. 157/1995"},
        {"regolamento comunale", "conforme {{a:x}}", "conforme al regolamento comunale"},
        {"art. 5", "conforme {{a:x}}", "conforme all'art. 5"},
        {"licitazione privata", "{{cap:x}} per", "Licitazione privata per"},
        // Feminine nouns and "in": the invitation and the notice are both named by one variable.
        {"lettera d'invito", "indicati {{in:x}}", "indicati nella lettera d'invito"},
        {"lettera d'invito", "allegato {{a:x}}", "allegato alla lettera d'invito"},
        {"bando di gara", "indicati {{in:x}}", "indicati nel bando di gara"},
        {"avviso d'asta", "indicati {{in:x}}", "indicati nell'avviso d'asta"},
        // Feminine nouns and "in": the invitation and the notice are both named by one variable.
        {"lettera d'invito", "indicati {{in:x}}", "indicati nella lettera d'invito"},
        {"lettera d'invito", "allegato {{a:x}}", "allegato alla lettera d'invito"},
        {"bando di gara", "indicati {{in:x}}", "indicati nel bando di gara"},
        {"avviso d'asta", "indicati {{in:x}}", "indicati nell'avviso d'asta"},
        // The procedure's name after a preposition, as in the title of the request to take part.
        {"licitazione privata", "partecipazione {{a:x}}", "partecipazione alla licitazione privata"},
        {"appalto concorso", "partecipazione {{a:x}}", "partecipazione all'appalto concorso"},
        {"trattativa privata", "ricorso {{a:x}}", "ricorso alla trattativa privata"},
    };
    for (const auto& c : cases) {
        // expandTemplate is called directly, without a library folder, with only this one variable
        // bound.
        orv::library::Variables vars{{QStringLiteral("x"), QString::fromUtf8(c.value)}};
        EXPECT_EQ(orv::library::expandTemplate(QString::fromUtf8(c.use), QStringLiteral("t.txt"), vars, QString())
                      .trimmed()
                      .toStdString(),
                  c.expected);
    }
}

// Documents are sorted by the codice in their front matter, not by file name: aa-dieci comes first
// by name but has 10, so the order is 1 (the bando), 2, 10.
TEST(LibrarySource, DocumentsComeInNumberOrderWhateverTheFileNames)
{
    SmallLibrary lib;
    lib.put("01-prova/aa-dieci.txt", "---\ncodice: 10\ntitolo: Dieci\n---\nx\n");
    lib.put("01-prova/zz-due.txt", "---\ncodice: 2\ntitolo: Due\n---\nx\n");
    const auto src = readLibrary(lib.path());
    QList<int> codes;
    for (const auto& d : src.procedures.first().documents)
        codes.append(d.codice);
    EXPECT_EQ(codes, (QList<int>{1, 2, 10}));
}

// One broken-source case: the file written over or beside SmallLibrary's and a piece of the
// expected error message; a null messagePart means the source must load without error.
struct BadSource {
    const char* name;
    const char* file;
    QByteArray content;
    const char* messagePart;
};

TEST(LibrarySource, BadSourcesGiveAnErrorNamingTheProblem)
{
    // The title bound is inclusive: 151 characters fail and exactly 150 pass. The duplicated
    // number reuses 1, which the bando already has; the duplicated procedure reuses codice 01 in a
    // second folder. The cycle file includes itself, so the reader stops on depth, and the last
    // case puts a lone byte that is not valid UTF-8 in the title.
    const BadSource cases[] = {
        {"unknown variable", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: X\n---\n{{nessuna}}\n", "variabile non definita: nessuna"},
        {"title too long", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: " + QByteArray(151, 'a') + "\n---\nx\n", "più lungo di 150"},
        {"title at the limit is fine", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: " + QByteArray(150, 'a') + "\n---\nx\n", nullptr},
        {"duplicated number", "01-prova/02-x.txt", "---\ncodice: 1\ntitolo: X\n---\nx\n", "codice di documento ripetuto"},
        {"no number", "01-prova/02-x.txt", "---\ntitolo: X\n---\nx\n", "manca la chiave \"codice\""},
        {"unclosed front matter", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: X\nx\n", "non chiusa"},
        {"if without endif", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: X\n---\n@if oggetto\nx\n", "@if senza @endif"},
        {"endif without if", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: X\n---\n@endif\n", "@endif senza @if"},
        {"missing include", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: X\n---\n@include _parti/nulla\n", "inesistente"},
        {"include leaving the library", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: X\n---\n@include ../fuori\n", "non valido"},
        {"include cycle", "_parti/ciclo.txt", "@include _parti/ciclo\n", "troppo profonde"},
        {"unknown directive", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: X\n---\n@inclde x\n", "direttiva sconosciuta"},
        {"procedure without descr", "01-prova/procedura.txt", "codice: 01\ntipo_appalto: S\nsoglia: S\n", "manca la chiave \"descr\""},
        {"two-letter band", "01-prova/procedura.txt", "codice: 01\ndescr: X\ntipo_appalto: S\nsoglia: SS\n", "una lettera"},
        {"duplicated procedure", "02-copia/procedura.txt", "codice: 01\ndescr: X\ntipo_appalto: S\nsoglia: S\n", "procedura ripetuto"},
        {"not UTF-8", "01-prova/02-x.txt", "---\ncodice: 2\ntitolo: Citt\xe0\n---\nx\n", "UTF-8"},
    };
    for (const BadSource& c : cases) {
        // A fresh library per case, so one case's file never leaks into the next.
        SmallLibrary lib;
        lib.put(QString::fromUtf8(c.file), c.content);
        // The cycle file sits in _parti, outside any procedure, so a document must include it for
        // the cycle to be reached.
        if (QByteArray(c.name) == "include cycle")
            lib.put("01-prova/02-x.txt", "---\ncodice: 2\ntitolo: X\n---\n@include _parti/ciclo\n");
        if (!c.messagePart) {
            EXPECT_NO_THROW(readLibrary(lib.path())) << c.name;
            continue;
        }
        // readLibrary must throw orv::Error; reaching ADD_FAILURE means it returned, and any other
        // exception type escapes the loop and fails the test.
        try {
            readLibrary(lib.path());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const orv::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart)))
                << c.name << ": " << e.message().toStdString();
        }
    }
}

TEST(LibrarySource, ErrorsNameTheFileAndLine)
{
    SmallLibrary lib;
    lib.put("01-prova/02-x.txt", "---\ncodice: 2\ntitolo: X\n---\nriga uno\nriga due {{sbagliata}}\n");
    try {
        readLibrary(lib.path());
        FAIL() << "no error";
    } catch (const orv::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("02-x.txt:6:"))) << e.message().toStdString();
    }
}

} // namespace
