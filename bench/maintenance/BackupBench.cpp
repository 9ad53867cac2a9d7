// Backup and restore of a data folder against pigz and gzip, side by side on
// the same bytes: a data folder built from the library, whose case-document
// table is grown from copies of the library's document bodies (as an office's
// archive grows) to the size asked for.
//
// Every run happens in a child process so that its wall time, CPU time and
// peak memory are its own (wait4's rusage). Each repetition runs every
// contender once, one after the other, so that a busy moment of the machine
// falls on all of them; the summary gives the median of the repetitions.
//
//   bench_backup [--mb N] [--reps N]     (default 200 MB and 3, or ORVANTA_BENCH_MB)
#include "maintenance/BackupFile.h"
#include "maintenance/BlockPool.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// ------------------------------------------------------------ data set

QStringList filesOf(const QString& folder)
{
    // Lists every regular file under the folder, subfolders included, as full paths. Sorting makes
    // the order the same on every run, so the compressors given this list and the previous
    // engine's pass read the files in one fixed order.
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// Sums the sizes of the listed files. A path that no longer exists counts as 0, because
// QFileInfo::size returns 0 for it.
qint64 sizeOf(const QStringList& files)
{
    qint64 n = 0;
    for (const QString& f : files)
        n += QFileInfo(f).size();
    return n;
}

// The library's data folder, with the case-document table made of copies of
// the standard documents' bodies until the folder holds `bytes`.
bool makeDataFolder(const QString& folder, qint64 bytes)
{
    // The folder is emptied first, so the library tool writes into a fresh folder. The single
    // quotes keep the shell from splitting the tool's path, the library path or the target folder
    // at spaces.
    QDir(folder).removeRecursively();
    const int built = std::system(("QT_QPA_PLATFORM=offscreen '" ORVANTA_LIBRARY_TOOL "' '" ORVANTA_SOURCE_DIR "/library' '"
                                   + folder.toStdString() + "' > /dev/null 2>&1").c_str());
    // The standard documents' bodies are read whole into memory. They are the pattern that is
    // copied, again and again, into the case-document table.
    const QByteArray bodies = [&] {
        QFile f(folder + "/ST_DOCUMENTI.BLB");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Both checks are needed. The tool may exit with 0 and still leave no bodies to copy, and an
    // empty pattern would keep n at 0 in the loop below, so it would never end.
    if (built != 0 || bodies.isEmpty())
        return false;
    QFile caseDocs(folder + "/USER_DOCUMENTI.BLB");
    if (!caseDocs.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The table was truncated just above, so it counts as 0 here, and it fills only what the
    // library's own files leave of the target. For example, a target of 209715200 bytes with
    // 31457280 already written leaves 178257920. When the library alone passes the target, rest is
    // negative and the table stays empty.
    const qint64 rest = bytes - sizeOf(filesOf(folder));
    // Whole copies of the bodies are written, and then the last one is cut so the total is exactly
    // rest. For example, 3 MB of bodies and a rest of 10 MB give three whole copies and a 1 MB
    // piece.
    for (qint64 n = 0; n < rest; n += bodies.size())
        caseDocs.write(bodies.left(int(qMin<qint64>(bodies.size(), rest - n))));
    // The result is true only if the buffered writes reached the file. The file is closed by
    // QFile's destructor after this line.
    return caseDocs.flush();
}

// ------------------------------------------------------------ child runs

struct Usage {
    // Wall time is measured by the parent from before fork to after wait4, so it includes the fork
    // and the exec.
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds, of the child and its threads
    // The peak resident size from wait4's rusage, in kilobytes on Linux.
    long maxRssKb = 0;
    // The raw wait status, not an exit code; 0 means the child exited with code 0. It stays -1
    // when wait4 does not fill it.
    int status = -1;
};

// Runs argv as a child process and waits for it; execvp looks argv[0] up on PATH. The pointer
// array is built before fork, and it points into argv, which outlives the exec. When stdoutPath is
// given, the child's standard output goes to that file, truncated first.
Usage runChild(const std::vector<std::string>& argv, const std::string& stdoutPath = {})
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!stdoutPath.empty()) {
            const int fd = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
        }
        execvp(args[0], args.data());
        // _exit is used rather than exit, so a failed exec neither runs the parent's exit handlers
        // nor flushes the copied stdio buffers. 127 is the shell's code for a command that cannot
        // be run.
        _exit(127);
    }
    Usage u;
    rusage ru{};
    // wait4 reaps the child and fills ru with the usage of that one child. RUSAGE_CHILDREN would
    // instead add up all the children so far.
    wait4(pid, &u.status, 0, &ru);
    u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Seconds and microseconds are added separately. For example, user 1 s 600000 µs and system 0
    // s 500000 µs give 1 + 1.1 = 2.1 s.
    u.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    u.maxRssKb = ru.ru_maxrss;
    return u;
}

