// Plain text, the Word import that decides from the first bytes, and the
// confinement of the antiword program that reads old Word files.
#include "DocFixture.h"
#include "editor/format/DocumentIO.h"
#include "editor/format/Formats.h"
#include "editor/format/Zip.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace orv::doc;

namespace {

TEST(PlainText, ReadsUtf8OrWindows1252)
{
    // UTF-8 is decoded when valid; otherwise Windows-1252 applies, where E0 is à and 80 is €. A
    // BOM is dropped, and each of CRLF, CR and LF ends a paragraph. Empty bytes give an empty
    // document.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"citt\xc3\xa0 \xe2\x82\xac", QStringLiteral("città €")},
        {"citt\xe0 \x80", QStringLiteral("città €")},           // not UTF-8: Windows-1252
        {"\xef\xbb\xbfuno\r\ndue\rtre\nquattro", QStringLiteral("uno\ndue\ntre\nquattro")},
        {"", QString()},
    };
    for (const auto& [bytes, text] : cases) {
        // Each case loads into a fresh document.
        TxDocument d;
        load(d, bytes, PlainText);
        EXPECT_EQ(d.body()->toPlainText(), text) << bytes.toStdString();
    }
}

TEST(PlainText, WritesUtf8WithTablesAsTabbedLines)
{
    TxDocument d;
    QTextCursor c(d.body());
    c.insertText(QStringLiteral("Città"));
    // The table goes in after "Città". Its cell (1, 0) stays empty, which is why that line starts
    // with a tab.
    QTextTable* t = c.insertTable(2, 2);
    t->cellAt(0, 0).firstCursorPosition().insertText("a");
    t->cellAt(0, 1).firstCursorPosition().insertText("b");
    t->cellAt(1, 1).firstCursorPosition().insertText("d");
    // One past the table's last position is the block after the table, where "fine" goes.
    c.setPosition(t->lastPosition() + 1);
    c.insertText("fine");
    // Lines end in CRLF, cells in a row are joined by tabs, and à is written as UTF-8.
    EXPECT_EQ(save(d, PlainText), QByteArray("Citt\xc3\xa0\r\na\tb\r\n\td\r\nfine"));
}

