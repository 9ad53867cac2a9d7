#pragma once
// List commands of the control on a text cursor: bulleted and numbered
// lists on or off, and the level of the items. Each command is one undo
// step. The lists around the change are tidied as the readers build them
// (editor/format/Lists.h): an item joins the list of the same kind and level
// before it, or the one that follows it, and a deeper level starts a new
// list under every item of a shallower one.

class QTextCursor;

namespace orv::lists {

enum class Kind { None, Bulleted, Numbered };

// The kind of list of the caret's paragraph.
Kind kindAt(const QTextCursor& cursor);

// When every paragraph the cursor touches is an item of that kind, they all
// leave their lists; otherwise they all become items of that kind, keeping
// the level of those already in a list.
void toggle(QTextCursor& cursor, Kind kind);

// Items move one level deeper (+1) or shallower (-1), within 1..9; an item
// of the first level that moves shallower leaves its list. A paragraph
// outside any list moves its left indent by one step (never below 0).
void changeLevel(QTextCursor& cursor, int delta);

// The step of the left indent of paragraphs outside lists, in points.
inline constexpr double kIndentStep = 36.0;

} // namespace orv::lists
