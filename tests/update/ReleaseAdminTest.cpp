// orvanta-admin release-key and release-info, run as the publisher runs them.
#include "update/InfoFile.h"
#include "update/ReleaseSignature.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orv;

namespace {

// Exit code and combined standard output and error of one run of the admin tool.
struct Result {
    int exitCode;
    QString output;
};

// Runs the admin binary from the build tree and waits up to 60 seconds. A timeout is recorded as a
// test failure, but the result is still returned so the caller's checks also run.
Result admin(const QStringList& args)
{
    QProcess p;
    // Merged channels let the tests search error text in the same output string.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ORVANTA_BINARY_DIR "/bin/orvanta-admin"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// The secret key is 0600 from its creation, only in a folder closed to
// other users, and never written through a link planted under its name.
TEST(ReleaseAdmin, TheSecretKeyGoesOnlyIntoAFolderClosedToOthers)
{
    QTemporaryDir dir;
    const QString open = dir.filePath("aperta");
    QDir().mkpath(open);
    // Group and others may read and enter this folder, which the tool must refuse for a secret
    // key; afterwards the folder must hold no file at all, not even a partial one.
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    Result r = admin({"release-key", open + "/release.key", open + "/release.pub"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.output.contains("chiusa agli altri")) << r.output.toStdString();
    EXPECT_TRUE(QDir(open).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    test::writeFile(dir.filePath("altrui.txt"), "di un altro");
    // Plants a symbolic link, named like the secret key, that points at another file. The tool
    // must fail, leave the target's content unchanged and not write the public key either.
    ASSERT_TRUE(QFile::link(dir.filePath("altrui.txt"), dir.filePath("release.key")));
    EXPECT_NE(admin({"release-key", dir.filePath("release.key"), dir.filePath("release.pub")}).exitCode, 0);
    EXPECT_EQ(test::readFile(dir.filePath("altrui.txt")), "di un altro");
    EXPECT_FALSE(QFile::exists(dir.filePath("release.pub")));

    const QString secret = dir.filePath("nuova.key");
    ASSERT_EQ(admin({"release-key", secret, dir.filePath("nuova.pub")}).exitCode, 0);
    // The new secret key must be readable and writable by its owner only; Qt reports the owner and
    // current-user bits together, hence both pairs.
    EXPECT_EQ(QFile::permissions(secret), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST(ReleaseAdmin, PublishAndCheckARelease)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath("release.key"), pub = dir.filePath("release.pub");
    ASSERT_EQ(admin({"release-key", secret, pub}).exitCode, 0);
    EXPECT_EQ(QFile::permissions(secret) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // A second key generation onto an existing secret key must fail rather than replace it.
    EXPECT_NE(admin({"release-key", secret, dir.filePath("altra.pub")}).exitCode, 0) << "never overwritten";

    const QString folder = dir.filePath("3.01");
    QDir().mkpath(folder);
    test::writeFile(folder + "/Orvanta.exe", "programma nuovo");
    test::writeFile(folder + "/Leggimi.txt", "note");
    // The message holds an en dash and a euro sign to check that non-ASCII text survives signing
    // and decoding; Leggimi.txt is marked optional, and the program file is not.
    const Result made = admin({"release-info", "--key", secret, "--version", "3.01", "--message",
                               "Versione 3.01 del 12/12/2026 \u2013 \u20ac", "--base-url", "https://mirror.example/update/KELMA03/",
                               "--serial", "42", "--expires", "12/31/2099", "--optional", "Leggimi.txt", folder});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    const QString info = folder + "/release.inf";
    const QByteArray file = test::readFile(info);
    // ReadKeyText turns the public key file into raw bytes of the expected length before
    // verification.
    EXPECT_EQ(VerifyInfoFile(file, ReadKeyText(test::readFile(pub), kReleasePublicKeyBytes)), SignatureCheck::Valid);
    const QString text = QString::fromLatin1(SignedPart(file));
    EXPECT_EQ(InfoFileValue(text, "version"), "3.01");
    // The message is read from the decoded text; the other entries are plain ASCII, so a Latin-1
    // view of the signed part reads them correctly.
    EXPECT_EQ(InfoFileBracedValue(DecodeInfoFileText(SignedPart(file)), "message"),
              QStringLiteral("Versione 3.01 del 12/12/2026 \u2013 \u20ac"));
    const QList<TReleaseFile> files = ReadFileList(text);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].URL, "https://mirror.example/update/KELMA03/Leggimi.txt");
    // The program's length is its 15 bytes of content, and its digest must match the file on disk.
    EXPECT_EQ(files[1].Length, 15);
    EXPECT_EQ(files[1].Sha256, FileSha256(folder + "/Orvanta.exe"));
    EXPECT_TRUE(files[0].Optional);
    EXPECT_FALSE(files[1].Optional);
    const TReleaseStamp stamp = ReadReleaseStamp(text);
    EXPECT_EQ(stamp.Product, "Orvanta");
    EXPECT_EQ(stamp.Serial, 42);
    EXPECT_EQ(stamp.Expires, QDate(2099, 12, 31));
    // The check mode prints the expiry as day/month/year, while --expires takes month/day/year.
    const Result shown = admin({"release-info", "--check", info, "--public-key", pub});
    EXPECT_TRUE(shown.output.contains("prodotto: Orvanta\nnumero di serie: 42\nscadenza: 31/12/2099\n"))
        << shown.output.toStdString();

    struct Case {
        const char* name;
        std::function<void()> damage;
        QStringList extra;
        bool ok;
    };
    // Cases run in order and each damage persists, so later cases also carry earlier damage. Only
    // the first two run on the untouched release, and without --public-key the check uses the
    // built-in key, which did not sign this file.
    const QList<Case> cases = {
        {"as published", nullptr, {"--public-key", pub}, true},
        {"the built-in key did not sign it", nullptr, {}, false},
        {"a release file changed", [&] { test::writeFile(folder + "/Orvanta.exe", "programma alterato"); },
         {"--public-key", pub}, false},
        {"the information file changed",
         [&] { test::writeFile(info, QByteArray(file).replace("3.01", "3.02")); }, {"--public-key", pub}, false},
        {"signature removed", [&] { test::writeFile(info, SignedPart(file)); }, {"--public-key", pub}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.damage)
            c.damage();
        const Result r = admin(QStringList{"release-info", "--check", info} + c.extra);
        EXPECT_EQ(r.exitCode == 0, c.ok) << r.output.toStdString();
    }
}

TEST(ReleaseAdmin, RefusesWhatWouldMakeABadFile)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath("k"), pub = dir.filePath("p");
    ASSERT_EQ(admin({"release-key", secret, pub}).exitCode, 0);
    QDir().mkpath(dir.filePath("vuota"));
    QDir().mkpath(dir.filePath("piena"));
    test::writeFile(dir.filePath("piena/a.exe"), "a");
    // Each run must fail without writing release.inf. The runs give an empty folder, the public
    // key passed as --key, a message with a closing brace, a message that looks like an entry, no
    // key, a past expiry, a negative serial, and an optional name not in the folder.
    for (const QStringList& args : {
             QStringList{"release-info", "--key", secret, "--version", "3.01", dir.filePath("vuota")},
             QStringList{"release-info", "--key", pub, "--version", "3.01", dir.filePath("piena")},
             QStringList{"release-info", "--key", secret, "--version", "3.01", "--message", "a}b", dir.filePath("piena")},
             QStringList{"release-info", "--key", secret, "--version", "3.01", "--message", "#url9=x", dir.filePath("piena")},
             QStringList{"release-info", "--version", "3.01", dir.filePath("piena")},
             QStringList{"release-info", "--key", secret, "--version", "3.01", "--expires", "01/31/2000", dir.filePath("piena")},
             QStringList{"release-info", "--key", secret, "--version", "3.01", "--serial", "-1", dir.filePath("piena")},
             QStringList{"release-info", "--key", secret, "--version", "3.01", "--optional", "b.exe", dir.filePath("piena")},
         }) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_NE(admin(args).exitCode, 0);
        EXPECT_FALSE(QFile::exists(dir.filePath("piena/release.inf")));
    }
}

} // namespace