TEST(WordImport, DecidesFromTheFirstBytes)
{
    TxDocument source;
    QTextCursor(source.body()).insertText("contenuto");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
        const char* message;
    };
    // RTF and docx bytes load whatever format was asked for. Plain text is refused as not Word,
    // and a bare zip header or a truncated docx is reported as damaged.
    const std::vector<Case> cases = {
        {"RTF under a .doc name", save(source, Rtf), true, ""},
        {"docx", saveDocx(source), true, ""},
        {"plain text", "contenuto", false, "non è un documento Word"},
        {"zip without a document", QByteArray("PK\x03\x04", 4) + QByteArray(100, '\0'), false, "danneggiato"},
        {"cut docx", saveDocx(source).left(200), false, "danneggiato"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        if (c.loads) {
            load(d, c.bytes, Word);
            EXPECT_EQ(d.body()->toPlainText(), "contenuto");
            continue;
        }
        try {
            load(d, c.bytes, Word);
            ADD_FAILURE() << "loaded";
        } catch (const orv::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
    }
}

TEST(WordImport, BrokenOldWordFileGivesAClearMessage)
{
    // An OLE header with nothing behind it: antiword fails, or is missing;
    // either way the message names the cause.
    TxDocument d;
    try {
        // The 8-byte OLE compound-file signature followed by zeros, so the import hands the bytes
        // to antiword.
        load(d, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'), Word);
        ADD_FAILURE() << "loaded";
    } catch (const orv::Error& e) {
        EXPECT_TRUE(e.message().contains("antiword")) << e.message().toStdString();
    }
}

// What Word and LibreOffice put in styles rather than in the text: the size
// and weight of headings, the borders of a table style or of each cell.
TEST(WordImport, KeepsHeadingStylesAndTableBorders)
{
    const QByteArray ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    // w:sz is in half-points: Heading's 28 is 14 pt, and Heading1's own 32 is 16 pt. Heading1 also
    // takes its bold from Heading. "Loop" names itself as its base, and TableGrid gives a table
    // style with a top border.
    const QByteArray styles =
        "<w:styles " + ns + ">"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading\"><w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:basedOn w:val=\"Heading\"/>"
        "<w:rPr><w:sz w:val=\"32\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/><w:rPr><w:i/></w:rPr></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:tblPr><w:tblBorders><w:top w:val=\"single\"/>"
        "</w:tblBorders></w:tblPr></w:style></w:styles>";
    // Builds a minimal package holding only document.xml and styles.xml, so the reader must cope
    // without any other parts.
    auto package = [&](const QByteArray& body) {
        return orv::doc::detail::writeZip(
            {{"word/document.xml", "<w:document " + ns + "><w:body>" + body + "</w:body></w:document>"},
             {"word/styles.xml", styles}});
    };
    auto para = [](const QByteArray& style, const QByteArray& runProps = {}) {
        return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr><w:r><w:rPr>" + runProps
               + "</w:rPr><w:t>testo</w:t></w:r></w:p>";
    };
    struct TextCase {
        const char* name;
        QByteArray body;
        double points; // 0: the document's default
        bool bold, italic;
    };
    // A run's own w:b of 0 cancels the bold inherited from the style. The self-based style must
    // neither hang nor lose its italic. An unknown style id falls back to the default.
    const std::vector<TextCase> texts = {
        {"heading through its base", para("Heading1"), 16, true, false},
        {"the run undoes the bold", para("Heading1", "<w:b w:val=\"0\"/>"), 16, false, false},
        {"a style based on itself", para("Loop"), 0, false, true},
        {"an unknown style", para("Nessuno"), 0, false, false},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        loadDocx(d, package(c.body));
        QTextCursor cur(d.body());
        // A cursor's char format is that of the character before it, here the first "t" of
        // "testo".
        cur.setPosition(1);
        const QTextCharFormat f = cur.charFormat();
        EXPECT_EQ(f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0, c.points);
        EXPECT_EQ(f.fontWeight() == QFont::Bold, c.bold);
        EXPECT_EQ(f.fontItalic(), c.italic);
    }
    const QByteArray cell = "<w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc>";
    struct TableCase {
        const char* name;
        QByteArray table;
        bool borders;
    };
    // Borders from a table style or from a cell both give the table a border. A "nil" border and a
    // plain table give none. Each table sits between empty paragraphs.
    const std::vector<TableCase> tables = {
        {"table style", "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/></w:tblPr><w:tr>" + cell + "</w:tr></w:tbl>", true},
        {"cell borders", "<w:tbl><w:tr><w:tc><w:tcPr><w:tcBorders><w:top w:val=\"single\" w:sz=\"4\"/></w:tcBorders>"
                         "<w:shd w:fill=\"D9E2F3\"/></w:tcPr><w:p/></w:tc></w:tr></w:tbl>", true},
        {"cell borders of none", "<w:tbl><w:tr><w:tc><w:tcPr><w:tcBorders><w:top w:val=\"nil\"/></w:tcBorders>"
                                 "</w:tcPr><w:p/></w:tc></w:tr></w:tbl>", false},
        {"plain", "<w:tbl><w:tr>" + cell + "</w:tr></w:tbl>", false},
    };
    for (const TableCase& c : tables) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        loadDocx(d, package("<w:p/>" + c.table + "<w:p/>"));
        QTextTable* t = orv::test::firstTable(*d.body());
        ASSERT_TRUE(t);
        EXPECT_EQ(t->format().border() > 0, c.borders);
    }
}

// Word takes its own defaults (Calibri 11) for what a file leaves open.
TEST(Docx, WritesTheDefaultFontAndSize)
{
    TxDocument d;
    QTextCursor(d.body()).insertText("testo");
    const orv::doc::detail::ZipReader zip(saveDocx(d));
    // Both the font and the 12 pt size (24 half-points) must be written explicitly, and the
    // document relationships must point at styles.xml.
    const QByteArray styles = zip.read(QStringLiteral("word/styles.xml"));
    EXPECT_TRUE(styles.contains("<w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\""));
    EXPECT_TRUE(styles.contains("<w:sz w:val=\"24\"/>"));
    EXPECT_TRUE(zip.read(QStringLiteral("word/_rels/document.xml.rels")).contains("Target=\"styles.xml\""));
}

TEST(Docx, SavesTheSameBytesForTheSameDocument)
{
    TxDocument d;
    orv::test::buildShowcase(d, 1);
    // Two saves of one document must match byte for byte. Anything in the package that changes
    // between saves fails this test.
    EXPECT_EQ(saveDocx(d), saveDocx(d));
}


// Old Word files come from outside; antiword runs with limits and, where
// bubblewrap works, in a sandbox. A stand-in program shows what it can do.
class AntiwordConfinement : public ::testing::Test {
protected:
    using Sandbox = detail::AntiwordSetup::Sandbox;
    QTemporaryDir dir;
    // antiwordSetup() returns a reference to settings that the tests overwrite. The copy taken at
    // construction is put back in TearDown so later tests see the settings as they were.
    detail::AntiwordSetup saved = detail::antiwordSetup();

    void TearDown() override { detail::antiwordSetup() = saved; }

    // Writes an sh script under the temporary directory and makes it executable by the owner only.
    // The path it returns stands in for antiword.
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    static bool bubblewrapRunsHere()
    {
        QProcess p;
        // bwrap unshares every namespace, binds /usr read-only, links /lib and /lib64 into it, and
        // runs true. Only a normal exit with code 0 within 10 s counts as working.
        p.start(QStringLiteral("/usr/bin/bwrap"), {"--unshare-all", "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib",
                                                   "/lib", "--symlink", "usr/lib64", "/lib64", "/usr/bin/true"});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // The message readBinaryWord gives, empty when it read the file.
    static QString failure(const QByteArray& data)
    {
        try {
            detail::readBinaryWord(data);
            return {};
        } catch (const orv::Error& e) {
            return e.message();
        }
    }
};

// Collects warning-level Qt messages while keepWarning is installed. Each case clears the list
// first.
QStringList warnings;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        warnings.append(text);
}

TEST_F(AntiwordConfinement, AReaderThatLoopsIsStoppedByTheCpuLimit)
{
    struct Case {
        const char* name;
        Sandbox sandbox;
        const char* bwrap;
        bool fallsBack; // and says so in the log
    };
    const std::vector<Case> cases = {
        {"bubblewrap", Sandbox::Bubblewrap, "/usr/bin/bwrap", false},
        {"limits alone", Sandbox::LimitsOnly, "/usr/bin/bwrap", false},
        {"no bubblewrap: limits alone", Sandbox::Auto, "/nonexistent/bwrap", true},
    };
    const QString loop = script("antiword", "while :; do :; done\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sandbox == Sandbox::Bubblewrap && !bubblewrapRunsHere()) {
            // Bubblewrap missing here counts as a failure, not a skip.
            ADD_FAILURE() << "bubblewrap does not run here"; // it is installed with the build's packages
            continue;
        }
        detail::AntiwordSetup& s = detail::antiwordSetup();
        s.antiword = loop;
        s.bwrap = QString::fromLatin1(c.bwrap);
        s.sandbox = c.sandbox;
        s.cpuSeconds = 1;
        s.wallSeconds = 120; // the CPU limit must stop it long before
        warnings.clear();
        // The handler is installed only around the call, and the previous one is put back straight
        // after.
        const QtMessageHandler before = qInstallMessageHandler(keepWarning);
        const QString message = failure("qualsiasi contenuto");
        qInstallMessageHandler(before);
        // Every sandbox choice gives the same message once the limit stops the program.
        EXPECT_EQ(message.toStdString(), "Il documento Word non può essere importato: il programma antiword ha superato "
                                         "i limiti di tempo o di memoria ed è stato interrotto.");
        // Only Auto with a bwrap that does not exist must log "senza sandbox".
        EXPECT_EQ(warnings.join("").contains("senza sandbox"), c.fallsBack) << warnings.join("\n").toStdString();
    }
}

