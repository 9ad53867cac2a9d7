/*
 * Loads and saves a TxDocument in several file formats. Loading reads the bytes and picks a reader
 * by format and by sniffed content. admit then checks pictures and limits before the body and
 * footer are built, and any positive page values the reader found are applied. Saving extracts
 * Content and runs the same checks before any writer runs. The document's own format puts a
 * fixed-size header of little-endian page values in front of the content; a file without the
 * header's tag is read with the page from untaggedPage.
 */
#include "editor/format/DocumentIO.h"

#include "editor/format/Formats.h"
#include "editor/format/OwnFormat.h"
#include "platform/Error.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace orv::doc {
using namespace detail;

namespace {

// A value of zero or below means the reader found none, so the current page value is kept.
void applyFound(TxDocument& doc, const PageSetup& found)
{
    auto take = [](int& target, int v) {
        if (v > 0)
            target = v;
    };
    take(doc.page.width, found.width);
    take(doc.page.height, found.height);
    take(doc.page.marginLeft, found.marginLeft);
    take(doc.page.marginTop, found.marginTop);
    take(doc.page.marginRight, found.marginRight);
    take(doc.page.marginBottom, found.marginBottom);
}

// For Word the content decides: an RTF signature first, then a ZIP container read as docx, then an
// OLE container read as a binary Word file.
ReadResult readFormat(const QByteArray& data, Format format)
{
    switch (format) {
    case OwnFormat: {
        ReadResult r;
        r.content = readOwnFormat(data);
        return r;
    }
    case Rtf:
        if (!looksLikeRtf(data))
            throw Error(QStringLiteral("Il file non è un documento RTF"));
        return readRtf(data);
    case PlainText:
        return readPlainText(data);
    case Word:
        if (looksLikeRtf(data))
            return readRtf(data);
        if (looksLikeZip(data))
            return readDocx(data);
        if (looksLikeOle(data))
            return readBinaryWord(data);
        throw Error(QStringLiteral("Il file non è un documento Word"));
    }
    // Reached only for a value outside the enumeration.
    throw Error(QStringLiteral("Formato di documento sconosciuto: %1").arg(int(format)));
}

// Every reader's result goes through here before it touches a document:
// pictures are embedded checked bytes or gone, and the whole stays within
// the document limits.
void admit(Content& c)
{
    keepEmbeddedPictures(c.body);
    keepEmbeddedPictures(c.footer);
    checkLimits(c);
}

// A writer never produces what its reader would refuse.
Content extractWritable(const TxDocument& doc)
{
    Content c = extract(*doc.body(), *doc.footer());
    try {
        validate(c.body.flow);
        validate(c.footer.flow);
        checkLimits(c);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Il documento non può essere salvato: %1").arg(e.message()));
    }
    return c;
}

// admit runs first, so content it refuses throws before either document is cleared.
void buildAll(TxDocument& doc, ReadResult& r)
{
    admit(r.content);
    build(*doc.body(), r.content.body);
    build(*doc.footer(), r.content.footer);
    applyFound(doc, r.page);
}

QByteArray readWholeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Impossibile leggere il file %1").arg(QDir::toNativeSeparators(path)));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Impossibile leggere il file %1").arg(QDir::toNativeSeparators(path)));
    return data;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any existing file as it was.
void writeWholeFile(const QString& path, const QByteArray& data)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw Error(QStringLiteral("Impossibile scrivere il file %1").arg(QDir::toNativeSeparators(path)));
}

