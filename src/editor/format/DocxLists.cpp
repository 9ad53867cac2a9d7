/*
 * Maps between WordprocessingML numbering XML and QTextListFormat. read parses abstract
 * numberings, each with nine levels of format name and level text, and num instances that point at
 * them. format resolves a paragraph's numId and level to a list format. docxNumberingXml writes
 * the reverse: one abstract numbering and one num per list, body lists first and then footer
 * lists, with 1-based numIds.
 */
#include "editor/format/DocxLists.h"

#include "editor/format/Lists.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

namespace orv::doc::detail {

namespace {

constexpr size_t kMaxNumberings = 4096;

// Unparsable text gives -1. Values are clamped, so "99999999999" gives 1000000000 instead of
// wrapping when cast to int.
int number(QStringView s)
{
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    return ok ? int(std::clamp<qint64>(v, -1, 1000000000)) : -1;
}

QTextListFormat::Style numberStyle(QStringView numFmt)
{
    if (numFmt == QLatin1String("lowerLetter"))
        return QTextListFormat::ListLowerAlpha;
    if (numFmt == QLatin1String("upperLetter"))
        return QTextListFormat::ListUpperAlpha;
    if (numFmt == QLatin1String("lowerRoman"))
        return QTextListFormat::ListLowerRoman;
    if (numFmt == QLatin1String("upperRoman"))
        return QTextListFormat::ListUpperRoman;
    return QTextListFormat::ListDecimal;
}

const char* numFmtOf(QTextListFormat::Style style)
{
    switch (style) {
    case QTextListFormat::ListLowerAlpha: return "lowerLetter";
    case QTextListFormat::ListUpperAlpha: return "upperLetter";
    case QTextListFormat::ListLowerRoman: return "lowerRoman";
    case QTextListFormat::ListUpperRoman: return "upperRoman";
    case QTextListFormat::ListDecimal: return "decimal";
    default: return "bullet";
    }
}

} // namespace

// A streaming state machine: abstractId and level track the current w:abstractNum and w:lvl, and
// w:numFmt or w:lvlText met while both are set update that level. Indexing m_abstract creates the
// entry. Both maps stop growing at kMaxNumberings, and levels outside 0..8 are ignored.
void DocxNumbering::read(const QByteArray& xml)
{
    QXmlStreamReader x(xml);
    int abstractId = -1, level = -1;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = x.qualifiedName();
        const QXmlStreamAttributes a = x.attributes();
        const QStringView val = a.value(QLatin1String("w:val"));
        if (name == QLatin1String("w:abstractNum")) {
            abstractId = number(a.value(QLatin1String("w:abstractNumId")));
            level = -1;
            if (abstractId >= 0 && m_abstract.size() < kMaxNumberings)
                m_abstract[abstractId];
            else
                abstractId = -1;
        } else if (name == QLatin1String("w:num")) {
            // Reset so that elements inside w:num are never taken as properties of the previous
            // abstract level.
            abstractId = -1;
            const int numId = number(a.value(QLatin1String("w:numId")));
            // The instance's abstract numbering follows as a child.
            while (x.readNextStartElement()) {
                if (x.qualifiedName() == QLatin1String("w:abstractNumId") && numId > 0 && m_nums.size() < kMaxNumberings)
                    m_nums[numId] = number(x.attributes().value(QLatin1String("w:val")));
                x.skipCurrentElement();
            }
        } else if (name == QLatin1String("w:lvl") && abstractId >= 0) {
            level = number(a.value(QLatin1String("w:ilvl")));
            if (level >= 0 && level < 9)
                m_abstract[abstractId][size_t(level)].defined = true;
            else
                level = -1;
        } else if (abstractId >= 0 && level >= 0) {
            Level& l = m_abstract[abstractId][size_t(level)];
            if (name == QLatin1String("w:numFmt"))
                l.numFmt = val.toString().left(32);
            else if (name == QLatin1String("w:lvlText"))
                l.text = val.toString().left(64);
        }
    }
    // A damaged part keeps what was read before the damage.
}

