// `cmake --install` into a temporary prefix, the installed program started
// headless on fresh user data folders, and the Debian package's contents.
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using orv::test::binaryDir;

// Result of one child process. exitCode stays -1 when the process did not finish normally, so a
// test that asserts exit code 0 also fails on a timeout, a crash or a failed start, and it then
// sees empty out and err.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks for up to 240 seconds. The child gets env, which defaults to the test's own environment.
// Both output streams are decoded as UTF-8, and only after a normal exit.
Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome r;
    // waitForFinished also returns false when the program cannot be started, so all three failures
    // return the default Outcome.
    if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Lists every regular file below folder at any depth, as a path relative to folder. For example,
// prefix/bin/orvanta becomes "bin/orvanta". The list is sorted, so two trees can be compared with
// QStringList equality whatever order the iterator walks them in.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Paths relative to the install prefix. The package test checks the same list under ./usr/ in the
// archive.
const QStringList kInstalledFiles = {
    "bin/orvanta",
    "bin/orvanta-admin",
    "share/orvanta/Manuale/index.html",
    "share/orvanta/DATI/ST_PROCEDURE.DAT",
    "share/orvanta/DATI/USER_PROCEDURE.DAT",
    "share/orvanta/DATI/Regolamento.txm",
    "share/applications/orvanta.desktop",
    "share/icons/hicolor/scalable/apps/orvanta.svg",
    "share/icons/hicolor/48x48/apps/orvanta.png",
    "share/icons/hicolor/256x256/apps/orvanta.png",
    "share/doc/orvanta/COPYING-tango.txt",
    "share/doc/orvanta/COPYRIGHT-tango-icons",
};

// One start scenario. variable and expectedData are names under the test's temporary folder, and
// args is appended after --controlla.
struct StartCase {
    const char* name;
    QStringList args;
    const char* variable; // ORVANTA_DATI; nullptr: unset
    const char* expectedData;
};

