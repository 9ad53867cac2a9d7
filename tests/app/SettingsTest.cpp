// "KELMA.ini": reading with defaults, writing one key at a time.
#include "app/GlobalState.h"
#include "platform/EntityData.h"
#include "platform/ProgramFolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orv::app {
namespace {

// Each test points the program folder at a fresh temporary directory and resets the global entity
// data and start-up state. settingsPath() then names a file in that directory, and no test sees
// another's values. TearDown puts back the folder that was set before.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = programFolder();
        setProgramFolder(dir.path());
        entityData() = EntityData{};
        startupState() = StartupState{};
    }
    void TearDown() override { setProgramFolder(previous); }
    void writeIni(const QByteArray& text) { test::writeFile(settingsPath(), text); }
    QByteArray ini() const { return test::readFile(settingsPath()); }

    QTemporaryDir dir;
    QString previous;
};

// With no file, ReadSettings replaces even values already held, such as the "stale" town, by the
// defaults. The history is pending, the reminder is the zero date, and the heading has an empty
// town name.
TEST_F(SettingsTest, MissingFileGivesTheDefaults)
{
    entityData().COMUNE = QStringLiteral("stale");
    ReadSettings();
    EXPECT_EQ(entityData(), EntityData{});
    EXPECT_TRUE(startupState().HistoryPending);
    EXPECT_EQ(startupState().ReminderDate, zeroDate());
    EXPECT_EQ(entityHeading(), QStringLiteral("COMUNE DI "));
}

// The lines end in CRLF. Every key of the section is read, HISTORY3.00=0 clears the pending flag,
// and SPOT_DATE is read day first, so 05/03/2004 is 5 March.
TEST_F(SettingsTest, ReadsEveryKeyOfDatiente)
{
    writeIni("[DATIENTE]\r\nCOMUNE=ROMA\r\nVIA=Via del Corso\r\nNUMERO=12/b\r\nCITTA=Roma\r\nPROVINCIA=RM\r\n"
             "TELEFONO=06 123\r\nFAX=06 456\r\nMAIL=gare@comune.roma.it\r\nSERVIZIO=UFFICIO CONTRATTI\r\n"
             "HISTORY3.00=0\r\nSPOT_DATE=05/03/2004\r\n");
    ReadSettings();
    const EntityData& d = entityData();
    EXPECT_EQ(d.COMUNE, QStringLiteral("ROMA"));
    EXPECT_EQ(d.VIA, QStringLiteral("Via del Corso"));
    EXPECT_EQ(d.NUMERO, QStringLiteral("12/b"));
    EXPECT_EQ(d.CITTA, QStringLiteral("Roma"));
    EXPECT_EQ(d.PROVINCIA, QStringLiteral("RM"));
    EXPECT_EQ(d.TELEFONO, QStringLiteral("06 123"));
    EXPECT_EQ(d.FAX, QStringLiteral("06 456"));
    EXPECT_EQ(d.MAIL, QStringLiteral("gare@comune.roma.it"));
    EXPECT_EQ(d.SERVIZIO, QStringLiteral("UFFICIO CONTRATTI"));
    EXPECT_FALSE(startupState().HistoryPending);
    EXPECT_EQ(startupState().ReminderDate, QDate(2004, 3, 5));
    EXPECT_EQ(entityHeading(), QStringLiteral("COMUNE DI ROMA"));
}

// Values that must give no error. In these cases only 0, with or without spaces around it, clears
// the pending flag; "abc", "2" and "-1" leave it set. Dates that are unreadable, empty or
// impossible, such as 31 February, give zeroDate(), and so does 30/12/1899.
TEST_F(SettingsTest, OddValuesFallBackSilently)
{
    struct Case { const char* history; const char* spot; bool pending; QDate reminder; };
    const Case cases[] = {
        {"abc", "ieri", true, zeroDate()},
        {"2", "", true, zeroDate()},
        {"-1", "31/02/2004", true, zeroDate()},
        {"0", "30/12/1899", false, zeroDate()},
        {" 0 ", "01/01/2006", false, QDate(2006, 1, 1)},
    };
    for (const Case& c : cases) {
        writeIni(QByteArray("[DATIENTE]\nHISTORY3.00=") + c.history + "\nSPOT_DATE=" + c.spot + "\n");
        ReadSettings();
        EXPECT_EQ(startupState().HistoryPending, c.pending) << c.history;
        EXPECT_EQ(startupState().ReminderDate, c.reminder) << c.spot;
    }
}

