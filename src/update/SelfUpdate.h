#pragma once
// Whether this copy of the program may replace its own files. An installed
// system package is updated by the system's package manager; only a portable
// copy in a folder the user can write updates itself.
#include <QByteArray>
#include <QString>

namespace orv::update {

extern const QString kUpdateThroughPackageManager;
extern const QString kSharedProgramFolder;

// Empty when the web update may download and install a release into
// `programFolder`; otherwise the Italian text for the clerk. The folder is
// probed by creating and removing a file, so a read-only mount counts too.
// A folder or program (`programPath`, when given) that is not this user's or
// that group or others may write is refused too.
QString selfUpdateRefusal(const QString& programFolder, bool portable, const QString& programPath = QString());
// The same for the running program (programFolder(), isPortableCopy()).
QString selfUpdateRefusal();

// Removes every download "<name>.uTMP" left in the program folder by an
// earlier, interrupted update: called before a download starts, so only this
// run's verified files can reach the upgrader. Returns how many it removed.
int removeStaleDownloads(const QString& programFolder);

// The release public key that a check of this copy trusts: the built-in
// one, unless the program folder of a portable copy holds a key file
// (kReleaseTestKeyFile) that only this user can have written: the file and
// the folder owned by this user and writable by nobody else. Whoever can
// write there can already replace the program itself, so the file grants
// no more than that; a system install never reads it, and no release may
// carry a file of that name (checkLocalFileName). Tests of the whole
// program sign their releases with their own key this way; only a program
// built with the test seams allows it (allowReleaseTestKey), never the
// installed one.
QByteArray trustedReleasePublicKey(const QString& programFolder, bool portable);
QByteArray trustedReleasePublicKey();
// Off until a test build's main() or a test turns it on.
void allowReleaseTestKey(bool allowed);

} // namespace orv::update
