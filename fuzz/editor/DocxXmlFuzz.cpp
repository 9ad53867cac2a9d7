// The .docx reader below the zip layer: the input is the XML of the parts,
// wrapped in a valid package, so that mutations reach the XML reader instead
// of dying at the zip's checksums.
//
// Input: word/document.xml, then optionally, each after a NUL byte,
// word/footer1.xml, word/_rels/document.xml.rels, word/numbering.xml and
// word/styles.xml (XML has no NUL, so the split loses nothing). Missing parts
// take a fixed default: relationships that point at the footer, a real PNG
// and a picture name without an entry; a numbering with a numbered and a
// bulleted list; styles with a heading.
#include "FuzzDocument.h"
#include "editor/format/Zip.h"

#include <QBuffer>
#include <QImage>
#include <cstdint>

namespace {

// A real 3×2 PNG encoded in memory, so that the image relationship resolves to decodable data.
QByteArray pngBytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Maps the rels, xml and png extensions to content types and marks word/document.xml as the main
// document part.
const char* const kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

// The root relationships, which name word/document.xml as the office document.
const char* const kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

// Four targets: image1.png, which the package contains; none.png, which it lacks; an absolute path
// outside the package; and the footer part.
const char* const kDocumentRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rIdImg1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)"
    R"(<Relationship Id="rIdImg2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/none.png"/>)"
    R"(<Relationship Id="rIdImg3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="/etc/passwd"/>)"
    R"(<Relationship Id="rIdFooter1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>)"
    R"(</Relationships>)";

const char* const kFooter =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:p><w:r><w:t>piede</w:t></w:r></w:p></w:ftr>)";

// Abstract list 0 is decimal "%1." at level 0 and lower-letter "%2." at level 1, and list 1 is a
// bullet; numIds 1 and 2 refer to them.
const char* const kNumbering =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
    R"(<w:lvlText w:val="%1."/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%2."/>)"
    R"(</w:lvl></w:abstractNum>)"
    R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="o"/>)"
    R"(</w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>)"
    R"(</w:numbering>)";

// Defaults are Arial at w:sz 22. The heading style Titolo1 is based on Normale, is bold at size 32
// and is numbered with numId 1.
const char* const kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial"/><w:sz w:val="22"/></w:rPr>)"
    R"(</w:rPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:styleId="Titolo1"><w:name w:val="heading 1"/><w:basedOn w:val="Normale"/>)"
    R"(<w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normale"><w:name w:val="Normal"/></w:style>)"
    R"(</w:styles>)";

QByteArray package(const QByteArray& input)
{
    // QByteArray::split returns at least one element, so parts[0] exists even for empty input.
    // Indexes 1 to 4 are footer, relationships, numbering and styles, and anything after index 4
    // is dropped. For example, "A\0\0B" gives document "A", an empty footer rather than the
    // default, relationships "B", and the default numbering and styles.
    const QList<QByteArray> parts = input.split('\0');
    auto part = [&](int i, const char* fallback) { return parts.size() > i ? parts[i] : QByteArray(fallback); };
    // Static, so the PNG is encoded once per process instead of once per input.
    static const QByteArray png = pngBytes();
    // image1.png is always packed and none.png never is, so the two image relationships always
    // reach one present and one absent part.
    return orv::doc::detail::writeZip({
        {QStringLiteral("[Content_Types].xml"), kContentTypes},
        {QStringLiteral("_rels/.rels"), kPackageRels},
        {QStringLiteral("word/document.xml"), parts[0]},
        {QStringLiteral("word/_rels/document.xml.rels"), part(2, kDocumentRels)},
        {QStringLiteral("word/footer1.xml"), part(1, kFooter)},
        {QStringLiteral("word/numbering.xml"), part(3, kNumbering)},
        {QStringLiteral("word/styles.xml"), part(4, kStyles)},
        {QStringLiteral("word/media/image1.png"), png},
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Creates the application before any input. The call in the target below returns at once if an
    // instance already exists.
    orv::fuzz::startGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orv::fuzz::startGuiApplication();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    orv::doc::TxDocument doc;
    try {
        // orv::Error means the reader refused the input, which is not a finding.
        orv::doc::loadDocx(doc, package(input));
    } catch (const orv::Error&) {
        return 0;
    }
    // An accepted document must lay out, save and read back, and any failure aborts.
    orv::fuzz::checkLoadedDocument(doc);
    return 0;
}
