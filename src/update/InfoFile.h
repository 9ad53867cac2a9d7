#pragma once
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The update information file: plain single-byte text holding entries
//   "#" key "=" value
// anywhere in the text. Keys match without regard to case, the first
// occurrence counts. A plain value runs to the first character below 32 or
// the end; a braced value ("#key={...}") runs to the first "}".
//
// Release files are listed as url, url0, url1, url2, ... (see ReadFileList);
// beside each, "#<urlkey>.sha256=" (64 hex digits) and "#<urlkey>.length="
// (decimal bytes). The file ends with "#signature=" and the Ed25519
// signature (base64) of every byte before that entry (ReleaseSignature.h).
namespace orv {

// The plain value of a key; empty when missing.
QString InfoFileValue(const QString& text, const QString& key);
// The braced value of a key; empty when missing or not braced.
QString InfoFileBracedValue(const QString& text, const QString& key);

// One release file as listed.
struct TReleaseFile {
    QString Key;        // url, url0, url1, ...
    QString URL;
    QByteArray Sha256;  // 32 bytes; empty when missing or unreadable
    qint64 Length = -1; // -1 when missing or unreadable
    bool Optional = false;
    bool HasDigest() const { return Sha256.size() == 32 && Length >= 0; }
};

inline const QString kReleaseProduct = QStringLiteral("Orvanta");

// What binds a release to its product and time; Serial -1 and an invalid
// date when missing or unreadable.
struct TReleaseStamp {
    QString Product;
    qint64 Serial = -1;
    QDate Expires;
    bool Complete() const { return !Product.isEmpty() && Serial >= 0 && Expires.isValid(); }
};
TReleaseStamp ReadReleaseStamp(const QString& text);

// The signed bytes as text: Windows-1252, one character per byte, so every
// offset stays that of the byte.
QString DecodeInfoFileText(const QByteArray& bytes);
// Back to Windows-1252 bytes; false when a character has no byte there.
bool EncodeInfoFileText(const QString& text, QByteArray* bytes);

// The addresses in order: url, then url0, then url<n+1>, url<n+2>, ... where
// n is how many were found so far, up to the first missing or empty one.
QList<TReleaseFile> ReadFileList(const QString& text);

// 1 when a is newer, -1 when older, 0 when equal; four dotted pieces compared
// as numbers, or the whole strings as text when a piece is not a number.
int CompareVersions(const QString& a, const QString& b);

// "MM/DD/YYYY" (the year as written). Invalid (null) when a piece is not a
// number or the date does not exist.
QDate ParseVersionDate(const QString& text);

// The upgrade method of the "method" value: 1 external setup, 2 open the
// first address in the web browser, 0 self-upgrade.
int ReadUpgradeMethod(const QString& text);

} // namespace orv
