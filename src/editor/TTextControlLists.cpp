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

} // namespace orv
