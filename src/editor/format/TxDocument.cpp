#include "editor/format/TxDocument.h"

#include "platform/Error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <algorithm>
#include <QTextDocumentFragment>
#include <QTextTable>

namespace orv::doc {

TxDocument::TxDocument()
    : m_body(std::make_unique<SealedTextDocument>()), m_footer(std::make_unique<SealedTextDocument>())
{
}

TxDocument::~TxDocument() = default;

void TxDocument::clear()
{
    m_body->clear();
    m_footer->clear();
}

namespace {

const QImage& missingPicture()
{
    // Built once as a function-local static, so every copy handed out shares this image's cache
    // key, which isMissingPicture depends on.
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.fill(Qt::transparent);
        return i;
    }();
    return image;
}

bool isMissingPicture(const QVariant& v)
{
    return v.typeId() == QMetaType::QImage && v.value<QImage>().cacheKey() == missingPicture().cacheKey();
}

} // namespace

QVariant SealedTextDocument::loadResource(int type, const QUrl&)
{
    if (type == QTextDocument::ImageResource)
        return missingPicture();
    return {};
}

QByteArray pictureKind(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    return {};
}

QSize pictureSize(const QByteArray& bytes, QByteArray* kind)
{
    const QByteArray k = pictureKind(bytes);
    if (kind)
        *kind = k;
    // Bytes of an unknown kind never reach an image reader.
    if (k.isEmpty())
        return {};
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, k);
    // With detection off the reader uses only the kind taken from the signature, even if the bytes
    // would suit another format.
    reader.setAutoDetectImageFormat(false);
    // Bytes with the right signature but an unreadable header still give an invalid size.
    return reader.canRead() ? reader.size() : QSize();
}

bool isPictureData(const QByteArray& bytes)
{
    return pictureSize(bytes).isValid();
}

std::vector<FieldInfo> fieldsOf(const QTextDocument& doc)
{
    std::vector<FieldInfo> out;
    forEachFragment(doc, [&](const QTextFragment& frag) {
        const QTextCharFormat f = frag.charFormat();
        const int id = f.intProperty(FieldId);
        // A missing FieldId reads as 0, so plain text is skipped.
        if (id <= 0)
            return;
        // Qt splits a field into several fragments where its other formatting changes; a fragment
        // with the same id starting exactly where the last one ended extends it. Example: id 3
        // bold at 10..14, then id 3 plain at 14..17, gives one field 10..17. The same id after a
        // gap gives a second entry.
        if (!out.empty() && out.back().id == id && out.back().end == frag.position()) {
            out.back().end = frag.position() + frag.length();
            out.back().text += frag.text();
            return;
        }
        FieldInfo info;
        info.id = id;
        info.start = frag.position();
        info.end = frag.position() + frag.length();
        info.data = f.stringProperty(FieldData);
        info.kind = f.intProperty(FieldKind);
        info.changeable = f.boolProperty(FieldChangeable);
        info.deletable = f.boolProperty(FieldDeletable);
        info.text = frag.text();
        // The format of the first fragment only, as the header promises.
        info.format = f;
        out.push_back(info);
    });
    return out;
}

QString pageFieldText(int kind, const QString& data, int page, int pages)
{
    if (kind != kPageFieldKind)
        return {};
    if (data == kPageNumberData)
        return QString::number(page);
    if (data == kPageCountData)
        return QString::number(pages);
    return {};
}

FieldInfo fieldById(const QTextDocument& doc, int id)
{
    // Ids of 0 or below return the empty FieldInfo without scanning; with a repeated id the first
    // in document order wins.
    if (id > 0)
        for (const FieldInfo& f : fieldsOf(doc))
            if (f.id == id)
                return f;
    return {};
}

int maxFieldId(const QTextDocument& doc)
{
    int best = 0;
    forEachFragment(doc, [&](const QTextFragment& frag) { best = std::max(best, frag.charFormat().intProperty(FieldId)); });
    return best;
}

QTextCharFormat fieldFormat(int id, const QString& data, int kind, bool changeable, bool deletable,
                            const QTextCharFormat& base)
{
    QTextCharFormat f = base;
    f.setProperty(FieldId, id);
    f.setProperty(FieldData, data);
    f.setProperty(FieldKind, kind);
    f.setProperty(FieldChangeable, changeable);
    f.setProperty(FieldDeletable, deletable);
    return f;
}

QTextCharFormat withoutField(QTextCharFormat format)
{
    for (int p : {FieldId, FieldData, FieldKind, FieldChangeable, FieldDeletable})
        format.clearProperty(p);
    return format;
}

QString addImage(QTextDocument& doc, const QByteArray& encoded)
{
    QByteArray kind;
    // Checked before any name is taken, so a failed call leaves the document unchanged.
    if (!pictureSize(encoded, &kind).isValid())
        throw Error(QStringLiteral("Il file non contiene un'immagine PNG o JPEG"));
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("orv-image-%1.%2").arg(n).arg(kind == "png" ? "png" : "jpg");
        const QVariant taken = doc.resource(QTextDocument::ImageResource, QUrl(name));
        if (taken.isNull() || isMissingPicture(taken)) {
            // The encoded bytes themselves are stored, so imageBytes returns them unchanged.
            doc.addResource(QTextDocument::ImageResource, QUrl(name), encoded);
            return name;
        }
    }
}

QByteArray imageBytes(const QTextDocument& doc, const QString& name)
{
    const QVariant v = doc.resource(QTextDocument::ImageResource, QUrl(name));
    if (isMissingPicture(v))
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    QImage img;
    // A decoded image is re-encoded as PNG, so the bytes differ from any file it was read from.
    if (v.typeId() == QMetaType::QImage)
        img = v.value<QImage>();
    else if (v.typeId() == QMetaType::QPixmap)
        img = v.value<QImage>();
    if (img.isNull())
        return {};
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}


void dropForeignPictures(QTextDocument& doc)
{
    std::vector<std::pair<int, int>> foreign; // position, length
    forEachFragment(doc, [&](const QTextFragment& frag) {
        const QTextCharFormat f = frag.charFormat();
        // A picture whose name is unknown gives empty bytes, which fail the check, so it is
        // removed like one with unreadable bytes.
        if (f.isImageFormat() && !isPictureData(imageBytes(doc, f.toImageFormat().name())))
            foreign.emplace_back(frag.position(), frag.length());
    });
    // From the end, so that earlier positions stay valid.
    for (auto it = foreign.rbegin(); it != foreign.rend(); ++it) {
        QTextCursor c(&doc);
        c.setPosition(it->first);
        c.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
}

int tableDepthAt(const QTextCursor& cursor)
{
    int depth = 0;
    // Counts the tables among the cursor's frame and its ancestors; a caret in a table nested in
    // another table's cell gives 2.
    for (QTextFrame* f = cursor.currentFrame(); f; f = f->parentFrame())
        if (qobject_cast<QTextTable*>(f))
            ++depth;
    return depth;
}

namespace {
// Depth of the deepest chain of tables below and including this frame; the root frame is no table,
// so a document with one table inside another gives 2.
int deepestTables(QTextFrame* frame)
{
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, deepestTables(child));
    return deepest + (qobject_cast<QTextTable*>(frame) ? 1 : 0);
}
} // namespace

int tableDepthOf(const QTextDocumentFragment& fragment)
{
    // A sealed document: the fragment's picture names are never looked up on disk.
    SealedTextDocument tmp;
    // The fragment has no frame tree of its own; inserting it into a throwaway document builds one
    // to walk.
    QTextCursor(&tmp).insertFragment(fragment);
    return deepestTables(tmp.rootFrame());
}

} // namespace orv::doc