// Child side of a backup run. The contenders pass "0" for the rows named "all cores" and "1" for
// "one thread". Any level other than "max" selects the fastest one. The return value becomes the
// child's exit code, which the parent reads as status.
int childBackup(const char* folder, const char* archive, const char* level, const char* threads)
{
    orv::backup::BlockPool::setThreadCount(std::atoi(threads));
    orv::TBackupFile engine;
    engine.setCompressionLevel(std::strcmp(level, "max") == 0 ? orv::clMax : orv::clFastest);
    // The child shares stderr with the parent, so engine errors appear among the parent's progress
    // lines.
    engine.OnError = [](orv::TBackupFile&, qint32 code, const QString& text) {
        std::fprintf(stderr, "error %d: %s\n", code, qPrintable(text));
    };
    return engine.Backup({QString::fromLocal8Bit(folder) + "/*.* /s"}, QString::fromLocal8Bit(archive)) ? 0 : 1;
}

// The same as childBackup, but for a restore, which takes no compression level.
int childRestore(const char* archive, const char* folder, const char* threads)
{
    orv::backup::BlockPool::setThreadCount(std::atoi(threads));
    orv::TBackupFile engine;
    engine.OnError = [](orv::TBackupFile&, qint32 code, const QString& text) {
        std::fprintf(stderr, "error %d: %s\n", code, qPrintable(text));
    };
    return engine.Restore(QString::fromLocal8Bit(archive), QString::fromLocal8Bit(folder)) ? 0 : 1;
}

// The size of the blocks the previous engine wrote at "maximum": zlib at
// level 9, each 16 KB piece by itself, stored when its stream does not fit.
int childPreviousEngine(const char* folder)
{
    // Only sizes are counted and nothing is written. out is sized with compressBound for 16384
    // bytes, the largest piece read below.
    qint64 total = 0;
    std::vector<Bytef> out(compressBound(16384));
    for (const QString& path : filesOf(QString::fromLocal8Bit(folder))) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        // Each file is read in pieces of 16384 bytes. The last piece may be shorter, and an empty
        // read ends the file.
        for (QByteArray piece = f.read(16384); !piece.isEmpty(); piece = f.read(16384)) {
            uLongf n = uLongf(out.size());
            compress2(out.data(), &n, reinterpret_cast<const Bytef*>(piece.constData()), uLong(piece.size()), 9);
            // Each block costs a 4-byte header plus its body. The body is the zlib stream when
            // that stream is at most 16384 bytes, and the raw piece otherwise. For example, a
            // stream of 16400 bytes counts as 4 + 16384.
            total += 4 + qint64(n <= 16384 ? n : uLongf(piece.size()));
        }
    }
    // The total goes to stdout, which the parent points at previous.txt and reads back.
    std::printf("%lld\n", total);
    return 0;
}

// ------------------------------------------------------------ runs

struct Contender {
    // One row of the table. run is called once per repetition. output is called only after all the
    // repetitions, so it reports the size of the file that the last run left.
    std::string name;
    std::function<Usage()> run;
    std::function<qint64()> output; // bytes written, for the size column; -1 for none
    qint64 input = 0;               // bytes read, for the ratio (0: the whole data set)
};

// For an even count this takes the upper of the two middle values: {1,2,3,4} gives 3. An empty
// list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

