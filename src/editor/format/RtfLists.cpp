/*
 * Translates RTF lists in both directions. While reading, the reader feeds RtfListTable the
 * control words, level text and group ends of \listtable and \listoverridetable. The table stores
 * each list's nine levels by \listid and maps each \ls to its \listid; format() then turns a
 * paragraph's \ls and \ilvl into a QTextListFormat through rtfListFormat(). RtfParaNumbering does
 * the same for the older per-paragraph {\*\pn} words. For writing, RtfListWriter numbers every
 * list of body and footer, emits both tables from those numbers, and gives each paragraph its list
 * words and a \listtext marker that counts items as it is called.
 */
#include "editor/format/RtfLists.h"

#include "editor/format/Lists.h"

#include <algorithm>

namespace orv::doc::detail {

namespace {

// Maps the known \levelnfc codes to Qt styles; every other code, 0 included, reads as decimal.
QTextListFormat::Style numberStyle(int nfc)
{
    switch (nfc) {
    case 1: return QTextListFormat::ListUpperRoman;
    case 2: return QTextListFormat::ListLowerRoman;
    case 3: return QTextListFormat::ListUpperAlpha;
    case 4: return QTextListFormat::ListLowerAlpha;
    default: return QTextListFormat::ListDecimal;
    }
}

// Text the writer can put inside a group: ASCII as is, the rest as \uN.
QByteArray rtfText(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ';') // ends \leveltext
            out += "\\'3b";
        else if (u == '\\' || u == '{' || u == '}')
            out += '\\', out += char(u);
        else if (u >= 0x20 && u < 0x80)
            out += char(u);
        else if (u >= 0x20)
            out += "\\u" + QByteArray::number(qint16(u)) + " ?";
    }
    return out;
}

// Writes v as a two-digit \' escape, e.g. 5 gives \'05; the writer uses it for level-text lengths
// and placeholder codes.
QByteArray hexByte(int v)
{
    return "\\'" + QByteArray::number(v, 16).rightJustified(2, '0');
}

} // namespace

// The first character of the level text is its length, and only that many following characters are
// used, never more than the text holds. For example, a length of 3 followed by "(", code 0 and ")"
// yields the prefix "(" and the suffix ")".
QTextListFormat rtfListFormat(int nfc, const QString& levelText, int level)
{
    // \leveltext: a length, then the text with level placeholders (codes 0-8).
    QString body;
    if (!levelText.isEmpty()) {
        const int n = levelText.at(0).unicode();
        body = levelText.mid(1, std::min<int>(n, int(levelText.size()) - 1));
    }
    // nfc 23 is a bullet level: the body's first character picks the bullet style, and an empty
    // body falls back to U+2022.
    if (nfc == 23) {
        return listFormat(bulletStyleOf(body.isEmpty() ? QChar(0x2022) : body.at(0)), level + 1);
    }
    QTextListFormat f = listFormat(numberStyle(nfc), level + 1);
    // first and last mark the first and last placeholder codes (below 9); the text before first
    // becomes the prefix and the text after last becomes the suffix. Without any placeholder,
    // neither is set.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < body.size(); ++i)
        if (body.at(i).unicode() < 9) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first >= 0) {
        if (first > 0)
            f.setNumberPrefix(body.left(first));
        const QString suffix = body.mid(last + 1);
        // A lone dot is left unset, matching the writer, which treats an unset suffix as a dot; a
        // suffix of ")" or an empty suffix is set explicitly.
        if (suffix != QLatin1String("."))
            f.setNumberSuffix(suffix);
    }
    return sanitizedListFormat(f);
}

// A small state machine over the list group kinds. \list resets the list being read, each
// \listlevel advances the level index, and \listid, \ls and \levelnfc record numbers. Groups whose
// content is not needed (names, \levelnumbers, \lfolevel, levels past the ninth) become Skip, so
// the reader drops them whole.
RtfListGroup RtfListTable::control(RtfListGroup where, const QByteArray& w, bool hasParam, int param)
{
    switch (where) {
    case RtfListGroup::Table:
        if (w == "list") {
            m_list = Levels();
            m_level = -1;
            m_listId = 0;
            return RtfListGroup::List;
        }
        return where;
    case RtfListGroup::List:
        if (w == "listlevel") {
            ++m_level;
            // A tenth or later \listlevel is skipped; the index has then passed 8, and
            // currentLevel() returns null for it.
            return m_level < 9 ? RtfListGroup::Level : RtfListGroup::Skip;
        }
        if (w == "listid" && hasParam)
            m_listId = param;
        else if (w == "listname" || w == "liststylename")
            return RtfListGroup::Skip;
        return where;
    case RtfListGroup::Level: {
        // The group may outlive the list it was opened in (a list table
        // nested inside it starts another list), so the level is checked here.
        Level* level = currentLevel();
        if (!level)
            return RtfListGroup::Skip;
        // hasParam is not checked, so a bare \levelnfc stores the parameter 0 that the reader
        // passes, which reads as decimal.
        if (w == "levelnfc" || w == "levelnfcn")
            level->nfc = param;
        else if (w == "leveltext") {
            // The text is cleared when \leveltext opens, so a second \leveltext in the same level
            // replaces the first rather than extending it.
            level->text.clear();
            return RtfListGroup::LevelText;
        } else if (w == "levelnumbers")
            return RtfListGroup::Skip;
        return where;
    }
    case RtfListGroup::OverrideTable:
        if (w == "listoverride") {
            // Each \listoverride starts from zero, so an override without \listid or \ls maps to
            // or from 0.
            m_overrideList = m_overrideLs = 0;
            return RtfListGroup::Override;
        }
        return where;
    case RtfListGroup::Override:
        if (w == "listid" && hasParam)
            m_overrideList = param;
        else if (w == "ls" && hasParam)
            m_overrideLs = param;
        else if (w == "lfolevel")
            return RtfListGroup::Skip;
        return where;
    default:
        return where;
    }
}

