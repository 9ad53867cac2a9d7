/*
 * Keeps a cached list of the fields of one QTextDocument and answers the control's editing
 * questions from it. setDocument and invalidate mark the cache dirty, and fields() rebuilds it
 * lazily through fieldsOf; find, canRemove and fieldsWithin read that list. idAt and enclosing
 * instead read character formats straight from the document. insertionFormat combines enclosing
 * and find to choose the format of typed text. The free functions work on a TxDocument's body and
 * footer together, giving each repeated field run an id of its own.
 */
#include "editor/format/FieldModel.h"

#include <QTextCursor>
#include <algorithm>
#include <set>

namespace orv::doc {

void FieldModel::setDocument(const QTextDocument* doc)
{
    m_doc = doc;
    m_dirty = true;
}

const std::vector<FieldInfo>& FieldModel::fields() const
{
    if (m_dirty) {
        // m_fields is mutable so this const accessor can refill it; with no document the list is
        // empty. References and pointers into it, such as those find returns, last only until the
        // next rebuild.
        m_fields = m_doc ? fieldsOf(*m_doc) : std::vector<FieldInfo>();
        m_dirty = false;
    }
    return m_fields;
}

const FieldInfo* FieldModel::find(int id) const
{
    if (id <= 0)
        return nullptr;
    for (const FieldInfo& f : fields())
        if (f.id == id)
            return &f;
    return nullptr;
}

int FieldModel::idAt(int pos) const
{
    // characterCount includes the document's closing paragraph separator, so positions from
    // characterCount() - 1 onward hold no field.
    if (!m_doc || pos < 0 || pos >= m_doc->characterCount() - 1)
        return 0;
    const QChar ch = m_doc->characterAt(pos);
    if (ch == QChar::ParagraphSeparator || ch == QChar(QChar::LineSeparator) || ch == QChar(0xfdd0) || ch == QChar(0xfdd1))
        return 0;
    QTextCursor c(const_cast<QTextDocument*>(m_doc));
    c.setPosition(pos);
    if (c.atBlockEnd())
        return 0;
    // A cursor's charFormat is that of the character before it, so the cursor stands at pos + 1 to
    // read the character at pos.
    c.setPosition(pos + 1);
    return c.charFormat().intProperty(FieldId);
}

int FieldModel::enclosing(int from, int to) const
{
    // The characters at from - 1 and at to are the neighbours of the range. Example: a field on
    // [5, 10) encloses an insertion at 7 (idAt(6) and idAt(7) match), but not one at 10 (idAt(10)
    // is outside it) or at 5 (idAt(4) is outside it).
    const int before = idAt(from - 1);
    return before > 0 && before == idAt(to) ? before : 0;
}

bool FieldModel::canRemove(int from, int to) const
{
    for (const FieldInfo& f : fields()) {
        // Ranges are half-open: removing [10, 12) does not touch a field on [5, 10).
        if (f.end <= from || f.start >= to)
            continue;
        // Removing [3, 12) covers a field on [5, 10) and needs it deletable; removing [7, 12) cuts
        // it and needs it changeable.
        const bool whole = from <= f.start && f.end <= to;
        if (!(whole ? f.deletable : f.changeable))
            return false;
    }
    return true;
}

std::vector<int> FieldModel::fieldsWithin(int from, int to) const
{
    std::vector<int> ids;
    for (const FieldInfo& f : fields())
        if (from <= f.start && f.end <= to)
            ids.push_back(f.id);
    return ids;
}

bool FieldModel::insertionFormat(int pos, QTextCharFormat* format, bool* insideField) const
{
    const int id = enclosing(pos, pos);
    *insideField = id > 0;
    QTextCursor c(const_cast<QTextDocument*>(m_doc));
    c.setPosition(pos);
    if (*insideField) {
        const FieldInfo* f = find(id);
        // Returns false with *format left untouched.
        if (!f || !f->changeable)
            return false;
        *format = c.charFormat();
        return true;
    }
    *format = withoutField(c.charFormat());
    return true;
}

int nextFreeFieldId(const TxDocument& d)
{
    return std::max(maxFieldId(*d.body()), maxFieldId(*d.footer())) + 1;
}

void makeFieldIdsUnique(TxDocument& d)
{
    // seen spans both parts, so an id already met in the body is renumbered when it appears again
    // in the footer.
    std::set<int> seen;
    int next = nextFreeFieldId(d);
    for (QTextDocument* part : {d.body(), d.footer()}) {
        struct Change { int start, end, id; };
        std::vector<Change> changes;
        // lastId and lastEnd describe the run being walked; lastNew is that run's replacement id,
        // or 0 when it keeps its own.
        int lastId = 0, lastEnd = -1, lastNew = 0;
        forEachFragment(*part, [&](const QTextFragment& fr) {
            const int id = fr.charFormat().intProperty(FieldId);
            if (id <= 0) {
                lastId = 0;
                return;
            }
            // A change of format splits a field into several fragments. Fragments [5, 7) and [7,
            // 10) with the same id form one run and take one id.
            if (id == lastId && fr.position() == lastEnd) { // the same run goes on
                if (lastNew)
                    changes.push_back({fr.position(), fr.position() + fr.length(), lastNew});
                lastEnd = fr.position() + fr.length();
                return;
            }
            lastId = id;
            lastEnd = fr.position() + fr.length();
            // insert reports false for an id already seen, and the run then takes the next free
            // id.
            lastNew = seen.insert(id).second ? 0 : next++;
            if (lastNew)
                changes.push_back({fr.position(), lastEnd, lastNew});
        });
        // Formats change only after the walk, so that the fragments being walked are not split or
        // merged under it.
        for (const Change& c : changes) {
            QTextCursor cur(part);
            cur.setPosition(c.start);
            cur.setPosition(c.end, QTextCursor::KeepAnchor);
            QTextCharFormat f;
            f.setProperty(FieldId, c.id);
            cur.mergeCharFormat(f);
        }
        part->clearUndoRedoStacks();
    }
}

} // namespace orv::doc
