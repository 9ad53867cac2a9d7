#pragma once
// The numbering part of a .docx (word/numbering.xml): abstract numberings
// with up to nine levels, and the numbering instances (numId) that
// paragraphs name in w:numPr with a level (w:ilvl).

#include "editor/format/Content.h"

#include <QByteArray>
#include <QString>
#include <QTextListFormat>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace orv::doc::detail {

class DocxNumbering {
public:
    // Reads the part; what it cannot read it leaves out. Throws nothing.
    void read(const QByteArray& xml);
    // The format of a level (0-based) of a numbering instance; nothing for
    // an unknown numId, an abstract numbering that is missing, or a level
    // without a number ("none").
    std::optional<QTextListFormat> format(int numId, int level) const;

private:
    struct Level {
        QString numFmt = QStringLiteral("decimal");
        QString text;
        bool defined = false;
    };
    using Levels = std::array<Level, 9>;
    std::map<int, Levels> m_abstract; // by abstractNumId
    std::map<int, int> m_nums;        // numId -> abstractNumId
};

// The numbering part for the lists of body and footer: each list gets an
// abstract numbering and the numId of its position, the body's from 1, the
// footer's after them.
QByteArray docxNumberingXml(const Story& body, const Story& footer);

} // namespace orv::doc::detail