// Level is clamped to 0..8 and becomes indent level + 1. Level text "(%2)" with format lowerRoman
// gives prefix "(" and suffix ")". With "%1." no prefix is set, and the suffix "." is not stored.
std::optional<QTextListFormat> DocxNumbering::format(int numId, int level) const
{
    const auto num = m_nums.find(numId);
    if (num == m_nums.end())
        return std::nullopt;
    const auto abs = m_abstract.find(num->second);
    if (abs == m_abstract.end())
        return std::nullopt;
    level = std::clamp(level, 0, 8);
    const Level& l = abs->second[size_t(level)];
    if (!l.defined || l.numFmt == QLatin1String("none"))
        return std::nullopt;
    if (l.numFmt == QLatin1String("bullet"))
        return listFormat(bulletStyleOf(l.text.isEmpty() ? QChar(0x2022) : l.text.at(0)), level + 1);
    QTextListFormat f = listFormat(numberStyle(l.numFmt), level + 1);
    // "%1." or "(%2)": what stands around the placeholders.
    const qsizetype first = l.text.indexOf(QLatin1Char('%'));
    const qsizetype last = l.text.lastIndexOf(QLatin1Char('%'));
    // A digit must follow the last '%'. The suffix starts just after that one digit.
    if (first >= 0 && last + 1 < l.text.size() && l.text.at(last + 1).isDigit()) {
        if (first > 0)
            f.setNumberPrefix(l.text.left(first));
        const QString suffix = l.text.mid(last + 2);
        if (suffix != QLatin1String("."))
            f.setNumberSuffix(suffix);
    }
    return sanitizedListFormat(f);
}

namespace {

// A bullet level writes the format's marker as its text. A numbered level writes prefix, '%',
// level + 1, then the suffix, or "." when the format has none. The left indent is 720 * (level +
// 1), so level 0 gets 720 and level 2 gets 2160.
void writeLevel(QXmlStreamWriter& x, const QTextListFormat& f, int level)
{
    x.writeStartElement("w:lvl");
    x.writeAttribute("w:ilvl", QString::number(level));
    x.writeEmptyElement("w:start");
    x.writeAttribute("w:val", "1");
    x.writeEmptyElement("w:numFmt");
    x.writeAttribute("w:val", numFmtOf(f.style()));
    QString text;
    if (isBulletStyle(f.style())) {
        text = listMarker(f, 1);
    } else {
        const QString suffix = f.hasProperty(QTextFormat::ListNumberSuffix) ? f.numberSuffix() : QStringLiteral(".");
        text = f.numberPrefix() + QLatin1Char('%') + QString::number(level + 1) + suffix;
    }
    x.writeEmptyElement("w:lvlText");
    x.writeAttribute("w:val", text);
    x.writeEmptyElement("w:lvlJc");
    x.writeAttribute("w:val", "left");
    x.writeStartElement("w:pPr");
    x.writeEmptyElement("w:ind");
    x.writeAttribute("w:left", QString::number(720 * (level + 1)));
    x.writeAttribute("w:hanging", "360");
    x.writeEndElement();
    x.writeEndElement();
}

} // namespace

// numIds start at 1 because read ignores numId 0. A footer list at index i gets numId
// body.lists.size() + i + 1.
QByteArray docxNumberingXml(const Story& body, const Story& footer)
{
    std::vector<QTextListFormat> lists(body.lists.begin(), body.lists.end());
    lists.insert(lists.end(), footer.lists.begin(), footer.lists.end());
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument(QStringLiteral("1.0"), true);
    x.writeStartElement("w:numbering");
    x.writeAttribute("xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    for (size_t i = 0; i < lists.size(); ++i) {
        const QTextListFormat f = sanitizedListFormat(lists[i]);
        const bool numbered = !isBulletStyle(f.style());
        x.writeStartElement("w:abstractNum");
        x.writeAttribute("w:abstractNumId", QString::number(i));
        x.writeEmptyElement("w:multiLevelType");
        x.writeAttribute("w:val", "hybridMultilevel");
        // The list's own level is its format; the others follow its kind.
        for (int level = 0; level < 9; ++level)
            writeLevel(x, level + 1 == f.indent() ? f : listFormat(styleForLevel(numbered, level + 1), level + 1), level);
        x.writeEndElement();
    }
    for (size_t i = 0; i < lists.size(); ++i) {
        x.writeStartElement("w:num");
        x.writeAttribute("w:numId", QString::number(i + 1));
        x.writeEmptyElement("w:abstractNumId");
        x.writeAttribute("w:val", QString::number(i));
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndDocument();
    return out;
}

} // namespace orv::doc::detail
