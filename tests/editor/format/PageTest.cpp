// Pages: page fields as Word and LibreOffice write and read them, the footer
// numbered page by page, and the PDF export read back with poppler's tools
// (pdfinfo, pdftotext, pdffonts).
#include "DocFixture.h"
#include "editor/format/DocumentIO.h"
#include "editor/format/PagePainter.h"
#include "editor/format/PdfExport.h"
#include "editor/format/Zip.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace orv::doc;
using orv::test::insertField;

namespace {

// "Pagina [PAGE] di [NUMPAGES]" as the footer.
void numberTheFooter(TxDocument& d)
{
    // Fills the footer with "Pagina 1 di 1". Both page fields show "1" until a page is numbered.
    // They use ids 900 and 901 and kind kPageFieldKind, and the later checks show that the last
    // two flags leave them deletable but not changeable.
    QTextCursor f(d.footer());
    f.insertText("Pagina ");
    insertField(f, 900, kPageNumberData, "1", kPageFieldKind, false, true);
    f.insertText(" di ");
    insertField(f, 901, kPageCountData, "1", kPageFieldKind, false, true);
}

// Wraps the body XML in a minimal WordprocessingML document. The zip holds only word/document.xml,
// with no content-types or relationship parts, so loading must succeed from that part alone.
QByteArray docxWithBody(const QByteArray& bodyXml)
{
    return detail::writeZip({{"word/document.xml",
                              "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                              "wordprocessingml/2006/main\"><w:body>"
                                  + bodyXml + "</w:body></w:document>"}});
}

// One input from another writer: the name shown in the trace, the raw bytes, and the Format to
// read them as.
struct Foreign {
    const char* name;
    QByteArray bytes;
    Format format;
};

// Another writer's page fields carry no bookmark of ours; its landscape page
// may come as the portrait size and a flag.
TEST(PageFields, AnotherWritersPageFieldsAndLandscapeAreRead)
{
    // Both inputs give an A4 page in twips as 11906 x 16838 (portrait numbers) plus a landscape
    // mark: \landscape in RTF, w:orient in docx. Both inputs read "Pagina 2 di 5", with 2 and 5
    // stored as the fields' cached results. In the docx the PAGE field is a complex field (begin,
    // instrText, separate, result, end runs) and NUMPAGES is a fldSimple, so both field forms are
    // read.
    const Foreign cases[] = {
        {"rtf", "{\\rtf1\\ansi\\paperw11906\\paperh16838\\landscape\\sectd Pagina {\\field{\\*\\fldinst PAGE \\\\* MERGEFORMAT}"
                "{\\fldrslt 2}} di {\\field{\\*\\fldinst { NUMPAGES }}{\\fldrslt {5}}}\\par}",
         Rtf},
        {"docx complex and simple",
         docxWithBody("<w:p><w:r><w:t xml:space=\"preserve\">Pagina </w:t></w:r>"
                      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
                      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>2</w:t></w:r>"
                      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t xml:space=\"preserve\"> di </w:t></w:r>"
                      "<w:fldSimple w:instr=\" NUMPAGES \\* Arabic \"><w:r><w:t>5</w:t></w:r></w:fldSimple></w:p>"
                      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\" w:orient=\"landscape\"/></w:sectPr>"),
         Word},
    };
    for (const Foreign& c : cases) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        // The landscape mark turns the portrait numbers around, so the setup must come back 16838
        // wide and 11906 high.
        const PageSetup found = load(d, c.bytes, c.format);
        EXPECT_EQ(found.width, 16838);
        EXPECT_EQ(found.height, 11906);
        EXPECT_EQ(d.body()->toPlainText(), "Pagina 2 di 5");
        // The cached results become the field texts, so "2" and "5" are kept as they were written.
        const std::vector<FieldInfo> f = fieldsOf(*d.body());
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[0].data, kPageNumberData);
        EXPECT_EQ(f[0].text, "2");
        EXPECT_EQ(f[1].data, kPageCountData);
        EXPECT_EQ(f[1].text, "5");
        // Page fields read from another writer must get the same kind and flags as the ones
        // numberTheFooter inserts: removable but not editable.
        for (const FieldInfo& x : f) {
            EXPECT_EQ(x.kind, kPageFieldKind);
            EXPECT_TRUE(x.deletable && !x.changeable);
        }
    }
}

