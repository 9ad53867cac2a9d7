/*
 * Tests the upgrader, which moves a downloaded release into a program folder and then starts the
 * program. Most tests call Upgrader::run in process. ProgramFolder lays out a version 1 program,
 * ".uTMP" downloads and a manifest, and RecordingUpgrader replaces the start, wait and tell hooks
 * with recorders. Other tests kill the install before each step through the kill point hook and
 * check that settleInterruptedUpgrade leaves the old or the new release. The UpgraderProgram tests
 * run the built orvanta-upgrader binary, which reports its errors into the file named by
 * ORVANTA_UPGRADER_REPORT.
 */
#include "update/UpgraderLaunch.h"
#include "update/upgrader/Upgrader.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

using namespace orv::update;

namespace {

const QString kUpgraderBinary = QStringLiteral(ORVANTA_BINARY_DIR "/bin/orvanta-upgrader");

// "<missing>" makes an absent file differ from any expected content and shows up in the failure
// message.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A program folder with the installed program "orvanta" (version 1), the
// downloads of a release and its manifest.
struct ProgramFolder {
    QTemporaryDir dir;
    // The trailing slash lets names be appended directly.
    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString program() const { return folder() + QStringLiteral("orvanta"); }

    ProgramFolder()
    {
        // The version 1 program, marked executable, is the one every refusal must leave in place.
        write(program(), "#!/bin/sh\n# v1\n");
        QFile::setPermissions(program(), QFile::permissions(program()) | QFileDevice::ExeOwner);
    }
    // Downloads `name` with `content`, and lists it in the manifest.
    void download(const QString& name, const QByteArray& content)
    {
        // The upgrader looks for each listed name plus ".uTMP". The entry records the SHA-256 and
        // the size, and marks the file executable when it starts with "#!".
        write(folder() + name + QStringLiteral(".uTMP"), content);
        manifest.entries << ManifestEntry{QCryptographicHash::hash(content, QCryptographicHash::Sha256),
                                          content.size(), name, content.startsWith("#!")};
    }
    UpgraderRequest request(int method = 0)
    {
        // The manifest is written when the request is made. Changes to manifest.entries made
        // before this call are therefore what the upgrader reads. The pid is 0 and the restart
        // argument is "/afterupgrade".
        write(folder() + QStringLiteral("release.manifest"), writeManifest(manifest));
        return UpgraderRequest{program(), folder() + QStringLiteral("release.manifest"), 0, method,
                               {QStringLiteral("/afterupgrade")}};
    }
    QStringList files() const
    {
        // The list is sorted by name and includes hidden files, so tests can compare whole
        // folders.
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    ReleaseManifest manifest;
};

// The upgrader with its starts recorded instead of run.
struct RecordingUpgrader : Upgrader {
    QStringList started; // "program arg arg", in order
    QStringList told;
    RecordingUpgrader()
    {
        // The three hooks are replaced so nothing is really started. Each start is kept as "name
        // args"; waited runs are marked and report exit code 0.
        startProgram = [this](const QString& p, const QStringList& a) {
            started << (QStringList{QFileInfo(p).fileName()} + a).join(u' ');
            return true;
        };
        runAndWait = [this](const QString& p, const QStringList& a) {
            started << (QStringList{QFileInfo(p).fileName()} + a).join(u' ') + QStringLiteral(" (waited)");
            return 0;
        };
        tell = [this](const QString& m) { told << m; };
    }
};

const QByteArray kNewProgram = "#!/bin/sh\n# v2\n";
const QByteArray kTool = "#!/bin/sh\n# tool\n";
const QByteArray kPage = "<html>manuale</html>";

TEST(Upgrader, InstallsTheReleaseAndRestarts)
{
    // Method 1 runs the download named "setup" and waits for it, then removes it before starting
    // the program. Method 1 without a setup only starts the program. An executable with another
    // name, such as "orvanta-admin", is installed under that name and leaves orvanta at version 1.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, QByteArray>> downloads;
        int method;
        QStringList expectedFiles; // the folder afterwards, with content of "orvanta"
        QByteArray programContent;
        QStringList started;
    } cases[] = {
        {"own executable replaced", {{"orvanta", kNewProgram}, {"Manuale.html", kPage}}, 0,
         {"Manuale.html", "orvanta", "release.manifest"}, kNewProgram, {"orvanta /afterupgrade"}},
        {"two executables: own copy present, no renaming", {{"tool", kTool}, {"orvanta", kNewProgram}}, 0,
         {"orvanta", "release.manifest", "tool"}, kNewProgram, {"orvanta /afterupgrade"}},
        {"an executable of another name keeps its name", {{"Manuale.html", kPage}, {"orvanta-admin", kTool}},
         0, {"Manuale.html", "orvanta", "orvanta-admin", "release.manifest"}, "#!/bin/sh\n# v1\n",
         {"orvanta /afterupgrade"}},
        {"external setup runs, is removed, then the program", {{"Manuale.html", kPage}, {"setup", kTool}}, 1,
         {"Manuale.html", "orvanta", "release.manifest"}, "#!/bin/sh\n# v1\n",
         {"setup /afterupgrade (waited)", "orvanta /afterupgrade"}},
        {"external setup without an executable", {{"Manuale.html", kPage}}, 1,
         {"Manuale.html", "orvanta", "release.manifest"}, "#!/bin/sh\n# v1\n", {"orvanta /afterupgrade"}},
    };
    for (const auto& c : cases) {
        ProgramFolder pf;
        for (const auto& [name, content] : c.downloads)
            pf.download(QString::fromLatin1(name), content);
        RecordingUpgrader upgrader;
        // run returns 0 when the release is installed.
        EXPECT_EQ(upgrader.run(pf.request(c.method)), 0) << c.what;
        // No ".uTMP" is left afterwards; only the manifest stays beside the installed files.
        EXPECT_EQ(pf.files(), c.expectedFiles) << c.what;
        EXPECT_EQ(readAll(pf.program()), c.programContent) << c.what;
        EXPECT_TRUE(QFileInfo(pf.program()).isExecutable()) << c.what;
        EXPECT_EQ(upgrader.started, c.started) << c.what;
        EXPECT_TRUE(upgrader.told.isEmpty()) << c.what;
    }
}

// A fault found before installing refuses the release: the previous program
// starts, without the restart parameters, and the clerk is told why.
TEST(Upgrader, RefusedReleaseInstallsNothing)
{
    // Each case damages the prepared release after both downloads. entries[1] is Manuale.html, the
    // second one downloaded.
    const struct {
        const char* what;
        std::function<void(ProgramFolder&)> damage;
        const char* told;
    } cases[] = {
        {"wrong hash",
         [](ProgramFolder& pf) { write(pf.folder() + "Manuale.html.uTMP", "<html>MANUALE</html>"); },
         "non corrisponde"},
        {"cut short", [](ProgramFolder& pf) { write(pf.folder() + "Manuale.html.uTMP", "<html>"); },
         "non corrisponde"},
        {"download missing", [](ProgramFolder& pf) { QFile::remove(pf.folder() + "Manuale.html.uTMP"); }, "Manca"},
        {"unsafe name",
         [](ProgramFolder& pf) {
             pf.manifest.entries[1].name = QStringLiteral("../Manuale.html");
         },
         "danneggiato"},
        {"a folder in the way", [](ProgramFolder& pf) { QDir(pf.folder()).mkdir("Manuale.html"); }, "cartella"},
    };
    for (const auto& c : cases) {
        ProgramFolder pf;
        pf.download(QStringLiteral("orvanta"), kNewProgram);
        pf.download(QStringLiteral("Manuale.html"), kPage);
        // A ".uTMP" not in the manifest is in the before list. An unchanged folder therefore also
        // shows that a refused run leaves stray downloads alone.
        write(pf.folder() + "stale.uTMP", "never listed");
        c.damage(pf);
        RecordingUpgrader upgrader;
        // The request is made after the damage so that a changed manifest entry is written out.
        const UpgraderRequest request = pf.request();
        const QStringList before = pf.files();
        EXPECT_EQ(upgrader.run(request), 1) << c.what;
        EXPECT_EQ(pf.files(), before) << c.what;
        EXPECT_EQ(readAll(pf.program()), "#!/bin/sh\n# v1\n") << c.what;
        // The old program starts without "/afterupgrade".
        EXPECT_EQ(upgrader.started, QStringList{"orvanta"}) << c.what;
        ASSERT_EQ(upgrader.told.size(), 1) << c.what;
        EXPECT_TRUE(upgrader.told[0].contains(QString::fromUtf8(c.told))) << upgrader.told[0].toStdString();
        EXPECT_TRUE(upgrader.told[0].contains(QStringLiteral("versione precedente"))) << c.what;
    }
}

// The manifest lists the whole signed release: only an optional file may be
// missing, never the program.
TEST(Upgrader, IncompleteReleaseIsRefused)
{
    const struct {
        const char* what;
        const char* skipped;
        int code;
        QByteArray programContent;
    } cases[] = {
        {"the program skipped", "orvanta", 1, "#!/bin/sh\n# v1\n"},
        {"an optional page skipped", "Manuale.html", 0, kNewProgram},
    };
    for (const auto& c : cases) {
        ProgramFolder pf;
        pf.download(QStringLiteral("orvanta"), kNewProgram);
        pf.download(QStringLiteral("orvanta-admin"), kTool);
        pf.download(QStringLiteral("Manuale.html"), kPage);
        // A skipped entry has no download. Skipping the program gives exit code 1 and the old
        // program; skipping the page gives 0 and installs the rest.
        for (ManifestEntry& e : pf.manifest.entries) {
            if (e.name == QLatin1String(c.skipped)) {
                e.skipped = true;
                QFile::remove(pf.folder() + e.name + ".uTMP");
            }
        }
        RecordingUpgrader upgrader;
        EXPECT_EQ(upgrader.run(pf.request()), c.code) << c.what;
        EXPECT_EQ(readAll(pf.program()), c.programContent) << c.what;
        // The page is absent in both cases: skipped, it is never created, and in a refused release
        // nothing is installed.
        EXPECT_FALSE(QFileInfo::exists(pf.folder() + "Manuale.html")) << c.what;
        if (c.code != 0) {
            ASSERT_EQ(upgrader.told.size(), 1) << c.what;
            EXPECT_TRUE(upgrader.told[0].contains(QStringLiteral("incompleto"))) << upgrader.told[0].toStdString();
        }
    }
}

// Thrown from the kill point to abandon run at a chosen step, as a killed process would.
struct Killed {};

// An install killed before each of its steps: the next start finds the
// program whole, the old one before the complete mark and the new one after
// it, and no journal or second name left behind.
TEST(Upgrader, KilledAtEachStepLeavesOldOrNew)
{
    // The old page makes one file a replacement; nuovo.txt is a new file; orvanta is both replaced
    // and executable.
    auto prepare = [](ProgramFolder& pf) {
        write(pf.folder() + "Manuale.html", "old page");
        pf.download(QStringLiteral("orvanta"), kNewProgram);
        pf.download(QStringLiteral("Manuale.html"), kPage);
        pf.download(QStringLiteral("nuovo.txt"), "new file");
    };
    std::vector<UpgradeStep> steps;
    {
        ProgramFolder pf;
        prepare(pf);
        // A first run with a hook that only records gives the list and count of steps for the loop
        // below.
        setUpgradeKillPoint([&](UpgradeStep s) { steps.push_back(s); });
        RecordingUpgrader upgrader;
        EXPECT_EQ(upgrader.run(pf.request()), 0);
        setUpgradeKillPoint({});
    }
    ASSERT_EQ(steps.size(), 11u); // sync, journal, 2 kept, 3 moved in, mark, 2 removed, journal removed
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "killed before step " << k << " (kind " << int(steps[k]) << ")");
        ProgramFolder pf;
        prepare(pf);
        const UpgraderRequest request = pf.request();
        size_t reached = 0;
        // The hook throws on its k-th call, so steps 0 to k-1 have been done when the run stops.
        setUpgradeKillPoint([&](UpgradeStep) {
            if (reached++ == k)
                throw Killed{};
        });
        RecordingUpgrader upgrader;
        EXPECT_THROW(upgrader.run(request), Killed);
        setUpgradeKillPoint({});
        EXPECT_TRUE(QFileInfo(pf.program()).isExecutable());
        // The run is committed when the complete mark ran before the kill. With the order in the
        // comment above, the mark is step 7: k = 7 rolls back and k = 8 completes.
        const bool committed = k > size_t(std::find(steps.begin(), steps.end(), UpgradeStep::CompleteMark) - steps.begin());
        const UpgradeRecovery recovery = settleInterruptedUpgrade(pf.folder());
        // Killed before step 0 or 1, nothing needs settling. After that, recovery finishes a
        // committed install and rolls back any other.
        EXPECT_EQ(recovery, k == 0 || k == 1 ? UpgradeRecovery::Nothing
                      : committed          ? UpgradeRecovery::Completed
                                           : UpgradeRecovery::RolledBack);
        EXPECT_EQ(readAll(pf.program()), committed ? kNewProgram : QByteArray("#!/bin/sh\n# v1\n"));
        EXPECT_EQ(readAll(pf.folder() + "Manuale.html"), committed ? kPage : QByteArray("old page"));
        EXPECT_EQ(QFileInfo::exists(pf.folder() + "nuovo.txt"), committed);
        EXPECT_TRUE(QFileInfo(pf.program()).isExecutable());
        // A name starting with a dot or containing ".uOLD" would be a leftover of the install.
        for (const QString& name : pf.files())
            EXPECT_FALSE(name.contains(QLatin1String(".uOLD")) || name.startsWith(u'.')) << name.toStdString();
        // Rolled back, the same release installs on the next try.
        if (!committed) {
            // Rollback puts the downloads back under their ".uTMP" names, so the same request
            // installs again.
            RecordingUpgrader again;
            EXPECT_EQ(again.run(request), 0);
            EXPECT_EQ(readAll(pf.program()), kNewProgram);
        }
    }
}

