// Writing and deleting where others may have planted links.
#include "platform/SafeFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orv;
using orv::test::readFile;
using orv::test::writeFile;

namespace {

// Lists every entry of a folder, sorted by name, including hidden and system entries, so a
// leftover dot-named temporary file would still show up.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every way of writing a file: the target is a link to someone else's file,
// or a dangling link where that file would be created. The link is replaced
// by our file; the other file is untouched and never created.
TEST(SafeFile, APlantedLinkIsReplacedNeverWrittenThrough)
{
    // Each entry pairs a trace label with one of the three write paths under test, each returning
    // true only if its write succeeded.
    const struct {
        const char* name;
        std::function<bool(const QString& target)> write;
    } ways[] = {
        {"writeFileSafely", [](const QString& t) { return writeFileSafely(t, "ours"); }},
        {"SafeFile", [](const QString& t) {
             SafeFile f(t, 0644);
             // Two writes and then a commit: the content goes to a temporary file and reaches the
             // target name only when committed.
             return f.open() && f.write("ou") && f.write("rs") && f.commit();
         }},
        {"openFreshFile", [](const QString& t) {
             QFile f(t);
             // openFreshFile opens the QFile on the target; success means all four bytes were
             // written and flushed.
             return openFreshFile(f, t, QIODevice::ReadWrite) && f.write("ours") == 4 && f.flush();
         }},
    };
    for (const auto& way : ways) {
        // Both a link to an existing file and a dangling link are tried, since writing through a
        // dangling link would create the victim file.
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(testing::Message() << way.name << (dangling ? ", dangling link" : ", link to a file"));
            QTemporaryDir dir;
            const QString victim = dir.filePath("victim/registro.txt");
            QDir().mkpath(dir.filePath("victim"));
            if (!dangling)
                writeFile(victim, "victim's");
            QDir().mkpath(dir.filePath("share"));
            const QString target = dir.filePath("share/x.tmp");
            // Plants a symbolic link named like the target, pointing at the victim path.
            ASSERT_TRUE(QFile::link(victim, target));
            ASSERT_TRUE(way.write(target));
            // After the write the target name holds a plain file, not the link.
            EXPECT_FALSE(QFileInfo(target).isSymLink());
            EXPECT_EQ(readFile(target), "ours");
            if (dangling)
                EXPECT_FALSE(QFileInfo::exists(victim));
            else
                EXPECT_EQ(readFile(victim), "victim's");
            // Only x.tmp remains in share, so the link was replaced rather than kept beside a new
            // file.
            EXPECT_EQ(entries(dir.filePath("share")), QStringList{"x.tmp"}) << "no temporary file left";
        }
    }
}

TEST(SafeFile, TheFileIsPrivateFromItsCreationAndGoesWhenNotCommitted)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("release.key");
    {
        // Built without a mode, unlike the 0644 in the first test; the fstat below shows the file
        // gets no group or other bits.
        SafeFile f(target);
        ASSERT_TRUE(f.open());
        struct stat st;
        // fstat on the open handle checks the mode the file was created with, before any content
        // or commit.
        ASSERT_EQ(::fstat(f.handle(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u) << "no one else can open it, even before it is written";
        // The temporary file lies beside the target, named with a dot, the target's name and a
        // suffix.
        EXPECT_TRUE(QFileInfo(f.tempPath()).fileName().startsWith(".release.key."));
        // There is no commit, so leaving the block destroys f, and the empty folder checked below
        // shows the temporary file went and the target was never made.
        f.write("secret");
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

// commit(false) never replaces: not a file, not a link.
TEST(SafeFile, ACommitThatMustNotReplaceLeavesTheTargetAlone)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("victim"), "victim's");
    const QString kept = dir.filePath("kept"), link = dir.filePath("link");
    writeFile(kept, "old");
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), link));
    // Both an existing file and a link to the victim must make commit(false) fail.
    for (const QString& target : {kept, link}) {
        SafeFile f(target);
        ASSERT_TRUE(f.open());
        f.write("new");
        EXPECT_FALSE(f.commit(false));
    }
    EXPECT_EQ(readFile(kept), "old");
    EXPECT_EQ(readFile(dir.filePath("victim")), "victim's");
    // The refused commits leave no temporary files behind either.
    EXPECT_EQ(entries(dir.path()), QStringList({"kept", "link", "victim"}));
    SafeFile fresh(dir.filePath("new"));
    // Where the target name is free, commit(false) succeeds and creates the file.
    ASSERT_TRUE(fresh.open() && fresh.write("n") && fresh.commit(false));
    EXPECT_EQ(readFile(dir.filePath("new")), "n");
}

// Deleting a tree removes links, wherever they are, and never what they point at.
TEST(SafeFile, RemovingATreeNeverFollowsALink)
{
    const struct {
        const char* name;
        bool rootIsLink;
    } cases[] = {{"links inside the tree", false}, {"the tree itself a link", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("victim/sub"));
        writeFile(dir.filePath("victim/contratto.odt"), "contratto");
        writeFile(dir.filePath("victim/sub/delibera.pdf"), "delibera");
        const QString tree = dir.filePath("tree");
        // In one case the tree's root is itself a link to the victim. In the other, a real tree
        // holds one link to the victim folder and one to a file in it.
        if (c.rootIsLink) {
            ASSERT_TRUE(QFile::link(dir.filePath("victim"), tree));
        } else {
            QDir().mkpath(tree + "/a/b");
            writeFile(tree + "/a/b/file", "x");
            ASSERT_TRUE(QFile::link(dir.filePath("victim"), tree + "/a/to-folder"));
            ASSERT_TRUE(QFile::link(dir.filePath("victim/contratto.odt"), tree + "/a/b/to-file"));
        }
        EXPECT_TRUE(removeTree(tree));
        // Both checks are needed because exists follows links and would miss a dangling link left
        // behind.
        EXPECT_FALSE(QFileInfo::exists(tree) || QFileInfo(tree).isSymLink());
        EXPECT_EQ(readFile(dir.filePath("victim/contratto.odt")), "contratto");
        EXPECT_EQ(readFile(dir.filePath("victim/sub/delibera.pdf")), "delibera");
    }
    // Removing a path that does not exist counts as success.
    EXPECT_TRUE(removeTree(QDir::tempPath() + "/orvanta-none-such-folder"));
}

} // namespace
