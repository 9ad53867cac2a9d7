// Typing into a 100-page document in the word-processing control, with
// spelling on: the time from a key press to the page painted again, per
// keystroke. Target: p99 under 16 ms (one frame at 60 Hz). Run with the
// caret on the first page (every page after it moves) and on page 50.
#include "LongDocument.h"
#include "editor/SpellChecker.h"
#include "editor/TTextControl.h"
#include "editor/format/TxDocument.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextTable>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <vector>

using namespace orv;

namespace {

// A long capitolato with merge fields, tables and a few misspelt words.
void buildLong(doc::TxDocument& d)
{
    orv::bench::buildLongDocument(d, {.pictures = false, .misspellings = true});
    QTextCursor(d.footer()).insertText(QStringLiteral("Piede di pagina"));
}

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
    buildLong(tx.document());
    tx.document().body()->clearUndoRedoStacks();
    tx.show();
    tx.setFocus();
    const int page = int(state.range(0));
    // The caret at the start of a paragraph on the chosen page.
    const QTextBlock target = tx.document().body()->findBlockByNumber(page * 29 + 5);
    tx.setSelStart(target.position());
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

BENCHMARK(BM_TypingKeystrokeToRepaint)->Arg(0)->Arg(50)->Arg(99)->Iterations(500)->UseManualTime()->Unit(benchmark::kMillisecond);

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
