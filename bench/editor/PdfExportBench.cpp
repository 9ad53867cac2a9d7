// Export of a 100-page document to PDF, side by side in one run:
//   ours      orvanta-admin convert X.docx X.pdf, a whole process as the
//             user starts it (start-up, reading the .docx, layout, PDF);
//   soffice   soffice --headless --convert-to pdf X.docx, LibreOffice's
//             start-up counted as a user would wait for it (its profile
//             already made by a first run that is not timed);
//   inside    the same work inside one process, without start-up.
// The ratio soffice / ours is the counter "times_faster"; the target is 3.
#include "LongDocument.h"
#include "editor/format/DocumentIO.h"
#include "editor/format/PagePainter.h"
#include "editor/format/PdfExport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextTable>
#include <benchmark/benchmark.h>

using namespace orv::doc;

namespace {

// About 22 paragraphs a page, "Pagina N di M" in the footer.
void buildHundredPages(TxDocument& d)
{
    int fieldId = orv::bench::buildLongDocument(d, {.linesPerPage = 22});
    QTextCursor f(d.footer());
    f.insertText(QStringLiteral("Pagina "));
    f.insertText(QStringLiteral("1"), fieldFormat(fieldId++, kPageNumberData, kPageFieldKind, false, true));
    f.insertText(QStringLiteral(" di "), QTextCharFormat());
    f.insertText(QStringLiteral("1"), fieldFormat(fieldId++, kPageCountData, kPageFieldKind, false, true));
}

struct Fixture {
    QTemporaryDir dir;
    QString docx;
    int pages = 0;
    Fixture()
    {
        TxDocument d;
        buildHundredPages(d);
        docx = dir.filePath(QStringLiteral("capitolato.docx"));
        writeAnyFile(d, docx);
        prepareForPages(d);
        pages = d.body()->pageCount();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Milliseconds the program took, or -1 when it failed.
double runTimed(const QString& program, const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

QString soffice() { return QStandardPaths::findExecutable(QStringLiteral("soffice")); }

QStringList sofficeArgs(const QString& outDir)
{
    Fixture& f = fixture();
    return {QStringLiteral("-env:UserInstallation=file://") + f.dir.filePath(QStringLiteral("profilo")),
            QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
            QStringLiteral("pdf"), QStringLiteral("--outdir"), outDir, f.docx};
}

int pdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("Pages:"));
    return at < 0 ? 0 : out.mid(at + 6).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
}

void BM_SideBySide(benchmark::State& state)
{
    Fixture& f = fixture();
    if (soffice().isEmpty()) {
        state.SkipWithError("soffice is not installed");
        return;
    }
    const QString ours = f.dir.filePath(QStringLiteral("ours.pdf"));
    const QString theirs = f.dir.filePath(QStringLiteral("lo"));
    QDir().mkpath(theirs);
    runTimed(soffice(), sofficeArgs(theirs)); // makes LibreOffice's profile, once, untimed
    double oursMs = 0, theirsMs = 0;
    for (auto _ : state) {
        const double a = runTimed(QStringLiteral(ORVANTA_ADMIN), {QStringLiteral("convert"), f.docx, ours});
        const double b = runTimed(soffice(), sofficeArgs(theirs));
        if (a < 0 || b < 0) {
            state.SkipWithError("a conversion failed");
            return;
        }
        oursMs += a;
        theirsMs += b;
        state.SetIterationTime((a + b) / 1000);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursMs / n;
    state.counters["soffice_ms"] = theirsMs / n;
    state.counters["times_faster"] = theirsMs / oursMs;
    state.counters["pages_ours"] = pdfPages(ours);
    state.counters["pages_soffice"] = pdfPages(theirs + QStringLiteral("/capitolato.pdf"));
}

void BM_InsideOneProcess(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString out = f.dir.filePath(QStringLiteral("inside.pdf"));
    for (auto _ : state) {
        TxDocument d;
        readAnyFile(d, f.docx);
        exportPdf(d, out);
    }
    state.counters["pages"] = f.pages;
}

BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_InsideOneProcess)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
