/*
 * Carries out the list commands by first deciding, per touched paragraph, a target (an item of a
 * given list format, or no item) keyed by block number, then handing that map to Relinker.
 * Relinker walks the run of list items around the changed paragraphs in document order, keeping
 * per level the list now open and the lists already ended, so that each paragraph is put into an
 * existing list, the following one, or a new one. changeLevel also shifts the left margin of
 * paragraphs outside lists. Each command is wrapped in one edit block, so the whole change undoes
 * in one step.
 */
#include "editor/ListEditing.h"

#include "editor/format/Lists.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace orv::lists {

namespace {

using doc::isBulletStyle;
using doc::kMaxListLevels;

// What a changed paragraph becomes: an item of this format, or no item.
using Target = std::optional<QTextListFormat>;

// The paragraphs from the selection start to its end, in order; with no selection this is only the
// caret's paragraph. Example: a selection from inside paragraph 2 to the very start of paragraph 4
// gives paragraphs 2 and 3.
std::vector<QTextBlock> touchedBlocks(const QTextCursor& c)
{
    QTextDocument* d = c.document();
    QTextBlock first = d->findBlock(c.selectionStart());
    QTextBlock last = d->findBlock(c.selectionEnd());
    // A selection that ends where a paragraph starts does not touch it.
    if (c.hasSelection() && last != first && c.selectionEnd() == last.position())
        last = last.previous();
    std::vector<QTextBlock> out;
    // Walks forward from first and stops at last; the validity test ends the loop at the end of
    // the document.
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        out.push_back(b);
        if (b == last)
            break;
    }
    return out;
}

// A list's level is its format's indent held to 1..kMaxListLevels, so an indent of 0 counts as
// level 1.
int levelOf(const QTextList* l) { return std::clamp(l->format().indent(), 1, kMaxListLevels); }

Kind kindOf(const QTextBlock& b)
{
    const QTextList* l = b.textList();
    if (!l)
        return Kind::None;
    return isBulletStyle(l->format().style()) ? Kind::Bulleted : Kind::Numbered;
}

void leaveList(const QTextBlock& b)
{
    QTextBlockFormat f = b.blockFormat();
    // Removing the object index detaches the paragraph from its list while keeping the rest of its
    // paragraph format.
    f.clearProperty(QTextFormat::ObjectIndex);
    QTextCursor(b).setBlockFormat(f);
}

// Gives the changed paragraphs their targets and tidies the run of list
// items around them, in one pass in document order.
class Relinker {
public:
    explicit Relinker(std::map<int, Target> targets) : m_targets(std::move(targets)) {}

    void run(QTextDocument* d)
    {
        if (m_targets.empty())
            return;
        // The map is ordered by block number, so begin and rbegin give the first and last changed
        // paragraphs.
        QTextBlock first = d->findBlockByNumber(m_targets.begin()->first);
        QTextBlock last = d->findBlockByNumber(m_targets.rbegin()->first);
        // Widens the walk to the whole unbroken run of list items before and after, since a change
        // can end or join the lists of neighbouring items.
        while (first.previous().isValid() && first.previous().textList())
            first = first.previous();
        while (last.next().isValid() && last.next().textList())
            last = last.next();
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            visit(b);
            if (b == last)
                break;
        }
    }