// LibreOffice's table across an A4 page with 2 cm margins: columns in twips
// that add up to the text width. They are laid out at that width, and
// written back as they came.
TEST(ForeignTables, ColumnsKeepTheWidthsTheyWereDrawnWith)
{
    // Worked numbers: the page is 11906 twips wide, less two 1134 margins, which leaves 9638. Also
    // 1807 + 5421 + 2410 = 9638, so the three columns fill the text width exactly.
    const int twips[] = {1807, 5421, 2410};
    const QByteArray sect = "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\""
                            " w:bottom=\"1134\" w:left=\"1134\"/></w:sectPr>";
    QByteArray cells;
    for (const int w : twips)
        cells += "<w:tc><w:tcPr><w:tcW w:w=\"" + QByteArray::number(w) + "\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>"
                 "Aggiudicazione</w:t></w:r></w:p></w:tc>";
    // RTF gives right cell edges rather than widths: cellx1807, then 7228 (1807 + 5421), then 9638
    // (7228 + 2410). The docx gives the widths in tblGrid and in each tcW, with a table width of
    // 5000 pct.
    const Foreign cases[] = {
        {"rtf",
         "{\\rtf1\\ansi\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134"
         "\\trowd\\cellx1807\\cellx7228\\cellx9638 Aggiudicazione\\cell Aggiudicazione\\cell Aggiudicazione\\cell\\row}",
         Rtf},
        {"docx",
         docxWithBody("<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"1807\"/>"
                      "<w:gridCol w:w=\"5421\"/><w:gridCol w:w=\"2410\"/></w:tblGrid><w:tr>" + cells + "</w:tr></w:tbl><w:p/>"
                      + sect),
         Word},
    };
    for (const Foreign& c : cases) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        const PageSetup page = load(d, c.bytes, c.format);
        // Both inputs begin with the table, so a cursor at position 0 usually finds it; the loop
        // walks the blocks only if it did not.
        QTextTable* table = QTextCursor(d.body()).currentTable();
        for (QTextBlock b = d.body()->begin(); !table && b.isValid(); b = b.next())
            table = QTextCursor(b).currentTable();
        ASSERT_NE(table, nullptr);
        // The raw constraint values are summed and must match the text width from pageBox within
        // 1.0, so the columns are laid out across the page's text width.
        const QList<QTextLength> widths = table->format().columnWidthConstraints();
        ASSERT_EQ(widths.size(), 3);
        double sum = 0;
        for (const QTextLength& w : widths)
            sum += w.rawValue();
        EXPECT_NEAR(sum, pageBox(page).contentW, 1.0);

        // Saving back to docx must write each original twip width as a gridCol, with no drift from
        // the conversion to layout widths and back.
        const QByteArray again = saveDocx(d);
        const QByteArray xml = detail::ZipReader(again).read(QStringLiteral("word/document.xml"));
        for (const int w : twips)
            EXPECT_TRUE(xml.contains("<w:gridCol w:w=\"" + QByteArray::number(w) + "\"/>")) << w << xml.toStdString();
    }
}

