/*
 * Keeps merge fields, which are runs of text whose character format carries a positive FieldId,
 * and enforces the rules for editing around them. fields() caches the active part's runs as spans
 * and rebuilds them lazily once m_fieldsDirty is set; every lookup by id goes through that cache,
 * so any code that changes text must set the flag afterwards. Field properties are set by merging
 * one format property over a field's span, inside silently. Typing, deletion, paragraph breaks and
 * pastes consult canRemove and the field ids on both sides of a position. This lets a field change
 * only as its changeable and deletable flags allow, and keeps it within one paragraph.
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

// ---------------------------------------------------------------- fields

const std::vector<TTextControl::FieldSpan>& TTextControl::fields()
{
    // The returned reference stays valid only until the next rebuild, so code that edits text
    // copies a span first, as setFieldText and DeleteCurrentField do.
    if (!m_fieldsDirty)
        return m_fields;
    m_fields.clear();
    forEachFragment(*activeDocument(), [&](const QTextFragment& fr) {
        const QTextCharFormat f = fr.charFormat();
        const int id = f.intProperty(FieldId);
        if (id <= 0)
            return;
        // Fragments that touch and share an id form one span, because formatting part of a field
        // splits it into several fragments. Two runs of the same id with a gap between them give
        // two spans.
        if (!m_fields.empty() && m_fields.back().id == id && m_fields.back().end == fr.position()) {
            m_fields.back().end = fr.position() + fr.length();
            return;
        }
        m_fields.push_back({id, fr.position(), fr.position() + fr.length(), f});
    });
    m_fieldsDirty = false;
    return m_fields;
}

const TTextControl::FieldSpan* TTextControl::findField(int id)
{
    if (id <= 0)
        return nullptr;
    // This is a linear search, and when ids repeat, the first span in document order wins.
    for (const FieldSpan& s : fields())
        if (s.id == id)
            return &s;
    return nullptr;
}

const TTextControl::FieldSpan* TTextControl::currentField()
{
    const FieldSpan* s = findField(m_fieldCurrent);
    if (!s)
        throw Error(QStringLiteral("Nessun campo corrente."));
    return s;
}

// Returns 0 for a position outside the text, including the final paragraph separator at
// characterCount() - 1, and for separator and marker characters.
int TTextControl::fieldIdAt(int pos) const
{
    QTextDocument* d = activeDocument();
    if (pos < 0 || pos >= d->characterCount() - 1)
        return 0;
    const QChar ch = d->characterAt(pos);
    if (ch == QChar::ParagraphSeparator || ch == QChar(QChar::LineSeparator) || ch == QChar(0xfdd0) || ch == QChar(0xfdd1))
        return 0;
    QTextCursor c(d);
    c.setPosition(pos);
    // A block end has no character of its own, for example in an empty paragraph.
    if (c.atBlockEnd())
        return 0;
    // The cursor is set after the character because a QTextCursor reports the format of the
    // character before its position.
    c.setPosition(pos + 1);
    return c.charFormat().intProperty(FieldId);
}

int TTextControl::nextFreeFieldId()
{
    int maxId = 0;
    // Both parts are scanned, so the largest id plus one is free in body and footer alike; a
    // document without fields gives 1.
    for (QTextDocument* d : {m_doc->body(), m_doc->footer()})
        forEachFragment(*d, [&](const QTextFragment& fr) { maxId = std::max(maxId, fr.charFormat().intProperty(FieldId)); });
    return maxId + 1;
}

int TTextControl::NextFieldId(int id, int)
{
    const auto& list = fields();
    if (list.empty())
        return 0;
    // A nonpositive id starts the walk at the first field in document order.
    if (id <= 0)
        return list.front().id;
    // The result is the id of the span after the first span with this id. An unknown id or the
    // last field gives 0, as does a following span with the same id, so a caller that loops until
    // 0 always stops.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i].id == id)
            return list[i + 1].id == id ? 0 : list[i + 1].id; // never a cycle
    return 0;
}

// A file may give two separate runs the same field id; every run gets an id
// of its own, so that walking the fields by id always ends.
void TTextControl::makeFieldIdsUnique(doc::TxDocument& d)
{
    // next starts one past the largest id in both parts, so a renumbered run never takes an id
    // that is already in use.
    std::set<int> seen;
    int next = 1;
    for (QTextDocument* part : {d.body(), d.footer()})
        forEachFragment(*part, [&](const QTextFragment& fr) { next = std::max(next, fr.charFormat().intProperty(FieldId) + 1); });
    for (QTextDocument* part : {d.body(), d.footer()}) {
        struct Change { int start, end, id; };
        std::vector<Change> changes;
        int lastId = 0, lastEnd = -1, lastNew = 0;
        forEachFragment(*part, [&](const QTextFragment& fr) {
            const int id = fr.charFormat().intProperty(FieldId);
            if (id <= 0) {
                lastId = 0;
                return;
            }
            // A fragment that directly continues the previous run with the same id belongs to that
            // run and takes its replacement id, if it has one.
            if (id == lastId && fr.position() == lastEnd) { // the same run goes on
                if (lastNew)
                    changes.push_back({fr.position(), fr.position() + fr.length(), lastNew});
                lastEnd = fr.position() + fr.length();
                return;
            }
            lastId = id;
            lastEnd = fr.position() + fr.length();
            // The first run of each id keeps it, and every later run gets next. For example, with
            // separate runs 4, 9, 4, next starts at 10 and the third run becomes 10.
            lastNew = seen.insert(id).second ? 0 : next++;
            if (lastNew)
                changes.push_back({fr.position(), lastEnd, lastNew});
        });
        for (const Change& c : changes) {
            QTextCursor cur(part);
            cur.setPosition(c.start);
            cur.setPosition(c.end, QTextCursor::KeepAnchor);
            QTextCharFormat f;
            f.setProperty(FieldId, c.id);
            // Merging changes only FieldId, so the run's other field properties stay as they were.
            cur.mergeCharFormat(f);
        }
        // The undo history is dropped, so the renumbering cannot be undone.
        part->clearUndoRedoStacks();
    }
}

void TTextControl::setFieldProperty(int id, int property, const QVariant& value)
{
    const FieldSpan* s = findField(id);
    if (!s)
        throw Error(QStringLiteral("Il campo %1 non esiste.").arg(id));
    // Only this one property is merged over the span; the text and the other properties keep their
    // values.
    const int start = s->start, end = s->end;
    silently([&] {
        QTextCursor c(activeDocument());
        c.setPosition(start);
        c.setPosition(end, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setProperty(property, value);
        c.mergeCharFormat(f);
    });
}

QString TTextControl::FieldTag(int id)
{
    const FieldSpan* s = findField(id);
    // An unknown id gives an empty string rather than an error; FieldKindCode gives 0 in the same
    // case.
    return s ? s->format.stringProperty(FieldData) : QString();
}

void TTextControl::setFieldTag(int id, const QString& data) { setFieldProperty(id, FieldData, data); }

int TTextControl::FieldKindCode(int id)
{
    const FieldSpan* s = findField(id);
    return s ? s->format.intProperty(FieldKind) : 0;
}

void TTextControl::setFieldKindCode(int id, int kind) { setFieldProperty(id, FieldKind, kind); }

void TTextControl::setFieldCurrent(int id)
{
    // Only a field of the active part can become current; when the error is thrown, the current
    // field stays as it was.
    if (!findField(id))
        throw Error(QStringLiteral("Il campo %1 non esiste.").arg(id));
    m_fieldCurrent = id;
}

bool TTextControl::FieldChangeable() { return currentField()->format.boolProperty(doc::FieldChangeable); }
void TTextControl::setFieldChangeable(bool on) { setFieldProperty(currentField()->id, doc::FieldChangeable, on); }
bool TTextControl::FieldDeleteable() { return currentField()->format.boolProperty(FieldDeletable); }
void TTextControl::setFieldDeleteable(bool on) { setFieldProperty(currentField()->id, FieldDeletable, on); }

QString TTextControl::FieldText()
{
    const FieldSpan* s = currentField();
    QTextCursor c(activeDocument());
    c.setPosition(s->start);
    c.setPosition(s->end, QTextCursor::KeepAnchor);
    return c.selectedText();
}

void TTextControl::setFieldText(const QString& text)
{
    // The span is copied because the edit below changes the text it describes. Empty text is
    // refused, since a field with no characters would disappear.
    const FieldSpan s = *currentField();
    if (text.isEmpty())
        throw Error(QStringLiteral("Il testo di un campo non può essere vuoto."));
    QString clean = text;
    // Line breaks become spaces, so the field stays within one paragraph.
    clean.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const int caret = m_cursor.position(), anchor = m_cursor.anchor();
    silently([&] {
        QTextCursor c(activeDocument());
        c.setPosition(s.start);
        c.setPosition(s.end, QTextCursor::KeepAnchor);
        // Inserting over the span with the field's own format keeps its id and flags on the new
        // text.
        c.insertText(clean, s.format);
    });
    // Keep the caret where it was relative to the text around the field.
    const int delta = int(clean.size()) - (s.end - s.start);
    // Positions at or after the field's end move by the change in length, and positions strictly
    // inside the field move to its start. For example, a field at 10–15 replaced by 8 characters
    // gives delta 3: 20 becomes 23, 12 becomes 10, and 10 stays 10.
    auto shift = [&](int p) { return p >= s.end ? p + delta : (p > s.start ? s.start : p); };
    QTextCursor c(activeDocument());
    // Both positions are clamped to characterCount() - 1, the last position a cursor accepts.
    c.setPosition(std::min(shift(anchor), activeDocument()->characterCount() - 1));
    c.setPosition(std::min(shift(caret), activeDocument()->characterCount() - 1), QTextCursor::KeepAnchor);
    m_cursor = c;
    viewport()->update();
}

// Spans start at 0 and their end is exclusive, so a span of 4–9 reports 5 and 9.
int TTextControl::FieldStart() { return currentField()->start + 1; }
int TTextControl::FieldEnd() { return currentField()->end; }

// Returns the field of the character just before the caret, or 0 at the start of the part.
int TTextControl::FieldAtInputPos() { return fieldIdAt(m_cursor.position() - 1); }

void TTextControl::InsertFieldWithText(const QString& text)
{
    if (text.isEmpty())
        throw Error(QStringLiteral("Il testo di un campo non può essere vuoto."));
    QTextCursor c = m_cursor;
    c.clearSelection();
    QTextCharFormat base;
    bool inside = false;
    // A caret between two characters of one field is refused, so fields never nest. Otherwise base
    // is the format at the caret without field properties.
    if (!insertionFieldFormat(c.position(), &base, &inside) || inside)
        throw Error(QStringLiteral("Un campo non può essere inserito all'interno di un campo."));
    const int id = nextFreeFieldId();
    QTextCharFormat f = base;
    f.setProperty(FieldId, id);
    f.setProperty(FieldData, QString());
    // A new field starts with empty data, kind 0, and both changeable and deletable set.
    f.setProperty(FieldKind, 0);
    f.setProperty(doc::FieldChangeable, true);
    f.setProperty(FieldDeletable, true);
    c.insertText(text, f);
    m_fieldsDirty = true;
    m_fieldCurrent = id;
    setCursor(c);
    emit OnFieldCreated(id);
}

void TTextControl::DeleteCurrentField(bool withText)
{
    const FieldSpan s = *currentField();
    QTextCursor c(activeDocument());
    c.setPosition(s.start);
    c.setPosition(s.end, QTextCursor::KeepAnchor);
    if (withText) {
        c.removeSelectedText();
    } else {
        // Without its text, the field's characters stay and only lose their field properties.
        c.setCharFormat(withoutField(s.format));
    }
    m_fieldsDirty = true;
    m_fieldCurrent = 0;
    // Removing the text can leave the caret past the end, so it is pulled back to the last
    // position.
    if (m_cursor.position() > activeDocument()->characterCount() - 1)
        m_cursor.setPosition(activeDocument()->characterCount() - 1);
    cursorChanged();
    emit OnFieldDeleted(s.id);
}

// ---------------------------------------------------------------- field rules

// A field is changed as a whole only when deletable, in part only when changeable.
bool TTextControl::canRemove(int from, int to)
{
    // Only spans that overlap [from, to) count. For a field at 10–15: removing 8–20 covers it
    // whole and needs FieldDeletable, removing 12–20 cuts into it and needs FieldChangeable, and
    // removing 15–20 only touches its end and needs neither.
    for (const FieldSpan& s : fields()) {
        if (s.end <= from || s.start >= to)
            continue;
        const bool whole = from <= s.start && s.end <= to;
        const int property = whole ? FieldDeletable : doc::FieldChangeable;
        if (!s.format.boolProperty(property))
            return false;
    }
    return true;
}

// The format for text inserted at pos: inside a field (its characters on both
// sides) the field's own, which needs a changeable field; elsewhere the format
// of the text before without any field property, so that typing next to a
// field never extends it.
bool TTextControl::insertionFieldFormat(int pos, QTextCharFormat* format, bool* insideField)
{
    const int before = fieldIdAt(pos - 1);
    const int after = fieldIdAt(pos);
    *insideField = before > 0 && before == after;
    if (*insideField) {
        const FieldSpan* s = findField(before);
        // Returns false only for a position inside a field that is not changeable.
        if (!s || !s->format.boolProperty(doc::FieldChangeable))
            return false;
        QTextCursor c(activeDocument());
        c.setPosition(pos);
        *format = c.charFormat();
        return true;
    }
    QTextCursor c(activeDocument());
    c.setPosition(pos);
    *format = withoutField(c.charFormat());
    return true;
}

void TTextControl::removeRange(QTextCursor& c)
{
    // Only fields entirely inside the range are reported as deleted; fields that are partly
    // covered keep their remaining text as fields.
    const int from = c.selectionStart(), to = c.selectionEnd();
    std::vector<int> gone;
    for (const FieldSpan& s : fields())
        if (from <= s.start && s.end <= to)
            gone.push_back(s.id);
    // Pictures and other inline objects occupy an object replacement character; removing any of
    // them raises OnObjectDeleted once.
    const bool objects = c.selectedText().contains(QChar::ObjectReplacementCharacter);
    c.removeSelectedText();
    m_fieldsDirty = true;
    for (int id : gone) {
        if (id == m_fieldCurrent)
            m_fieldCurrent = 0;
        emit OnFieldDeleted(id);
    }
    if (objects)
        emit OnObjectDeleted();
}

bool TTextControl::deleteSelectionChecked()
{
    // Returns false only when the field rules refuse the removal; with no selection there is
    // nothing to check.
    if (!m_cursor.hasSelection())
        return true;
    if (!canRemove(m_cursor.selectionStart(), m_cursor.selectionEnd()))
        return false;
    QTextCursor c = m_cursor;
    removeRange(c);
    setCursor(c);
    return true;
}

void TTextControl::insertTyped(const QString& text)
{
    if (readOnly())
        return;
    QTextCursor c = m_cursor;
    const int from = c.selectionStart(), to = c.selectionEnd();
    if (c.hasSelection() && !canRemove(from, to))
        return;
    // Inside a field the selection's two ends must lie in the same field.
    const int before = fieldIdAt(from - 1), after = fieldIdAt(to);
    QTextCharFormat f;
    bool inside = false;
    // When both ends border the same field, the text takes that field's whole format and becomes
    // part of it, which requires the field to be changeable.
    if (before > 0 && before == after) {
        const FieldSpan* s = findField(before);
        if (!s || !s->format.boolProperty(doc::FieldChangeable))
            return;
        f = s->format;
        inside = true;
    } else if (!c.hasSelection()) {
        // The caret's own format: it holds what the button bar chose for the next text.
        f = withoutField(c.charFormat());
    } else {
        QTextCursor t(activeDocument());
        t.setPosition(from);
        // With a selection, the text takes the format of the character just before the selection
        // start, without field properties.
        f = withoutField(t.charFormat());
    }
    QString t = text;
    if (inside)
        t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    c.beginEditBlock();
    if (c.hasSelection())
        removeRange(c);
    c.insertText(t, f);
    c.endEditBlock();
    m_fieldsDirty = true;
    setCursor(c);
}

void TTextControl::deleteChar(bool backwards)
{
    if (readOnly())
        return;
    if (m_cursor.hasSelection()) {
        deleteSelectionChecked();
        return;
    }
    QTextCursor c = m_cursor;
    // Selects one character in the chosen direction; at the start or end of the part nothing is
    // selected and the key has no effect.
    c.movePosition(backwards ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    if (!c.hasSelection())
        return;
    const int lo = c.selectionStart(), hi = c.selectionEnd();
    // Never join across a table cell's edge: that would clear whole cells.
    QTextCursor a(activeDocument()), b(activeDocument());
    a.setPosition(lo);
    b.setPosition(hi);
    QTextTable* ta = a.currentTable();
    // Both ends must be in the same table, or both outside any table, and in the same cell.
    if (ta != b.currentTable() || (ta && ta->cellAt(lo) != ta->cellAt(hi)))
        return;
    if (!canRemove(lo, hi))
        return;
    c.beginEditBlock();
    removeRange(c);
    c.endEditBlock();
    setCursor(c);
}

void TTextControl::insertBlockChecked()
{
    if (readOnly())
        return;
    const int from = m_cursor.selectionStart(), to = m_cursor.selectionEnd();
    const int before = fieldIdAt(from - 1), after = fieldIdAt(to);
    // Enter between two characters of one field does nothing.
    if (before > 0 && before == after)
        return; // a field never spans paragraphs
    if (m_cursor.hasSelection() && !canRemove(from, to))
        return;
    QTextCursor c = m_cursor;
    c.beginEditBlock();
    if (c.hasSelection())
        removeRange(c);
    QTextCursor t(activeDocument());
    t.setPosition(c.position());
    // The new paragraph takes the character format before the caret, without field properties, so
    // typing on the new line never continues a field.
    c.insertBlock(c.blockFormat(), withoutField(t.charFormat()));
    c.endEditBlock();
    setCursor(c);
}


} // namespace orv
