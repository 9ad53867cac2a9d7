// The control's list commands (editor/ListEditing.h does the work).
#include "editor/ListEditing.h"
#include "editor/TTextControl.h"

namespace orv {

void TTextControl::ToggleList(int kind)
{
    if (readOnly() || (kind != 1 && kind != 2))
        return;
    lists::toggle(m_cursor, kind == 2 ? lists::Kind::Numbered : lists::Kind::Bulleted);
    cursorChanged();
}

void TTextControl::ChangeListLevel(int delta)
{
    if (readOnly() || delta == 0)
        return;
    lists::changeLevel(m_cursor, delta > 0 ? 1 : -1);
    cursorChanged();
}

int TTextControl::ListKind() const
{
    switch (lists::kindAt(m_cursor)) {
    case lists::Kind::Bulleted: return 1;
    case lists::Kind::Numbered: return 2;
    default: return 0;
    }
}

// Tab at the start of a list item makes it one level deeper, Shift+Tab one
// level shallower, as in every word processor. In a table Tab keeps moving
// between cells.
bool TTextControl::listTabKey(bool back)
{
    if (readOnly() || m_cursor.hasSelection() || !m_cursor.block().textList() || !m_cursor.atBlockStart()
        || m_cursor.currentTable())
        return false;
    lists::changeLevel(m_cursor, back ? -1 : 1);
    cursorChanged();
    return true;
}

bool TTextControl::listKey(int key)
{
    if (readOnly() || m_cursor.hasSelection() || !m_cursor.block().textList())
        return false;
    if (key == 13 && m_cursor.block().length() == 1) {
        // An empty item moves up a level, and out of the list from the first.
        lists::changeLevel(m_cursor, -1);
    } else if (key == 8 && m_cursor.atBlockStart()) {
        lists::toggle(m_cursor, lists::kindAt(m_cursor)); // the marker goes, the text stays
    } else {
        return false;
    }
    cursorChanged();
    return true;
}

} // namespace orv