RtfListTable::Level* RtfListTable::currentLevel()
{
    // Null before the first \listlevel (m_level is -1) and past the ninth.
    return m_level >= 0 && m_level < int(m_list.size()) ? &m_list[size_t(m_level)] : nullptr;
}

void RtfListTable::text(RtfListGroup where, const QString& text)
{
    Level* level = currentLevel();
    // Text stops being added once a level holds 64 characters, so a long level text cannot grow
    // without bound.
    if (where == RtfListGroup::LevelText && level && level->text.size() < 64)
        level->text += text;
}

void RtfListTable::endGroup(RtfListGroup where)
{
    // A finished list is stored under its \listid (0 if none was given) and an override under its
    // \ls; a later one with the same number replaces the earlier one. Once 4096 entries are
    // stored, no further list or override is stored at all.
    if (where == RtfListGroup::List && m_lists.size() < 4096)
        m_lists[m_listId] = m_list;
    else if (where == RtfListGroup::Override && m_overrides.size() < 4096)
        m_overrides[m_overrideLs] = m_overrideList;
}

// Resolves \ls through the override table to its list. A level past 8 uses level 8, and nfc 255
// marks an unnumbered level, so nothing is returned for it.
std::optional<QTextListFormat> RtfListTable::format(int ls, int level) const
{
    const auto o = m_overrides.find(ls);
    if (o == m_overrides.end())
        return std::nullopt;
    const auto l = m_lists.find(o->second);
    if (l == m_lists.end())
        return std::nullopt;
    level = std::clamp(level, 0, 8);
    const Level& lv = l->second[size_t(level)];
    if (lv.nfc == 255)
        return std::nullopt;
    return rtfListFormat(lv.nfc, lv.text, level);
}

bool RtfParaNumbering::control(const QByteArray& w, int param)
{
    // \pnlvlN sets the level 1-based, clamped to 1..9 (\pnlvl3 gives level 2). Any other word
    // starting with pnlvl also turns numbering on at level 0, and \pnlvlblt turns it on as a
    // bullet.
    if (w.startsWith("pnlvl")) {
        on = true;
        bullet = w == "pnlvlblt";
        level = 0;
        if (w == "pnlvl")
            level = std::clamp(param, 1, 9) - 1;
        return true;
    }
    // \pncont turns numbering off for this paragraph.
    if (w == "pncont") {
        on = false;
        return true;
    }
    // Ordinal and cardinal kinds are read as decimal.
    static const std::pair<const char*, int> kinds[] = {{"pndec", 0}, {"pnucrm", 1}, {"pnlcrm", 2}, {"pnucltr", 3},
                                                        {"pnlcltr", 4}, {"pnord", 0}, {"pncard", 0}, {"pnordt", 0}};
    for (const auto& [name, nfc] : kinds)
        if (w == name) {
            this->nfc = nfc;
            return true;
        }
    return false;
}

QTextListFormat RtfParaNumbering::format() const
{
    // For a bullet, the first character of the before text picks the bullet style.
    if (bullet)
        return listFormat(bulletStyleOf(before.isEmpty() ? QChar(0x2022) : before.at(0)), level + 1);
    QTextListFormat f = listFormat(numberStyle(nfc), level + 1);
    if (!before.isEmpty())
        f.setNumberPrefix(before);
    // As with list tables, a lone dot is left unset; an empty after text is set as an empty
    // suffix.
    if (after != QLatin1String("."))
        f.setNumberSuffix(after);
    return sanitizedListFormat(f);
}

// ---- writing -------------------------------------------------------------

RtfListWriter::RtfListWriter(const Story& body, const Story& footer)
{
    // Lists are numbered from 1 across both stories, body first: a body with two lists and a
    // footer with one gives \ls 1, 2 and 3. The key is the story together with its 1-based list
    // index.
    int ls = 0;
    for (const Story* s : {&body, &footer})
        for (size_t i = 0; i < s->lists.size(); ++i)
            m_lists[{s, int(i + 1)}] = Entry{sanitizedListFormat(s->lists[i]), ++ls, 0};
}

