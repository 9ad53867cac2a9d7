#include "mail/SupportRequest.h"

#include "mail/TMapiControl.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <memory>

namespace orv::mail {
namespace {
// The hourglass for as long as the command lasts, restored on every path.
struct BusyCursor {
    const bool active = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    BusyCursor()
    {
        if (active)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (active)
            QGuiApplication::restoreOverrideCursor();
    }
};
} // namespace

QString supportAddress() { return QStringLiteral("assistenza@orvanta.it"); }

QString noMailClientText(const QString& address)
{
    return QStringLiteral("Non è stato possibile aprire il programma di posta del computer.\r\r"
                          "Per chiedere assistenza scrivere all'indirizzo:\r\r")
        + address
        + QStringLiteral("\r\r(l'indirizzo si può selezionare e copiare da questo messaggio). "
                         "Indicare nel messaggio il nome dell'Ente e la versione del programma, Versione 3.00.");
}

void sendSupportRequest(const QString& address, const QString& entityHeading)
{
    bool handedOver = true;
    {
        BusyCursor busy;
        std::unique_ptr<TMapiControl> mapi;
        try {
            mapi = std::make_unique<TMapiControl>(QCoreApplication::instance());
            mapi->Subject = QStringLiteral("SOFTWARE Orvanta - Versione 3.00");
            mapi->recipientsList() << address;
            mapi->FromName = entityHeading;
            // The desktop's mail client takes no sender's name from us: the
            // authority's name heads the text instead.
            mapi->Body = entityHeading + QStringLiteral("\r\n\r\n");
            mapi->UseAppHandle = false;
            mapi->ShowDialog = true;
            // The desktop's mail client cannot report a discarded message:
            // a cancel or an error means that no compose window opened.
            mapi->OnUserAbort = [&](QObject*) { handedOver = false; };
            mapi->OnMapiError = [&](QObject*, qint32) { handedOver = false; };
            mapi->Send();
        } catch (const std::exception&) {
            mapi.reset();
            showMessage(QStringLiteral("Errore durante la trasmissione."));
            return;
        }
    }
    if (!handedOver)
        showMessage(noMailClientText(address), MessageIcon::Information);
}

} // namespace orv::mail