// What Word and LibreOffice see: page fields they compute themselves, while
// a merge field stays a merge field.
TEST(PageFields, AreWrittenAsThePageFieldsOfWordAndLibreOffice)
{
    // The body gets a merge field whose data is COMUNE, and the footer gets the two page fields,
    // so one save carries both kinds.
    TxDocument d;
    QTextCursor c(d.body());
    insertField(c, 1, "COMUNE", "Bellavista");
    numberTheFooter(d);
    const QByteArray rtf = save(d, Rtf);
    // In RTF each page field must be written with a PAGE or NUMPAGES instruction, and the merge
    // field as MERGEFIELD followed by its data name.
    EXPECT_TRUE(rtf.contains("{\\field{\\*\\fldinst { PAGE }}{\\fldrslt {")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("{\\field{\\*\\fldinst { NUMPAGES }}"));
    EXPECT_TRUE(rtf.contains("{\\field{\\*\\fldinst { MERGEFIELD COMUNE }}"));
    // In the docx the footer's page fields must be fldSimple elements with no w:sdt in the footer,
    // while the body's merge field is written inside a w:sdt.
    const detail::ZipReader docx(saveDocx(d));
    const QByteArray footer = docx.read("word/footer1.xml");
    EXPECT_TRUE(footer.contains("<w:fldSimple w:instr=\" PAGE \">")) << footer.constData();
    EXPECT_TRUE(footer.contains("<w:fldSimple w:instr=\" NUMPAGES \">"));
    EXPECT_FALSE(footer.contains("<w:sdt>"));
    EXPECT_TRUE(docx.read("word/document.xml").contains("<w:sdt>"));
}

TEST(PageFields, FooterShowsTheNumbersOfEachPage)
{
    // numberedFooter returns a separate document with the page fields filled in for one page and
    // page count. Each case reads that copy's text.
    TxDocument d;
    numberTheFooter(d);
    const struct {
        int page, pages;
        const char* text;
    } cases[] = {{1, 1, "Pagina 1 di 1"}, {2, 3, "Pagina 2 di 3"}, {12, 120, "Pagina 12 di 120"}};
    for (const auto& c : cases) {
        const auto numbered = numberedFooter(*d.footer(), c.page, c.pages);
        ASSERT_NE(numbered, nullptr);
        EXPECT_EQ(numbered->toPlainText(), c.text);
    }
    EXPECT_EQ(d.footer()->toPlainText(), "Pagina 1 di 1"); // the footer itself is left alone
    TxDocument plain;
    QTextCursor(plain.footer()).insertText("Prat. 12");
    // A footer without page fields gives nullptr instead of a copy.
    EXPECT_EQ(numberedFooter(*plain.footer(), 2, 3), nullptr);
}

// ---- PDF ---------------------------------------------------------------

QString run(const QString& program, const QStringList& args)
{
    // Waits up to 60 seconds. On a timeout, a crash or a nonzero exit, the function returns a
    // message naming the program, followed by its stderr, instead of the output. The parsers then
    // find nothing they expect, and the failing checks print that message.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct PdfFacts {
    int pages = 0;
    // Taken from pdfinfo's "Page size:" line, e.g. "595 x 842 pts (A4)".
    QString pageSize;        // pdfinfo's "Page size:" line
    QStringList texts;       // pdftotext, page by page
    QStringList fontLines;   // pdffonts, one line a font
};