TEST_F(AntiwordConfinement, TheSandboxShowsTheInputAloneAndReadOnly)
{
    if (!bubblewrapRunsHere())
        GTEST_SKIP() << "no user namespaces here: the limits alone apply (tested above)";
    // This file lies outside the input, so reading it shows whether the program sees the user's
    // files.
    QFile secret(dir.filePath("segreto.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("riservato");
    secret.close();
    // Reads the input, a file of the user's and the environment, then tries
    // to overwrite the input.
    const QString spy = script("antiword",
                               "letto=$(head -c 5 \"$3\")\n"
                               "altro=$(cat '" + secret.fileName().toUtf8() + "' 2>/dev/null)\n"
                               "if ( : > \"$3\" ) 2>/dev/null; then w=scritto; else w=protetto; fi\n"
                               "echo \"<book><para>[$letto][$altro][$w][$ORVANTA_PROVA]</para></book>\"\n");
    // The variable shows whether the environment reaches the program. It is unset at the end.
    qputenv("ORVANTA_PROVA", "ambiente");
    struct Case {
        Sandbox sandbox;
        const char* seen;
    };
    // Under bubblewrap, only the input is visible: the other file reads as empty, the write fails
    // and the variable is empty. With limits alone, all three get through.
    for (const Case& c : {Case{Sandbox::Bubblewrap, "[prova][][protetto][]"},
                          Case{Sandbox::LimitsOnly, "[prova][riservato][scritto][ambiente]"}}) {
        detail::AntiwordSetup& s = detail::antiwordSetup();
        s.antiword = spy;
        s.sandbox = c.sandbox;
        // The echoed XML becomes the first paragraph, whose runs are joined to compare the whole
        // line.
        const detail::ReadResult r = detail::readBinaryWord("prova del contenuto");
        ASSERT_FALSE(r.content.body.flow.items.empty());
        ASSERT_TRUE(r.content.body.flow.items.front().para);
        QString text;
        for (const auto& run : r.content.body.flow.items.front().para->runs)
            text += run.text;
        EXPECT_EQ(text.toStdString(), c.seen);
    }
    qunsetenv("ORVANTA_PROVA");
}

} // namespace
