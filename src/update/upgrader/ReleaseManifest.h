#pragma once
// The list of verified release files that the program hands to the upgrader.
// The program writes it after checking each downloaded ".uTMP" file against
// the SHA-256 and length of the signed information file; the upgrader checks
// every file again and installs exactly these files, nothing else.
//
// Format (text, UTF-8, every line ends with LF):
//   manifest = "orvanta-manifest 1" LF *entry "end " count LF
//   entry    = sha256 SP length SP name SP flags LF
//   sha256   = 64 lower-case hex digits
//   length   = 1*18 DIGIT           (bytes)
//   name     = a local file name accepted by checkLocalFileName()
//   flags    = "-" / "x" / "?"      ("x": an executable program; "?": an
//                                   optional file the clerk chose to skip,
//                                   not downloaded and left as it is)
//   count    = the number of entries, in decimal
// The downloaded file of an entry is the program folder + name + ".uTMP".
// The manifest lists every file of the signed release, so the upgrader can
// tell a complete set from an incomplete one.
// Nothing may follow the "end" line; a manifest cut short is refused.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orv::update {

struct ManifestEntry {
    QByteArray sha256; // 32 bytes
    qint64 length = 0;
    QString name;      // the local file name (without ".uTMP")
    bool executable = false;
    bool skipped = false; // an optional file not downloaded
    bool operator==(const ManifestEntry&) const = default;
};

struct ReleaseManifest {
    QList<ManifestEntry> entries;
};

inline constexpr char kDownloadSuffix[] = ".uTMP";
// A release key beside a portable copy (SelfUpdate.h): never a release file.
inline constexpr char kReleaseTestKeyFile[] = "release-test-key.pub";
// Larger manifests are refused unread: a release has a handful of files.
inline constexpr qint64 kMaxManifestSize = 256 * 1024;

QByteArray writeManifest(const ReleaseManifest& manifest);
// Never trusts the text: any deviation from the grammar, a duplicate name or
// an unsafe name refuses the whole manifest. `error` (Italian) says why.
std::optional<ReleaseManifest> readManifest(const QByteArray& text, QString* error = nullptr);

// The local name of a release file: the address's last segment (the text
// after the last "/" or ":").
QString localNameOfAddress(const QString& address);
// Empty when `name` is a plain file name that a release may replace: letters,
// digits, ".", "-", "_" only, not starting with ".", at most 255 characters,
// not the settings file "KELMA.ini", not the data folder "DATI", not a
// download's own ".uTMP" name, not the key file kReleaseTestKeyFile.
// Otherwise an Italian reason.
QString checkLocalFileName(const QString& name);
// The same for every name of a release, and no name twice (case ignored, so a
// release means the same on every file system). Empty when all are fine.
QString checkLocalFileNames(const QStringList& names);

// Checks a downloaded file against its signed digest and length. On success
// returns its manifest entry (executable when the content is an ELF program
// or a script with "#!"); otherwise nullopt and an Italian reason.
std::optional<ManifestEntry> verifyDownloadedFile(const QString& path, const QString& name,
                                                  const QByteArray& sha256, qint64 length,
                                                  QString* error = nullptr);
// The SHA-256 of a file, read in blocks; empty when it cannot be read.
QByteArray fileSha256(const QString& path, qint64* size = nullptr);

} // namespace orv::update