PdfFacts readPdf(const QString& pdf)
{
    PdfFacts f;
    const QString info = run("pdfinfo", {pdf});
    // If no "Pages:" line is found, the capture is empty and toInt gives 0.
    f.pages = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
    f.pageSize = QRegularExpression("Page size:\\s+(.*)").match(info).captured(1).trimmed();
    // "-" sends the text to stdout, and -layout keeps the layout of each line. pdftotext ends
    // every page with a form feed, so splitting leaves one empty trailing piece, which the next
    // step drops.
    f.texts = run("pdftotext", {"-layout", pdf, "-"}).split(QLatin1Char('\f'));
    if (!f.texts.isEmpty() && f.texts.last().trimmed().isEmpty())
        f.texts.removeLast();
    // pdffonts prints a header line and a dashed line before the one-line-per-font table; mid(2)
    // skips those two.
    f.fontLines = run("pdffonts", {pdf}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    return f;
}

// The number after "Riga" where it first (or last) appears on the page.
int lineNumber(const QString& text, bool last)
{
    // Returns -1 when the page has no "Riga" line. If last is false, the loop stops at the first
    // match; otherwise it keeps the final one. For example, on a page running from "Riga 48" to
    // "Riga 96" it gives 48 or 96.
    const auto matches = QRegularExpression("Riga (\\d+)\\b").globalMatch(text);
    int n = -1;
    for (auto it = matches; it.hasNext();) {
        n = it.next().captured(1).toInt();
        if (!last)
            break;
    }
    return n;
}

TEST(PdfExport, EveryPageWithItsTextNumberedFooterAndEmbeddedFonts)
{
    // Twips divide by 20 to give points. 11906 / 20 = 595.3 shows as 595, and 16838 / 20 = 841.9
    // as 842. Letter is 12240 / 20 = 612 by 15840 / 20 = 792.
    const struct {
        const char* name;
        PageSetup page;
        const char* pageSize;
    } cases[] = {
        {"A4", {11906, 16838, 1440, 1440, 1440, 1440}, "595 x 842 pts (A4)"},
        {"A4 landscape", {16838, 11906, 1134, 1134, 1134, 1134}, "842 x 595 pts (A4)"},
        {"Letter, narrow margins", {12240, 15840, 720, 720, 720, 720}, "612 x 792 pts (letter)"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        d.page = c.page;
        QTextCursor body(d.body());
        // insertText turns each '\n' into a paragraph break. That gives 150 paragraphs, and the
        // last one has no break, so the body ends on "Riga 150".
        for (int i = 1; i <= 150; ++i)
            body.insertText(QStringLiteral("Riga %1 del verbale di gara%2").arg(i).arg(i < 150 ? "\n" : ""));
        numberTheFooter(d);
        const QString pdf = dir.filePath(QStringLiteral("%1.pdf").arg(c.name));
        exportPdf(d, pdf);

        // The editor's own page count is the reference for the PDF. At least three pages means
        // some page sits between the first and the last.
        const int pages = d.body()->pageCount();
        ASSERT_GE(pages, 3);
        const PdfFacts f = readPdf(pdf);
        EXPECT_EQ(f.pages, pages);
        EXPECT_EQ(f.pageSize, c.pageSize);
        ASSERT_EQ(f.texts.size(), pages);
        // next holds the line number expected first on the coming page. Page 1 must start at Riga
        // 1, each later page at one past the previous page's last line, and after the final page
        // next must be 151.
        int next = 1;
        for (int i = 0; i < pages; ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_TRUE(f.texts[i].contains(QStringLiteral("Pagina %1 di %2").arg(i + 1).arg(pages))) << f.texts[i].toStdString();
            // The lines run on from page to page, none lost, none twice.
            EXPECT_EQ(lineNumber(f.texts[i], false), next);
            next = lineNumber(f.texts[i], true) + 1;
        }
        EXPECT_EQ(next, 151);
        ASSERT_FALSE(f.fontLines.isEmpty());
        for (const QString& font : f.fontLines) // columns: name type encoding emb sub uni ...: embedded, with Unicode
            EXPECT_TRUE(font.contains(QRegularExpression("\\s+yes\\s+(yes|no)\\s+yes\\s+"))) << font.toStdString();
    }
}

TEST(PdfExport, AFileThatCannotBeWrittenIsAnError)
{
    // "manca" does not exist in the new temporary directory, so out.pdf cannot be created.
    // exportPdf must throw an orv::Error whose message names that path.
    QTemporaryDir dir;
    TxDocument d;
    QTextCursor(d.body()).insertText("testo");
    try {
        exportPdf(d, dir.filePath("manca/out.pdf"));
        FAIL() << "no error";
    } catch (const orv::Error& e) {
        EXPECT_TRUE(e.message().contains("manca/out.pdf")) << e.message().toStdString();
    }
}

} // namespace
