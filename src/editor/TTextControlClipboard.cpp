/*
 * Moves selections between the control and the clipboard in three forms at once: plain text, HTML,
 * and the document's own format under kFragmentMimeType. Only the own format keeps fields and
 * picture data. createMimeData copies the selection into a scratch TxDocument together with the
 * pictures it uses, then serializes that document. insertFromMimeData reads the richest form
 * offered, gives pasted fields new ids and adds pasted pictures to the active part so nothing
 * clashes with what is already there, then replaces the selection in one undo step and announces
 * each new field.
 */
#include "editor/TTextControl.h"

#include "editor/TButtonBar.h"
#include "editor/TRuler.h"
#include "editor/TxDialogs.h"
#include "editor/format/DocumentIO.h"
#include "platform/Error.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace orv {

using doc::FieldData;
using doc::FieldDeletable;
using doc::FieldId;
using doc::FieldKind;
using doc::forEachFragment;
using doc::withoutField;

// ---------------------------------------------------------------- clipboard

QMimeData* TTextControl::createMimeData() const
{
    // The caller owns the returned object.
    auto* md = new QMimeData;
    const QTextDocumentFragment frag = m_cursor.selection();
    md->setText(frag.toPlainText());
    md->setHtml(frag.toHtml());
    doc::TxDocument tmp;
    // A scratch document holds the selection so that it can be saved like a whole document; the
    // loop below adds the picture data each image name refers to.
    QTextCursor(tmp.body()).insertFragment(frag);
    // Pictures live in the document's resources: carry them along.
    forEachFragment(*tmp.body(), [&](const QTextFragment& fr) {
        if (fr.charFormat().isImageFormat()) {
            const QString name = fr.charFormat().toImageFormat().name();
            tmp.body()->addResource(QTextDocument::ImageResource, QUrl(name),
                                    activeDocument()->resource(QTextDocument::ImageResource, QUrl(name)));
        }
    });
    try {
        md->setData(QString::fromLatin1(kFragmentMimeType), doc::save(tmp, doc::OwnFormat));
    } catch (const std::exception&) {
        // Text and HTML still go out.
    }
    return md;
}

void TTextControl::insertFromMimeData(const QMimeData* md)
{
    if (readOnly() || !md)
        return;
    const QString own = QString::fromLatin1(kFragmentMimeType);
    const int from = m_cursor.selectionStart(), to = m_cursor.selectionEnd();
    // fieldIdAt(from - 1) is the field of the character before the selection, and fieldIdAt(to) is
    // the field of the character after it; equal nonzero ids mean both ends lie inside one field.
    const int before = fieldIdAt(from - 1), after = fieldIdAt(to);
    const bool inField = before > 0 && before == after;
    // Clipboard contents with neither the own format nor HTML also go through insertTyped, so
    // plain text gets the same formats and field rules as typing.
    if (inField || (!md->hasFormat(own) && !md->hasHtml())) {
        // Inside a field only text may go in, as the field's own text.
        if (md->hasText())
            insertTyped(md->text());
        return;
    }
    // If the field rules forbid removing the selection, the whole paste is dropped.
    if (m_cursor.hasSelection() && !canRemove(from, to))
        return;

    doc::TxDocument tmp;
    bool loaded = false;
    if (md->hasFormat(own)) {
        try {
            // If loading fails, loaded stays false and the HTML form is used instead.
            doc::load(tmp, md->data(own), doc::OwnFormat);
            loaded = true;
        } catch (const std::exception&) {
        }
    }
    if (!loaded) {
        // The scratch body is cleared first, so the HTML paste starts from an empty part.
        tmp.body()->clear();
        QTextCursor(tmp.body()).insertFragment(QTextDocumentFragment::fromHtml(md->html()));
    }
    // New ids for pasted fields and new names for pasted pictures, so that
    // nothing collides with what the document already holds.
    QTextDocument* target = activeDocument();
    int nextId = nextFreeFieldId();
    std::map<int, int> ids;
    std::map<QString, QString> names;
    struct Change { int start, end; QTextCharFormat format; };
    std::vector<Change> changes;
    forEachFragment(*tmp.body(), [&](const QTextFragment& fr) {
        QTextCharFormat f = fr.charFormat();
        bool changed = false;
        const int id = f.intProperty(FieldId);
        if (id > 0) {
            // Field properties that come through HTML are stripped, and that text is pasted as
            // plain text; only the own format keeps fields.
            if (!loaded) {
                f = withoutField(f);
            } else {
                // Every fragment with the same old id maps to one new id, so a field split into
                // several fragments stays one field. For example, if nextFreeFieldId() returns 7,
                // pasted ids 3 and 5 become 7 and 8, in the order they are first met.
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
            if (fresh) {
                // The picture bytes come from the scratch document, and addImage returns the name
                // to use in the target. When there are no bytes, or addImage throws, the old name
                // is kept.
                const QByteArray data = doc::imageBytes(*tmp.body(), name);
                it->second = name;
                if (!data.isEmpty()) {
                    try {
                        it->second = doc::addImage(*target, data);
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
    const QTextDocumentFragment frag = all.selection();

    QTextCursor c = m_cursor;
    // Removal and insertion share one edit block, so a single Undo brings back the replaced
    // selection.
    c.beginEditBlock();
    if (c.hasSelection())
        removeRange(c);
    c.insertFragment(frag);
    c.endEditBlock();
    // The cached field spans must be rebuilt, because the paste may have added field runs.
    m_fieldsDirty = true;
    setCursor(c);
    // OnFieldCreated fires only after the text is in place, in ascending new-id order, so a
    // handler can already find the field.
    std::vector<int> created;
    for (auto& [oldId, newId] : ids)
        created.push_back(newId);
    std::sort(created.begin(), created.end());
    for (int id : created)
        emit OnFieldCreated(id);
}


} // namespace orv
