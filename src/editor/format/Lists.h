#pragma once
// Bulleted and numbered lists as the formats and the control share them.
// A QTextList is one level of one list: its QTextListFormat::indent() is the
// level (1 to kMaxListLevels), its style the bullet or number kind. Items of
// one QTextList number on through the document; a deeper level starts a new
// QTextList after every item of a shallower one, as word processors restart
// a sub-list under each new item.

#include "editor/format/Content.h"

#include <QString>
#include <QTextListFormat>
#include <map>
#include <utility>

namespace orv::doc {

inline constexpr int kMaxListLevels = 9;

// The list format a document may hold: a known style and a level within
// 1..kMaxListLevels. Readers of outside data (and the own format) pass every
// list format through it.
QTextListFormat sanitizedListFormat(QTextListFormat format);

bool isBulletStyle(QTextListFormat::Style style);
// The bullet style a marker character stands for, in the common fonts
// (Symbol and Wingdings put their bullets at private-use or Latin-1 codes).
QTextListFormat::Style bulletStyleOf(QChar marker);
// The style a numbered (or bulleted) list takes at a level (1-based), by
// the usual cycle: 1. a. i. and disc, circle, square.
QTextListFormat::Style styleForLevel(bool numbered, int level);
// A list format of that style and level with the default prefix and suffix.
QTextListFormat listFormat(QTextListFormat::Style style, int level);

// The marker text of the n-th item (1-based): "3.", "c)", "iv.", "•".
QString listMarker(const QTextListFormat& format, int n);
// The number alone in the list's style: "3", "c", "iv"; empty for bullets.
QString listNumber(QTextListFormat::Style style, int n);

} // namespace orv::doc

namespace orv::doc::detail {

// Gives the paragraphs a reader finds numbered their place in a story's
// lists. The reader names a paragraph's list by a key of its own (an RTF
// \ls, a .docx numId) and a level 0..8; paragraphs of one key and level
// share a QTextList until an item of a shallower level of that key ends it.
class ListAssigner {
public:
    // The 1-based index into story.lists for this paragraph; adds the list
    // format the first time. Levels outside 0..8 are clamped.
    int assign(Story& story, int key, int level, const QTextListFormat& format);
    // Ends every list of the key (old paragraph numbering ends at an
    // unnumbered paragraph).
    void end(int key);

private:
    std::map<std::pair<int, int>, int> m_open; // (key, level) -> list index
};

} // namespace orv::doc::detail
