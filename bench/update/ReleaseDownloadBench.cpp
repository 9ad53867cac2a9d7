// A 50 MB release file fetched by the update component, with its progress
// wizard shown, beside the curl command on the same loopback server.
//
//   release_download_bench [--benchmark_filter=...]
// Compare bytes_per_second. For the component: buffer_KB is the read size
// of a release file (4 KB was the old one: one user-interface call per
// block), interval_ms the coalescing of progress events (0: one per
// block), progress_events how many progress events arrived, wizard_updates
// how often the wizard's bars or labels changed, and max_gap_ms the longest
// time the wizard went without a change while bytes arrived (its smoothness).
// The component's time includes checking the file's SHA-256 (check_ms: from
// the last byte to the file counted as done).
#include "CurlCommand.h"
#include "LoopbackHttpServer.h"
#include "update/ReleaseSignature.h"
#include "update/WebUpdater.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace orv;
using orv::test::HttpConnection;
using orv::test::HttpRequest;
using orv::test::LoopbackHttpServer;

namespace {

constexpr qint64 kBodySize = 50LL * 1024 * 1024;
constexpr int kChunk = 1024 * 1024;

const QByteArray& chunk()
{
    static const QByteArray b = [] {
        QByteArray c(kChunk, '\0');
        for (int i = 0; i < kChunk; ++i)
            c[i] = char(i * 7 + i / 251);
        return c;
    }();
    return b;
}

const ReleaseKeyPair& key()
{
    static const ReleaseKeyPair k = GenerateReleaseKeyPair();
    return k;
}

LoopbackHttpServer& server();

QByteArray infoFile()
{
    static const QByteArray info = [] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (qint64 sent = 0; sent < kBodySize; sent += kChunk)
            hash.addData(chunk());
        const QByteArray text = "#version=3.01\r\n#url1=" + server().url(QStringLiteral("/Novita.pdf")).toUtf8()
            + "\r\n#url1.sha256=" + hash.result().toHex() + "\r\n#url1.length=" + QByteArray::number(kBodySize)
            + "\r\n";
        return SignInfoFile(text, key().SecretKey);
    }();
    return info;
}

LoopbackHttpServer& server()
{
    static LoopbackHttpServer s([](const HttpRequest& r, HttpConnection& c) {
        if (r.target == "/release.inf") {
            c.send(LoopbackHttpServer::response(200, infoFile()));
            return;
        }
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                    + QByteArray::number(kBodySize) + "\r\nConnection: close\r\n\r\n"))
            return;
        for (qint64 sent = 0; sent < kBodySize; sent += kChunk)
            if (!c.send(chunk()))
                return;
    });
    return s;
}

void BM_UpdateComponentWithWizard(benchmark::State& state)
{
    (void)infoFile();
    QTemporaryDir dir;
    int progressEvents = 0;
    int wizardUpdates = 0;
    qint64 maxGap = 0;
    qint64 verifyMs = 0;
    for (auto _ : state) {
        TWebUpdater u;
        u.ReleasePublicKey = key().PublicKey;
        u.VersionControl = byNumber;
        u.VersionNumber = QStringLiteral("3.00");
        u.ShowMessages = mConnLost | mLostFile; // no question before the download
        u.Wizard.StayOnTop = false;
        u.ReleaseBufferSize = int(state.range(0)) * 1024;
        u.ReleaseProgressInterval = int(state.range(1));
        u.ProgramPath = dir.filePath(QStringLiteral("orvanta"));
        u.SelfUpdateRefusal = [] { return QString(); };
        u.InfoFileURL = server().url(QStringLiteral("/release.inf"));
        QEventLoop loop;
        bool launched = false;
        u.LaunchUpgrader = [&](const update::UpgraderLaunch&) {
            launched = true;
            update::UpgraderLaunchResult r;
            r.ok = true;
            return r;
        };
        u.OnDoOwnCloseAppMethod = [&](TWebUpdater&) { loop.quit(); };
        u.OnAborted = [&](TWebUpdater&) { loop.quit(); };
        QElapsedTimer lastProgress;
        u.OnProgress = [&](TWebUpdater&, const QString&, int, int, int, int, quint8, quint8, float) {
            ++progressEvents;
            lastProgress.start();
        };
        u.OnFileDone = [&](TWebUpdater&, const QString&) { verifyMs += lastProgress.elapsed(); };
        // The wizard's changes, as its user would see them move.
        QElapsedTimer sinceChange;
        int lastBar = -1;
        QString lastRate;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            TWebUpdaterWizardForm* w = u.WizardForm();
            if (!w)
                return;
            if (w->Finished()) {
                watch.stop();
                w->FinishBtn->click();
                return;
            }
            if (w->ProgressCurrentFile->value() != lastBar || w->TransferRateLab->text() != lastRate) {
                lastBar = w->ProgressCurrentFile->value();
                lastRate = w->TransferRateLab->text();
                ++wizardUpdates;
                if (sinceChange.isValid() && u.Http().BytesTransferred() > 0)
                    maxGap = qMax(maxGap, sinceChange.elapsed());
                sinceChange.start();
            }
        });
        watch.start(1);
        u.CheckUpdate();
        loop.exec();
        if (!launched) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBodySize);
    state.counters["buffer_KB"] = double(state.range(0));
    state.counters["interval_ms"] = double(state.range(1));
    state.counters["progress_events"] = benchmark::Counter(progressEvents, benchmark::Counter::kAvgIterations);
    state.counters["wizard_updates"] = benchmark::Counter(wizardUpdates, benchmark::Counter::kAvgIterations);
    state.counters["max_gap_ms"] = double(maxGap);
    state.counters["check_ms"] = benchmark::Counter(double(verifyMs), benchmark::Counter::kAvgIterations);
}

void BM_CurlCommand(benchmark::State& state)
{
    orv::bench::downloadWithCurlCommand(state, server().url(QStringLiteral("/Novita.pdf")), kBodySize);
}

} // namespace

BENCHMARK(BM_CurlCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UpdateComponentWithWizard)->Args({64, 25})->Args({64, 0})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