private:
    std::map<int, Target> m_targets; // by block number
    // Slot 0 is unused; slot n holds the list that an item of level n would continue.
    std::array<QTextList*, kMaxListLevels + 1> m_current{}; // open list at each level (1-based)
    std::set<QTextList*> m_closed; // lists ended by an item of a shallower level
    // Old list to the new list that replaces it once it has been ended; its later items follow
    // into the new one.
    std::map<QTextList*, QTextList*> m_renewed;

    const Target* targetOf(const QTextBlock& b) const
    {
        auto it = m_targets.find(b.blockNumber());
        return it == m_targets.end() ? nullptr : &it->second;
    }

    void visit(const QTextBlock& b)
    {
        QTextList* list = nullptr;
        if (const Target* t = targetOf(b)) {
            // A paragraph leaving its list does not touch the open lists, so an item after it at
            // the same level can still continue the same list.
            if (!*t) {
                if (b.textList())
                    leaveList(b);
                return;
            }
            list = listFor(b, **t);
        } else if (QTextList* own = b.textList()) {
            list = keep(b, own);
        } else {
            return;
        }
        const int level = levelOf(list);
        // An item closes every deeper open list: a deeper item after it must start a fresh list.
        // Example: items at levels 1, 2, 1, 2 give two different level-2 lists.
        for (int l = level + 1; l <= kMaxListLevels; ++l)
            if (m_current[size_t(l)]) {
                m_closed.insert(m_current[size_t(l)]);
                m_current[size_t(l)] = nullptr;
            }
        m_current[size_t(level)] = list;
    }

    // A changed paragraph joins the open list of its level and kind, else
    // the list it is followed by, else a new one.
    QTextList* listFor(const QTextBlock& b, const QTextListFormat& f)
    {
        const int level = std::clamp(f.indent(), 1, kMaxListLevels);
        QTextList* target = m_current[size_t(level)];
        // The open list at this level counts only when its style matches; a differing style looks
        // to the list that follows instead.
        if (!target || target->format().style() != f.style())
            target = following(b, level, f.style());
        // createList makes this paragraph the first item of a new list with format f.
        if (!target)
            return QTextCursor(b).createList(f);
        if (b.textList() != target)
            target->add(b);
        return target;
    }

    QTextList* following(QTextBlock b, int level, QTextListFormat::Style style) const
    {
        for (b = b.next(); b.isValid(); b = b.next()) {
            QTextList* l = b.textList();
            if (!l)
                return nullptr;
            // Paragraphs that are themselves changing are passed over, since their list is about
            // to be decided anew.
            if (targetOf(b))
                continue;
            const int lv = levelOf(l);
            // A shallower item or a paragraph outside lists ends the search; deeper items are
            // passed over to reach the next item of this level.
            if (lv < level)
                return nullptr;
            if (lv == level)
                return l->format().style() == style && !m_closed.count(l) ? l : nullptr;
        }
        return nullptr;
    }

    // An unchanged item stays in its list, unless that list was ended above
    // it: then it and the rest of that list start a new one.
    QTextList* keep(const QTextBlock& b, QTextList* own)
    {
        auto renewed = m_renewed.find(own);
        // Nothing ended this item's list, so it and its list stay as they are.
        if (renewed == m_renewed.end() && !m_closed.count(own))
            return own;
        QTextList* target = renewed != m_renewed.end() ? renewed->second : nullptr;
        if (!target) {
            QTextListFormat f = own->format();
            // Without the object index the format describes a new list object instead of pointing
            // at the old one.
            f.clearProperty(QTextFormat::ObjectIndex);
            target = QTextCursor(b).createList(f);
            m_renewed[own] = target;
        } else {
            target->add(b);
        }
        return target;
    }
};

void relink(QTextCursor& cursor, std::map<int, Target> targets)
{
    // A separate cursor opens the edit block, so the caller's cursor and its selection are left
    // untouched.
    QTextCursor edit(cursor.document());
    edit.beginEditBlock();
    Relinker(std::move(targets)).run(cursor.document());
    edit.endEditBlock();
}

} // namespace

Kind kindAt(const QTextCursor& cursor) { return kindOf(cursor.block()); }

void toggle(QTextCursor& cursor, Kind kind)
{
    if (kind == Kind::None)
        return;
    const std::vector<QTextBlock> blocks = touchedBlocks(cursor);
    // With an empty block set this is true and the map stays empty, so nothing changes.
    const bool allOfKind = std::all_of(blocks.begin(), blocks.end(), [&](const QTextBlock& b) { return kindOf(b) == kind; });
    std::map<int, Target> targets;
    for (const QTextBlock& b : blocks) {
        if (allOfKind) {
            targets[b.blockNumber()] = std::nullopt;
        } else if (kindOf(b) != kind) {
            // A paragraph already in a list of the other kind keeps its level; a plain paragraph
            // starts at level 1.
            const int level = b.textList() ? levelOf(b.textList()) : 1;
            targets[b.blockNumber()] = doc::listFormat(doc::styleForLevel(kind == Kind::Numbered, level), level);
        }
    }
    relink(cursor, std::move(targets));
}

void changeLevel(QTextCursor& cursor, int delta)
{
    std::map<int, Target> targets;
    std::vector<QTextBlock> plain;
    for (const QTextBlock& b : touchedBlocks(cursor)) {
        const QTextList* l = b.textList();
        if (!l) {
            plain.push_back(b);
            continue;
        }
        // Example: a level-1 item with delta -1 gives 0 and leaves its list; a level-9 item with
        // +1 is held at 9 and, its indent unchanged, gets no target.
        const int level = levelOf(l) + delta;
        if (level < 1) {
            targets[b.blockNumber()] = std::nullopt;
            continue;
        }
        QTextListFormat f = l->format();
        f.clearProperty(QTextFormat::ObjectIndex);
        f.setIndent(std::min(level, kMaxListLevels));
        // The style is chosen again for the new level, keeping the item numbered or bulleted as it
        // was.
        f.setStyle(doc::styleForLevel(!isBulletStyle(f.style()), f.indent()));
        if (f.indent() != levelOf(l))
            targets[b.blockNumber()] = f;
    }
    QTextCursor edit(cursor.document());
    edit.beginEditBlock();
    for (const QTextBlock& b : plain) {
        QTextBlockFormat f;
        // Only the left margin is merged, so the paragraph's other formatting stays. Example:
        // margin 36 with delta -1 gives 0, and margin 0 with delta -1 stays 0.
        f.setLeftMargin(std::max(0.0, b.blockFormat().leftMargin() + delta * kIndentStep));
        QTextCursor(b).mergeBlockFormat(f);
    }
    // Runs inside the same edit block as the margin changes, so one undo restores both.
    Relinker(std::move(targets)).run(cursor.document());
    edit.endEditBlock();
}

} // namespace orv::lists