// A move that fails midway puts every file back as it was.
TEST(Upgrader, FailedMoveRollsBack)
{
    ProgramFolder pf;
    write(pf.folder() + "Manuale.html", "old page");
    pf.download(QStringLiteral("orvanta"), kNewProgram);
    pf.download(QStringLiteral("Manuale.html"), kPage);
    pf.download(QStringLiteral("nuovo.txt"), "new file");
    const UpgraderRequest request = pf.request();
    const QStringList before = pf.files();
    RecordingUpgrader upgrader;
    // A default Upgrader supplies the real move. Only the move of nuovo.txt, the last file in the
    // manifest, fails.
    const Upgrader plain;
    upgrader.moveFile = [&](const QString& from, const QString& to) {
        if (from.endsWith(QStringLiteral("nuovo.txt.uTMP")))
            return false; // the disk refuses the last file
        return plain.moveFile(from, to);
    };
    EXPECT_EQ(upgrader.run(request), 1);
    // The before list holds the ".uTMP" names, so this also checks that the moved downloads went
    // back.
    EXPECT_EQ(pf.files(), before); // downloads back under their names, no ".uOLD" left
    EXPECT_EQ(readAll(pf.program()), "#!/bin/sh\n# v1\n");
    EXPECT_EQ(readAll(pf.folder() + "Manuale.html"), "old page");
    EXPECT_TRUE(QFileInfo(pf.program()).isExecutable());
    EXPECT_EQ(upgrader.started, QStringList{"orvanta"});
    ASSERT_EQ(upgrader.told.size(), 1);
    // The message names the file whose move failed.
    EXPECT_TRUE(upgrader.told[0].contains(QStringLiteral("nuovo.txt")));
}

