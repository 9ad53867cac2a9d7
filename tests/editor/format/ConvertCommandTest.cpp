// orvanta-admin convert, run as the administrator runs it.
#include "DocFixture.h"
#include "editor/format/DocumentIO.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orv::doc;

namespace {

struct Result {
    int exitCode;
    QString output;
};

// Runs the built orvanta-admin convert with the given arguments and environment and waits up to 60
// seconds; a timeout only records a failure, and the exit code and output are then taken as they
// are.
Result convert(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    // Merges stderr into stdout, so the checks find a message on either stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ORVANTA_BINARY_DIR "/bin/orvanta-admin"), QStringList{"convert"} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

TEST(ConvertCommand, ChainsEveryFormatByTheNamesEndings)
{
    QTemporaryDir dir;
    TxDocument original;
    orv::test::buildShowcase(original, 1);
    // Non-default page values, so the round trip can compare them exactly.
    original.page = {12000, 16000, 1000, 1000, 1000, 1000};
    saveDocumentFile(original, dir.filePath("a.txm"));
    // Each file is converted into the next one, so only the endings, in either case, choose each
    // format.
    const QStringList chain = {"a.txm", "b.RTF", "c.docx", "d.doc", "e.dat", "f.txt"};
    for (int i = 0; i + 1 < chain.size(); ++i) {
        const Result r = convert({dir.filePath(chain[i]), dir.filePath(chain[i + 1])});
        ASSERT_EQ(r.exitCode, 0) << chain[i].toStdString() << ": " << r.output.toStdString();
    }
    TxDocument back;
    // The .dat file is reloaded for the structural checks, while the plain-text f.txt is only
    // searched for the table cells joined by a tab.
    loadDocumentFile(back, dir.filePath("e.dat")); // header + own format
    EXPECT_EQ(back.page, original.page);
    EXPECT_EQ(back.body()->toPlainText(), original.body()->toPlainText());
    EXPECT_EQ(back.footer()->toPlainText(), "Piede di pagina prova");
    EXPECT_EQ(fieldsOf(*back.body()).size(), 2u);
    // A .doc output is written as RTF.
    EXPECT_TRUE(orv::test::readFile(dir.filePath("d.doc")).startsWith("{\\rtf1"));
    EXPECT_TRUE(QString::fromUtf8(orv::test::readFile(dir.filePath("f.txt"))).contains("Cella A1\tCella B1"));
}

// Headless, as on a server: no display and no platform chosen.
TEST(ConvertCommand, LaysOutAndExportsPdf)
{
    QTemporaryDir dir;
    TxDocument original;
    orv::test::buildShowcase(original, 3);
    // The width is larger than the height, so the PDF page is expected in landscape, 842 by 595
    // points.
    original.page = {16838, 11906, 1000, 1000, 1000, 1000};
    QTextCursor footer(original.footer());
    footer.movePosition(QTextCursor::End);
    footer.insertText(" - pagina ");
    // A page-number field in the footer must print each page's own number, which is checked on
    // page 2.
    orv::test::insertField(footer, 50, kPageNumberData, "1", kPageFieldKind, false, true);
    saveDocumentFile(original, dir.filePath("a.txm"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With all three variables removed the tool has neither a display nor a chosen platform
    // plugin.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    const Result r = convert({dir.filePath("a.txm"), dir.filePath("a.PDF")}, env);
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();

    QProcess info;
    info.start("pdfinfo", {dir.filePath("a.PDF")});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString facts = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(facts.contains(QRegularExpression("Page size:\\s+842 x 595 pts"))) << facts.toStdString();
    const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(facts).captured(1).toInt();
    ASSERT_GE(pages, 3);
    QProcess text;
    // -f 2 -l 2 extracts only page 2, and - sends the text to stdout.
    text.start("pdftotext", {"-f", "2", "-l", "2", dir.filePath("a.PDF"), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString page2 = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(page2.contains("Piede di pagina prova - pagina 2")) << page2.toStdString();
    EXPECT_TRUE(page2.contains("Riga di testo")) << page2.toStdString();
}

TEST(ConvertCommand, UnreadableInputFailsWithAMessage)
{
    QTemporaryDir dir;
    orv::test::writeFile(dir.filePath("rotto.rtf"), "non sono RTF");
    orv::test::writeFile(dir.filePath("corto.txm"), "ab");
    // Missing, malformed and too short inputs are each tried with an RTF and a PDF output: every
    // run must fail, name the input and create no output file.
    for (const QString& in : {dir.filePath("manca.txm"), dir.filePath("rotto.rtf"), dir.filePath("corto.txm")}) {
        for (const char* out : {"out.rtf", "out.pdf"}) {
            const Result r = convert({in, dir.filePath(out)});
            EXPECT_NE(r.exitCode, 0) << in.toStdString();
            EXPECT_TRUE(r.output.contains(in)) << r.output.toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath(out)));
        }
    }
    // A PDF that cannot be written names its file.
    saveDocumentFile(TxDocument(), dir.filePath("vuoto.txm"));
    // The folder manca does not exist, so the PDF cannot be created.
    const Result r = convert({dir.filePath("vuoto.txm"), dir.filePath("manca/out.pdf")});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.output.contains("manca/out.pdf")) << r.output.toStdString();
    // A single path, without an output, is rejected.
    EXPECT_NE(convert({dir.filePath("solo-uno.txm")}).exitCode, 0);
}

} // namespace
