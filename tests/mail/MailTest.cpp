#include "mail/MapiLoader.h"
#include "mail/SupportRequest.h"
#include "mail/TMapiControl.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orv::mapi;
using orv::mail::TMapiControl;

namespace {

// What the provider received, copied out while the call is running.
struct Captured {
    int calls = 0;
    ULONG flags = 0;
    QString subject, body, fromName, fromAddress;
    // Starts at 99 rather than 0, so the check against MAPI_ORIG (0 in Simple MAPI) passes only if
    // the provider really copied the originator's class.
    ULONG originatorClass = 99;
    struct Recip { ULONG cls; QString name, address; };
    std::vector<Recip> recips;
    struct File { QString path, name; ULONG position; };
    std::vector<File> files;
};

// Null pointers become the text <null>, which lets the checks tell a null field from an empty one:
// QString() compares equal to an empty string, so the expected empty subject, body and sender mean
// the control passed empty strings, not nulls.
QString str(const char* s) { return s ? QString::fromLocal8Bit(s) : QStringLiteral("<null>"); }

struct MailFixture : ::testing::Test {
    Captured got;
    ULONG answer = SUCCESS_SUCCESS;

    void SetUp() override
    {
        // The function reads m.lpOriginator without a null check, so every Send must pass an
        // originator, even an empty one.
        setProviderForTests([this](LHANDLE, std::uintptr_t, const MapiMessage& m, ULONG flags, ULONG) -> ULONG {
            ++got.calls;
            got.flags = flags;
            got.subject = str(m.lpszSubject);
            got.body = str(m.lpszNoteText);
            got.originatorClass = m.lpOriginator->ulRecipClass;
            got.fromName = str(m.lpOriginator->lpszName);
            got.fromAddress = str(m.lpOriginator->lpszAddress);
            for (ULONG i = 0; i < m.nRecipCount; ++i)
                got.recips.push_back({m.lpRecips[i].ulRecipClass, str(m.lpRecips[i].lpszName),
                                      str(m.lpRecips[i].lpszAddress)});
            for (ULONG i = 0; i < m.nFileCount; ++i)
                got.files.push_back({str(m.lpFiles[i].lpszPathName), str(m.lpFiles[i].lpszFileName),
                                     m.lpFiles[i].nPosition});
            // With no attachments the file array must be null, not a pointer to zero entries.
            if (m.nFileCount == 0) {
                EXPECT_EQ(m.lpFiles, nullptr);
            }
            // Whatever code the test stored in answer is the result Send sees from the provider.
            return answer;
        });
    }
    void TearDown() override { resetLoaderForTests(); }
};

} // namespace

TEST_F(MailFixture, DescriptorsFollowTheListsInOrder)
{
    TMapiControl mapi;
    mapi.Subject = QStringLiteral("Oggetto");
    mapi.setRecipients({QStringLiteral("a@x.it"), QStringLiteral("b@x.it")});
    mapi.setCopyTo({QStringLiteral("c@x.it")});
    // A Windows path and a POSIX path: the file name shown is the part after the last backslash or
    // slash.
    mapi.setAttachedFiles({QStringLiteral("c:\\temp\\report.txt"), QStringLiteral("/tmp/dir/nota.pdf")});
    mapi.Send();

    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.flags, 0u);
    EXPECT_EQ(got.subject, QStringLiteral("Oggetto"));
    EXPECT_EQ(got.body, QString());
    // An empty originator is still passed, with empty strings.
    EXPECT_EQ(got.originatorClass, MAPI_ORIG);
    EXPECT_EQ(got.fromName, QString());
    EXPECT_EQ(got.fromAddress, QString());
    // To recipients come first, then copies, each list in its given order; names stay bare while
    // addresses gain an SMTP: prefix.
    ASSERT_EQ(got.recips.size(), 3u);
    EXPECT_EQ(got.recips[0].cls, MAPI_TO);
    EXPECT_EQ(got.recips[0].name, QStringLiteral("a@x.it"));
    EXPECT_EQ(got.recips[0].address, QStringLiteral("SMTP:a@x.it"));
    EXPECT_EQ(got.recips[1].cls, MAPI_TO);
    EXPECT_EQ(got.recips[1].address, QStringLiteral("SMTP:b@x.it"));
    EXPECT_EQ(got.recips[2].cls, MAPI_CC);
    EXPECT_EQ(got.recips[2].address, QStringLiteral("SMTP:c@x.it"));
    ASSERT_EQ(got.files.size(), 2u);
    EXPECT_EQ(got.files[0].path, QStringLiteral("c:\\temp\\report.txt"));
    EXPECT_EQ(got.files[0].name, QStringLiteral("report.txt"));
    // 0xFFFFFFFF is (ULONG)-1, the Simple MAPI position that places the attachment at no point in
    // the text.
    EXPECT_EQ(got.files[0].position, 0xFFFFFFFFu);
    EXPECT_EQ(got.files[1].name, QStringLiteral("nota.pdf"));
    EXPECT_EQ(mapi.DisplayFileName(), QStringList({QStringLiteral("report.txt"), QStringLiteral("nota.pdf")}));

    // The first Send had flags 0; ShowDialog turns on logon UI, a new session and the compose
    // dialog together, and the literal 0x0B pins the combined value as well as the names.
    mapi.ShowDialog = true;
    mapi.Send();
    EXPECT_EQ(got.flags, MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_DIALOG);
    EXPECT_EQ(got.flags, 0x0Bu);
}

