// The two-folder rule: where the program's files and the user's data are
// found, and how a new user data folder is made from the bundled library.
#include "platform/Error.h"
#include "platform/FolderLocator.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace orv;

namespace {

// The two archive contents differ, so each case can tell which one ended up in the user's DATI/.
const QByteArray kLibrary("libreria standard");
const QByteArray kPortableArchive("pratiche della copia portatile");

// root/prefix: an installed program (bin/ and share/orvanta/ with the
// read-only library); root/portable: a portable copy with its own DATI/;
// root/home: the data home.
class FolderTree {
public:
    // The library file and its DATI folder are made read-only, so a seeded copy proves it was made
    // writable (checked in TwoFolderRule).
    FolderTree()
    {
        put("prefix/bin/orvanta", "programma");
        put("prefix/share/orvanta/Manuale/index.html", "manuale");
        put("prefix/share/orvanta/DATI/ST_PROCEDURE.DAT", kLibrary);
        put("prefix/share/orvanta/DATI/Regolamento.txm", "regolamento");
        // Installed files are read-only for the user who copies them.
        QFile::setPermissions(path("prefix/share/orvanta/DATI/ST_PROCEDURE.DAT"), QFile::ReadOwner | QFile::ReadOther);
        QFile::setPermissions(path("prefix/share/orvanta/DATI"),
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        put("portable/orvanta", "programma");
        put("portable/DATI/ST_PROCEDURE.DAT", kPortableArchive);
        QDir().mkpath(path("home"));
    }
    // Gives write permission back to DATI; without it, the files inside could not be deleted when
    // the temporary folder is removed.
    ~FolderTree()
    {
        QFile::setPermissions(path("prefix/share/orvanta/DATI"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    // Adds a trailing slash, the form in which FolderLayout reports its folders.
    QString folder(const QString& relative) const { return path(relative) + QLatin1Char('/'); }
    void put(const QString& relative, const QByteArray& bytes) const
    {
        // Creates any missing parent folders first, so a file can be put at any depth.
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        test::writeFile(path(relative), bytes);
    }
    FolderRequest request(const char* exe, const char* chosen) const
    {
        // A null chosen folder becomes an empty string, meaning no folder was chosen; the data
        // home is always root/home.
        return FolderRequest{path(QLatin1String(exe)), chosen ? path(QLatin1String(chosen)) : QString(), path("home")};
    }

private:
    QTemporaryDir m_dir;
};

using Files = std::vector<std::pair<const char*, QByteArray>>;

struct LayoutCase {
    const char* name;
    const char* exe;
    const char* chosen; // --dati or ORVANTA_DATI; nullptr: none
    Files existing;     // files there before the start; they must survive it
    const char* share;
    const char* user;
    bool portable;
    // Expected result of the first prepareUserDataFolder call: true only when the bundled library
    // was copied in.
    bool seeded;
    // Expected content, so it shows which archive won: the library, the portable one or a file
    // already there.
    QByteArray archive; // ST_PROCEDURE.DAT in the user's DATI/ afterwards
};

TEST(FolderLocator, TwoFolderRule)
{
    const std::vector<LayoutCase> cases = {
        {"portable copy: its own writable DATI/ is the archive", "portable", nullptr, {},
         "portable", "portable", true, false, kPortableArchive},
        {"installed prefix, first start: seeded from the bundled library", "prefix/bin", nullptr, {},
         "prefix/share/orvanta", "home/Orvanta", false, true, kLibrary},
        {"existing user data folder is kept as it is", "prefix/bin", nullptr,
         {{"home/Orvanta/DATI/ST_PROCEDURE.DAT", "pratiche dell'utente"}, {"home/Orvanta/KELMA.ini", "[DATIENTE]"}},
         "prefix/share/orvanta", "home/Orvanta", false, false, "pratiche dell'utente"},
        {"user data folder without an archive gets one, its settings kept", "prefix/bin", nullptr,
         {{"home/Orvanta/KELMA.ini", "[DATIENTE]\r\nCOMUNE=ROMA"}},
         "prefix/share/orvanta", "home/Orvanta", false, true, kLibrary},
        {"a chosen folder wins over the data home", "prefix/bin", "condivisa", {},
         "prefix/share/orvanta", "condivisa", false, true, kLibrary},
        {"a chosen folder wins over a portable copy, which stays portable", "portable", "condivisa",
         {{"condivisa/DATI/ST_PROCEDURE.DAT", "archivio condiviso"}},
         "portable", "condivisa", true, false, "archivio condiviso"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, so no case sees files made by an earlier one.
        const FolderTree tree;
        for (const auto& [file, bytes] : c.existing)
            tree.put(QLatin1String(file), bytes);

        const FolderLayout layout = locateFolders(tree.request(c.exe, c.chosen));
        EXPECT_EQ(layout.programFolder, tree.folder(QLatin1String(c.exe)));
        EXPECT_EQ(layout.programShareFolder, tree.folder(QLatin1String(c.share)));
        EXPECT_EQ(layout.userDataFolder, tree.folder(QLatin1String(c.user)));
        EXPECT_EQ(layout.portable, c.portable);

        EXPECT_EQ(prepareUserDataFolder(layout), c.seeded);
        const QString archive = layout.userDataFolder + QStringLiteral("DATI/ST_PROCEDURE.DAT");
        EXPECT_EQ(test::readFile(archive), c.archive);
        // Files that were there before must come through byte for byte, such as KELMA.ini with its
        // settings.
        for (const auto& [file, bytes] : c.existing)
            EXPECT_EQ(test::readFile(tree.path(QLatin1String(file))), bytes) << file;
        // The staging folder used while copying must be gone once preparation ends.
        EXPECT_FALSE(QFileInfo::exists(layout.userDataFolder + QStringLiteral("DATI.in-preparazione")));
        if (c.seeded) {
            EXPECT_TRUE(QFileInfo(archive).permissions() & QFile::WriteOwner) << "the copy is the user's to write";
            EXPECT_EQ(test::readFile(layout.userDataFolder + QStringLiteral("DATI/Regolamento.txm")), "regolamento");
        }
        // A second start finds the same folders and changes nothing.
        EXPECT_FALSE(prepareUserDataFolder(locateFolders(tree.request(c.exe, c.chosen))));
        EXPECT_EQ(test::readFile(archive), c.archive);
    }
}

TEST(FolderLocator, CopyCutShortIsRedoneAndFailuresAreReported)
{
    {
        SCOPED_TRACE("leftover of a first start cut short");
        const FolderTree tree;
        // A staging folder with a partial copy stands for a first start that was interrupted.
        // Preparing again must redo the copy from the library and remove the leftover.
        tree.put("home/Orvanta/DATI.in-preparazione/ST_PROCEDURE.DAT", "mezza copia");
        const FolderLayout layout = locateFolders(tree.request("prefix/bin", nullptr));
        EXPECT_TRUE(prepareUserDataFolder(layout));
        EXPECT_EQ(test::readFile(tree.path("home/Orvanta/DATI/ST_PROCEDURE.DAT")), kLibrary);
        EXPECT_FALSE(QFileInfo::exists(tree.path("home/Orvanta/DATI.in-preparazione")));
    }
    {
        SCOPED_TRACE("no bundled library beside the program");
        const FolderTree tree;
        // "altrove" has no share/orvanta and no DATI/ of its own, so there is no library to copy.
        tree.put("altrove/orvanta", "programma");
        const FolderLayout layout = locateFolders(tree.request("altrove", nullptr));
        EXPECT_EQ(layout.userDataFolder, tree.folder("home/Orvanta"));
        try {
            prepareUserDataFolder(layout);
            // Reached only if no Error was thrown.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("La libreria standard"))) << e.message().toStdString();
        }
        // A failed seeding must not leave a half-made DATI/.
        EXPECT_FALSE(QFileInfo::exists(tree.path("home/Orvanta/DATI")));
    }
    {
        SCOPED_TRACE("user data folder cannot be made");
        const FolderTree tree;
        // A plain file sits where the data folder should be made, so the folder cannot be created
        // there.
        tree.put("home/Orvanta", "un file al posto della cartella");
        const FolderLayout layout = locateFolders(tree.request("prefix/bin", nullptr));
        try {
            prepareUserDataFolder(layout);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Impossibile creare la cartella dati")));
        }
        // The file in the way is left untouched by the failure.
        EXPECT_EQ(test::readFile(tree.path("home/Orvanta")), "un file al posto della cartella");
    }
}

TEST(FolderLocator, OptionWinsOverEnvironmentVariable)
{
    // Sets the variable for the whole process; it is removed again at the end so that later tests
    // see no chosen folder.
    qputenv(kDataFolderVariable, "/srv/orvanta");
    EXPECT_EQ(currentFolderRequest(QString()).chosenDataFolder, QStringLiteral("/srv/orvanta"));
    // A non-empty option takes precedence over the variable; an empty option falls back to it.
    EXPECT_EQ(currentFolderRequest(QStringLiteral("/tmp/prova")).chosenDataFolder, QStringLiteral("/tmp/prova"));
    qunsetenv(kDataFolderVariable);
    EXPECT_TRUE(currentFolderRequest(QString()).chosenDataFolder.isEmpty());
}

} // namespace
