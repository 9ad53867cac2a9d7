/*
 * Tests the update information-file reader and its signature check. InfoFileValue and
 * InfoFileBracedValue read #key=value entries from text. ReadFileList builds the numbered address
 * list, with a digest and length for each file. CompareVersions and ParseVersionDate interpret
 * version and date entries, and VerifyInfoFile checks text that SignInfoFile signed with a
 * generated key pair. Most tests are case tables run in a loop under SCOPED_TRACE, so a failure
 * names its case.
 */
#include "update/InfoFile.h"
#include "update/ReleaseSignature.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace orv;

namespace {

// Returns only the URL of each entry ReadFileList yields, in the same order, so list cases compare
// as plain string lists; text with no addresses gives an empty list.
QStringList urls(const QString& text)
{
    QStringList out;
    for (const TReleaseFile& f : ReadFileList(text))
        out << f.URL;
    return out;
}

} // namespace

TEST(InfoFileParser, EntriesFollowTheFilesGrammar)
{
    // Each case gives the expected plain reading and the expected braced reading of one key; an
    // empty braced value stands for an entry that is not braced or is absent.
    struct Case {
        const char* name;
        QString text;
        QString key;
        QString plain;
        QString braced;
    };
    const QList<Case> cases = {
        {"plain value ends at the line break", "#version=3.01\r\n#date=01/02/2003", "version", "3.01", ""},
        {"key case is ignored, value case kept", "#VERSION=3.01a\n", "version", "3.01a", ""},
        {"an entry need not start a line", "testo libero #url=http://h/A.exe altro\n", "url", "http://h/A.exe altro", ""},
        {"first occurrence wins", "#version=1\n#version=2\n", "version", "1", ""},
        {"missing key is empty", "#versione=3\n", "version", "", ""},
        {"value runs to the end of the text", "#method=2", "method", "2", ""},
        {"braced value keeps its line breaks", "#message={riga uno\r\nriga due}\r\n", "message",
         "{riga uno", "riga uno\r\nriga due"},
        {"braced value ends at the first }", "#message={a}b}", "message", "{a}b}", "a"},
        {"unclosed brace runs to the end", "#message={senza fine", "message", "{senza fine", "senza fine"},
        {"a plain value is not braced", "#message=ciao", "message", "ciao", ""},
        {"a tab ends a plain value", "#version=3.0\t1", "version", "3.0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plain reading of a braced entry stops at the first line break or tab and keeps the
        // opening brace, so the multi-line message case yields the brace plus the first line only.
        EXPECT_EQ(InfoFileValue(c.text, c.key), c.plain);
        // The braced reading drops the opening brace and ends at the first closing brace, so
        // "{a}b}" gives "a"; an unclosed brace runs to the end of the text.
        EXPECT_EQ(InfoFileBracedValue(c.text, c.key), c.braced);
    }
}

TEST(InfoFileParser, TheFileListFollowsTheNumberingRule)
{
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    // The cases fix the lookup order: after url comes url2, with url1 skipped; when url0 also
    // exists the search continues at url3, so url2 is ignored; from url1 each next number is tried
    // until one is missing or empty.
    const QList<Case> cases = {
        {"url1 to url3", "#url1=a\n#url2=b\n#url3=c\n", {"a", "b", "c"}},
        {"url then url2; url1 never looked up", "#url=a\n#url1=x\n#url2=b\n", {"a", "b"}},
        {"url and url0 continue with url3", "#url=a\n#url0=b\n#url2=x\n#url3=c\n", {"a", "b", "c"}},
        {"a gap ends the list", "#url1=a\n#url3=c\n", {"a"}},
        {"an empty address ends the list", "#url1=a\n#url2=\n#url3=c\n", {"a"}},
        {"keys in any case", "#Url1=A\n#URL2=B\n", {"A", "B"}},
        {"no addresses", "#version=3\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(urls(c.text), c.expected);
    }
}

TEST(InfoFileParser, EachFileCarriesItsDigestAndLength)
{
    // Sixty-four 'a' characters decode to 32 bytes of 0xaa, a full SHA-256 digest.
    const QString hex(64, u'a');
    // The second file has a 64-character digest ending in a non-hex character and a length with a
    // trailing letter; the third has no digest and a negative length. These values must be read as
    // unset rather than dropping the file, so three entries remain.
    const QList<TReleaseFile> files = ReadFileList(
        "#url1=a\n#url1.sha256=" + hex + "\n#url1.length=1234\n"
        "#url2=b\n#url2.sha256=" + hex.left(63) + "z\n#url2.length=12x\n"
        "#url3=c\n#url3.length=-5\n");
    ASSERT_EQ(files.size(), 3);
    EXPECT_TRUE(files[0].HasDigest());
    EXPECT_EQ(files[0].Sha256, QByteArray(32, char(0xaa)));
    EXPECT_EQ(files[0].Length, 1234);
    EXPECT_FALSE(files[1].HasDigest()); // not hex, not a number
    // -1 marks an unknown length; both a malformed value and a negative value give it.
    EXPECT_EQ(files[1].Length, -1);
    EXPECT_FALSE(files[2].HasDigest());
    EXPECT_EQ(files[2].Length, -1);
}

TEST(InfoFileParser, CompareVersions)
{
    struct Case {
        QString a, b;
        int expected;
    };
    // Components compare as numbers and a missing one counts as zero, so 3 equals 3.00. A trailing
    // letter ranks above none, so 3.00a beats 3.00. An empty or negative component ranks below
    // zero. Only the first four components count, so 3.0.0.0.9 equals 3. A twenty-digit component
    // still beats 1.
    const QList<Case> cases = {
        {"3.01", "3.00", 1},  {"3.1", "3.00", 1},   {"3.00", "3.00", 0}, {"3.0", "3.00", 0},
        {"3", "3.00", 0},     {"2.99", "3.00", -1}, {"3.00a", "3.00", 1}, {"", "3.00", -1},
        {"10.0", "9.9", 1},   {"3.0.0.1", "3", 1},  {"3..1", "3.0.1", -1}, {"3.-1", "3.0", -1},
        {"3.0.0.0.9", "3", 0}, {"99999999999999999999", "1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.a + " vs " + c.b).toStdString());
        EXPECT_EQ(CompareVersions(c.a, c.b), c.expected);
        // Swapping the arguments must negate the result, so every case also checks that the
        // comparison is antisymmetric.
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.expected);
    }
}

TEST(InfoFileParser, ParseVersionDate)
{
    struct Case {
        QString text;
        QDate expected; // null: unreadable
    };
    // Dates are month/day/year with one or two digits for month and day, and a two-digit year is
    // taken literally, so 04 is year 4. Impossible dates, day-first order, other separators,
    // letters and missing parts all give a null QDate.
    const QList<Case> cases = {
        {"03/26/2002", QDate(2002, 3, 26)}, {"3/6/2002", QDate(2002, 3, 6)}, {"12/31/04", QDate(4, 12, 31)},
        {"02/30/2002", {}},                 {"26/03/2002", {}},               {"", {}},
        {"03-26-2002", {}},                 {"aa/26/2002", {}},               {"03/26", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ParseVersionDate(c.text), c.expected);
    }
}

TEST(ReleaseSignatureTest, OnlyTheUntouchedSignedTextVerifies)
{
    // Two independent pairs: one signs, and the other's public key must reject that signature.
    const ReleaseKeyPair key = GenerateReleaseKeyPair();
    const ReleaseKeyPair other = GenerateReleaseKeyPair();
    const QByteArray text = "#version=3.01\r\n#url1=https://h/Orvanta.exe\r\n";
    const QByteArray signedFile = SignInfoFile(text, key.SecretKey);
    QByteArray flipped = signedFile;
    // Index 10 falls inside the version value of the signed text, so this byte change alone must
    // break the signature.
    flipped[10] = '2';
    // A well-formed, base64-encoded 64-byte signature that this key never produced; it must read
    // as Invalid, not Malformed.
    const QByteArray badSignature = text + "#signature=" + QByteArray(64, 'x').toBase64() + "\r\n";

    struct Case {
        const char* name;
        QByteArray file;
        QByteArray publicKey;
        SignatureCheck expected;
    };
    // Missing means there is no signature entry. Malformed means the entry cannot be a signature
    // or is followed by more entries. Invalid covers a well-formed signature that does not verify,
    // including one checked against an empty public key. Trailing blank lines after the signature
    // are tolerated.
    const QList<Case> cases = {
        {"signed", signedFile, key.PublicKey, SignatureCheck::Valid},
        {"trailing blank lines", signedFile + "\r\n\r\n", key.PublicKey, SignatureCheck::Valid},
        {"tampered text", flipped, key.PublicKey, SignatureCheck::Invalid},
        {"another key", signedFile, other.PublicKey, SignatureCheck::Invalid},
        {"wrong signature", badSignature, key.PublicKey, SignatureCheck::Invalid},
        {"no signature", text, key.PublicKey, SignatureCheck::Missing},
        {"entry added after the signature", signedFile + "#url2=https://altro/x.exe\r\n", key.PublicKey,
         SignatureCheck::Malformed},
        {"signature not base64", text + "#signature=%%%\r\n", key.PublicKey, SignatureCheck::Malformed},
        {"short signature", text + "#signature=YWJj\r\n", key.PublicKey, SignatureCheck::Malformed},
        {"no public key", signedFile, QByteArray(), SignatureCheck::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VerifyInfoFile(c.file, c.publicKey), c.expected);
    }
    // SignedPart must return exactly the text given to SignInfoFile, without the signature entry.
    EXPECT_EQ(SignedPart(signedFile), text);
    // The built-in key must have the fixed public key size.
    EXPECT_EQ(BuiltInReleasePublicKey().size(), kReleasePublicKeyBytes);
}