TEST(Upgrader, ArgumentsArriveWhole)
{
    // The double space and the "+" in the path check that arguments survive the round trip unsplit
    // and unchanged. The pid is 42 and the method is 1.
    const UpgraderRequest r{QStringLiteral("/opt/a  b+c/orvanta"), QStringLiteral("/tmp/m f"), 42, 1,
                            {QStringLiteral("/afterupgrade"), QStringLiteral("x y")}};
    const auto back = parseUpgraderArguments(upgraderArguments(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->programPath, r.programPath);
    EXPECT_EQ(back->manifestPath, r.manifestPath);
    EXPECT_EQ(back->programPid, 42);
    EXPECT_EQ(back->method, 1);
    EXPECT_EQ(back->restartArguments, r.restartArguments);
    // Each bad list is empty or differs from a valid one in a single field: too few items, a
    // relative program path, a pid of -1 or a method of 2. Each is rejected.
    for (const QStringList& bad : {QStringList{}, QStringList{"/p", "/m", "1"}, QStringList{"p", "/m", "1", "0"},
                                   QStringList{"/p", "/m", "-1", "0"}, QStringList{"/p", "/m", "1", "2"}})
        EXPECT_FALSE(parseUpgraderArguments(bad)) << bad.join(u' ').toStdString();
    // A blank string gives no restart arguments, not one empty argument.
    EXPECT_EQ(restartArguments(QStringLiteral(" ")), QStringList{});
    EXPECT_EQ(restartArguments(QStringLiteral("/afterupgrade")), QStringList{"/afterupgrade"});
}

TEST(Upgrader, WaitForTheProgramIsBounded)
{
    // The child waits in pause until a signal arrives, so it stays alive for as long as the test
    // needs.
    const pid_t running = fork();
    if (running == 0) {
        ::pause();
        _exit(0);
    }
    QDeadlineTimer patience(10000);
    // waitForProcessEnd gives up after 200 ms while the process lives, well before the 10 s limit.
    EXPECT_FALSE(waitForProcessEnd(running, 200));
    EXPECT_FALSE(patience.hasExpired());
    ::kill(running, SIGKILL); // now a zombie until collected: it counts as ended
    EXPECT_TRUE(waitForProcessEnd(running, 10000));
    ::waitpid(running, nullptr, 0);
    EXPECT_TRUE(waitForProcessEnd(running, 10000)); // gone
}

// The real upgrader program, written out and started as the program does:
// it waits for the "program" (a child we end), installs a release whose
// program is a script that records its arguments, and starts it.
TEST(UpgraderProgram, InstallsAndRestartsTheProgram)
{
    QTemporaryDir root;
    // Spaces and a "+" in the folder name test the paths passed to the real upgrader.
    const QString folder = root.filePath(QStringLiteral("Comune di A  B+C")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("orvanta");
    const QString marker = root.filePath(QStringLiteral("marker"));
    write(program, "#!/bin/sh\n");
    const QByteArray next = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + marker.toUtf8() + "'\n";
    write(folder + QStringLiteral("orvanta.uTMP"), next);
    write(folder + QStringLiteral("leftover.uTMP"), "from an earlier run");
    // verifyDownloadedFile returns the manifest entry only when hash and size match the download.
    const auto entry = verifyDownloadedFile(folder + QStringLiteral("orvanta.uTMP"), QStringLiteral("orvanta"),
                                            QCryptographicHash::hash(next, QCryptographicHash::Sha256), next.size());
    ASSERT_TRUE(entry);
    QProcess running;
    // The pid of this sleep is passed as programPid, so the upgrader has a live process to wait
    // for before installing.
    running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted());
    qputenv("ORVANTA_UPGRADER_REPORT", root.filePath(QStringLiteral("report")).toUtf8());

    // The upgrader is copied under root.path(), the last field, and started there with a manifest
    // of the one verified entry.
    const UpgraderLaunchResult launched = launchUpgrader(UpgraderLaunch{
        program, running.processId(), 0, QStringLiteral("/afterupgrade"), ReleaseManifest{{*entry}}, kUpgraderBinary,
        root.path()});
    ASSERT_TRUE(launched.ok) << launched.error.toStdString();
    EXPECT_TRUE(QFileInfo(launched.upgraderPath).absolutePath().startsWith(root.path()));
    EXPECT_EQ(QFile::permissions(QFileInfo(launched.upgraderPath).absolutePath()) & 0x0777, 0x0700);
    QThread::msleep(300);
    // 300 ms in, nothing is installed because the process is still running.
    EXPECT_FALSE(QFile::exists(marker)); // still waiting for the program
    running.kill();
    running.waitForFinished();

    QDeadlineTimer patience(30000);
    while (!QFile::exists(marker) && !patience.hasExpired())
        QThread::msleep(50);
    QThread::msleep(100);
    // The script prints each argument followed by "|", so "/afterupgrade|" means exactly that one
    // argument.
    EXPECT_EQ(readAll(marker), "/afterupgrade|");
    EXPECT_EQ(readAll(program), next);
    // A download not in the manifest is left untouched.
    EXPECT_EQ(readAll(folder + QStringLiteral("leftover.uTMP")), "from an earlier run"); // never installed
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.uOLD*"), QStringLiteral(".orvanta*")}, QDir::Files | QDir::Hidden).isEmpty());
    // An absent report means the upgrader had no error to report.
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("report"))));

    // Only the upgrader copies are removed; the program folder stays.
    removeLeftUpgraders(root.path());
    EXPECT_FALSE(QFile::exists(launched.upgraderPath));
    EXPECT_TRUE(QFile::exists(program));
    qunsetenv("ORVANTA_UPGRADER_REPORT");
}

