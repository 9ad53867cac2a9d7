#pragma once
#include <QString>

// Where the program looks for its updates. The host is named here and
// nowhere else; a comune's own mirror (or a test) replaces it with the
// optional key SERVER of section [AGGIORNAMENTO] in KELMA.ini, e.g.
//   [AGGIORNAMENTO]
//   SERVER=https://aggiornamenti.comune.example.it
//   CERTIFICATI=/etc/ssl/certs/ente.pem
// The address must be https; plain "http://" is accepted only when the key
// says so for this computer itself (localhost, 127.x.x.x, ::1), as a test
// server is. CERTIFICATI, also
// optional, names the certificates trusted instead of the system's.
namespace orv {

// The publisher's update server.
extern const QString kUpdateServer;
// The information file's path on the server.
extern const QString kUpdateInfoFilePath;

// "scheme://host[:port]" without a trailing "/": the setting when present,
// else kUpdateServer. A setting without a scheme is taken as https. Empty
// when the setting is refused (UpdateServerRefusal).
QString UpdateServerAddress();
QString UpdateInfoFileURL();
// Why the setting is not used (Italian, for the clerk); empty when it is fine.
QString UpdateServerRefusal();
// Empty unless the setting names a certificate file.
QString UpdateCertificateFile();

} // namespace orv
