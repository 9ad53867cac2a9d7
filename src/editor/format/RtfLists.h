#pragma once
// The list part of RTF: the list table (\listtable, \listoverridetable) that
// paragraphs name with \ls and \ilvl, and the older paragraph numbering
// ({\*\pn ...} on each paragraph). The reader hands the control words of
// those groups here; the writer takes the list table and each paragraph's
// list words from here.

#include "editor/format/Content.h"

#include <QByteArray>
#include <QString>
#include <QTextListFormat>
#include <array>
#include <map>
#include <optional>

namespace orv::doc::detail {

// Kinds of the groups inside the list destinations.
enum class RtfListGroup { None, Table, List, Level, LevelText, OverrideTable, Override, Skip };

class RtfListTable {
public:
    // A control word read inside a list group of kind `where`. Returns the
    // kind that the group has from now on (a word such as \listlevel opens
    // a group of its own kind).
    RtfListGroup control(RtfListGroup where, const QByteArray& word, bool hasParam, int param);
    // Text inside \leveltext.
    void text(RtfListGroup where, const QString& text);
    // A group of kind `where` has ended (a list or an override is complete).
    void endGroup(RtfListGroup where);
    // The format of a level (0-based) of the list an \ls number names;
    // nothing for an \ls without a list or a level without numbering.
    std::optional<QTextListFormat> format(int ls, int level) const;

private:
    struct Level {
        int nfc = 0; // \levelnfc: 0 decimal, 1 I, 2 i, 3 A, 4 a, 23 bullet, 255 none
        QString text;
    };
    using Levels = std::array<Level, 9>;
    // The level being read, or null when no \listlevel of the list is open.
    Level* currentLevel();
    std::map<int, Levels> m_lists;  // by \listid
    std::map<int, int> m_overrides; // \ls -> \listid
    Levels m_list;                  // the list being read
    int m_level = -1;
    int m_listId = 0;
    int m_overrideList = 0, m_overrideLs = 0;
};

// Old paragraph numbering of one paragraph, from {\*\pn ...}.
struct RtfParaNumbering {
    bool on = false;
    bool bullet = false;
    int level = 0;  // 0-based
    int nfc = 0;    // as \levelnfc
    QString before, after;
    // Applies a control word of the \pn group; false when not one of them.
    bool control(const QByteArray& word, int param);
    QTextListFormat format() const;
};

// The list format for an \levelnfc number and the level's text.
QTextListFormat rtfListFormat(int nfc, const QString& levelText, int level);

// Writing: every list of both stories gets an \ls number, body first.
class RtfListWriter {
public:
    RtfListWriter(const Story& body, const Story& footer);
    // \listtable and \listoverridetable, empty without lists.
    QByteArray tables() const;
    // The \listtext group that readers without list tables show for the
    // next item of the list (Para::list of the story), written before the
    // paragraph's \pard; `markerProps` are character words for it.
    QByteArray listText(const Story& story, int list, const QByteArray& markerProps);
    // The paragraph's list words: \ls, \ilvl and, when the paragraph has no
    // indent of its own, the hanging indent of its level.
    QByteArray words(const Story& story, int list, bool hasIndent) const;

private:
    struct Entry {
        QTextListFormat format;
        int ls = 0;
        int count = 0; // items written so far
    };
    std::map<std::pair<const Story*, int>, Entry> m_lists;
};

} // namespace orv::doc::detail