QString lowerSuffix(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

PageSetup untaggedPage()
{
    PageSetup p;
    p.width = 11906;
    p.height = 16837;
    p.marginLeft = p.marginTop = p.marginRight = p.marginBottom = 1440;
    return p;
}

// Seven qint32 values at 4-byte steps: the tag, the left, top, right and bottom margins, then
// height and width. The rest of kHeaderSize stays zero. decodeHeader reads the same offsets.
QByteArray encodeHeader(const PageSetup& page)
{
    QByteArray out(kHeaderSize, '\0');
    const qint32 values[7] = {kHeaderTag,       page.marginLeft, page.marginTop, page.marginRight,
                              page.marginBottom, page.height,     page.width};
    for (int i = 0; i < 7; ++i)
        qToLittleEndian<qint32>(values[i], out.data() + 4 * i);
    return out;
}

// An untagged file gets untaggedPage() and content from offset 4. A tagged file shorter than
// kHeaderSize throws.
FileHeader decodeHeader(const QByteArray& leading)
{
    if (leading.size() < 4)
        throw Error(QStringLiteral("Il file è troppo corto per essere un documento"));
    const qint32 tag = qFromLittleEndian<qint32>(leading.constData());
    if (tag != kHeaderTag)
        return {untaggedPage(), 4, false};
    if (leading.size() < kHeaderSize)
        throw Error(QStringLiteral("L'intestazione del documento è incompleta"));
    auto at = [&](int offset) { return qFromLittleEndian<qint32>(leading.constData() + offset); };
    PageSetup p;
    p.marginLeft = at(4);
    p.marginTop = at(8);
    p.marginRight = at(12);
    p.marginBottom = at(16);
    p.height = at(20);
    p.width = at(24);
    return {p, kHeaderSize, true};
}

// Only the last three characters are compared, uppercased: "a.docx" ends in "OCX" and gives
// OwnFormat.
Format formatForFileName(const QString& fileName)
{
    const QString end = fileName.right(3).toUpper();
    if (end == QLatin1String("RTF"))
        return Rtf;
    if (end == QLatin1String("TXT"))
        return PlainText;
    if (end == QLatin1String("DOC"))
        return Word;
    return OwnFormat;
}

PageSetup load(TxDocument& doc, const QByteArray& data, Format format)
{
    ReadResult r = readFormat(data, format);
    buildAll(doc, r);
    return r.page;
}

QByteArray save(const TxDocument& doc, Format format)
{
    const Content c = extractWritable(doc);
    switch (format) {
    case OwnFormat:
        return writeOwnFormat(c);
    case Rtf:
    case Word:
        return writeRtf(c, doc.page);
    case PlainText:
        return writePlainText(c);
    }
    throw Error(QStringLiteral("Formato di documento sconosciuto: %1").arg(int(format)));
}

QByteArray saveDocx(const TxDocument& doc)
{
    return writeDocx(extractWritable(doc), doc.page);
}

PageSetup loadDocx(TxDocument& doc, const QByteArray& data)
{
    ReadResult r = readDocx(data);
    buildAll(doc, r);
    return r.page;
}

// offset skips a leading prefix. An offset equal to the file size gives empty data to the reader.
PageSetup loadFile(TxDocument& doc, const QString& path, qint64 offset, Format format)
{
    const QByteArray data = readWholeFile(path);
    if (offset < 0 || offset > data.size())
        throw Error(QStringLiteral("Il file %1 è troppo corto").arg(QDir::toNativeSeparators(path)));
    return load(doc, data.mid(offset), format);
}

// Keeps the first offset bytes of the existing file and replaces everything after them.
void saveFile(const TxDocument& doc, const QString& path, qint64 offset, Format format)
{
    QByteArray prefix;
    if (offset > 0) {
        prefix = readWholeFile(path);
        if (prefix.size() < offset)
            throw Error(QStringLiteral("Il file %1 è troppo corto").arg(QDir::toNativeSeparators(path)));
        prefix.truncate(offset);
    }
    writeWholeFile(path, prefix + save(doc, format));
}

// The page from the header is applied after load, so it wins over any page the reader found.
void loadDocumentFile(TxDocument& doc, const QString& path)
{
    const QByteArray data = readWholeFile(path);
    const FileHeader h = decodeHeader(data.left(kHeaderSize));
    load(doc, data.mid(h.documentOffset), OwnFormat);
    doc.page = h.page;
}

void saveDocumentFile(const TxDocument& doc, const QString& path)
{
    writeWholeFile(path, encodeHeader(doc.page) + save(doc, OwnFormat));
}

// Chooses by lowercase suffix; any other suffix is read as the own format with its header.
void readAnyFile(TxDocument& doc, const QString& path)
{
    const QString ext = lowerSuffix(path);
    if (ext == QLatin1String("rtf"))
        loadFile(doc, path, 0, Rtf);
    else if (ext == QLatin1String("txt"))
        loadFile(doc, path, 0, PlainText);
    else if (ext == QLatin1String("doc") || ext == QLatin1String("docx"))
        loadFile(doc, path, 0, Word);
    else
        loadDocumentFile(doc, path);
}

// docx is handled apart from the rest, because save writes RTF for Word.
void writeAnyFile(const TxDocument& doc, const QString& path)
{
    const QString ext = lowerSuffix(path);
    if (ext == QLatin1String("rtf"))
        saveFile(doc, path, 0, Rtf);
    else if (ext == QLatin1String("txt"))
        saveFile(doc, path, 0, PlainText);
    else if (ext == QLatin1String("doc"))
        saveFile(doc, path, 0, Word);
    else if (ext == QLatin1String("docx"))
        writeWholeFile(path, saveDocx(doc));
    else
        saveDocumentFile(doc, path);
}

} // namespace orv::doc
