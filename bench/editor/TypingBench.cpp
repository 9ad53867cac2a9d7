// Typing into a long document in the word-processing control, with
// spelling on: the time from a key press to the page painted again, per
// keystroke. Documents of about 120 and 350 pages, the caret on the first
// page (every page after it moves), the middle one and the last. Target:
// p99 under 8 ms, and the long document within 1.3 times the shorter.
// Also the time to open the long document in the control and to export it
// to PDF, which the layout must not make slower.
#include "LongDocument.h"
#include "editor/SpellChecker.h"
#include "editor/TTextControl.h"
#include "editor/format/DocumentIO.h"
#include "editor/format/PdfExport.h"
#include "editor/format/TxDocument.h"

#include <QApplication>
#include <QKeyEvent>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextTable>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <vector>

using namespace orv;

namespace {

// A long capitolato with merge fields, tables and a few misspelt words;
// 100 pages of the builder come out as about 120 pages of A4.
void buildLong(doc::TxDocument& d, int pages)
{
    orv::bench::buildLongDocument(d, {.pages = pages * 100 / 120, .pictures = false, .misspellings = true});
    QTextCursor(d.footer()).insertText(QStringLiteral("Piede di pagina"));
}

enum Caret { First, Middle, Last };

// This thread's processor time: what the keystroke costs, apart from
// waiting for a processor on a busy machine.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_TypingKeystrokeToRepaint(benchmark::State& state)
{
    TTextControl tx;
    tx.resize(1000, 760);
    buildLong(tx.document(), int(state.range(0)));
    tx.document().body()->clearUndoRedoStacks();
    tx.show();
    tx.setFocus();
    // The caret at the start of a paragraph near the start, the middle or
    // the end of the text.
    const int blocks = tx.document().body()->blockCount();
    const int caret = int(state.range(1));
    const int number = caret == First ? 5 : caret == Middle ? blocks / 2 : blocks - 6;
    tx.setSelStart(tx.document().body()->findBlockByNumber(number).position());
    tx.viewport()->repaint(); // loads the dictionary and checks what is visible
    QCoreApplication::processEvents();

    const QString typed = QStringLiteral("la commissione ha valutato l'offertta economica e la documentazzione. ");
    std::vector<double> samples, edits, cpu;
    int i = 0;
    for (auto _ : state) {
        const QChar ch = typed[i++ % typed.size()];
        const double c0 = threadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, ch == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(&tx, &press);
        const auto edited = std::chrono::steady_clock::now();
        tx.viewport()->repaint();
        const auto t1 = std::chrono::steady_clock::now();
        cpu.push_back(threadCpuMs() - c0);
        edits.push_back(std::chrono::duration<double>(edited - t0).count() * 1000);
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000);
        QCoreApplication::processEvents();
    }
    state.counters["pages"] = tx.CurrentPages();
    state.counters["p50_ms"] = percentile(samples, 0.50);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    state.counters["max_ms"] = percentile(samples, 1.0);
    state.counters["cpu_p50_ms"] = percentile(cpu, 0.50);
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
    // Of which the edit and its layout, before any painting.
    state.counters["edit_p50_ms"] = percentile(edits, 0.50);
}

BENCHMARK(BM_TypingKeystrokeToRepaint)
    ->ArgNames({"pages", "caret"})
    ->ArgsProduct({{120, 350}, {First, Middle, Last}})
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The long document as a file of our own format, made once.
const QByteArray& longFile()
{
    static const QByteArray bytes = [] {
        doc::TxDocument d;
        buildLong(d, 350);
        return doc::save(d, doc::OwnFormat);
    }();
    return bytes;
}

// Opening: the file read into the control and its pages counted, up to
// the first page painted.
void BM_OpenLong(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capitolato.tx"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(longFile());
    f.close();
    int pages = 0;
    for (auto _ : state) {
        TTextControl tx;
        tx.resize(1000, 760);
        tx.show();
        tx.LoadDocument(path, 0, doc::OwnFormat);
        pages = tx.CurrentPages();
        tx.viewport()->repaint();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_OpenLong)->Unit(benchmark::kMillisecond)->Iterations(5);

// Export to PDF of the document as read from the file.
void BM_ExportLongPdf(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("capitolato.pdf"));
    for (auto _ : state) {
        doc::TxDocument d;
        doc::load(d, longFile(), doc::OwnFormat);
        doc::exportPdf(d, out);
    }
    state.counters["pdfKiB"] = double(QFileInfo(out).size()) / 1024;
}
BENCHMARK(BM_ExportLongPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!SpellDictionary::shared())
        fprintf(stderr, "No Italian dictionary: typing is measured without spelling.\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