// The write touches only the DATIENTE section. The comment, the other sections, the blank line and
// the unknown ALTRO key stay in place, and keys already present are updated where they stand. The
// missing keys are appended at the end of the section, before [FINE], in a fixed order. CRLF is
// turned into "\n" before the comparison.
TEST_F(SettingsTest, WriteKeepsEveryOtherLineWhereItWas)
{
    writeIni("; impostazioni di Orvanta\r\n[STAMPA]\r\nMARGINE=10\r\n\r\n[DATIENTE]\r\nCOMUNE=ROMA\r\n"
             "ALTRO=non toccare\r\nHISTORY3.00=1\r\n[FINE]\r\nX=1\r\n");
    ReadSettings();
    entityData().COMUNE = QStringLiteral("MILANO");
    startupState().HistoryPending = false;
    startupState().ReminderDate = QDate(2006, 6, 15);
    ASSERT_TRUE(WriteSettings());
    const QString text = QString::fromUtf8(ini()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(text, QStringLiteral(
        "; impostazioni di Orvanta\n[STAMPA]\nMARGINE=10\n\n[DATIENTE]\nCOMUNE=MILANO\nALTRO=non toccare\n"
        "HISTORY3.00=0\nVIA=\nNUMERO=\nCITTA=\nPROVINCIA=\nTELEFONO=\nFAX=\nMAIL=\nSERVIZIO=\n"
        "SPOT_DATE=15/06/2006\n[FINE]\nX=1\n"));

    // Read back gives what was written.
    entityData() = EntityData{};
    ReadSettings();
    EXPECT_EQ(entityData().COMUNE, QStringLiteral("MILANO"));
    EXPECT_EQ(startupState().ReminderDate, QDate(2006, 6, 15));
}

// The SERVIZIO value holds line breaks and a section header, so it cannot be stored as a single
// line. The write must fail with an error naming the key and leave the file byte for byte as it
// was, so COMUNE=MILANO is not written either.
TEST_F(SettingsTest, AllKeysGoInOneReplacementOrNoneDo)
{
    const QByteArray before = "[ALTRO]\r\nX=1\r\n[DATIENTE]\r\nCOMUNE=ROMA\r\n";
    writeIni(before);
    ReadSettings();
    entityData().COMUNE = QStringLiteral("MILANO");
    // The last of the nine cannot be written: none of the others may be.
    entityData().SERVIZIO = QStringLiteral("GARE\r\n[ALTRO]\r\nX=2");
    QString error;
    EXPECT_FALSE(WriteSettings(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("SERVIZIO"))) << error.toStdString();
    EXPECT_EQ(ini(), before);
}

// A folder at the file's path cannot be read, so ReadSettings fails with an error, marks the
// settings as left alone and keeps the defaults. After that WriteSettings refuses, even once the
// path is a readable file again, because the values held are defaults and not the file's. Only a
// successful ReadSettings lifts the mark.
TEST_F(SettingsTest, UnreadableFileGivesDefaultsAndIsLeftAlone)
{
    QDir().mkpath(settingsPath());
    QString error;
    EXPECT_FALSE(ReadSettings(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(settingsLeftAlone());
    EXPECT_EQ(entityData(), EntityData{});
    EXPECT_FALSE(WriteSettings(&error));
    QDir().rmdir(settingsPath());

    // Readable again by the end of the run: still not written, since what
    // we hold are defaults and not the file's values.
    writeIni("[DATIENTE]\r\nCOMUNE=ROMA\r\n");
    entityData().VIA = QStringLiteral("Via Nuova");
    EXPECT_FALSE(WriteSettings(&error));
    EXPECT_EQ(ini(), QByteArray("[DATIENTE]\r\nCOMUNE=ROMA\r\n"));

    EXPECT_TRUE(ReadSettings(&error));
    EXPECT_FALSE(settingsLeftAlone());
    EXPECT_EQ(entityData().COMUNE, QStringLiteral("ROMA"));
}

// The result of ReadSettings is ignored here. The folder in the file's place must also make the
// write fail with a message.
TEST_F(SettingsTest, UnwritableFileIsReported)
{
    // A folder in the file's place cannot be replaced, whatever the rights.
    QDir().mkpath(settingsPath());
    ReadSettings();
    EXPECT_TRUE(startupState().HistoryPending);
    QString error;
    EXPECT_FALSE(WriteSettings(&error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace orv::app
