#pragma once
#include <QByteArray>
#include <QString>

// Release signing: the information file carries an Ed25519 signature of its
// text, made by the publisher's secret key and checked against the public
// key built into the program. The file is accepted only when it verifies.
//
// Grammar of a signed information file:
//   signed-text "#signature=" base64(64-byte signature) [CR] [LF] ... (white space only)
// where signed-text is every byte before the first "#signature=" (key case
// ignored) and holds no other "#signature=".
namespace orv {

constexpr int kReleasePublicKeyBytes = 32;
constexpr int kReleaseSecretKeyBytes = 64;

enum class SignatureCheck {
    Valid,
    Missing,   // no "#signature=" entry
    Malformed, // not base64 of 64 bytes, or text after the entry
    Invalid,   // does not verify: tampered, or signed by another key
};

// The release public key the program trusts.
QByteArray BuiltInReleasePublicKey();

struct ReleaseKeyPair {
    QByteArray PublicKey; // 32 bytes
    QByteArray SecretKey; // 64 bytes
};
ReleaseKeyPair GenerateReleaseKeyPair();

SignatureCheck VerifyInfoFile(const QByteArray& file, const QByteArray& publicKey);
// The text with its signature entry appended; the text must not hold one.
QByteArray SignInfoFile(const QByteArray& text, const QByteArray& secretKey);
// The signed part of a file (the whole file when it has no signature entry).
QByteArray SignedPart(const QByteArray& file);

// Key files: one line of base64. Empty on return when the text is not a key
// of the expected size.
QByteArray ReadKeyText(const QByteArray& text, int expectedBytes);
QByteArray KeyText(const QByteArray& key);

// SHA-256 of a file's contents, read in blocks; empty when it cannot be read.
QByteArray FileSha256(const QString& path);

} // namespace orv