// The same binary is also the child. The three "--child-" forms, each recognised by its exact
// argument count, run one job and return its status before any data is built.
int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--child-backup") == 0)
        return childBackup(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 5 && std::strcmp(argv[1], "--child-restore") == 0)
        return childRestore(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::strcmp(argv[1], "--child-previous") == 0)
        return childPreviousEngine(argv[2]);

    // The size in MB comes from the environment variable, and --mb overrides it. An unset,
    // non-numeric, zero or negative value ends as 200 MB.
    qint64 mb = qEnvironmentVariableIntValue("ORVANTA_BENCH_MB");
    int reps = 3;
    // The check i + 1 < argc keeps a flag with nothing after it from reading past argv. Unknown
    // arguments are skipped, and a --reps value below 1 becomes 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--mb") == 0)
            mb = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--reps") == 0)
            reps = std::max(1, std::atoi(argv[++i]));
    }
    if (mb <= 0)
        mb = 200;
    // Children are started from this program's own path, so they run this same binary even when
    // argv[0] is a bare name. readlink does not end the string with a null, so its length is used;
    // if it fails, argv[0] is the fallback.
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string self = n > 0 ? std::string(exe, size_t(n)) : std::string(argv[0]);

    QTemporaryDir work;
    // DATI is the full data set. META is a second folder built to half that size, for the "half
    // the data" row.
    const QString data = work.filePath("DATI"), half = work.filePath("META");
    std::fprintf(stderr, "building a data folder of %lld MB from the library's documents...\n", mb);
    // mb << 20 turns megabytes into bytes: 200 gives 209715200.
    if (!makeDataFolder(data, mb << 20) || !makeDataFolder(half, (mb / 2) << 20)) {
        std::fprintf(stderr, "cannot build the data folder (is orvanta-library built?)\n");
        return 1;
    }
    const QStringList files = filesOf(data);
    const qint64 inputBytes = sizeOf(files);
    // at gives a path in the work folder. sizeAt gives a function that reads the size of that file
    // only when it is called, after the runs have written it.
    auto at = [&](const char* name) { return work.filePath(name).toStdString(); };
    auto sizeAt = [&](const char* name) { return [&, name] { return QFileInfo(work.filePath(name)).size(); }; };
    std::vector<std::string> fileArgs;
    for (const QString& f : files)
        fileArgs.push_back(f.toStdString());
    // Builds a run of an outside tool. With withFiles, every data file is appended as an argument,
    // in sorted order, and the tool's stdout goes to the named file in the work folder. The
    // arguments are copied into the returned function.
    auto tool = [&](std::vector<std::string> argv, bool withFiles, const char* out) {
        if (withFiles)
            argv.insert(argv.end(), fileArgs.begin(), fileArgs.end());
        const std::string outPath = work.filePath(out).toStdString();
        return [argv, outPath] { return runChild(argv, outPath); };
    };
    // Each restore first removes the "restored" folder. This happens before runChild, so it is not
    // timed. The restore reads the archive left by the backup row with that name earlier in the
    // same repetition.
    auto restore = [&](const char* archive, const char* threads) {
        return [&, archive, threads] {
            QDir(work.filePath("restored")).removeRecursively();
            return runChild({self, "--child-restore", at(archive), at("restored"), threads});
        };
    };
    // The worker-thread count shown in the summary header, as BlockPool reports it in this parent
    // process.
    const std::string cores = std::to_string(orv::backup::BlockPool::threadCount());
    // Order matters. The restores read max.001 and "pigz -d" reads pigz9.gz, and both archives are
    // written by rows above them in the same repetition. In the sync row, sh receives the archive
    // as $0 and the output path as $1.
    const std::vector<Contender> contenders = {
        {"backup max, all cores", [&] { return runChild({self, "--child-backup", data.toStdString(), at("max.001"), "max", "0"}); },
         sizeAt("max.001")},
        {"backup max, one thread", [&] { return runChild({self, "--child-backup", data.toStdString(), at("max1.001"), "max", "1"}); },
         sizeAt("max1.001")},
        {"pigz -9", tool({"pigz", "-9", "-c"}, true, "pigz9.gz"), sizeAt("pigz9.gz")},
        {"gzip -9", tool({"gzip", "-9", "-c"}, true, "gzip9.gz"), sizeAt("gzip9.gz")},
        {"restore, all cores", restore("max.001", "0"), [] { return qint64(-1); }},
        {"restore, one thread", restore("max.001", "1"), [] { return qint64(-1); }},
        {"pigz -d", tool({"pigz", "-d", "-c", at("pigz9.gz")}, false, "pigz-d.out"), [] { return qint64(-1); }},
        // A restore syncs each file before it takes the place of the old one;
        // this is pigz with its output on the disk as well.
        {"pigz -d, then sync", tool({"sh", "-c", "pigz -d -c \"$0\" > \"$1\" && sync \"$1\"", at("pigz9.gz"), at("pigz-d.out")}, false, "sync.out"),
         [] { return qint64(-1); }},
        {"backup fastest, all cores",
         [&] { return runChild({self, "--child-backup", data.toStdString(), at("fast.001"), "fastest", "0"}); },
         sizeAt("fast.001")},
        {"pigz -1", tool({"pigz", "-1", "-c"}, true, "pigz1.gz"), sizeAt("pigz1.gz")},
        {"backup max, half the data", [&] { return runChild({self, "--child-backup", half.toStdString(), at("half.001"), "max", "0"}); },
         sizeAt("half.001"), sizeOf(filesOf(half))},
    };

    // Each name keeps one Usage per repetition. A failed run is reported, but its numbers still go
    // into the medians.
    std::map<std::string, std::vector<Usage>> results;
    for (int rep = 1; rep <= reps; ++rep) {
        for (const Contender& c : contenders) {
            const Usage u = c.run();
            if (u.status != 0)
                std::fprintf(stderr, "%s failed (status %d)\n", c.name.c_str(), u.status);
            results[c.name].push_back(u);
            std::fprintf(stderr, "rep %d  %-28s wall %7.2f s  cpu %7.2f s\n", rep, c.name.c_str(), u.wall, u.cpu);
        }
    }
    // The previous engine's estimate runs once, after the repetitions. Only its CPU time and its
    // printed total are used; a missing or unreadable output gives 0 bytes.
    const Usage previous = runChild({self, "--child-previous", data.toStdString()}, at("previous.txt"));
    QFile previousOut(work.filePath("previous.txt"));
    const qint64 previousBytes = previousOut.open(QIODevice::ReadOnly) ? previousOut.readAll().trimmed().toLongLong() : 0;

    std::printf("\n%lld MB of table files (%lld bytes, %lld files), %d repetitions, %s worker threads; "
                "medians (the machine may be shared: compare wall and CPU)\n\n",
                mb, inputBytes, qint64(files.size()), reps, cores.c_str());
    std::printf("%-28s %9s %9s %12s %8s %10s\n", "run", "wall s", "cpu s", "output B", "ratio", "max RSS MB");
    std::map<std::string, double> wall;
    // Wall and CPU are medians across the repetitions, while RSS is the largest peak seen. The
    // ratio divides the output by the row's own input when it has one, and by the whole data set
    // otherwise: 60 MB out of 200 MB gives 0.300. A row whose output is -1 leaves the size and
    // ratio columns blank.
    for (const Contender& c : contenders) {
        std::vector<double> w, cpu;
        long rss = 0;
        for (const Usage& u : results[c.name]) {
            w.push_back(u.wall);
            cpu.push_back(u.cpu);
            rss = std::max(rss, u.maxRssKb);
        }
        wall[c.name] = median(w);
        const qint64 out = c.output();
        if (out >= 0)
            std::printf("%-28s %9.2f %9.2f %12lld %8.3f %10.1f\n", c.name.c_str(), median(w), median(cpu), out,
                        double(out) / double(c.input ? c.input : inputBytes), double(rss) / 1024.0);
        else
            std::printf("%-28s %9.2f %9.2f %12s %8s %10.1f\n", c.name.c_str(), median(w), median(cpu), "", "",
                        double(rss) / 1024.0);
    }
    // The wall column is blank here, because this row reports CPU time only.
    std::printf("%-28s %9s %9.2f %12lld %8.3f   (zlib 9 block by block, one thread)\n", "previous engine's blocks", "",
                previous.cpu, previousBytes, double(previousBytes) / double(inputBytes));
    // Each denominator is at least 1e-6, so a zero median does not divide by zero. A name missing
    // from the map reads as 0 through operator[].
    std::printf("\nbackup max wall / pigz -9 wall:   %.2f  (goal <= 0.60)\n",
                wall["backup max, all cores"] / std::max(wall["pigz -9"], 1e-6));
    std::printf("backup max wall / gzip -9 wall:   %.2f\n", wall["backup max, all cores"] / std::max(wall["gzip -9"], 1e-6));
    std::printf("restore wall / pigz -d wall:      %.2f  (goal <= 1.00)\n",
                wall["restore, all cores"] / std::max(wall["pigz -d"], 1e-6));
    std::printf("restore wall / pigz -d+sync wall: %.2f\n",
                wall["restore, all cores"] / std::max(wall["pigz -d, then sync"], 1e-6));
    return 0;
}
