/*
 * Tests the self-updater's handling of a release. It covers the manifest format of writeManifest
 * and readManifest, the rules for local file names and for checking a download against its digest
 * and length, and whether a copy may update itself. It also checks which public key is trusted and
 * how leftover downloads are cleaned up. Manifests come from sample() and are damaged by text
 * replacement, so each damage is checked on its own. Permission cases change modes on temporary
 * folders in place, and modes are restored where QTemporaryDir must still remove the folder.
 */
#include "update/ReleaseSignature.h"
#include "update/SelfUpdate.h"
#include "update/upgrader/ReleaseManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orv;
using namespace orv::update;

namespace {

// Raw 32-byte SHA-256 of the data, the form ManifestEntry holds.
QByteArray sha(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

// An executable, a plain page, and a note whose extra true flag marks it as listed but skipped.
// Each size is the byte length of the hashed string: 7 for program, 4 for page and note.
ReleaseManifest sample()
{
    return ReleaseManifest{{ManifestEntry{sha("program"), 7, QStringLiteral("orvanta"), true},
                            ManifestEntry{sha("page"), 4, QStringLiteral("Manuale-2.html"), false},
                            ManifestEntry{sha("note"), 4, QStringLiteral("Note.txt"), false, true}}};
}

TEST(ReleaseManifest, RoundTrip)
{
    const QByteArray text = writeManifest(sample());
    // The header carries the format number, and the end line repeats the entry count, here 3.
    EXPECT_TRUE(text.startsWith("orvanta-manifest 1\n"));
    EXPECT_TRUE(text.endsWith("end 3\n"));
    EXPECT_TRUE(text.contains(" Note.txt ?\n")); // skipped: listed, not downloaded
    const auto back = readManifest(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries, sample().entries);
    // A manifest with no entries must still read back successfully.
    EXPECT_TRUE(readManifest(writeManifest({}))); // an empty release reads as empty
}

// Every damage refuses the whole manifest: a shorter list must never pass.
TEST(ReleaseManifest, DamagedManifestsAreRefused)
{
    const QByteArray good = writeManifest(sample());
    // The first entry line, whose first 64 characters are its hex digest; the digest cases edit
    // that text in place.
    const QByteArray entry = good.split('\n')[1];
    // Every case must be refused with a non-empty error. The damages are a cut or wrong end count,
    // another header, trailing data, upper-case or short digests, and bad lengths. They also cover
    // unknown or extra flags, spacing or line ends other than single spaces and LF, unsafe names,
    // a name equal to another apart from case, text past kMaxManifestSize, and binary bytes.
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"cut before the end line", good.left(good.indexOf("end "))},
        {"cut inside the end line", good.left(good.size() - 2)},
        {"count too small", QByteArray(good).replace("end 3", "end 2")},
        {"count huge", QByteArray(good).replace("end 3", "end 99999999999999999999")},
        {"count not a number", QByteArray(good).replace("end 3", "end -3")},
        {"other header", QByteArray(good).replace("manifest 1", "manifest 2")},
        {"something after the end", good + "x\n"},
        {"upper-case digest", QByteArray(good).replace(entry.left(64), entry.left(64).toUpper())},
        {"short digest", QByteArray(good).replace(entry.left(64), entry.left(62))},
        {"negative length", QByteArray(good).replace(" 7 ", " -7 ")},
        {"length overflows", QByteArray(good).replace(" 7 ", " 9999999999999999999999 ")},
        {"unknown flag", QByteArray(good).replace(" x\n", " w\n")},
        {"five fields", QByteArray(good).replace(" x\n", " x x\n")},
        {"double space", QByteArray(good).replace(" 7 ", "  7 ")},
        {"CR line ends", QByteArray(good).replace("\n", "\r\n")},
        {"unsafe name", QByteArray(good).replace(" orvanta ", " ../orvanta ")},
        {"same name twice", QByteArray(good).replace("Manuale-2.html", "ORVANTA")},
        {"oversized", good + QByteArray(kMaxManifestSize, 'a')},
        {"binary", QByteArray("\0\xff\n", 3)},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(readManifest(c.text, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

// Plain ASCII letters, digits, dots, dashes and underscores are accepted, but not a leading dot.
// Path separators, a drive prefix, spaces, plus signs, non-ASCII letters and line breaks are
// refused. So are names the code reserves: KELMA.ini and DATI in any case, any .uTMP name, and the
// test key file.
TEST(ReleaseFileName, PlainNamesOnly)
{
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"orvanta", true},          {"Manuale_3.01-it.html", true}, {"a", true},
        {"", false},                {".hidden", false},             {"..", false},
        {"../orvanta", false},      {"sub/orvanta", false},         {"C:orvanta", false},
        {"a b", false},             {"a+b", false},                 {"nome\u00e8", false},
        {"KELMA.ini", false},       {"kelma.INI", false},           {"DATI", false},
        {"dati", false},            {"orvanta.uTMP", false},        {"x\ny", false},
        {"release-test-key.pub", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkLocalFileName(QString::fromUtf8(c.name)).isEmpty(), c.accepted) << c.name;
    // A 256-character name is too long.
    EXPECT_FALSE(checkLocalFileName(QString(256, u'a')).isEmpty());
    EXPECT_TRUE(checkLocalFileNames({QStringLiteral("a"), QStringLiteral("b")}).isEmpty());
    // Two names that differ only in case clash.
    EXPECT_FALSE(checkLocalFileNames({QStringLiteral("orvanta"), QStringLiteral("Orvanta")}).isEmpty());
    // The local name is the part after the last slash, or after the scheme colon when there is no
    // slash; an address ending in a slash gives an empty name.
    EXPECT_EQ(localNameOfAddress(QStringLiteral("https://h/update/KELMA03/orvanta")), QStringLiteral("orvanta"));
    EXPECT_EQ(localNameOfAddress(QStringLiteral("ftp:orvanta")), QStringLiteral("orvanta"));
    EXPECT_EQ(localNameOfAddress(QStringLiteral("https://h/x/")), QString());
}

TEST(ReleaseFileName, DownloadedFileIsVerified)
{
    QTemporaryDir dir;
    // The file is written under its .uTMP name but checked against the final name it will take.
    const QString path = dir.filePath(QStringLiteral("orvanta.uTMP"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    const QByteArray digest = sha("#!/bin/sh\n");
    const auto entry = verifyDownloadedFile(path, QStringLiteral("orvanta"), digest, 10);
    ASSERT_TRUE(entry);
    // The returned entry has the executable flag set.
    EXPECT_TRUE(entry->executable);
    QString error;
    // A digest mismatch fails with an error that names the mismatch. A wrong length (11 for a
    // 10-byte file), a reserved final name and a missing file also fail.
    EXPECT_FALSE(verifyDownloadedFile(path, QStringLiteral("orvanta"), sha("other"), 10, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("non corrisponde"))) << error.toStdString();
    EXPECT_FALSE(verifyDownloadedFile(path, QStringLiteral("orvanta"), digest, 11));
    EXPECT_FALSE(verifyDownloadedFile(path, QStringLiteral("KELMA.ini"), digest, 10));
    EXPECT_FALSE(verifyDownloadedFile(dir.filePath(QStringLiteral("none")), QStringLiteral("none"), digest, 10));
}

TEST(SelfUpdate, OnlyAWritablePortableCopyUpdatesItself)
{
    QTemporaryDir dir;
    // An empty refusal means the copy may update itself; a non-portable install or a folder that
    // does not exist is sent to the package manager instead.
    EXPECT_TRUE(selfUpdateRefusal(dir.path(), true).isEmpty());
    EXPECT_EQ(selfUpdateRefusal(dir.path(), false), kUpdateThroughPackageManager);
    EXPECT_EQ(selfUpdateRefusal(dir.filePath(QStringLiteral("gone")), true), kUpdateThroughPackageManager);
    // The check that the folder can be written must leave no probe file behind.
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)); // probe removed

    // Others who may write the folder or the program could swap a download.
    const QString program = dir.filePath(QStringLiteral("orvanta"));
    // Creates an empty program file so that its mode can be set.
    QFile(program).open(QIODevice::WriteOnly);
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const struct {
        const char* what;
        QFileDevice::Permissions folder, program;
        bool refused;
    } cases[] = {
        {"only ours", own, own | QFileDevice::ReadOther, false},
        {"folder writable by the group", own | QFileDevice::WriteGroup | QFileDevice::ExeGroup, own, true},
        {"program writable by others", own, own | QFileDevice::WriteOther, true},
    };
    // Only kSharedProgramFolder is compared. A program readable by others is still accepted, while
    // group write on the folder or write by others on the program is refused.
    for (const auto& c : cases) {
        QFile::setPermissions(dir.path(), c.folder);
        QFile::setPermissions(program, c.program);
        EXPECT_EQ(selfUpdateRefusal(dir.path(), true, program) == kSharedProgramFolder, c.refused) << c.what;
    }
    // Restores the owner's rights so that QTemporaryDir can delete the folder.
    QFile::setPermissions(dir.path(), own);
}

// A key beside the program is trusted only where nobody but this user could
// have put it, and never for a system install.
TEST(SelfUpdate, AReleaseKeyBesideThePortableProgramOnlyWhenOnlyTheUserCouldWriteIt)
{
    const ReleaseKeyPair pair = GenerateReleaseKeyPair();
    const struct {
        const char* what;
        bool portable;
        QFileDevice::Permissions keyMode;
        QFileDevice::Permissions folderMode;
        QByteArray content;
        bool symlink;
        bool trusted;
    } cases[] = {
        {"portable, private key file", true, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, KeyText(pair.PublicKey), false, true},
        {"system install", false, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, KeyText(pair.PublicKey), false, false},
        {"key file writable by others", true,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, KeyText(pair.PublicKey), false, false},
        {"folder writable by others", true, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::WriteOther
             | QFileDevice::ExeOther,
         KeyText(pair.PublicKey), false, false},
        {"a link to a key elsewhere", true, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, KeyText(pair.PublicKey), true, false},
        {"not a key", true, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, "chiave", false, false},
    };
    // Each case gets a fresh temporary folder. The key is written either beside the program or to
    // a file elsewhere that a symbolic link under the key's name points to.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("programma"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString keyFile = folder + QLatin1Char('/') + QLatin1String(kReleaseTestKeyFile);
        const QString written = c.symlink ? dir.filePath(QStringLiteral("altrove.pub")) : keyFile;
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        if (c.symlink) {
            ASSERT_TRUE(QFile::link(written, keyFile));
        }
        // Modes go on the real file, not the link, so the link case differs from the trusted case
        // only in being a link.
        QFile::setPermissions(written, c.keyMode);
        QFile::setPermissions(folder, c.folderMode);
        // With the test key allowed, only the first case returns the file's key; every other case
        // falls back to the built-in key rather than failing.
        allowReleaseTestKey(true);
        EXPECT_EQ(trustedReleasePublicKey(folder, c.portable),
                  c.trusted ? pair.PublicKey : BuiltInReleasePublicKey()) << c.what;
        // A program built without the test seams never reads the file.
        allowReleaseTestKey(false);
        EXPECT_EQ(trustedReleasePublicKey(folder, c.portable), BuiltInReleasePublicKey()) << c.what;
    }
}

TEST(SelfUpdate, StaleDownloadsAreRemovedBeforeADownload)
{
    QTemporaryDir dir;
    // Only regular files whose names end in .uTMP count as stale downloads, two here. A name with
    // .uTMP in the middle stays, and so does a folder ending in .uTMP.
    for (const char* name : {"orvanta", "orvanta.uTMP", "Manuale.html.uTMP", "KELMA.ini", "note.uTMP.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir(dir.path()).mkdir(QStringLiteral("DATI.uTMP")); // a folder is not a download
    // The return value is the number of files removed.
    EXPECT_EQ(removeStaleDownloads(dir.path()), 2);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"DATI.uTMP", "KELMA.ini", "note.uTMP.txt", "orvanta"}));
}

} // namespace
