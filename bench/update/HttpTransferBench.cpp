// Download throughput of THttpTransfer against the curl command, both
// fetching the same 100 MB body from a server on 127.0.0.1, and the growth
// of the resident memory while a body goes to a file (it should stay flat)
// or to memory (it grows by the body).
//
//   update_bench [--benchmark_filter=...]
// Compare the bytes_per_second columns; rss_growth_MB is the largest
// resident-set growth seen during one download.
#include "CurlCommand.h"
#include "LoopbackHttpServer.h"
#include "update/HttpTransfer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace orv;
using orv::test::HttpConnection;
using orv::test::HttpRequest;
using orv::test::LoopbackHttpServer;

namespace {

// The body is sent in 1 MiB chunks. 100 MiB is an exact multiple of that, so the loop sends 100
// chunks, exactly the Content-Length.
constexpr qint64 kBodySize = 100LL * 1024 * 1024;
constexpr int kChunk = 1024 * 1024;

// The server is made on first use and kept for the whole run, so every benchmark and iteration
// talks to the same one. Each reply is a header with the full length and "Connection: close",
// followed by the same chunk repeated. A failed send ends the reply early.
LoopbackHttpServer& server()
{
    static LoopbackHttpServer s([](const HttpRequest&, HttpConnection& c) {
        // The chunk is filled once and reused for every chunk of every reply.
        static const QByteArray chunk = [] {
            QByteArray b(kChunk, '\0');
            for (int i = 0; i < kChunk; ++i)
                b[i] = char(i * 7 + i / 251);
            return b;
        }();
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                    + QByteArray::number(kBodySize) + "\r\nConnection: close\r\n\r\n"))
            return;
        for (qint64 sent = 0; sent < kBodySize; sent += kChunk) {
            if (!c.send(chunk))
                return;
        }
    });
    return s;
}

// Takes the second field of /proc/self/statm, the resident page count, and counts each page as
// 4096 bytes. A failed open gives 0.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

enum class Destination { File, Memory };

// Each iteration makes a fresh transfer and runs a local event loop until OnDone or
// OnTransferFailed quits it. Without a FileName the body goes to memory. A 5 ms timer samples the
// resident size during the loop, and one more sample after it catches growth the timer missed.
// worstGrowth is kept across all iterations.
void downloadWithTransfer(benchmark::State& state, Destination destination, bool progress)
{
    QTemporaryDir dir;
    qint64 worstGrowth = 0;
    bool failed = false;
    for (auto _ : state) {
        THttpTransfer t;
        t.URL = server().url(QStringLiteral("/release.bin"));
        t.Proxy.AccessType = atDirect;
        if (destination == Destination::File)
            t.FileName = dir.filePath(QStringLiteral("release.bin.uTMP"));
        qint64 received = 0;
        // The progress handler runs on each update. OnDone then overwrites received with the final
        // count.
        if (progress)
            t.OnTransferProgress = [&](THttpTransfer&, const QString&, qint64, qint64 bytes, int, int, quint8,
                                       float, QIODevice*) { received = bytes; };
        QEventLoop loop;
        t.OnDone = [&](THttpTransfer&, const QString&, QIODevice*, qint64 bytes) {
            received = bytes;
            loop.quit();
        };
        t.OnTransferFailed = [&](THttpTransfer&) {
            failed = true;
            loop.quit();
        };
        const qint64 before = residentBytes();
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { worstGrowth = qMax(worstGrowth, residentBytes() - before); });
        sampler.start(5);
        t.StartTransfer();
        loop.exec();
        sampler.stop();
        worstGrowth = qMax(worstGrowth, residentBytes() - before);
        // A failure, or a count other than the full body, stops the benchmark. A short download
        // therefore cannot pass for a fast one.
        if (failed || received != kBodySize) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBodySize);
    state.counters["rss_growth_MB"] = double(worstGrowth) / (1024.0 * 1024.0);
}

void BM_TransferToFile(benchmark::State& state) { downloadWithTransfer(state, Destination::File, false); }
void BM_TransferToFileWithProgress(benchmark::State& state) { downloadWithTransfer(state, Destination::File, true); }
void BM_TransferToMemory(benchmark::State& state) { downloadWithTransfer(state, Destination::Memory, false); }

void BM_CurlCommandToFile(benchmark::State& state)
{
    orv::bench::downloadWithCurlCommand(state, server().url(QStringLiteral("/release.bin")), kBodySize);
}

} // namespace

// Real time is reported because a download is mostly waiting on the socket and the event loop.
// Iterations are fixed at 8, since each one moves 100 MiB.
BENCHMARK(BM_CurlCommandToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_TransferToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_TransferToFileWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_TransferToMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // A mistyped or unknown option stops the program instead of being silently ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