// Each result code raises exactly one event; MAPI_E_FAILURE and MAPI_E_ATTACHMENT_NOT_FOUND reach
// OnMapiError with their numeric codes 2 and 11.
TEST_F(MailFixture, ResultCodesRaiseTheirEvent)
{
    const struct {
        ULONG result;
        const char* expected;
    } cases[] = {{SUCCESS_SUCCESS, "success"}, {MAPI_USER_ABORT, "abort"}, {MAPI_E_FAILURE, "error 2"},
                 {MAPI_E_ATTACHMENT_NOT_FOUND, "error 11"}};
    for (const auto& c : cases) {
        answer = c.result;
        TMapiControl mapi;
        QString seen;
        // Checks that the object passed to the handler is the control itself.
        mapi.OnSuccess = [&](QObject* s) { seen = s == &mapi ? QStringLiteral("success") : QStringLiteral("?"); };
        mapi.OnUserAbort = [&](QObject*) { seen = QStringLiteral("abort"); };
        mapi.OnMapiError = [&](QObject*, qint32 code) { seen = QStringLiteral("error %1").arg(code); };
        mapi.Send();
        EXPECT_EQ(seen, QString::fromLatin1(c.expected));
    }
    // Events without a handler are skipped.
    answer = MAPI_E_FAILURE;
    // No handlers are set: Send must return normally after a failure code.
    TMapiControl silent;
    silent.Send();
}

TEST(MailLoader, MissingProviderEndsEverySendAsAUserCancelAndIsNotLookedUpAgain)
{
    // An empty function stands for a system with no mail provider; both sends then end in
    // OnUserAbort and never in OnSuccess.
    setProviderForTests({});
    int aborts = 0;
    TMapiControl mapi;
    mapi.OnUserAbort = [&](QObject*) { ++aborts; };
    mapi.OnSuccess = [&](QObject*) { ADD_FAILURE() << "no provider, no success"; };
    mapi.Send();
    mapi.Send();
    EXPECT_EQ(aborts, 2);
    EXPECT_TRUE(loadAttempted());
    EXPECT_FALSE(providerAvailable());
    // A plain TEST, not the fixture, so the loader is reset by hand.
    resetLoaderForTests();
}

