/*
 * Sends a message through MAPI: Send turns the subject, body, sender, three recipient lists and
 * attached files into MAPI structures, passes them to sendMail, and reports the result through
 * whichever of OnSuccess, OnUserAbort or OnMapiError is set. Every string is handed over in the
 * local 8-bit encoding.
 */
#include "mail/TMapiControl.h"

#include "mail/MapiLoader.h"

#include <vector>

namespace orv::mail {

using namespace orv::mapi;

namespace {

// The file-name part: the text after the last backslash, slash or colon.
QString fileNamePart(const QString& path)
{
    // Example: "C:\doc\a.pdf" cuts at the backslash at index 6 and gives "a.pdf"; with no
    // separator cut stays -1 and the whole path comes back.
    qsizetype cut = -1;
    for (const QChar sep : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        cut = std::max(cut, path.lastIndexOf(sep));
    return path.mid(cut + 1);
}
} // namespace

TMapiControl::TMapiControl(QObject* owner) : QObject(owner) {}

void TMapiControl::Send()
{
    // Every string handed over lives in these buffers until the call returns;
    // RAII frees them also when an error interrupts the send.
    std::vector<QByteArray> strings;
    // The exact count of strings kept: four for subject, body, sender name and address, two for
    // each recipient and two for each file. The vector never grows, so pointers handed out earlier
    // never move; one recipient and no files gives 6.
    strings.reserve(4 + 2 * (m_recipients.size() + m_copyTo.size() + m_blindCopyTo.size())
                    + 2 * m_attachedFiles.size());
    auto keep = [&strings](const QString& s) {
        strings.push_back(s.toLocal8Bit());
        return strings.back().constData();
    };

    MapiMessage message;
    message.lpszSubject = keep(Subject);
    message.lpszNoteText = keep(Body);

    MapiRecipDesc originator;
    originator.ulRecipClass = MAPI_ORIG;
    originator.lpszName = keep(FromName);
    originator.lpszAddress = keep(FromAdress);
    message.lpOriginator = &originator;

    std::vector<MapiRecipDesc> recips;
    recips.reserve(m_recipients.size() + m_copyTo.size() + m_blindCopyTo.size());
    auto addRecipients = [&](const QStringList& list, ULONG recipClass) {
        for (const QString& entry : list) {
            MapiRecipDesc r;
            r.ulRecipClass = recipClass;
            r.lpszName = keep(entry);
            // The name is the entry as given; the address gets the "SMTP:" prefix.
            r.lpszAddress = keep(QStringLiteral("SMTP:") + entry);
            recips.push_back(r);
        }
    };
    addRecipients(m_recipients, MAPI_TO);
    addRecipients(m_copyTo, MAPI_CC);
    addRecipients(m_blindCopyTo, MAPI_BCC);
    message.nRecipCount = ULONG(recips.size());
    // An empty list passes a null pointer with a count of 0.
    message.lpRecips = recips.empty() ? nullptr : recips.data();

    std::vector<MapiFileDesc> files;
    if (!m_attachedFiles.isEmpty()) {
        // The display names are rebuilt from the attachment paths on each send.
        m_displayFileName.clear();
        for (const QString& path : m_attachedFiles) {
            m_displayFileName << fileNamePart(path);
            MapiFileDesc f;
            f.nPosition = 0xFFFFFFFFu;
            f.lpszPathName = keep(path);
            f.lpszFileName = keep(m_displayFileName.last());
            files.push_back(f);
        }
        message.nFileCount = ULONG(files.size());
        message.lpFiles = files.data();
    }

    // Without ShowDialog the call asks for no logon window and no compose window.
    const ULONG flags = ShowDialog ? (MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_DIALOG) : 0;
    const ULONG result = sendMail(0, 0, message, flags, 0);
    // Only one callback runs per send, and only if set; any result other than success or user
    // abort goes to OnMapiError with its code.
    if (result == SUCCESS_SUCCESS) {
        if (OnSuccess)
            OnSuccess(this);
    } else if (result == MAPI_USER_ABORT) {
        if (OnUserAbort)
            OnUserAbort(this);
    } else if (OnMapiError) {
        OnMapiError(this, qint32(result));
    }
}

} // namespace orv::mail
