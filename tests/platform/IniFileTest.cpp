/*
 * Tests IniFile against real files in a fresh temporary folder for each test. Each case writes raw
 * bytes with writeFile, opens an IniFile on the path, reads or writes keys, and then compares the
 * exact bytes on disk with readFile. The cases cover case-insensitive lookup with defaults, files
 * in Windows-1252, refusal of names and values that would break the line structure, and the states
 * and errors reported when the file cannot be read or written. Writes must change only the lines
 * of the keys written, and must leave the file untouched whenever they report failure.
 */
#include "platform/IniFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <unistd.h>
#include <gtest/gtest.h>

using orv::IniFile;
using orv::test::readFile;
using orv::test::writeFile;

namespace {
// Gives each test its own QTemporaryDir, removed with the fixture, so files never carry over
// between tests.
struct IniFixture : ::testing::Test {
    QTemporaryDir dir;
    // Nothing is created here: tests that need content write the file first, and the missing-file
    // cases rely on it not existing yet.
    QString path() const { return dir.filePath(QStringLiteral("KELMA.ini")); }
};
} // namespace

TEST_F(IniFixture, WritingOneKeyLeavesEveryOtherLineAsItWas)
{
    writeFile(path(), "; settings\r\n[ALTRO]\r\nx = 1\r\n\r\n[DATIENTE]\r\nCOMUNE=Roma\r\n; note\r\nVIA=Corso\r\n\r\n[FINE]\r\ny=2\r\n");
    IniFile ini(path());
    // Section and key are passed in a different case from the file's. The existing VIA line is
    // replaced in place, but the key takes the case passed here, as the expected bytes show with
    // via=Via Nuova.
    ASSERT_TRUE(ini.writeString(QStringLiteral("datiente"), QStringLiteral("via"), QStringLiteral("Via Nuova")));
    // A key not yet in the section goes after the section's last key line, before the blank line
    // ahead of [FINE], with the file's CRLF line end.
    ASSERT_TRUE(ini.writeString(QStringLiteral("DATIENTE"), QStringLiteral("FAX"), QStringLiteral("06 1234")));
    // Every other byte must come back unchanged, including the comment lines, the spaces in x = 1
    // and the blank lines.
    EXPECT_EQ(readFile(path()),
              QByteArray("; settings\r\n[ALTRO]\r\nx = 1\r\n\r\n[DATIENTE]\r\nCOMUNE=Roma\r\n; note\r\nvia=Via Nuova\r\n"
                         "FAX=06 1234\r\n\r\n[FINE]\r\ny=2\r\n"));
}

TEST_F(IniFixture, ReadsCaseInsensitivelyWithDefaultsAndQuotes)
{
    // Lines end in bare LF. Comune has spaces around the equals sign and a quoted value, and the
    // commented-out key must not be found.
    writeFile(path(), "[DatiEnte]\nComune = \"San Donà\"\nNUMERO=12\nVUOTO=\n;COMMENTO=x\n");
    IniFile ini(path());
    // The quotes are dropped and the spaces around the value trimmed, which leaves the text
    // between the quotes.
    EXPECT_EQ(ini.readString(QStringLiteral("DATIENTE"), QStringLiteral("COMUNE")), QString::fromUtf8("San Donà"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("DATIENTE"), QStringLiteral("numero"), 0), 12);
    // A key that is present with an empty value gives the empty string, not the default: presence
    // decides, not content.
    EXPECT_EQ(ini.readString(QStringLiteral("DATIENTE"), QStringLiteral("VUOTO"), QStringLiteral("d")), QString());
    // A line starting with a semicolon is a comment, so COMMENTO counts as absent and the default
    // d comes back.
    EXPECT_EQ(ini.readString(QStringLiteral("DATIENTE"), QStringLiteral("COMMENTO"), QStringLiteral("d")), QStringLiteral("d"));
    // A section missing from the file also falls back to the default.
    EXPECT_EQ(ini.readString(QStringLiteral("ALTRA"), QStringLiteral("COMUNE"), QStringLiteral("d")), QStringLiteral("d"));
}

TEST_F(IniFixture, Windows1252FileIsReadAndMissingFileIsCreated)
{
    // The value holds a byte that is not valid UTF-8; the expected text shows it is read as
    // Windows-1252.
    writeFile(path(), "[S]\nK=Citt\xE0\n");
    EXPECT_EQ(IniFile(path()).readString(QStringLiteral("S"), QStringLiteral("K")), QString::fromUtf8("Città"));

    // This path does not exist yet, so reads give defaults and the first write creates the file.
    const QString fresh = dir.filePath(QStringLiteral("nuovo.ini"));
    IniFile ini(fresh);
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x")), QStringLiteral("x"));
    ASSERT_TRUE(ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")));
    // A new file gets CRLF line ends and holds only the one section and key.
    EXPECT_EQ(readFile(fresh), QByteArray("[S]\r\nK=v\r\n"));
}

TEST_F(IniFixture, UnwritableFileReportsFailureAndKeepsContent)
{
    writeFile(path(), "[S]\nK=v\n");
    // With write rights taken from both the folder and the file, the file can neither be written
    // in place nor replaced by a new file beside it, so every way of writing must fail.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(path(), QFileDevice::ReadOwner);
    IniFile ini(path());
    const bool wrote = ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("w"));
    // Rights are given back before the skip and the checks, so QTemporaryDir can delete the folder
    // on every path out of the test.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The superuser ignores permissions, so the write may succeed and the checks below would not
    // hold.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(ini.lastError().isEmpty());
    // After the failed write the original bytes remain, bare LF line ends included.
    EXPECT_EQ(readFile(path()), QByteArray("[S]\nK=v\n"));
}

