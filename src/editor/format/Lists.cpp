/*
 * Maps list styles to marker text, chooses styles by level, cleans list formats, and assigns the
 * paragraphs a reader finds to list indices. listMarker relies on listNumber, which relies on
 * letters and roman. ListAssigner::assign passes every format it adds through sanitizedListFormat.
 * ListAssigner keeps a map ordered by (key, level), so all levels of one key sit together. A
 * lower_bound scan can therefore drop every level of a key from a given depth down.
 */
#include "editor/format/Lists.h"

#include <algorithm>

namespace orv::doc {

bool isBulletStyle(QTextListFormat::Style style)
{
    return style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
           || style == QTextListFormat::ListSquare;
}

QTextListFormat::Style bulletStyleOf(QChar marker)
{
    // Open circles and the letter 'o' give a circle; squares and the listed symbol-font codes give
    // a square. Any other character, '•' included, gives a disc.
    switch (marker.unicode()) {
    case 'o':
    case 0x25E6:
    case 0x25CB:
    case 0xF06F:
        return QTextListFormat::ListCircle;
    case 0x25AA:
    case 0x25A0:
    case 0x00A7:
    case 0xF0A7:
    case 0xF06E:
        return QTextListFormat::ListSquare;
    default:
        return QTextListFormat::ListDisc;
    }
}

QTextListFormat sanitizedListFormat(QTextListFormat format)
{
    const int style = format.intProperty(QTextFormat::ListStyle);
    // The styles handled here run from ListUpperRoman up to ListDisc as negative values. Reading
    // the raw int catches values outside the enum. A missing property reads 0, which lies above
    // ListDisc and so becomes a disc.
    if (style > QTextListFormat::ListDisc || style < QTextListFormat::ListUpperRoman)
        format.setStyle(QTextListFormat::ListDisc);
    // An indent of 0 becomes 1, and 12 becomes kMaxListLevels.
    format.setIndent(std::clamp(format.indent(), 1, kMaxListLevels));
    // Long affixes would make every marker a paragraph of its own.
    if (format.numberPrefix().size() > 16)
        format.setNumberPrefix(format.numberPrefix().left(16));
    if (format.numberSuffix().size() > 16)
        format.setNumberSuffix(format.numberSuffix().left(16));
    return format;
}

QTextListFormat::Style styleForLevel(bool numbered, int level)
{
    static const QTextListFormat::Style numbers[] = {QTextListFormat::ListDecimal, QTextListFormat::ListLowerAlpha,
                                                     QTextListFormat::ListLowerRoman};
    static const QTextListFormat::Style bullets[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                     QTextListFormat::ListSquare};
    // The styles cycle every three levels: level 2 gives lower alpha or circle, and level 4 gives
    // decimal or disc again. Level 0 or less counts as level 1.
    const int i = (std::clamp(level, 1, kMaxListLevels) - 1) % 3;
    return numbered ? numbers[i] : bullets[i];
}

QTextListFormat listFormat(QTextListFormat::Style style, int level)
{
    QTextListFormat f;
    f.setStyle(style);
    f.setIndent(std::clamp(level, 1, kMaxListLevels));
    return f;
}

namespace {

// Bijective base 26, built from the right: 1 is "a", 26 is "z", 27 is "aa", 28 is "ab". Zero or a
// negative number gives an empty string.
QString letters(int n, bool upper)
{
    QString out;
    while (n > 0) {
        --n;
        out.prepend(QChar((upper ? 'A' : 'a') + n % 26));
        n /= 26;
    }
    return out;
}

QString roman(int n, bool upper)
{
    // Numbers outside 1..3999 fall back to decimal digits.
    if (n <= 0 || n >= 4000)
        return QString::number(n);
    static const std::pair<int, const char*> parts[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                        {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                                        {5, "v"},    {4, "iv"},   {1, "i"}};
    QString out;
    // Greedy subtraction, with the subtractive pairs listed among the values: 1994 becomes m, cm,
    // xc, iv, that is "mcmxciv".
    for (const auto& [value, text] : parts)
        while (n >= value) {
            out += QLatin1String(text);
            n -= value;
        }
    return upper ? out.toUpper() : out;
}

} // namespace

QString listNumber(QTextListFormat::Style style, int n)
{
    switch (style) {
    case QTextListFormat::ListLowerAlpha: return letters(n, false);
    case QTextListFormat::ListUpperAlpha: return letters(n, true);
    case QTextListFormat::ListLowerRoman: return roman(n, false);
    case QTextListFormat::ListUpperRoman: return roman(n, true);
    case QTextListFormat::ListDecimal: return QString::number(n);
    // Bullet styles have no number, so they give an empty string.
    default: return {};
    }
}

QString listMarker(const QTextListFormat& format, int n)
{
    switch (format.style()) {
    // A circle's marker is the letter 'o' and a square's a small square; any other style falls to
    // the default '•'.
    case QTextListFormat::ListCircle: return QStringLiteral("o");
    case QTextListFormat::ListSquare: return QString(QChar(0x25AA));
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman: {
        // Qt's own default suffix when none is set.
        const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix()
                                                                                 : QStringLiteral(".");
        // With prefix "(", suffix ")" and lower alpha, item 3 becomes "(c)".
        return format.numberPrefix() + listNumber(format.style(), n) + suffix;
    }
    default: return QString(QChar(0x2022));
    }
}

} // namespace orv::doc

namespace orv::doc::detail {

int ListAssigner::assign(Story& story, int key, int level, const QTextListFormat& format)
{
    // Levels are 0-based here; the list format's indent is the level plus one.
    level = std::clamp(level, 0, kMaxListLevels - 1);
    // An item ends the deeper levels of its list: the next sub-item starts again.
    for (auto it = m_open.lower_bound({key, level + 1}); it != m_open.end() && it->first.first == key;)
        it = m_open.erase(it);
    QTextListFormat wanted = format;
    wanted.setIndent(level + 1);
    wanted = sanitizedListFormat(wanted);
    auto found = m_open.find({key, level});
    // A stored list is reused only when its index still points into story.lists and its style
    // matches. A new style at the same key and level starts a new list, and its numbering
    // restarts.
    if (found != m_open.end() && found->second >= 1 && size_t(found->second) <= story.lists.size()
        && story.lists[size_t(found->second - 1)].style() == wanted.style())
        return found->second;
    // The index is the size after the push, which makes it 1-based. It replaces any entry stored
    // for this key and level.
    story.lists.push_back(wanted);
    const int index = int(story.lists.size());
    m_open[{key, level}] = index;
    return index;
}

void ListAssigner::end(int key)
{
    // lower_bound at (key, 0) reaches the key's first level. The loop stops at the first entry of
    // another key.
    for (auto it = m_open.lower_bound({key, 0}); it != m_open.end() && it->first.first == key;)
        it = m_open.erase(it);
}

} // namespace orv::doc::detail
