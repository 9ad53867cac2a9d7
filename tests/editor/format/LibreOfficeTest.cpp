// The real client: LibreOffice opens our Word, RTF and .docx exports and
// prints them to PDF; the text, the table, the field values and the footer
// of every page must be there. Also our fields must come back from an RTF
// that LibreOffice has saved. Skips only when LibreOffice is not installed.
#include "DocFixture.h"
#include "editor/format/DocumentIO.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace orv::doc;

namespace {

// Finds soffice and pdftotext on the PATH. Without soffice every test is skipped; without
// pdftotext the test fails. Each test gets a fresh temporary directory and the showcase document
// over two pages.
class LibreOffice : public testing::Test {
protected:
    void SetUp() override
    {
        m_soffice = QStandardPaths::findExecutable("soffice");
        m_pdftotext = QStandardPaths::findExecutable("pdftotext");
        if (m_soffice.isEmpty())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: the check of our exports is skipped";
        ASSERT_FALSE(m_pdftotext.isEmpty()) << "pdftotext (poppler-utils) is missing";
        ASSERT_TRUE(m_dir.isValid());
        orv::test::buildShowcase(m_doc, 2);
    }

    // One soffice run converting every file to the target format.
    void convert(const QStringList& files, const QString& target, const QString& outDir, const QStringList& options = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The profile lives in the temporary directory, so soffice starts without the user's own
        // profile.
        QStringList args = {"-env:UserInstallation=file://" + m_dir.filePath("profile"), "--headless", "--norestore"};
        args += options;
        args += {"--convert-to", target, "--outdir", outDir};
        args += files;
        p.start(m_soffice, args);
        // Waits up to 600000 ms. With the channels merged, a failing exit shows soffice's own
        // output in the message.
        ASSERT_TRUE(p.waitForFinished(600000)) << "soffice did not finish";
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }

    QStringList pdfPages(const QString& pdf)
    {
        QProcess p;
        // "-layout" keeps the layout of the page, and "-" sends the text to standard output, with
        // a form feed between pages.
        p.start(m_pdftotext, {"-layout", pdf, "-"});
        EXPECT_TRUE(p.waitForFinished(60000));
        QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
        // Empty pieces after the last form feed are dropped, so the count is the number of printed
        // pages.
        while (!pages.isEmpty() && pages.back().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

    QString m_soffice, m_pdftotext;
    QTemporaryDir m_dir;
    TxDocument m_doc;
};

TEST_F(LibreOffice, PrintsOurExportsWithTableFieldsAndFooterOnEveryPage)
{
    const QString doc = m_dir.filePath("esporta-doc.doc");
    const QString rtf = m_dir.filePath("esporta-rtf.rtf");
    const QString docx = m_dir.filePath("esporta-docx.docx");
    // The .doc export takes the format that formatForFileName picks for that name. RTF is chosen
    // explicitly, and the .docx goes through writeAnyFile.
    saveFile(m_doc, doc, 0, formatForFileName(doc));
    saveFile(m_doc, rtf, 0, Rtf);
    writeAnyFile(m_doc, docx);
    const QString out = m_dir.filePath("pdf");
    QDir().mkpath(out);
    // A single soffice run converts all three files; each PDF keeps its source's base name.
    convert({doc, rtf, docx}, "pdf", out);
    for (const char* name : {"esporta-doc", "esporta-rtf", "esporta-docx"}) {
        SCOPED_TRACE(name);
        const QString pdf = out + "/" + name + ".pdf";
        ASSERT_TRUE(QFile::exists(pdf));
        const QStringList pages = pdfPages(pdf);
        ASSERT_GE(pages.size(), 2) << "the fixture spans more than one page";
        const QString all = pages.join('\n');
        for (const char* text : {"Comune di Bellavista", "Provincia di Verdemare", "Cella A1", "Cella C1", "Cella B2",
                                 "unita", "Riga di testo 45 della pagina 2."})
            EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text << "\n" << all.left(2000).toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("più città"))) << "accented text";
        // The footer must appear on every page, not only the first.
        for (int i = 0; i < pages.size(); ++i)
            EXPECT_TRUE(pages[i].contains("Piede di pagina prova")) << "footer missing on page " << i + 1;
    }
}

// Each file is converted to its own format, so what comes back was written by soffice. Reading it
// must give the two fields with the ids, data, kind, text and flags set by buildShowcase.
TEST_F(LibreOffice, OurFieldsSurviveARoundTripThroughLibreOffice)
{
    const QString rtf = m_dir.filePath("campi.rtf");
    const QString docx = m_dir.filePath("campi.docx");
    saveFile(m_doc, rtf, 0, Rtf);
    writeAnyFile(m_doc, docx);
    const QString out = m_dir.filePath("giro");
    QDir().mkpath(out);
    convert({rtf}, "rtf", out);
    convert({docx}, "docx:MS Word 2007 XML", out);
    for (const QString& back : {out + "/campi.rtf", out + "/campi.docx"}) {
        SCOPED_TRACE(back.toStdString());
        TxDocument d;
        readAnyFile(d, back);
        const std::vector<FieldInfo> fields = fieldsOf(*d.body());
        ASSERT_EQ(fields.size(), 2u) << d.body()->toPlainText().left(300).toStdString();
        EXPECT_EQ(fields[0].id, 1);
        EXPECT_EQ(fields[0].data, "COMUNE");
        EXPECT_EQ(fields[0].kind, 16);
        EXPECT_EQ(fields[0].text, "Bellavista");
        EXPECT_FALSE(fields[0].changeable || fields[0].deletable);
        EXPECT_EQ(fields[1].id, 2);
        EXPECT_EQ(fields[1].data, "PROVINCIA");
        EXPECT_EQ(fields[1].text, "Verdemare");
        EXPECT_TRUE(fields[1].changeable && fields[1].deletable);
        EXPECT_TRUE(d.footer()->toPlainText().contains("Piede di pagina prova"));
    }
}

TEST_F(LibreOffice, ListsWrittenByLibreOfficeComeBackNumberedOnTheirLevels)
{
    const QString html = m_dir.filePath("elenco.html");
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two numbered levels, the inner one lettered, then a bullet list between plain paragraphs.
    f.write("<html><body><p>Premessa</p><ol><li>Prima offerta<ol type=\"a\"><li>busta tecnica</li>"
            "<li>busta economica</li></ol></li><li>Seconda offerta<ol type=\"a\"><li>ribasso</li></ol></li></ol>"
            "<ul><li>verbale</li><li>firma</li></ul><p>Fine</p></body></html>");
    f.close();
    const QString out = m_dir.filePath("elenchi");
    QDir().mkpath(out);
    // Opened in Writer itself (not as a web page), so that it saves Word files.
    const QStringList writer = {"--infilter=HTML (StarWriter)"};
    convert({html}, "docx:MS Word 2007 XML", out, writer);
    convert({html}, "rtf", out, writer);
    // Unlike showcaseLists(), the lettered markers end in "." here, and both bullets are on level
    // 1.
    const QStringList expected = {"Premessa", "1. Prima offerta L1", "a. busta tecnica L2", "b. busta economica L2",
                                  "2. Seconda offerta L1", "a. ribasso L2", "\u2022 verbale L1", "\u2022 firma L1",
                                  "Fine"};
    for (const QString& back : {out + "/elenco.docx", out + "/elenco.rtf"}) {
        SCOPED_TRACE(back.toStdString());
        TxDocument d;
        readAnyFile(d, back);
        QStringList items = orv::test::describeLists(*d.body());
        // Removes every empty paragraph, wherever it is.
        items.removeAll(QString()); // an empty last paragraph is no item
        EXPECT_EQ(items.join(" | ").toStdString(), expected.join(" | ").toStdString());
    }
}

TEST_F(LibreOffice, OurListsSurviveARoundTripThroughLibreOffice)
{
    TxDocument lists;
    QTextCursor c(lists.body());
    c.insertText("Titolo");
    orv::test::appendListShowcase(c);
    const QString rtf = m_dir.filePath("liste.rtf");
    const QString docx = m_dir.filePath("liste.docx");
    saveFile(lists, rtf, 0, Rtf);
    writeAnyFile(lists, docx);
    const QString out = m_dir.filePath("giro-liste");
    QDir().mkpath(out);
    convert({rtf}, "rtf", out);
    convert({docx}, "docx:MS Word 2007 XML", out);
    // The title paragraph comes before the items appended by appendListShowcase().
    const QStringList expected = QStringList{"Titolo"} + orv::test::showcaseLists();
    for (const QString& back : {out + "/liste.rtf", out + "/liste.docx"}) {
        SCOPED_TRACE(back.toStdString());
        TxDocument d;
        readAnyFile(d, back);
        EXPECT_EQ(orv::test::describeLists(*d.body()).join(" | ").toStdString(), expected.join(" | ").toStdString());
    }
}

// Page numbers are Word's own page fields: LibreOffice numbers each page of
// our exports, and what it saves comes back to us as page fields, on the
// landscape page we gave it.
TEST_F(LibreOffice, PageNumbersAndLandscapePagesBothWays)
{
    TxDocument d;
    orv::test::buildShowcase(d, 3);
    // The width is larger than the height, so the page is landscape; the read-back check at the
    // end depends on this.
    d.page = {16838, 11906, 1134, 1134, 1134, 1134};
    d.footer()->clear();
    QTextCursor f(d.footer());
    f.insertText("Pagina ");
    // The footer now reads "Pagina # di #" from a page-number field and a page-count field. The
    // "1" is only the text stored in each field.
    orv::test::insertField(f, 80, kPageNumberData, "1", kPageFieldKind, false, true);
    f.insertText(" di ");
    orv::test::insertField(f, 81, kPageCountData, "1", kPageFieldKind, false, true);
    const QString rtf = m_dir.filePath("numeri.rtf");
    const QString docx = m_dir.filePath("numeri.docx");
    saveFile(d, rtf, 0, Rtf);
    writeAnyFile(d, docx);
    const QString pdfs = m_dir.filePath("numeri-pdf"), back = m_dir.filePath("numeri-giro");
    QDir().mkpath(pdfs);
    QDir().mkpath(back);
    convert({rtf, docx}, "pdf", pdfs);
    convert({rtf}, "rtf", back);
    convert({docx}, "docx:MS Word 2007 XML", back);

    for (const char* name : {"numeri.rtf", "numeri.docx"}) {
        SCOPED_TRACE(name);
        const QString stem = QString::fromLatin1(name).section('.', 0, 0);
        const QStringList pages = pdfPages(pdfs + "/" + stem + ".pdf");
        ASSERT_GE(pages.size(), 2);
        // With three pages, page i must read "Pagina i di 3". The total comes from the number of
        // printed pages.
        for (int i = 0; i < pages.size(); ++i)
            EXPECT_TRUE(pages[i].contains(QStringLiteral("Pagina %1 di %2").arg(i + 1).arg(pages.size())))
                << pages[i].right(300).toStdString();

        TxDocument again;
        readAnyFile(again, back + "/" + name);
        // The landscape page must survive the round trip, as must the two page fields in the
        // footer, in order.
        EXPECT_GT(again.page.width, again.page.height) << again.page.width << " x " << again.page.height;
        const std::vector<FieldInfo> fields = fieldsOf(*again.footer());
        ASSERT_EQ(fields.size(), 2u) << again.footer()->toPlainText().toStdString();
        EXPECT_EQ(fields[0].data, kPageNumberData);
        EXPECT_EQ(fields[1].data, kPageCountData);
        EXPECT_EQ(fields[0].kind, kPageFieldKind);
    }
}

TEST_F(LibreOffice, OldBinaryWordImportsThroughAntiword)
{
    // Also needs antiword; without it only this test is skipped.
    if (QStandardPaths::findExecutable("antiword").isEmpty())
        GTEST_SKIP() << "antiword is not installed";
    const QString rtf = m_dir.filePath("vecchio.rtf");
    saveFile(m_doc, rtf, 0, Rtf);
    const QString out = m_dir.filePath("doc97");
    QDir().mkpath(out);
    convert({rtf}, "doc:MS Word 97", out);
    const QByteArray bytes = orv::test::readFile(out + "/vecchio.doc");
    // Checks that soffice wrote a binary Word file and not another format under the .doc name.
    ASSERT_TRUE(bytes.startsWith(QByteArray("\xD0\xCF\x11\xE0", 4))) << "not a binary Word file";
    TxDocument d;
    loadFile(d, out + "/vecchio.doc", 0, Word);
    const QString text = d.body()->toPlainText();
    for (const char* t : {"Comune di Bellavista", "Cella A1", "Cella C2", "più città"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t << "\n" << text.left(500).toStdString();
    // "Cella A1" must still sit inside a table, not just appear as plain text.
    EXPECT_NE(QTextCursor(d.body()->findBlock(text.indexOf("Cella A1"))).currentTable(), nullptr);
}

} // namespace