// A damaged download through the real program: nothing installed, the old
// program starts without the restart parameter, the clerk reads why.
TEST(UpgraderProgram, RefusesADamagedDownload)
{
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("orvanta"));
    const QString marker = root.filePath(QStringLiteral("marker"));
    const QByteArray old = "#!/bin/sh\necho \"old $*\" > '" + marker.toUtf8() + "'\n";
    write(program, old);
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    write(program + QStringLiteral(".uTMP"), "#!/bin/sh\n# tampered\n");
    // The manifest wants the hash of the version 2 script, but the download is the tampered one,
    // so verification fails.
    const ManifestEntry entry{QCryptographicHash::hash("#!/bin/sh\n# v2\n", QCryptographicHash::Sha256), 21,
                              QStringLiteral("orvanta"), true};
    write(root.filePath(QStringLiteral("m")), writeManifest({{entry}}));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_UPGRADER_REPORT"), root.filePath(QStringLiteral("report")));
    p.setProcessEnvironment(env);
    p.start(kUpgraderBinary, upgraderArguments({program, root.filePath(QStringLiteral("m")), 0, 0,
                                                {QStringLiteral("/afterupgrade")}}));
    ASSERT_TRUE(p.waitForFinished(30000));
    // Exit code 1 means refused. The old script then runs with no arguments, so "$*" is empty and
    // echo writes "old " and a newline.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(readAll(program), old);
    EXPECT_TRUE(QString::fromUtf8(readAll(root.filePath(QStringLiteral("report")))).contains(QStringLiteral("non corrisponde")));
    QDeadlineTimer patience(30000);
    while (!QFile::exists(marker) && !patience.hasExpired())
        QThread::msleep(50);
    QThread::msleep(100);
    EXPECT_EQ(readAll(marker), "old \n");
}