TEST_F(IniFixture, Windows1252FileKeepsTheBytesOfEveryLineWeDoNotWrite)
{
    // Another program's section in Windows-1252 with bare LF line ends, and
    // a last line without one.
    const QByteArray foreign = "[ALTRO]\nCITTA=Forl\xEC \x80 5\n; nota \xE8\n";
    // Our section uses CRLF, and its last line, VIA=vecchia, has no line end at all.
    writeFile(path(), foreign + "[DATIENTE]\r\nCOMUNE=Cant\xF9\r\nVIA=vecchia");
    IniFile ini(path());
    // Writes two keys of one section in one call: VIA is replaced and MAIL is added. As the
    // expected bytes show, both lines end in bare LF, while the untouched COMUNE line keeps its
    // CRLF.
    ASSERT_TRUE(ini.writeStrings(QStringLiteral("DATIENTE"),
                                 {{QStringLiteral("VIA"), QString::fromUtf8("Via Libertà")},
                                  {QStringLiteral("MAIL"), QString::fromUtf8("łódź@comune.it")}}));
    // Our lines stay in the file's code page where it has the characters,
    // and go in UTF-8 where it has not.
    EXPECT_EQ(readFile(path()), foreign + "[DATIENTE]\r\nCOMUNE=Cant\xF9\r\nVIA=Via Libert\xE0\nMAIL="
                                    + QString::fromUtf8("łódź@comune.it").toUtf8() + "\n");
    // Each line reads back as the intended text although the file now mixes Windows-1252 and UTF-8
    // lines, so the encoding is not chosen once for the whole file.
    EXPECT_EQ(ini.readString(QStringLiteral("ALTRO"), QStringLiteral("CITTA")), QString::fromUtf8("Forlì € 5"));
    EXPECT_EQ(ini.readString(QStringLiteral("DATIENTE"), QStringLiteral("COMUNE")), QString::fromUtf8("Cantù"));
    EXPECT_EQ(ini.readString(QStringLiteral("DATIENTE"), QStringLiteral("VIA")), QString::fromUtf8("Via Libertà"));
    EXPECT_EQ(ini.readString(QStringLiteral("DATIENTE"), QStringLiteral("MAIL")), QString::fromUtf8("łódź@comune.it"));
}

TEST_F(IniFixture, NothingThatWouldSpanLinesOrReadBackAsAnotherKeyIsWritten)
{
    // Each case has exactly one bad part: a value with a line break or a lone CR, a key holding an
    // equals sign, an empty key, a key starting with the comment mark, or a section name with a
    // closing bracket or a line break.
    struct Case { const char* section; const char* key; const char* value; };
    const Case cases[] = {
        {"DATIENTE", "VIA", "Via Roma\r\n[ALTRO]"},
        {"DATIENTE", "VIA", "Via Roma\nX=1"},
        {"DATIENTE", "VIA", "Via Roma\r"},
        {"DATIENTE", "VIA=X", "1"},
        {"DATIENTE", "", "1"},
        {"DATIENTE", ";VIA", "1"},
        {"DATI]ENTE", "VIA", "1"},
        {"DATI\nENTE", "VIA", "1"},
    };
    const QByteArray before = "[DATIENTE]\r\nVIA=Corso\r\n";
    // Each case starts from the same rewritten file and a fresh IniFile on it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        writeFile(path(), before);
        IniFile ini(path());
        // Also as part of a batch: none of it is written.
        EXPECT_FALSE(ini.writeStrings(QString::fromUtf8(c.section),
                                      {{QStringLiteral("FAX"), QStringLiteral("06")},
                                       {QString::fromUtf8(c.key), QString::fromUtf8(c.value)}}));
        // Each refusal also sets an error text.
        EXPECT_FALSE(ini.lastError().isEmpty());
        // The valid FAX pair in the batch is not written either, so the whole batch is checked
        // before anything reaches the file.
        EXPECT_EQ(readFile(path()), before);
    }
}

TEST_F(IniFixture, UnreadableFileIsToldFromMissingAndNeverWrittenOver)
{
    IniFile missing(path());
    // An empty path is reported as Missing, which the earlier test shows can be written to create
    // the file.
    EXPECT_EQ(missing.state(), IniFile::State::Missing);

    // A folder in the file's place cannot be read by anyone.
    QDir().mkpath(path());
    // Opening it reports Unreadable with an error text, and reads return the default.
    IniFile folder(path());
    EXPECT_EQ(folder.state(), IniFile::State::Unreadable);
    EXPECT_FALSE(folder.lastError().isEmpty());
    EXPECT_EQ(folder.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
    // The folder is removed so the same name can be used for a file next.
    QDir().rmdir(path());

    // A file without read rights, in a folder we may write into: before,
    // the write read it as empty and replaced it with the one key.
    writeFile(path(), "[ALTRO]\nX=1\n[S]\nK=v\n");
    // Write-only rights: the file exists but cannot be read, while the folder stays writable.
    QFile::setPermissions(path(), QFileDevice::WriteOwner);
    IniFile locked(path());
    const IniFile::State state = locked.state();
    // The write must be refused, because writing after a failed read would replace the file's
    // other sections with the one key.
    const bool wrote = locked.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("w"));
    // Read rights come back before the checks, so both the root skip and the folder cleanup work.
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads anything";
    EXPECT_EQ(state, IniFile::State::Unreadable);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(readFile(path()), QByteArray("[ALTRO]\nX=1\n[S]\nK=v\n"));
}
