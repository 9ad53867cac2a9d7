// A 100-page document with 20 tables and 10 pictures: loading and laying it
// out from our own format, and saving it, each beside QTextDocument's own
// HTML path on the same content (setHtml / toHtml). Target: at most 1.5
// times the HTML time. Memory: heap held by one loaded and laid-out document.
#include "LongDocument.h"
#include "editor/format/DocumentIO.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTextCursor>
#include <QTextTable>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace orv::doc;

namespace {

void buildLong(TxDocument& d)
{
    orv::bench::buildLongDocument(d, {.mergedCell = true});
    QTextCursor(d.footer()).insertText("Piede di pagina");
}

void layOut(QTextDocument& doc)
{
    doc.setPageSize(QSizeF(595, 842));
    benchmark::DoNotOptimize(doc.pageCount());
}

struct Fixture {
    QByteArray own;
    QString html;
    std::vector<std::pair<QString, QByteArray>> pictures;
    int pages = 0;
    Fixture()
    {
        TxDocument d;
        buildLong(d);
        own = save(d, OwnFormat);
        html = d.body()->toHtml();
        for (int i = 1; i <= 10; ++i) {
            const QString name = QStringLiteral("orv-image-%1.png").arg(i);
            pictures.emplace_back(name, imageBytes(*d.body(), name));
        }
        layOut(*d.body());
        pages = d.body()->pageCount();
    }
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

// Heap in use, in KiB: what a loaded document holds (the resident size
// says little once the allocator reuses freed pages).
long heapKiB()
{
    return long(mallinfo2().uordblks / 1024);
}

void BM_LoadOwnFormat(benchmark::State& state)
{
    const Fixture& f = fixture();
    long grown = 0;
    for (auto _ : state) {
        const long before = heapKiB();
        TxDocument d;
        load(d, f.own, OwnFormat);
        layOut(*d.body());
        grown = std::max(grown, heapKiB() - before);
    }
    state.counters["pages"] = f.pages;
    state.counters["fileKiB"] = double(f.own.size()) / 1024;
    state.counters["heapKiB"] = double(grown);
}

void BM_LoadHtml(benchmark::State& state)
{
    const Fixture& f = fixture();
    long grown = 0;
    for (auto _ : state) {
        const long before = heapKiB();
        TxDocument d;
        d.body()->setHtml(f.html);
        for (const auto& [name, bytes] : f.pictures)
            d.body()->addResource(QTextDocument::ImageResource, QUrl(name), bytes);
        layOut(*d.body());
        grown = std::max(grown, heapKiB() - before);
    }
    state.counters["fileKiB"] = double(f.html.toUtf8().size()) / 1024;
    state.counters["heapKiB"] = double(grown);
}

void BM_SaveOwnFormat(benchmark::State& state)
{
    TxDocument d;
    load(d, fixture().own, OwnFormat);
    for (auto _ : state)
        benchmark::DoNotOptimize(save(d, OwnFormat));
}

void BM_SaveHtml(benchmark::State& state)
{
    TxDocument d;
    load(d, fixture().own, OwnFormat);
    for (auto _ : state)
        benchmark::DoNotOptimize(d.body()->toHtml());
}

BENCHMARK(BM_LoadOwnFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOwnFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveHtml)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
