// The control's input methods: dead keys, compose sequences and the
// composing windows of other scripts reach it as input-method events.
#include "editor/TTextControl.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

namespace orv {

// The commit string replaces any requested range around the caret. Selection attributes then move
// the caret, and the preedit text is drawn in the caret's paragraph layout without entering the
// document.
void TTextControl::inputMethodEvent(QInputMethodEvent* e)
{
    if (readOnly()) {
        e->ignore();
        return;
    }
    // The old preedit is cleared first, so the layout no longer shows it while the document is
    // edited.
    clearPreedit();
    const QString commit = e->commitString();
    if (!commit.isEmpty() || e->replacementLength() > 0) {
        QTextDocument* d = activeDocument();
        QTextCursor step(d);
        // Edit blocks opened inside `insertTyped` and `deleteSelectionChecked` join this outer
        // block, so undo treats the replacement and the commit as one step.
        step.beginEditBlock(); // the replacement and the commit are one typing step
        if (e->replacementStart() != 0 || e->replacementLength() > 0) {
            const int last = d->characterCount() - 1;
            // The replacement is relative to the caret: with the caret at 10, start −2 and length
            // 2 select 8..10, which the commit then replaces. Both ends are clamped to the
            // document's positions, and the end never comes before `from`.
            const int from = std::clamp(m_cursor.position() + e->replacementStart(), 0, last);
            QTextCursor r(d);
            r.setPosition(from);
            r.setPosition(std::clamp(from + e->replacementLength(), from, last), QTextCursor::KeepAnchor);
            setTextCursor(r);
        }
        if (!commit.isEmpty())
            insertTyped(commit);
        else
            deleteSelectionChecked();
        step.endEditBlock();
    }
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type != QInputMethodEvent::Selection)
            continue;
        // Relative to the paragraph, as the input method sees the text.
        const int base = m_cursor.block().position();
        const int last = activeDocument()->characterCount() - 1;
        QTextCursor c = m_cursor;
        // With the paragraph at 40, start 3 and length 2 select 43..45.
        c.setPosition(std::clamp(base + a.start, 0, last));
        c.setPosition(std::clamp(base + a.start + a.length, 0, last), QTextCursor::KeepAnchor);
        setTextCursor(c);
    }
    // The preedit cursor starts at the end of the preedit text; a Cursor attribute in `setPreedit`
    // can override it.
    setPreedit(e->preeditString(), int(e->preeditString().size()), e->attributes());
    viewport()->update();
    e->accept();
}

void TTextControl::setPreedit(const QString& text, int cursor, const QList<QInputMethodEvent::Attribute>& attributes)
{
    if (text.isEmpty())
        return;
    const QTextBlock block = m_cursor.block();
    QTextLayout* layout = block.layout();
    if (!layout)
        return;
    // The preedit area and its formats use offsets within the block, so the attribute starts are
    // added to the caret's offset.
    const int at = m_cursor.position() - block.position();
    layout->setPreeditArea(at, text);
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute& a : attributes) {
        if (a.type == QInputMethodEvent::Cursor)
            cursor = a.start;
        if (a.type != QInputMethodEvent::TextFormat)
            continue;
        // Each input-method format is merged over the caret's own format, so font and size stay as
        // in the surrounding text.
        QTextCharFormat f = m_cursor.charFormat();
        f.merge(qvariant_cast<QTextFormat>(a.value).toCharFormat());
        formats.append({at + a.start, a.length, f});
    }
    if (formats.isEmpty()) {
        // The input method gave no look: underline what is still being composed.
        QTextCharFormat f = m_cursor.charFormat();
        f.setFontUnderline(true);
        formats.append({at, int(text.size()), f});
    }
    layout->setFormats(formats);
    // The document and block position are stored so `clearPreedit` can find the block again even
    // after the caret or the active part has changed.
    m_preeditDoc = activeDocument();
    m_preeditBlockPos = block.position();
    m_preedit = text;
    m_preeditCursor = cursor;
    // Marking the block dirty forces a relayout, so the preedit text is drawn.
    m_preeditDoc->markContentsDirty(block.position(), block.length());
}

void TTextControl::clearPreedit()
{
    if (!m_preeditDoc)
        return;
    const QTextBlock block = m_preeditDoc->findBlock(m_preeditBlockPos);
    // The layout is reset only if it still shows preedit text; the stored state is cleared in
    // every case.
    if (block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty()) {
        block.layout()->setPreeditArea(-1, QString());
        block.layout()->clearFormats();
        m_preeditDoc->markContentsDirty(block.position(), block.length());
    }
    m_preeditDoc = nullptr;
    m_preeditBlockPos = -1;
    m_preedit.clear();
    m_preeditCursor = 0;
}

// A click elsewhere ends the composition: what was composed is kept.
void TTextControl::commitPreedit()
{
    if (m_preedit.isEmpty())
        return;
    // A commit from the input method arrives as an `inputMethodEvent`, which clears `m_preedit`.
    // Otherwise the text is inserted here, and `reset` makes the input method drop its
    // composition.
    QGuiApplication::inputMethod()->commit();
    if (m_preedit.isEmpty())
        return; // the input method committed it
    const QString text = m_preedit;
    clearPreedit();
    insertTyped(text);
    QGuiApplication::inputMethod()->reset();
}

QVariant TTextControl::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QTextBlock block = m_cursor.block();
    const int inBlock = m_cursor.position() - block.position();
    switch (query) {
    case Qt::ImEnabled:
        // A read-only page tells the input method it is disabled.
        return !readOnly();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        const double z = m_zoom / 100.0;
        const QRectF r = caretRectInView();
        // The caret rectangle is scaled by zoom and shifted by `viewOrigin` and the viewport's
        // offset, so the composing window appears next to the caret on screen.
        return QRectF(r.topLeft() * z + viewOrigin() + viewport()->pos(), r.size() * z).toRect();
    }
    case Qt::ImFont:
        return m_cursor.charFormat().font();
    case Qt::ImCursorPosition:
        return inBlock;
    case Qt::ImAnchorPosition:
        // The anchor may lie in another paragraph, so it is clamped into this block's range.
        return std::clamp(m_cursor.anchor() - block.position(), 0, block.length() - 1);
    case Qt::ImSurroundingText:
        return block.text();
    case Qt::ImCurrentSelection:
        return SelText();
    case Qt::ImAbsolutePosition:
        return m_cursor.position();
    case Qt::ImTextBeforeCursor:
        return block.text().left(inBlock);
    case Qt::ImTextAfterCursor:
        return block.text().mid(inBlock);
    case Qt::ImMaximumTextLength:
        return QVariant(); // no limit
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace orv
