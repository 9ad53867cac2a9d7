// An installed program opens documents through a working file in the user's
// data folder, never beside the executable (which the user may not write).
#include "MainWindowHarness.h"

#include <QDir>
#include <QTemporaryDir>

namespace orv::test {
namespace {

using UserDataFolderTest = MainWindowHarness;

TEST_F(UserDataFolderTest, WorkingFileIsInTheUserDataFolder)
{
    QTemporaryDir install;
    const QString bin = install.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    setFolderLayout({bin, install.filePath(QStringLiteral("share/orvanta")), folder->programFolder(), false});

    click("btnDocPreview");
    ASSERT_EQ(editor.openings.size(), 1u);
    EXPECT_EQ(editor.openings[0].file, folder->programFolder() + QStringLiteral("actdoc.txm"));
    EXPECT_FALSE(editor.openings[0].contents.isEmpty());
    EXPECT_TRUE(QDir(bin).isEmpty());
}

} // namespace
} // namespace orv::test