// The heading is used as the sender's name with no address and also opens the body, followed by a
// blank line; the subject is a fixed text.
TEST_F(MailFixture, SupportRequestSendsProductSubjectAndHeadingAsSender)
{
    const struct {
        const char* heading;
    } cases[] = {{"COMUNE DI ROMA"}, {"COMUNE DI "}};
    for (const auto& c : cases) {
        // got is cleared between cases because the provider only appends recipients and files.
        got = {};
        orv::test::ScriptedDialogs script; // nothing may be shown
        orv::mail::sendSupportRequest(orv::mail::supportAddress(), QString::fromLatin1(c.heading));
        ASSERT_EQ(got.calls, 1);
        EXPECT_EQ(got.subject, QStringLiteral("SOFTWARE Orvanta - Versione 3.00"));
        EXPECT_EQ(got.fromName, QString::fromLatin1(c.heading));
        EXPECT_EQ(got.fromAddress, QString());
        // The mail client shows no sender's name: the text begins with it.
        EXPECT_EQ(got.body, QString::fromLatin1(c.heading) + QStringLiteral("\r\n\r\n"));
        // The support request always sends with the compose dialog flags.
        EXPECT_EQ(got.flags, 0x0Bu);
        ASSERT_EQ(got.recips.size(), 1u);
        EXPECT_EQ(got.recips[0].address, QStringLiteral("SMTP:") + orv::mail::supportAddress());
        EXPECT_TRUE(got.files.empty());
        EXPECT_TRUE(script.records().empty());
    }
}