TEST(UpgraderProgram, WithoutArgumentsItSaysWhatItIs)
{
    QTemporaryDir root;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_UPGRADER_REPORT"), root.filePath(QStringLiteral("report")));
    p.setProcessEnvironment(env);
    // Started with no arguments, the binary reports what it is and exits 0.
    p.start(kUpgraderBinary, {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(readAll(root.filePath(QStringLiteral("report")))).contains(QStringLiteral("Orvanta")));
}

TEST(UpgraderLaunch, FailureIsReportedAndNothingStarts)
{
    QTemporaryDir root;
    // The upgrader binary path does not exist. The launch fails with its message and nothing is
    // left in root.
    const UpgraderLaunchResult r = launchUpgrader(UpgraderLaunch{QStringLiteral("/x/orvanta"), 0, 0, {}, {},
                                                                 root.filePath(QStringLiteral("none")), root.path()});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("Impossibile avviare il programma di aggiornamento")));
    EXPECT_TRUE(QDir(root.path()).isEmpty());

    // The name "../KELMA.ini" is refused before the upgrader is copied, so root stays empty here
    // too.
    const ManifestEntry unsafe{QByteArray(32, 'a'), 1, QStringLiteral("../KELMA.ini"), false};
    const UpgraderLaunchResult refused = launchUpgrader(UpgraderLaunch{
        QStringLiteral("/x/orvanta"), 0, 0, {}, ReleaseManifest{{unsafe}}, kUpgraderBinary, root.path()});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("non \u00e8 accettabile"))) << refused.error.toStdString();
    EXPECT_TRUE(QDir(root.path()).isEmpty());
}

} // namespace
