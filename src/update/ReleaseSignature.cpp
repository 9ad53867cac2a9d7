/*
 * Signs and verifies the update information file with libsodium's detached Ed25519 functions, and
 * also reads and writes key text and computes file digests. Signing and verifying share one
 * boundary: the first "#signature=" found in a lower-cased copy of the bytes. The signature covers
 * every byte before that entry. Each function that calls libsodium first initialises it and throws
 * std::runtime_error if that fails.
 */
#include "update/ReleaseSignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <sodium.h>
#include <stdexcept>

namespace orv {
namespace {

// The publisher's release key (orvanta-admin release-key). Its secret half
// never enters the source tree.
constexpr char kBuiltInPublicKey[] = "9cRbu3z/SRq0SGq+YALvlo8uL2LxmYIQddNhStnf3QM=";

const QByteArray kSignatureEntry = QByteArrayLiteral("#signature=");

void initSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

qsizetype signatureEntryAt(const QByteArray& file)
{
    // Lower-casing keeps every byte at its offset, so the index found in the copy holds for the
    // original, and "#Signature=" is found as well.
    return file.toLower().indexOf(kSignatureEntry);
}

} // namespace

QByteArray BuiltInReleasePublicKey() { return ReadKeyText(kBuiltInPublicKey, kReleasePublicKeyBytes); }

ReleaseKeyPair GenerateReleaseKeyPair()
{
    initSodium();
    ReleaseKeyPair pair;
    pair.PublicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.SecretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.PublicKey.data()),
                        reinterpret_cast<unsigned char*>(pair.SecretKey.data()));
    return pair;
}

QByteArray SignedPart(const QByteArray& file)
{
    const qsizetype at = signatureEntryAt(file);
    return at < 0 ? file : file.left(at);
}

SignatureCheck VerifyInfoFile(const QByteArray& file, const QByteArray& publicKey)
{
    initSodium();
    const qsizetype at = signatureEntryAt(file);
    if (at < 0)
        return SignatureCheck::Missing;
    qsizetype end = at + kSignatureEntry.size();
    // The encoded signature ends at the first control byte, normally the CR that SignInfoFile
    // writes.
    while (end < file.size() && quint8(file.at(end)) >= 32)
        ++end;
    // Nothing may follow the signature: an entry added there would be read
    // but not signed.
    if (!file.mid(end).trimmed().isEmpty())
        return SignatureCheck::Malformed;
    const QByteArray encoded = file.mid(at + kSignatureEntry.size(), end - at - kSignatureEntry.size()).trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES)
        return SignatureCheck::Malformed;
    // A key of the wrong size, including an empty one, can verify nothing and counts as Invalid.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return SignatureCheck::Invalid;
    // Only the first at bytes form the message, so the entry, its base64 text and the line break
    // after it lie outside what is signed.
    const int rc = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                                               reinterpret_cast<const unsigned char*>(file.constData()),
                                               static_cast<unsigned long long>(at),
                                               reinterpret_cast<const unsigned char*>(publicKey.constData()));
    return rc == 0 ? SignatureCheck::Valid : SignatureCheck::Invalid;
}

QByteArray SignInfoFile(const QByteArray& text, const QByteArray& secretKey)
{
    initSodium();
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw std::invalid_argument("secret key of the wrong size");
    // A second entry would conflict with VerifyInfoFile, which uses the first entry as the
    // boundary, so such text is refused rather than signed.
    if (signatureEntryAt(text) >= 0)
        throw std::invalid_argument("the text already holds a signature entry");
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(text.constData()),
                         static_cast<unsigned long long>(text.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    // The first entry of the result starts exactly at text.size(), the length just signed, so it
    // verifies against the matching public key.
    return text + kSignatureEntry + signature.toBase64() + "\r\n";
}

QByteArray ReadKeyText(const QByteArray& text, int expectedBytes)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedBytes)
        return {};
    return decoded.decoded;
}

// ReadKeyText trims this newline away, so KeyText output reads back as the same key.
QByteArray KeyText(const QByteArray& key) { return key.toBase64() + '\n'; }

QByteArray FileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

} // namespace orv
