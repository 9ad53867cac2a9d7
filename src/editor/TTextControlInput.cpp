// The control's input: typing and deleting under the field rules, the
// clipboard, keys, mouse and drops.
#include "editor/TTextControl.h"

#include "editor/format/ClipboardCodec.h"
#include "editor/format/Content.h"
#include "editor/format/TxDocument.h"
#include "platform/Commands.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextTable>
#include <algorithm>
#include <cmath>

namespace orv {

// ---------------------------------------------------------------- editing

void TTextControl::removeRange(QTextCursor& c)
{
    // The span's field ids and its objects are read before the removal, because afterwards the
    // span is gone and `selectedText` would be empty.
    const int from = c.selectionStart(), to = c.selectionEnd();
    const std::vector<int> gone = m_fields.fieldsWithin(from, to);
    // `QChar::ObjectReplacementCharacter` is the character `QTextDocument` uses for an embedded
    // object such as an image, so its presence shows the span held at least one.
    const bool objects = c.selectedText().contains(QChar::ObjectReplacementCharacter);
    c.removeSelectedText();
    // The field table is marked stale right after the text changes and before any listener hears
    // of a deleted field.
    m_fields.invalidate();
    for (int id : gone) {
        // If the current field was inside the span, `m_fieldCurrent` drops to 0 so it never names
        // a field that is no longer in the document.
        if (id == m_fieldCurrent)
            m_fieldCurrent = 0;
        emit OnFieldDeleted(id);
    }
    // A single `OnObjectDeleted` is sent for the whole span, however many objects it held.
    if (objects)
        emit OnObjectDeleted();
}

// Returns true when there was nothing to delete or the selection was removed. Returns false only
// when the field rules refuse the removal, and then the document is left untouched.
bool TTextControl::deleteSelectionChecked()
{
    if (!m_cursor.hasSelection())
        return true;
    if (!m_fields.canRemove(m_cursor.selectionStart(), m_cursor.selectionEnd()))
        return false;
    // Work is done on a copy, so `m_cursor` changes only through `setTextCursor`.
    QTextCursor c = m_cursor;
    removeRange(c);
    setTextCursor(c);
    return true;
}

void TTextControl::insertTyped(const QString& text)
{
    if (readOnly())
        return;
    QTextCursor c = m_cursor;
    const int from = c.selectionStart(), to = c.selectionEnd();
    // A selection the field rules will not let go blocks the typing entirely: nothing is removed
    // and nothing is inserted.
    if (c.hasSelection() && !m_fields.canRemove(from, to))
        return;
    // Inside a field the selection's two ends must lie in the same field.
    const int field = m_fields.enclosing(from, to);
    QTextCharFormat f;
    bool inside = false;
    if (field > 0) {
        const doc::FieldInfo* s = m_fields.find(field);
        // A field with no info, or one marked not changeable, silently rejects the typing.
        if (!s || !s->changeable)
            return;
        f = s->format;
        inside = true;
    } else if (!c.hasSelection()) {
        // The caret's own format: it holds what the button bar chose for the next text.
        f = doc::withoutField(c.charFormat());
    } else {
        // With a selection, the format comes from a fresh cursor at the selection's start rather
        // than from the caret, which may sit at either end. This is the format of the character
        // just before the start.
        QTextCursor t(activeDocument());
        t.setPosition(from);
        f = doc::withoutField(t.charFormat());
    }
    QString t = text;
    // A field never spans paragraphs, so inside one every newline and paragraph separator becomes
    // a space: "a\nb" is inserted as "a b". `QString::replace` works in place, which is why the
    // two calls can be chained.
    if (inside)
        t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    // The removal and the insertion share one edit block, so a single undo restores the selected
    // text.
    c.beginEditBlock();
    if (c.hasSelection())
        removeRange(c);
    c.insertText(t, f);
    c.endEditBlock();
    m_fields.invalidate();
    setTextCursor(c);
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
    // At the document's start (backwards) or end (forwards) the move selects nothing, and the key
    // does nothing.
    c.movePosition(backwards ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    if (!c.hasSelection())
        return;
    const int lo = c.selectionStart(), hi = c.selectionEnd();
    // Never join across a table cell's edge: that would clear whole cells.
    QTextCursor a(activeDocument()), b(activeDocument());
    a.setPosition(lo);
    b.setPosition(hi);
    QTextTable* ta = a.currentTable();
    if (ta != b.currentTable() || (ta && ta->cellAt(lo) != ta->cellAt(hi)))
        return;
    // The field rules are checked last, once the table test has passed.
    if (!m_fields.canRemove(lo, hi))
        return;
    c.beginEditBlock();
    removeRange(c);
    c.endEditBlock();
    setTextCursor(c);
}

void TTextControl::insertBlockChecked()
{
    if (readOnly())
        return;
    const int from = m_cursor.selectionStart(), to = m_cursor.selectionEnd();
    if (m_fields.enclosing(from, to) > 0)
        return; // a field never spans paragraphs
    if (m_cursor.hasSelection() && !m_fields.canRemove(from, to))
        return;
    QTextCursor c = m_cursor;
    c.beginEditBlock();
    if (c.hasSelection())
        removeRange(c);
    // The new paragraph's character format comes from the character before the caret, read after
    // the selection was removed, and is passed through `doc::withoutField`. The paragraph format
    // is copied from the current one.
    QTextCursor t(activeDocument());
    t.setPosition(c.position());
    c.insertBlock(c.blockFormat(), doc::withoutField(t.charFormat()));
    c.endEditBlock();
    setTextCursor(c);
}


// ---------------------------------------------------------------- clipboard

QMimeData* TTextControl::createMimeData() const { return doc::encodeSelection(m_cursor); }

void TTextControl::insertFromMimeData(const QMimeData* md)
{
    if (readOnly() || !md)
        return;
    const int from = m_cursor.selectionStart(), to = m_cursor.selectionEnd();
    // Text goes in as plain text when the target is inside a field, or when `holdsFormattedText`
    // finds no formatted form. It goes through `insertTyped`, which applies the field rules and
    // flattens newlines. Data with no text at all leaves the document unchanged.
    if (m_fields.enclosing(from, to) > 0 || !doc::holdsFormattedText(*md)) {
        // Inside a field only text may go in, as the field's own text.
        if (md->hasText())
            insertTyped(md->text());
        return;
    }
    if (m_cursor.hasSelection() && !m_fields.canRemove(from, to))
        return;
    // The fragment is decoded against `activeDocument()`, while the first id for any fields it
    // creates comes from `doc::nextFreeFieldId` on `m_doc`.
    const doc::PastedFragment pasted = doc::decodeForPaste(*md, *activeDocument(), doc::nextFreeFieldId(*m_doc));
    // The readers refuse deeper nesting: a paste must not make a document
    // that could be saved but not opened again.
    if (doc::tableDepthAt(m_cursor) + doc::tableDepthOf(pasted.fragment) > doc::detail::kMaxTableDepth) {
        showStandardError(QStringLiteral("Il testo non può essere incollato qui: le tabelle sarebbero annidate su più di %1 livelli.")
                              .arg(doc::detail::kMaxTableDepth));
        return;
    }
    // If `checkPaste` throws, the message is shown and the paste ends before any edit, so the
    // selection is not removed.
    try {
        doc::checkPaste(*m_doc, pasted.fragment, doc::tableDepthAt(m_cursor));
    } catch (const Error& e) {
        showStandardError(e);
        return;
    }
    QTextCursor c = m_cursor;
    c.beginEditBlock();
    if (c.hasSelection())
        removeRange(c);
    c.insertFragment(pasted.fragment);
    c.endEditBlock();
    m_fields.invalidate();
    setTextCursor(c);
    // `OnFieldCreated` is sent only after the insertion, the invalidation and the cursor update,
    // so listeners see the finished document.
    for (int id : pasted.newFieldIds)
        emit OnFieldCreated(id);
}

// Action 1 cuts, 2 copies and 3 pastes; any other value does nothing.
void TTextControl::ClipboardAction(int action)
{
    QClipboard* cb = QGuiApplication::clipboard();
    switch (action) {
    case 1:
        // A cut is refused unless the selection may be removed. Without this check the clipboard
        // would be filled while the text stayed in place.
        if (readOnly() || !m_cursor.hasSelection() || !m_fields.canRemove(m_cursor.selectionStart(), m_cursor.selectionEnd()))
            return;
        cb->setMimeData(createMimeData());
        deleteSelectionChecked();
        break;
    case 2:
        if (m_cursor.hasSelection())
            cb->setMimeData(createMimeData());
        break;
    case 3:
        // Read-only and null clipboard data are handled inside `insertFromMimeData`.
        insertFromMimeData(cb->mimeData());
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- events

void TTextControl::resizeEvent(QResizeEvent* e)
{
    // The base class resizes first, so the scroll bars are then computed from the new viewport
    // size, and the bar and ruler follow.
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
    syncBarAndRuler();
}

// The offsets are not used: the whole viewport is repainted, then the bar and ruler are brought in
// line.
void TTextControl::scrollContentsBy(int, int)
{
    viewport()->update();
    syncBarAndRuler();
}

// Returning false keeps Tab and Backtab from moving focus away, so `keyPressEvent` receives them
// for tab characters, lists and table cells.
bool TTextControl::focusNextPrevChild(bool) { return false; }

void TTextControl::focusInEvent(QFocusEvent* e)
{
    // The caret is shown at once on focus, and the blink timer restarts from there.
    m_caretOn = true;
    m_blink.start();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(e);
}

void TTextControl::focusOutEvent(QFocusEvent* e)
{
    m_blink.stop();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(e);
}

// Handlers run in order: navigation and page moves, select-all, then the clipboard. Then a
// read-only stop, then undo/redo, then typing. Moving, selecting and copying therefore still work
// on a read-only page, while cut and paste check read-only themselves.
void TTextControl::keyPressEvent(QKeyEvent* e)
{
    struct Move {
        QKeySequence::StandardKey key;
        QTextCursor::MoveOperation op;
        QTextCursor::MoveMode mode;
    };
    // Each entry maps a standard key sequence to one cursor move. `KeepAnchor` entries extend the
    // selection instead of collapsing it.
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QTextCursor::Right, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToPreviousChar, QTextCursor::Left, QTextCursor::MoveAnchor},
        {QKeySequence::SelectNextChar, QTextCursor::Right, QTextCursor::KeepAnchor},
        {QKeySequence::SelectPreviousChar, QTextCursor::Left, QTextCursor::KeepAnchor},
        {QKeySequence::MoveToNextWord, QTextCursor::WordRight, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToPreviousWord, QTextCursor::WordLeft, QTextCursor::MoveAnchor},
        {QKeySequence::SelectNextWord, QTextCursor::WordRight, QTextCursor::KeepAnchor},
        {QKeySequence::SelectPreviousWord, QTextCursor::WordLeft, QTextCursor::KeepAnchor},
        {QKeySequence::MoveToNextLine, QTextCursor::Down, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToPreviousLine, QTextCursor::Up, QTextCursor::MoveAnchor},
        {QKeySequence::SelectNextLine, QTextCursor::Down, QTextCursor::KeepAnchor},
        {QKeySequence::SelectPreviousLine, QTextCursor::Up, QTextCursor::KeepAnchor},
        {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, QTextCursor::MoveAnchor},
        {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, QTextCursor::KeepAnchor},
        {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, QTextCursor::KeepAnchor},
        {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToEndOfDocument, QTextCursor::End, QTextCursor::MoveAnchor},
        {QKeySequence::SelectStartOfDocument, QTextCursor::Start, QTextCursor::KeepAnchor},
        {QKeySequence::SelectEndOfDocument, QTextCursor::End, QTextCursor::KeepAnchor},
    };
    // The first matching entry wins, and the key goes no further.
    for (const Move& m : moves) {
        if (e->matches(m.key)) {
            QTextCursor c = m_cursor;
            c.movePosition(m.op, m.mode);
            setTextCursor(c);
            return;
        }
    }
    if (e->matches(QKeySequence::MoveToNextPage) || e->matches(QKeySequence::MoveToPreviousPage)
        || e->matches(QKeySequence::SelectNextPage) || e->matches(QKeySequence::SelectPreviousPage)) {
        const bool down = e->matches(QKeySequence::MoveToNextPage) || e->matches(QKeySequence::SelectNextPage);
        const bool select = e->matches(QKeySequence::SelectNextPage) || e->matches(QKeySequence::SelectPreviousPage);
        // The viewport height is turned into document units: 600 px at 150% zoom gives 600 × 100 /
        // 150 = 400 units, made negative for page up.
        const double step = viewport()->height() * 100.0 / m_zoom * (down ? 1 : -1);
        const QRectF r = caretRectInView();
        const double z = m_zoom / 100.0;
        // The caret's centre is shifted by the step, scaled back to pixels and offset by
        // `viewOrigin`, so `hitTest` gets widget coordinates: 400 units × 1.5 is 600 px, one
        // viewport lower.
        const QPointF target = (r.center() + QPointF(0, step)) * z + viewOrigin();
        QTextCursor c = m_cursor;
        c.setPosition(hitTest(target), select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(c);
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        QTextCursor c = m_cursor;
        c.select(QTextCursor::Document);
        setTextCursor(c);
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        ClipboardAction(2);
        return;
    }
    if (e->matches(QKeySequence::Cut)) {
        ClipboardAction(1);
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        ClipboardAction(3);
        return;
    }
    // On a read-only page every remaining key is ignored, so it can travel on to the parent
    // widget.
    if (readOnly()) {
        e->ignore();
        return;
    }
    if (e->matches(QKeySequence::Undo)) {
        Undo();
        return;
    }
    if (e->matches(QKeySequence::Redo)) {
        Redo();
        return;
    }

    // Backspace, Return/Enter and Tab/Backtab become 8, 13 and 9, a printable key becomes its
    // first character's code, and any other key stays 0.
    int key = 0;
    if (e->key() == Qt::Key_Backspace)
        key = 8;
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        key = 13;
    else if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)
        key = 9;
    else if (!e->text().isEmpty() && e->text().at(0).isPrint())
        key = e->text().at(0).unicode();

    // The owner sees the key first; a handler that sets it to 0 swallows the key. Any other change
    // is discarded, because `key` is restored from `original`.
    if (key != 0) {
        const int original = key;
        emit OnKeyPress(key);
        if (key == 0)
            return; // swallowed by the owner
        key = original;
    }
    // Delete maps to key 0, so it is never offered to `OnKeyPress` and is handled here.
    if (e->key() == Qt::Key_Delete) {
        deleteChar(false);
        return;
    }
    // `listTabKey` gets the first chance at Tab; if it returns true, the tab is taken by the list
    // and nothing is typed.
    if (key == 9 && listTabKey(e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier)))
        return;
    // With Shift held, `listKey` is skipped, so Shift+Enter always reaches the line-break case
    // below.
    if (!(e->modifiers() & Qt::ShiftModifier) && listKey(key))
        return;
    switch (key) {
    case 8:
        deleteChar(true);
        return;
    case 13:
        // Shift+Enter inserts a line separator inside the same paragraph, through `insertTyped`,
        // so it is allowed inside a field where a new paragraph is not.
        if (e->modifiers() & Qt::ShiftModifier)
            insertTyped(QString(QChar::LineSeparator));
        else
            insertBlockChecked();
        return;
    case 9:
        // In a table, Tab and Shift+Tab move between cells; outside one, Backtab does nothing and
        // Tab inserts a tab character.
        if (m_cursor.currentTable())
            tableTab(e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier));
        else if (e->key() != Qt::Key_Backtab)
            insertTyped(QStringLiteral("\t"));
        return;
    default:
        break;
    }
    if (key != 0) {
        // The whole of `e->text()` is inserted, not only the first character that was checked.
        insertTyped(e->text());
        return;
    }
    e->ignore();
}

void TTextControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Any text still being composed is committed at the old caret before the click moves it.
    commitPreedit();
    setFocus(Qt::MouseFocusReason);
    bool inFooter = false;
    const int pos = hitTest(e->position(), &inFooter);
    QTextCursor c = m_cursor;
    // Shift+click keeps the anchor and extends the selection to the click.
    c.setPosition(pos, (e->modifiers() & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    // `m_selecting` lets `mouseMoveEvent` drag the selection until the button is released.
    m_selecting = true;
    setTextCursor(c);
}

void TTextControl::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_selecting || !(e->buttons() & Qt::LeftButton))
        return;
    QTextCursor c = m_cursor;
    c.setPosition(hitTest(e->position()), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TTextControl::mouseReleaseEvent(QMouseEvent*) { m_selecting = false; }

void TTextControl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    bool inFooter = false;
    // The hit test is run only for `inFooter`; the position it returns is not used here.
    hitTest(e->position(), &inFooter);
    // A double click in the bottom margin edits the footer; one in the text
    // returns to the body.
    if (!readOnly() && inFooter != m_footerActive) {
        // The part to activate is chosen by `inFooter` alone.
        ActivateHeaderFooterPart(inFooter ? 4 : 0);
        if (inFooter) {
            const double step = geometry().pageH + viewGap();
            // The page index is the view y, less the top gap, divided by one page plus its gap,
            // floored and clamped to 0..`CurrentPages()`−1. With `pageH` 1000 and gap 20, y 2100
            // gives 2080 / 1020 ≈ 2.04, so page 2.
            m_footerPage = std::clamp(int(std::floor((widgetToView(e->position()).y() - viewGap()) / step)), 0, CurrentPages() - 1);
        }
        QTextCursor c = m_cursor;
        c.setPosition(hitTest(e->position()));
        setTextCursor(c);
        return;
    }
    // When no part switch happens, the double click selects the word under the pointer.
    QTextCursor c = m_cursor;
    c.setPosition(hitTest(e->position()));
    c.select(QTextCursor::WordUnderCursor);
    setTextCursor(c);
}

void TTextControl::dragEnterEvent(QDragEnterEvent* e)
{
    // A drag is accepted only while editable and only if it carries text or HTML.
    if (!readOnly() && (e->mimeData()->hasText() || e->mimeData()->hasHtml()))
        e->acceptProposedAction();
    else
        e->ignore();
}

// The caret follows the drag to where the text would land; a read-only
// page takes nothing.
bool TTextControl::caretToDropPoint(QDropEvent* e)
{
    if (readOnly()) {
        e->ignore();
        return false;
    }
    QTextCursor c = m_cursor;
    c.setPosition(hitTest(e->position()));
    setTextCursor(c);
    return true;
}

void TTextControl::dragMoveEvent(QDragMoveEvent* e)
{
    if (caretToDropPoint(e))
        e->acceptProposedAction();
}

void TTextControl::dropEvent(QDropEvent* e)
{
    // The caret already sits at the drop point, so the data is inserted there under the same rules
    // as a paste.
    if (!caretToDropPoint(e))
        return;
    insertFromMimeData(e->mimeData());
    // The drop is reported as a copy, so the drag source does not delete its own data.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}


} // namespace orv