namespace {

// Builds one \listlevel group. A bullet level's text is length 1 plus the marker. A numbered
// level's text is the prefix, this level's placeholder byte and the suffix: prefix "(" and suffix
// ")" at level 0 give \'03(\'00) with \levelnumbers \'02, the placeholder's 1-based position.
QByteArray levelDefinition(const QTextListFormat& f, int level)
{
    const QTextListFormat::Style style = f.style();
    QByteArray nfc, text, numbers;
    if (isBulletStyle(style)) {
        nfc = "23";
        text = hexByte(1) + rtfText(listMarker(f, 1)) + ";";
        numbers = ";";
    } else {
        switch (style) {
        case QTextListFormat::ListUpperRoman: nfc = "1"; break;
        case QTextListFormat::ListLowerRoman: nfc = "2"; break;
        case QTextListFormat::ListUpperAlpha: nfc = "3"; break;
        case QTextListFormat::ListLowerAlpha: nfc = "4"; break;
        default: nfc = "0"; break;
        }
        const QString prefix = f.numberPrefix();
        // An unset suffix is written as a dot, the same default the reader assumes when it finds
        // none.
        const QString suffix = f.hasProperty(QTextFormat::ListNumberSuffix) ? f.numberSuffix() : QStringLiteral(".");
        text = hexByte(int(prefix.size() + 1 + suffix.size())) + rtfText(prefix) + hexByte(level) + rtfText(suffix) + ";";
        numbers = hexByte(int(prefix.size() + 1)) + ";";
    }
    // Each level is indented 720 twips further than the one above, with a 360-twip hanging first
    // line: level 0 gets \li720 and level 8 gets \li6480.
    const QByteArray li = QByteArray::number(720 * (level + 1));
    return "{\\listlevel\\levelnfc" + nfc + "\\levelnfcn" + nfc
           + "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent0{\\leveltext" + text
           + "}{\\levelnumbers" + numbers + "}\\fi-360\\li" + li + "\\lin" + li + " }";
}

} // namespace

QByteArray RtfListWriter::tables() const
{
    if (m_lists.empty())
        return {};
    // Entries are put back in \ls order. ls runs from 1 to the number of entries with no gap, so
    // every slot is filled.
    std::vector<const Entry*> byLs(m_lists.size());
    for (const auto& [key, e] : m_lists)
        byLs[size_t(e.ls - 1)] = &e;
    QByteArray lists = "{\\*\\listtable\n";
    QByteArray overrides = "{\\*\\listoverridetable\n";
    for (const Entry* e : byLs) {
        const QByteArray id = QByteArray::number(e->ls);
        // Every level follows the list's own kind; the list's level is its format.
        const bool numbered = !isBulletStyle(e->format.style());
        lists += "{\\list\\listtemplateid" + QByteArray::number(1000 + e->ls) + "\\listhybrid";
        // All nine levels are written. The level matching the list's own indent uses the list's
        // format, and every other level uses a default style of the same kind.
        for (int level = 0; level < 9; ++level)
            lists += levelDefinition(level + 1 == e->format.indent() ? e->format
                                                                      : listFormat(styleForLevel(numbered, level + 1), level + 1),
                                     level);
        lists += "{\\listname ;}\\listid" + id + "}\n";
        // Each override uses the list's own number for both \listid and \ls, so the reader's
        // \ls-to-\listid map is the identity.
        overrides += "{\\listoverride\\listid" + id + "\\listoverridecount0\\ls" + id + "}\n";
    }
    return lists + "}\n" + overrides + "}\n";
}

QByteArray RtfListWriter::listText(const Story& story, int list, const QByteArray& markerProps)
{
    // Each call advances the list's item count, so calling it once per item in document order
    // gives the markers for items 1, 2, 3. A list not in the map yields nothing.
    auto found = m_lists.find({&story, list});
    if (found == m_lists.end())
        return {};
    Entry& e = found->second;
    return "{\\listtext\\pard\\plain" + markerProps + " " + rtfText(listMarker(e.format, ++e.count)) + "\\tab}";
}

// \ilvl is the format's indent less one, because QTextListFormat counts indent levels from 1. The
// hanging indent matches levelDefinition(): indent 2 gives \ilvl1\fi-360\li1440.
QByteArray RtfListWriter::words(const Story& story, int list, bool hasIndent) const
{
    auto found = m_lists.find({&story, list});
    if (found == m_lists.end())
        return {};
    const Entry& e = found->second;
    const int level = e.format.indent();
    QByteArray out = "\\ls" + QByteArray::number(e.ls) + "\\ilvl" + QByteArray::number(level - 1);
    if (!hasIndent)
        out += "\\fi-360\\li" + QByteArray::number(720 * level);
    return out;
}

} // namespace orv::doc::detail
