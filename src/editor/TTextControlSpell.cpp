// The control's spelling: the wavy underline under misspelt words, the
// suggestions on the context menu, and replacing a word by one of them.
#include "editor/SpellChecker.h"
#include "editor/TTextControl.h"
#include "editor/format/TxDocument.h"
#include "platform/Commands.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

namespace orv {
namespace {
// Menu entries run as commands: an error ends the entry and is shown.
template <typename F>
auto guarded(F f)
{
    // Copies f into the returned lambda, because connect keeps that lambda and runs it long after
    // the caller's frame has ended.
    return [f] { runGuarded(f); };
}
} // namespace

// Whether checking can be offered at all depends only on a shared dictionary existing; whether it
// is switched on is held separately in m_spellOn.
bool TTextControl::spellCheckAvailable() const { return SpellDictionary::shared() != nullptr; }

void TTextControl::setSpellCheckEnabled(bool on)
{
    m_spellOn = on;
    // Repaints at once so underlines appear or vanish; the checkers already built are kept for the
    // next time checking is on.
    viewport()->update();
}

// Gives null when checking is off or there is no dictionary; otherwise creates a checker on first
// use and keeps it in the control, so later calls reuse it.
SpellChecker* TTextControl::spellCheckerFor(QTextDocument* d)
{
    if (!m_spellOn)
        return nullptr;
    SpellDictionary* dictionary = SpellDictionary::shared();
    if (!dictionary)
        return nullptr;
    // The footer has its own checker; every other document passed in shares m_bodySpell.
    std::unique_ptr<SpellChecker>& checker = d == m_doc->footer() ? m_footerSpell : m_bodySpell;
    if (!checker)
        checker = std::make_unique<SpellChecker>(d, dictionary);
    return checker.get();
}

// Positions are absolute in the active document: a misspelling at offset 4 of a block that starts
// at 120, 6 characters long, becomes (124, 6). The list is empty when no checker is available.
QList<QPair<int, int>> TTextControl::misspelledWords()
{
    QList<QPair<int, int>> out;
    QTextDocument* d = activeDocument();
    SpellChecker* checker = spellCheckerFor(d);
    if (!checker)
        return out;
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
        for (const WordSpan& w : checker->misspellings(b))
            out.append({b.position() + w.start, w.length});
    return out;
}

namespace {

// The first paragraph that meets the clip: only those are looked at, so the
// cost of a repaint does not grow with the document.
QTextBlock firstVisibleBlock(QTextDocument* d, const QRectF& clip)
{
    QAbstractTextDocumentLayout* layout = d->documentLayout();
    // hitTest can return -1 when nothing is hit, which falls back to the first block; the walk
    // back that follows is capped at 200 paragraphs, so its cost stays bounded.
    QTextBlock block = d->findBlock(std::max(0, layout->hitTest(clip.topLeft(), Qt::FuzzyHit)));
    // A table row may start above the clip in an earlier cell.
    for (int back = 0; back < 200 && block.previous().isValid()
                       && layout->blockBoundingRect(block.previous()).bottom() > clip.top(); ++back)
        block = block.previous();
    return block;
}

} // namespace

// Paragraphs on screen keep their shaped glyphs, so that the repaint after
// each keystroke does not shape every line of the page again.
void TTextControl::keepPaintedLayouts(QTextDocument* d, const QRectF& clip)
{
    QAbstractTextDocumentLayout* layout = d->documentLayout();
    for (QTextBlock block = firstVisibleBlock(d, clip); block.isValid(); block = block.next()) {
        // Blocks are in document order, so the first one whose top is below the clip ends the
        // walk.
        if (layout->blockBoundingRect(block).top() > clip.bottom())
            break;
        if (block.layout())
            block.layout()->setCacheEnabled(true);
    }
}

void TTextControl::drawMisspellings(QPainter* p, QTextDocument* d, const QRectF& clip)
{
    // A read-only control never shows underlines.
    SpellChecker* checker = readOnly() ? nullptr : spellCheckerFor(d);
    if (!checker)
        return;
    QAbstractTextDocumentLayout* layout = d->documentLayout();
    QTextBlock block = firstVisibleBlock(d, clip);
    // This is only true in the document holding the caret, and only without a selection.
    const bool typing = d == activeDocument() && !m_cursor.hasSelection();
    p->save();
    // Thin red antialiased pen, restored at the end by p->restore().
    p->setPen(QPen(QColor(220, 30, 30), 0.8));
    p->setBrush(Qt::NoBrush);
    p->setRenderHint(QPainter::Antialiasing, true);
    for (; block.isValid(); block = block.next()) {
        const QRectF br = layout->blockBoundingRect(block);
        if (br.top() > clip.bottom())
            break;
        // Blocks reached by the walk back but still above the clip, and blocks not yet laid out,
        // are skipped.
        if (br.bottom() < clip.top() || !block.layout())
            continue;
        const QTextLayout* tl = block.layout();
        for (const WordSpan& w : checker->misspellings(block)) {
            // from and to are block-relative, and to is one past the last letter; the caret check
            // compares the caret with that end.
            const int from = w.start, to = w.start + w.length;
            // The word being typed is judged once the caret leaves it.
            if (typing && m_cursor.position() == block.position() + to)
                continue;
            // A word wrapped over several lines gets one piece of underline per line it touches.
            for (int i = 0; i < tl->lineCount(); ++i) {
                const QTextLine line = tl->lineAt(i);
                const int ls = line.textStart(), le = ls + line.textLength();
                // Skips lines that do not overlap the range [from, to).
                if (le <= from || ls >= to)
                    continue;
                const double x1 = br.x() + line.cursorToX(std::max(from, ls));
                const double x2 = br.x() + line.cursorToX(std::min(to, le));
                // The wave runs 1.5 units below the baseline and rises to it.
                const double y = br.y() + line.y() + line.ascent() + 1.5;
                QPainterPath wave(QPointF(x1, y));
                bool up = true;
                // Zigzag with a point every 2 units, alternating high and low, and the last x
                // clamped to x2: with x1 = 10 and x2 = 15 the points are 12 high, 14 low, and 15
                // high.
                for (double x = x1 + 2; x < x2 + 2; x += 2, up = !up)
                    wave.lineTo(std::min(x, x2), up ? y - 1.5 : y);
                p->drawPath(wave);
            }
        }
    }
    p->restore();
}

void TTextControl::replaceWord(int start, int length, const QString& with)
{
    // Nothing is replaced when the control is read-only or when m_fields refuses removal of the
    // word's range.
    if (readOnly() || !m_fields.canRemove(start, start + length))
        return;
    QTextCursor f(activeDocument());
    // QTextCursor::charFormat is the format of the character before the cursor, so start + 1 reads
    // the word's first letter.
    f.setPosition(start + 1); // the format of the word's first character
    const QTextCharFormat format = doc::withoutField(f.charFormat());
    QTextCursor c(activeDocument());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    c.beginEditBlock(); // one undo step
    c.insertText(with, format);
    c.endEditBlock();
    // The text has changed, so the field data is invalidated before the caret moves.
    m_fields.invalidate();
    // After insertText the cursor has no selection and sits at the end of the new word.
    setTextCursor(c);
}

// Builds a new menu owned by the control at every call. The spelling section is present only when
// a misspelt word covers position; cut, copy and paste are always present.
QMenu* TTextControl::createContextMenu(int position)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("txContextMenu"));
    SpellChecker* checker = readOnly() ? nullptr : spellCheckerFor(activeDocument());
    // w is captured by value in the suggestion lambdas, so each action replaces the span that was
    // found when the menu opened.
    if (const std::optional<WordSpan> w = checker ? checker->misspeltWordAt(position) : std::nullopt) {
        QTextCursor c(activeDocument());
        c.setPosition(w->start);
        c.setPosition(w->start + w->length, QTextCursor::KeepAnchor);
        const QString word = c.selectedText();
        const QStringList suggestions = checker->dictionary()->suggestions(word);
        for (const QString& s : suggestions) {
            QAction* a = menu->addAction(s);
            a->setObjectName(QStringLiteral("spellSuggestion"));
            connect(a, &QAction::triggered, this, guarded([this, w, s] { replaceWord(w->start, w->length, s); }));
        }
        // A disabled entry stands in for an empty suggestion list.
        if (suggestions.isEmpty())
            menu->addAction(QStringLiteral("Nessun suggerimento"))->setEnabled(false);
        menu->addSeparator();
        QAction* ignore = menu->addAction(QStringLiteral("Ignora"));
        ignore->setObjectName(QStringLiteral("spellIgnore"));
        // The lambda holds the raw checker pointer. The repaint removes the underline once the
        // word is ignored.
        connect(ignore, &QAction::triggered, this, guarded([this, checker, word] {
            checker->dictionary()->ignore(word);
            viewport()->update();
        }));
        QAction* add = menu->addAction(QStringLiteral("Aggiungi al dizionario"));
        add->setObjectName(QStringLiteral("spellAdd"));
        connect(add, &QAction::triggered, this, guarded([this, checker, word] {
            // A refused addition is reported; the view is repainted either way.
            if (!checker->dictionary()->addToUserWords(word))
                showStandardError(QStringLiteral("La parola \"%1\" non può essere aggiunta al dizionario personale.").arg(word));
            viewport()->update();
        }));
        menu->addSeparator();
    }
    // Cut needs an editable control and a selection, copy only a selection, and paste an editable
    // control and a clipboard holding text or HTML.
    const bool canCut = !readOnly() && m_cursor.hasSelection();
    QAction* cut = menu->addAction(QStringLiteral("Taglia"), this, guarded([this] { ClipboardAction(1); }));
    cut->setEnabled(canCut);
    menu->addAction(QStringLiteral("Copia"), this, guarded([this] { ClipboardAction(2); }))->setEnabled(m_cursor.hasSelection());
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    menu->addAction(QStringLiteral("Incolla"), this, guarded([this] { ClipboardAction(3); }))
        ->setEnabled(!readOnly() && md && (md->hasText() || md->hasHtml()));
    return menu;
}

void TTextControl::contextMenuEvent(QContextMenuEvent* e)
{
    // Pending input-method text is committed first, so the position below is computed on the final
    // text.
    commitPreedit();
    int position = m_cursor.position();
    QPoint at = e->globalPos();
    // A mouse click takes its position from the hit test; from the keyboard, the caret position is
    // kept and the menu opens at the bottom left of the caret rectangle.
    if (e->reason() != QContextMenuEvent::Keyboard) {
        position = hitTest(e->pos());
        // A click outside the selection moves the caret there, as a left click would.
        if (position < m_cursor.selectionStart() || position > m_cursor.selectionEnd()) {
            QTextCursor c = m_cursor;
            c.setPosition(position);
            setTextCursor(c);
        }
    } else {
        at = viewport()->mapToGlobal(inputMethodQuery(Qt::ImCursorRectangle).toRect().bottomLeft() - viewport()->pos());
    }
    QMenu* menu = createContextMenu(position);
    // The menu is deleted when it closes, after exec returns.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->exec(at);
}

} // namespace orv
