/*
 * Converts between editor selections and clipboard data. encodeSelection puts plain text, HTML
 * and, when saving succeeds, the own format with its pictures into one QMimeData. decodeForPaste
 * loads the own format when present and readable, or else the HTML, into a scratch TxDocument. It
 * then renumbers or strips merge fields, copies pictures into the target document and returns the
 * whole scratch body as one fragment. Both directions go through a scratch document so that the
 * own-format save and load are reused.
 */
#include "editor/format/ClipboardCodec.h"

#include "editor/format/DocumentIO.h"
#include "editor/format/TxDocument.h"

#include <QMimeData>
#include <QTextCursor>
#include <QUrl>
#include <algorithm>
#include <map>

namespace orv::doc {
namespace {

QString ownType() { return QString::fromLatin1(kFragmentMimeType); }

// Reads the clipboard's fragment into `tmp`; true when it came in the own format.
bool readFragment(const QMimeData& data, TxDocument& tmp)
{
    // Own-format data that fails to load falls back to the HTML, and false is returned, so the
    // fields in it are stripped.
    if (data.hasFormat(ownType())) {
        try {
            load(tmp, data.data(ownType()), OwnFormat);
            return true;
        } catch (const std::exception&) {
        }
    }
    // Clearing first drops whatever a failed load may have left in the body.
    tmp.body()->clear();
    QTextCursor(tmp.body()).insertFragment(QTextDocumentFragment::fromHtml(data.html()));
    return false;
}

} // namespace

QMimeData* encodeSelection(const QTextCursor& selection)
{
    auto* md = new QMimeData;
    const QTextDocumentFragment frag = selection.selection();
    md->setText(frag.toPlainText());
    md->setHtml(frag.toHtml());
    const QTextDocument* source = selection.document();
    TxDocument tmp;
    // A fragment carries only the picture names, so the loop below copies each picture's data from
    // the source document under the same name.
    QTextCursor(tmp.body()).insertFragment(frag);
    // Pictures live in the document's resources: carry them along.
    forEachFragment(*tmp.body(), [&](const QTextFragment& fr) {
        if (fr.charFormat().isImageFormat()) {
            const QString name = fr.charFormat().toImageFormat().name();
            tmp.body()->addResource(QTextDocument::ImageResource, QUrl(name),
                                    source->resource(QTextDocument::ImageResource, QUrl(name)));
        }
    });
    try {
        // When the own-format save throws, the data still goes out with text and HTML only.
        md->setData(ownType(), save(tmp, OwnFormat));
    } catch (const std::exception&) {
        // Text and HTML still go out.
    }
    return md;
}

bool holdsFormattedText(const QMimeData& data) { return data.hasFormat(ownType()) || data.hasHtml(); }

PastedFragment decodeForPaste(const QMimeData& data, QTextDocument& target, int firstFreeFieldId)
{
    TxDocument tmp;
    const bool own = readFragment(data, tmp);
    // Pasted HTML may name pictures on disk: only embedded, checked pictures go in.
    dropForeignPictures(*tmp.body());
    // New ids are handed out in order of first appearance, starting at firstFreeFieldId, and an id
    // seen again reuses its new id. For example, ids 7, 3, 7 with first free id 20 become 20, 21,
    // 20.
    int nextId = firstFreeFieldId;
    std::map<int, int> ids;
    std::map<QString, QString> names;
    struct Change { int start, end; QTextCharFormat format; };
    // Changes are gathered during the walk and applied afterwards, so formats are not altered
    // while their fragments are being visited.
    std::vector<Change> changes;
    forEachFragment(*tmp.body(), [&](const QTextFragment& fr) {
        QTextCharFormat f = fr.charFormat();
        bool changed = false;
        const int id = f.intProperty(FieldId);
        if (id > 0) {
            if (!own) {
                // Fields that came through HTML lose their field properties and remain as plain
                // text.
                f = withoutField(f);
            } else {
                auto [it, fresh] = ids.emplace(id, 0);
                if (fresh)
                    it->second = nextId++;
                f.setProperty(FieldId, it->second);
            }
            changed = true;
        }
        if (f.isImageFormat()) {
            QTextImageFormat img = f.toImageFormat();
            const QString name = img.name();
            auto [it, fresh] = names.emplace(name, QString());
            // Each picture name is resolved once. Its bytes are added to the target under the name
            // addImage returns; with no bytes, or a failed add, the old name is kept.
            if (fresh) {
                const QByteArray bytes = imageBytes(*tmp.body(), name);
                it->second = name;
                if (!bytes.isEmpty()) {
                    try {
                        it->second = addImage(target, bytes);
                    } catch (const std::exception&) {
                    }
                }
            }
            img.setName(it->second);
            f = img;
            changed = true;
        }
        if (changed)
            changes.push_back({fr.position(), fr.position() + fr.length(), f});
    });
    for (const Change& ch : changes) {
        QTextCursor c(tmp.body());
        c.setPosition(ch.start);
        c.setPosition(ch.end, QTextCursor::KeepAnchor);
        c.setCharFormat(ch.format);
    }
    QTextCursor all(tmp.body());
    all.select(QTextCursor::Document);
    PastedFragment out;
    out.fragment = all.selection();
    // ids is ordered by old id, not new, so the collected new ids are sorted to give ascending
    // order.
    for (const auto& [oldId, newId] : ids)
        out.newFieldIds.push_back(newId);
    std::sort(out.newFieldIds.begin(), out.newFieldIds.end());
    return out;
}

} // namespace orv::doc
