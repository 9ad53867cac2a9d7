#pragma once
// The yardstick of the download benchmarks: the curl command fetching the
// same address into a file, each iteration a whole process.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace orv::bench {

inline void downloadWithCurlCommand(benchmark::State& state, const QString& url, qint64 size)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("download.curl"));
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                            QStringLiteral("-o"), out, url});
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0 || QFile(out).size() != size) {
            state.SkipWithError("curl failed (is the curl command installed?)");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace orv::bench
