#pragma once
#include <QString>

namespace orv::mail {

// The vendor's technical-support mailbox: the one place that names it.
QString supportAddress();

// The support request: an e-mail to `address` with the product and version
// in its subject and the authority's heading as the sender's name and at the
// head of the text, opened in the mail client's compose window. An error
// while preparing or handing over the message shows "Errore durante la
// trasmissione."; when no mail client takes the message, a message gives
// the address to write to instead.
void sendSupportRequest(const QString& address, const QString& entityHeading);

// That message, whose text can be selected and copied.
QString noMailClientText(const QString& address);

} // namespace orv::mail