TEST(InstallTree, InstalledProgramStartsOnAFreshUserDataFolder)
{
    QTemporaryDir tmp;
    const QString prefix = tmp.filePath("prefix");
    // Installs what the build directory already holds, so the project must be built before this
    // test runs.
    const Outcome install = run(ORVANTA_CMAKE, {"--install", binaryDir(), "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();

    const QStringList installed = filesUnder(prefix);
    for (const QString& f : kInstalledFiles)
        EXPECT_TRUE(installed.contains(f)) << f.toStdString();
    // bin must hold exactly these two files. Any extra executable makes the lists differ.
    EXPECT_EQ(QDir(prefix + "/bin").entryList(QDir::Files), QStringList({"orvanta", "orvanta-admin"}))
        << "no build tools or tests installed";
    // The test seams stay in the build tree: the installed program (and the
    // upgrader it carries) never reads the variables that steer them.
    const QByteArray installedProgram = orv::test::readFile(prefix + "/bin/orvanta");
    // The build-tree program is read as well so that each seam name is first shown to exist.
    // Without that check, a renamed seam would let the absence check on the installed program pass
    // without testing anything.
    const QByteArray testProgram = orv::test::readFile(binaryDir() + "/bin/orvanta");
    for (const char* seam : {"ORVANTA_SCRIPTED_ANSWERS", "ORVANTA_UPGRADER_REPORT"}) {
        EXPECT_TRUE(testProgram.contains(seam)) << seam;
        EXPECT_FALSE(installedProgram.contains(seam)) << seam;
    }

    const QString desktop = prefix + "/share/applications/orvanta.desktop";
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // The test fails, rather than skips, when the validator is not on PATH.
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-utils is not installed";
    const Outcome valid = run(validator, {desktop});
    EXPECT_EQ(valid.exitCode, 0) << valid.out.toStdString() << valid.err.toStdString();
    const QString entry = QString::fromUtf8(orv::test::readFile(desktop));
    for (const char* line : {"Name=Orvanta", "Exec=orvanta", "Icon=orvanta", "Categories=Office;"})
        EXPECT_TRUE(entry.contains(QLatin1String(line))) << line;

    // Case 1 has no option and no variable, so the data folder comes from XDG_DATA_HOME, which is
    // tmp/xdg, giving tmp/xdg/Orvanta. Case 2 points ORVANTA_DATI at tmp/da-variabile. Case 3
    // keeps that variable but passes --dati tmp/da-opzione, which must win.
    const std::vector<StartCase> cases = {
        {"first start: the data home, seeded from the installed library", {}, nullptr, "xdg/Orvanta"},
        {"data folder from the environment", {}, "da-variabile", "da-variabile"},
        {"the option wins over the environment", {"--dati", tmp.filePath("da-opzione")}, "da-variabile",
         "da-opzione"},
    };
    // Every case reuses the same HOME and XDG_DATA_HOME folders, and the cases run in the listed
    // order.
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the GUI program start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", tmp.filePath("home"));
        env.insert("XDG_DATA_HOME", tmp.filePath("xdg"));
        // An ORVANTA_DATI inherited from the test's own environment is dropped, so case 1 really
        // runs with the variable unset.
        env.remove("ORVANTA_DATI");
        if (c.variable)
            env.insert("ORVANTA_DATI", tmp.filePath(c.variable));
        const Outcome start = run(prefix + "/bin/orvanta", QStringList({"--controlla"}) + c.args, env);
        EXPECT_EQ(start.exitCode, 0) << start.out.toStdString() << start.err.toStdString();
        // The program prints the folder with a trailing slash, for example tmp/xdg/Orvanta/, so
        // the expected text adds one.
        const QString data = tmp.filePath(c.expectedData) + "/";
        EXPECT_TRUE(start.out.contains("Cartella dati: " + data)) << start.out.toStdString();
        EXPECT_TRUE(start.out.contains("File del programma: " + prefix + "/share/orvanta/")) << start.out.toStdString();
        EXPECT_TRUE(start.out.contains("Copia portatile: no"));
        EXPECT_TRUE(start.out.contains("Archivio aperto: 17 procedure")) << start.out.toStdString();
        // The seeded DATI folder must hold the same relative file names as the installed library.
        EXPECT_EQ(filesUnder(data + "DATI"), filesUnder(prefix + "/share/orvanta/DATI"));
    }
    // After three starts, the install tree's file list must still equal the one taken right after
    // installing.
    EXPECT_EQ(filesUnder(prefix), installed) << "the installed tree is never written";
}

TEST(DebianPackage, HoldsTheProgramAndNamesItsRuntimeDependencies)
{
    QTemporaryDir tmp;
    // Packs from the CPack configuration that the build wrote, with tmp as the output directory.
    const Outcome pack = run(ORVANTA_CPACK, {"-G", "DEB", "--config", binaryDir() + "/CPackConfig.cmake", "-B", tmp.path()});
    ASSERT_EQ(pack.exitCode, 0) << pack.out.toStdString() << pack.err.toStdString();
    const QStringList debs = QDir(tmp.path()).entryList({"orvanta_*.deb"}, QDir::Files);
    // Exactly one file may match orvanta_*.deb.
    ASSERT_EQ(debs.size(), 1);
    const QString deb = tmp.filePath(debs.first());

    // dpkg-deb -f prints each requested control field as a "Field: value" line.
    const Outcome fields = run("dpkg-deb", {"-f", deb, "Package", "Depends", "Recommends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err.toStdString();
    EXPECT_TRUE(fields.out.startsWith("Package: orvanta\n")) << fields.out.toStdString();
    // Keeps the text after "Depends: " up to the end of that line. For "Depends: libc6,
    // zlib1g\nRecommends: …", that gives "libc6, zlib1g", so the Recommends line is not part of
    // it.
    const QString depends = fields.out.section("Depends: ", 1).section('\n', 0, 0);
    for (const char* dep : {"libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6printsupport6",
                            "libjpeg62-turbo", "zlib1g", "qt6-qpa-plugins", "fonts-liberation"})
        EXPECT_TRUE(depends.contains(QLatin1String(dep))) << dep << " missing from: " << depends.toStdString();
    // No development package may appear among the runtime dependencies.
    EXPECT_FALSE(depends.contains("-dev")) << depends.toStdString();

    const Outcome list = run("dpkg-deb", {"-c", deb});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    for (const QString& f : kInstalledFiles)
        EXPECT_TRUE(list.out.contains(" ./usr/" + f + "\n")) << f.toStdString();
    for (const QString& line : list.out.split('\n', Qt::SkipEmptyParts)) {
        // The path is taken as the last space-separated field. "./" is the archive root and is the
        // only entry allowed outside ./usr/.
        const QString path = line.section(' ', -1);
        if (path == "./")
            continue;
        EXPECT_TRUE(path.startsWith("./usr/")) << line.toStdString();
        // The ./usr/bin/ directory entry itself is allowed. Every other entry under it must be one
        // of the two programs.
        if (path.startsWith("./usr/bin/") && path != "./usr/bin/") {
            EXPECT_TRUE(path == "./usr/bin/orvanta" || path == "./usr/bin/orvanta-admin") << line.toStdString();
        }
    }
    // The package's program has no test seams.
    const QString unpacked = tmp.filePath("unpacked");
    // Extracts the package so the program's bytes can be searched directly.
    ASSERT_EQ(run("dpkg-deb", {"-x", deb, unpacked}).exitCode, 0);
    const QByteArray program = orv::test::readFile(unpacked + "/usr/bin/orvanta");
    ASSERT_FALSE(program.isEmpty());
    for (const char* seam : {"ORVANTA_SCRIPTED_ANSWERS", "ORVANTA_UPGRADER_REPORT"})
        EXPECT_FALSE(program.contains(seam)) << seam;
}

} // namespace