// A compose window that opened ends the command silently; without one the
// user is told where to write; an error during the send has its own message.
TEST_F(MailFixture, SupportRequestSaysWhereToWriteWhenNoMailClientTakesTheMessage)
{
    const QString address = QStringLiteral("assistenza@example.it");
    const QString noClient = orv::mail::noMailClientText(address);
    // The address stands on a line of its own, set off by carriage returns on both sides.
    ASSERT_TRUE(noClient.contains(QStringLiteral("\r") + address + QStringLiteral("\r")));
    // A user abort and a failure code are treated like a missing provider: all three tell the user
    // where to write.
    enum Provider { Answers, Missing, Throws };
    const struct {
        const char* name;
        Provider provider;
        ULONG result;
        QString shown; // empty: nothing
    } cases[] = {
        {"compose window opened", Answers, SUCCESS_SUCCESS, {}},
        {"no mail client", Missing, 0, noClient},
        {"client not found by the tool", Answers, MAPI_USER_ABORT, noClient},
        {"client failed to start", Answers, MAPI_E_FAILURE, noClient},
        {"error during the send", Throws, 0, QStringLiteral("Errore durante la trasmissione.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.result;
        // Missing and Throws replace the recording provider for this case only; the SetUp call at
        // the end of the loop puts it back.
        if (c.provider == Missing)
            setProviderForTests({});
        else if (c.provider == Throws)
            setProviderForTests([](LHANDLE, std::uintptr_t, const MapiMessage&, ULONG, ULONG) -> ULONG {
                // The exception must not escape sendSupportRequest; it becomes the
                // error-during-send message instead.
                throw std::bad_alloc();
            });
        orv::test::ScriptedDialogs script;
        // A message box is expected only when shown is set, and it is scripted to be answered with
        // OK.
        if (!c.shown.isEmpty())
            script.answerMessage(orv::mbOK);
        orv::mail::sendSupportRequest(address, QStringLiteral("COMUNE DI X"));
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(script.records().empty());
        } else {
            ASSERT_EQ(script.messages().size(), 1u);
            EXPECT_EQ(script.messages()[0].text, c.shown);
            EXPECT_EQ(script.messages()[0].buttons, orv::mbOK);
            EXPECT_EQ(script.messages()[0].caption, orv::applicationTitle());
        }
        SetUp(); // the recording provider again
    }
}

namespace {
// A stand-in xdg-email on the PATH that records its arguments, one a line,
// and exits with the status held in a file beside it.
struct XdgEmailFixture : ::testing::Test {
    QTemporaryDir dir;
    // Captured before SetUp changes PATH, so TearDown can restore it.
    QByteArray oldPath = qgetenv("PATH");

    void SetUp() override
    {
        const QString script = dir.filePath(QStringLiteral("xdg-email"));
        // The script writes each argument on its own line to args and exits with the number held
        // in status, so a test picks the exit code by rewriting that file.
        orv::test::writeFile(script, QByteArray("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"")
                                         + dir.filePath(QStringLiteral("args")).toLocal8Bit()
                                         + "\"\nexit $(cat \"" + dir.filePath(QStringLiteral("status")).toLocal8Bit()
                                         + "\")\n");
        // Owner read, write and execute, so the shell can run it.
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setExitStatus(0);
        // Prepended so this script is found before any other xdg-email on PATH.
        qputenv("PATH", dir.path().toLocal8Bit() + ":" + oldPath);
        // Resets the loader so the next send looks for the tool on the new PATH.
        resetLoaderForTests();
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        resetLoaderForTests();
    }
    void setExitStatus(int s) { orv::test::writeFile(dir.filePath(QStringLiteral("status")), QByteArray::number(s)); }
    QStringList args() const
    {
        QString text = QString::fromUtf8(orv::test::readFile(dir.filePath(QStringLiteral("args"))));
        // Drops the final newline so splitting does not add an empty last entry.
        text.chop(1);
        return text.split(QLatin1Char('\n'));
    }
};
} // namespace

TEST_F(XdgEmailFixture, MessageBecomesTheToolsArguments)
{
    TMapiControl mapi;
    mapi.Subject = QString::fromUtf8("Richiesta – città");
    mapi.Body = QStringLiteral("Testo");
    mapi.setRecipients({QStringLiteral("a@x.it"), QStringLiteral("b@x.it")});
    mapi.setCopyTo({QStringLiteral("c@x.it")});
    mapi.setBlindCopyTo({QStringLiteral("d@x.it")});
    // The status file serves as an attachment that exists on disk.
    mapi.setAttachedFiles({dir.filePath(QStringLiteral("status"))});
    bool success = false;
    mapi.OnSuccess = [&](QObject*) { success = true; };
    mapi.Send();
    EXPECT_TRUE(success);
    // Order of arguments: --utf8, then copies, blind copies, subject, body and attachments, with
    // the To addresses last as plain arguments.
    EXPECT_EQ(args(), QStringList({QStringLiteral("--utf8"), QStringLiteral("--cc"), QStringLiteral("c@x.it"),
                                   QStringLiteral("--bcc"), QStringLiteral("d@x.it"), QStringLiteral("--subject"),
                                   QString::fromUtf8("Richiesta – città"), QStringLiteral("--body"),
                                   QStringLiteral("Testo"), QStringLiteral("--attach"),
                                   dir.filePath(QStringLiteral("status")), QStringLiteral("a@x.it"),
                                   QStringLiteral("b@x.it")}));
}

// Exit status 0 gives success, 3 an abort, 2 error 11, and other values such as 1 or 4 error 2.
TEST_F(XdgEmailFixture, ExitStatusMapsOntoMailResults)
{
    const struct {
        int status;
        const char* expected;
    } cases[] = {{0, "success"}, {3, "abort"}, {2, "error 11"}, {4, "error 2"}, {1, "error 2"}};
    for (const auto& c : cases) {
        setExitStatus(c.status);
        // The cases share one fixture, so the loader is reset each round.
        resetLoaderForTests();
        TMapiControl mapi;
        mapi.setRecipients({QStringLiteral("a@x.it")});
        QString seen;
        mapi.OnSuccess = [&](QObject*) { seen = QStringLiteral("success"); };
        mapi.OnUserAbort = [&](QObject*) { seen = QStringLiteral("abort"); };
        mapi.OnMapiError = [&](QObject*, qint32 code) { seen = QStringLiteral("error %1").arg(code); };
        mapi.Send();
        EXPECT_EQ(seen, QString::fromLatin1(c.expected)) << "exit status " << c.status;
    }
}

TEST_F(XdgEmailFixture, NoMailToolOnThePathGivesTheAddressToWriteTo)
{
    // The QTemporaryDir is destroyed at the end of the statement, removing its folder, so PATH
    // points at a folder where nothing can be found.
    qputenv("PATH", QTemporaryDir().path().toLocal8Bit()); // a folder without the tool
    resetLoaderForTests();
    orv::test::ScriptedDialogs script;
    script.answerMessage(orv::mbOK);
    orv::mail::sendSupportRequest(QStringLiteral("a@x.it"), QStringLiteral("COMUNE DI X"));
    EXPECT_EQ(script.messageTexts(), QStringList({orv::mail::noMailClientText(QStringLiteral("a@x.it"))}));
    EXPECT_TRUE(loadAttempted());
    EXPECT_FALSE(providerAvailable());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("args"))));
}
