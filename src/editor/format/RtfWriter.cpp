// RTF writer. Lengths of the model are points: 20 twips each.
#include "editor/format/FieldNames.h"
#include "editor/format/Formats.h"
#include "editor/format/PagePainter.h"
#include "editor/format/RtfLists.h"

#include "platform/TextCodec.h"

#include <QHash>
#include <QImage>
#include <QTextLength>
#include <cmath>

namespace orv::doc::detail {

namespace {

// Rounds to the nearest twip, so 10.5 pt gives 210 and 0.03 pt gives lround(0.6) = 1.
int twips(double points)
{
    return int(std::lround(points * 20));
}

// Uses the first entry of the FontFamilies list, and falls back to the single FontFamily string
// when that list is absent or its first name is empty. An empty result means the run names no
// font, and charProps then writes no \f.
QString familyOf(const QTextCharFormat& f)
{
    const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty() && !families.front().isEmpty())
        return families.front();
    return f.stringProperty(QTextFormat::FontFamily);
}

// gather must visit every format that the writing pass later looks up. The font and colour tables
// are already in the output by then, so a font or colour first seen while writing would get an
// index that is missing from \fonttbl or \colortbl.
class RtfWriter {
public:
    // The list writer receives both stories at construction, before its tables go into the header.
    RtfWriter(const Content& c, const PageSetup& page) : m_content(c), m_page(page), m_lists(c.body, c.footer) {}

    QByteArray run()
    {
        // Fonts and colours are gathered in a first pass over both stories.
        m_fonts.append(QStringLiteral("Times New Roman"));
        m_colors.append(QColor()); // index 0: automatic
        gather(m_content.body.flow);
        gather(m_content.footer.flow);

        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        for (int i = 0; i < m_fonts.size(); ++i)
            out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 " + escape(m_fonts[i]) + ";}";
        // The lone ';' is the empty automatic entry that matches m_colors[0]. The loop skips that
        // entry, so RTF colour numbers equal list indices.
        out += "}\n{\\colortbl;";
        for (int i = 1; i < m_colors.size(); ++i)
            out += "\\red" + QByteArray::number(m_colors[i].red()) + "\\green" + QByteArray::number(m_colors[i].green())
                   + "\\blue" + QByteArray::number(m_colors[i].blue()) + ";";
        out += "}\n";
        out += m_lists.tables();
        // Landscape is judged from the page shape alone; a 16838 by 11906 page sets both
        // \landscape and the section's \lndscpsxn. The PageSetup lengths are written unconverted,
        // so they are used as twips.
        const bool landscape = m_page.width > m_page.height;
        out += "\\paperw" + QByteArray::number(m_page.width) + "\\paperh" + QByteArray::number(m_page.height)
               + "\\margl" + QByteArray::number(m_page.marginLeft) + "\\margr" + QByteArray::number(m_page.marginRight)
               + "\\margt" + QByteArray::number(m_page.marginTop) + "\\margb" + QByteArray::number(m_page.marginBottom)
               + (landscape ? "\\landscape" : "") + "\\sectd" + (landscape ? "\\lndscpsxn" : "") + "\n";
        // m_out is scratch output for one story at a time. The footer is written first so it can
        // be wrapped in a \footer group, and that group is left out when the footer produces
        // nothing. m_story must name the story being written, because picture() and the list
        // lookups read from it.
        m_out.clear();
        m_story = &m_content.footer;
        flow(m_content.footer.flow, false);
        if (!m_out.isEmpty())
            out += "{\\footer\\pard\\plain " + m_out + "}\n";
        m_out.clear();
        m_story = &m_content.body;
        flow(m_content.body.flow, false);
        out += m_out;
        out += "}\n";
        return out;
    }

private:
    const Content& m_content;
    PageSetup m_page;
    QStringList m_fonts;
    QList<QColor> m_colors;
    QByteArray m_out;
    const Story* m_story = nullptr;
    RtfListWriter m_lists;
    int m_openField = 0; // id of the field whose bookmark is open

    int textWidthTwips() const
    {
        // The line width between the margins, never less than 1440. For example, an 11906-twip
        // page with 1134 on each side gives 9638.
        return std::max(1440, m_page.width - m_page.marginLeft - m_page.marginRight);
    }

    // Colours are matched by RGB only, because alpha is dropped first, so a translucent red and an
    // opaque red share one entry. The search starts at 1, so the automatic slot is never matched.
    // A new colour is appended and its index returned.
    int colorIndex(const QColor& c)
    {
        const QColor opaque = QColor(c.red(), c.green(), c.blue());
        for (int i = 1; i < m_colors.size(); ++i)
            if (m_colors[i] == opaque)
                return i;
        m_colors.append(opaque);
        return int(m_colors.size() - 1);
    }

    int fontIndex(const QString& family)
    {
        // Names must match exactly, so a run naming the font at index 0 reuses the default entry
        // instead of adding a second one.
        const int i = int(m_fonts.indexOf(family));
        if (i >= 0)
            return i;
        m_fonts.append(family);
        return int(m_fonts.size() - 1);
    }

    // Uses the same conditions as charProps, so that every index charProps later asks for already
    // exists when the tables are written.
    void gatherFormat(const QTextCharFormat& f)
    {
        const QString fam = familyOf(f);
        if (!fam.isEmpty())
            fontIndex(fam);
        if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
            colorIndex(f.foreground().color());
        if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
            colorIndex(f.background().color());
    }

    void gather(const Flow& flow)
    {
        for (const Item& it : flow.items) {
            if (it.para) {
                for (const Run& r : it.para->runs)
                    gatherFormat(r.format);
            } else {
                // Registers the border colour exactly as table() derives it, using black when the
                // brush is NoBrush. Cell formats are gathered below, so the backgrounds that
                // \clcbpat refers to are present.
                if (it.table->format.border() > 0)
                    colorIndex(it.table->format.borderBrush().style() == Qt::NoBrush ? QColor(Qt::black)
                                                                                    : it.table->format.borderBrush().color());
                for (const Cell& c : it.table->cells) {
                    gatherFormat(c.format);
                    if (c.content)
                        gather(*c.content);
                }
            }
        }
    }

    static QByteArray escape(const QString& text)
    {
        QByteArray out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u == QChar::LineSeparator) {
                out += "\\line ";
            } else if (u == QChar::Nbsp) {
                out += "\\~";
            } else if (u < 0x20 || u == QChar::ObjectReplacementCharacter) {
                continue;
            } else if (u < 0x80) {
                out += char(u);
            } else {
                const QByteArray cp = encodeWindows1252(QString(QChar(u)));
                // A "?" result is taken to mean the character has no Windows-1252 byte.
                if (cp != "?") {
                    // For example, é (U+00E9) becomes \'e9 and € (U+20AC) becomes \'80.
                    out += "\\'" + QByteArray::number(quint8(cp[0]), 16).rightJustified(2, '0');
                } else {
                    out += "\\u" + QByteArray::number(qint16(u)) + "?";
                }
            }
        }
        return out;
    }

    // Returns control words with no trailing space; runs() adds the space. Bold is written only
    // for an explicit weight of DemiBold or more. \fs counts half-points, so 10.5 pt gives \fs21.
    // A background colour is written both as \chcbpat and \cb with the same index.
    QByteArray charProps(const QTextCharFormat& f)
    {
        QByteArray p;
        if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold)
            p += "\\b";
        if (f.fontItalic())
            p += "\\i";
        if (f.fontUnderline())
            p += "\\ul";
        if (f.fontStrikeOut())
            p += "\\strike";
        if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            p += "\\super";
        else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
            p += "\\sub";
        const QString fam = familyOf(f);
        if (!fam.isEmpty())
            p += "\\f" + QByteArray::number(fontIndex(fam));
        if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
            p += "\\fs" + QByteArray::number(std::lround(f.fontPointSize() * 2));
        if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
            p += "\\cf" + QByteArray::number(colorIndex(f.foreground().color()));
        if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush) {
            const QByteArray idx = QByteArray::number(colorIndex(f.background().color()));
            p += "\\chcbpat" + idx + "\\cb" + idx;
        }
        return p;
    }

    // Finds the image by name among the current story's pictures; if names repeat, the last match
    // wins. Nothing is written when no picture matches or pictureSize cannot read the bytes. Any
    // kind other than png is tagged as JPEG. The goal size uses the format's size in points, or
    // else the pixel count taken as points, so a 300-pixel-wide image with no set width gets
    // \picwgoal6000. The hex data is split into 128-character lines.
    void picture(const QTextImageFormat& f)
    {
        const Picture* pic = nullptr;
        for (const Picture& p : m_story->pictures)
            if (p.name == f.name())
                pic = &p;
        if (!pic)
            return;
        QByteArray kind;
        const QSize px = pictureSize(pic->bytes, &kind);
        if (!px.isValid())
            return;
        const double w = f.width() > 0 ? f.width() : px.width();
        const double h = f.height() > 0 ? f.height() : px.height();
        m_out += "{\\pict" + QByteArray(kind == "png" ? "\\pngblip" : "\\jpegblip") + "\\picw"
                 + QByteArray::number(px.width()) + "\\pich" + QByteArray::number(px.height()) + "\\picwgoal"
                 + QByteArray::number(twips(w)) + "\\pichgoal" + QByteArray::number(twips(h)) + "\n";
        const QByteArray hex = pic->bytes.toHex();
        for (qsizetype i = 0; i < hex.size(); i += 128)
            m_out += hex.mid(i, 128) + "\n";
        m_out += "}";
    }

    // The three closing braces end the inner result group, \fldrslt and \field opened in runs(),
    // and the matching bookmark end follows. This does nothing when no field is open.
    void closeField()
    {
        if (!m_openField)
            return;
        m_out += "}}}{\\*\\bkmkend " + m_openFieldName + "}";
        m_openField = 0;
    }
    // The bookmark name of the open field, kept so that closeField writes a \bkmkend that matches
    // the \bkmkstart. It has meaning only while m_openField is nonzero.
    QByteArray m_openFieldName;

    // Runs in a row that share a positive FieldId form one field. The field opens at the first run
    // with a new id and closes when the id changes or the paragraph ends, so no field crosses a
    // paragraph. For example, ids 0,5,5,7,0 give plain text, field 5 around the second and third
    // runs, field 7 around the fourth, and plain text again.
    void runs(const Para& p)
    {
        for (const Run& r : p.runs) {
            // A run with no FieldId reads as 0, which means "no field".
            const int id = r.format.intProperty(FieldId);
            if (id != m_openField)
                closeField();
            if (id > 0 && id != m_openField) {
                FieldAttrs a{id, r.format.stringProperty(FieldData), r.format.intProperty(FieldKind),
                             r.format.boolProperty(FieldChangeable), r.format.boolProperty(FieldDeletable)};
                m_openFieldName = fieldBookmarkName(a).toLatin1();
                // The bookmark carries our attributes; the field itself is a
                // merge field that Word and LibreOffice show with its result,
                // or a page field that they number themselves.
                m_out += "{\\*\\bkmkstart " + m_openFieldName + "}{\\field{\\*\\fldinst { "
                         + escape(fieldInstruction(a)) + " }}{\\fldrslt {";
                m_openField = id;
            }
            // An image run skips charProps. Inside a field, the image lands in the field result.
            if (r.format.isImageFormat()) {
                picture(r.format.toImageFormat());
                continue;
            }
            const QByteArray props = charProps(r.format);
            // Each run gets its own group so its properties do not carry over to the next run. The
            // space after the control words is written only when there are any.
            m_out += "{" + props + (props.isEmpty() ? "" : " ") + escape(r.text) + "}";
        }
        closeField();
    }

    // Left alignment is the default and writes nothing. Lengths are in points and converted to
    // twips. A proportional line height is a percentage scaled against 240 twips for single
    // spacing, so 150% gives \sl360\slmult1. A fixed height is written as a negative \sl (exact)
    // and a minimum height as a positive one. A left tab writes only its \tx position.
    QByteArray paraProps(const QTextBlockFormat& b)
    {
        QByteArray p;
        switch (b.alignment() & Qt::AlignHorizontal_Mask) {
        case Qt::AlignHCenter: p += "\\qc"; break;
        case Qt::AlignRight: p += "\\qr"; break;
        case Qt::AlignJustify: p += "\\qj"; break;
        default: break;
        }
        if (b.leftMargin() != 0)
            p += "\\li" + QByteArray::number(twips(b.leftMargin()));
        if (b.rightMargin() != 0)
            p += "\\ri" + QByteArray::number(twips(b.rightMargin()));
        if (b.textIndent() != 0)
            p += "\\fi" + QByteArray::number(twips(b.textIndent()));
        if (b.topMargin() != 0)
            p += "\\sb" + QByteArray::number(twips(b.topMargin()));
        if (b.bottomMargin() != 0)
            p += "\\sa" + QByteArray::number(twips(b.bottomMargin()));
        if (b.hasProperty(QTextFormat::LineHeightType)) {
            switch (b.lineHeightType()) {
            case QTextBlockFormat::ProportionalHeight:
                p += "\\sl" + QByteArray::number(std::lround(b.lineHeight() * 2.4)) + "\\slmult1";
                break;
            case QTextBlockFormat::FixedHeight:
                p += "\\sl-" + QByteArray::number(twips(b.lineHeight())) + "\\slmult0";
                break;
            case QTextBlockFormat::MinimumHeight:
                p += "\\sl" + QByteArray::number(twips(b.lineHeight())) + "\\slmult0";
                break;
            default:
                break;
            }
        }
        if (b.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            p += "\\pagebb";
        for (const QTextOption::Tab& t : b.tabPositions()) {
            switch (t.type) {
            case QTextOption::RightTab: p += "\\tqr"; break;
            case QTextOption::CenterTab: p += "\\tqc"; break;
            case QTextOption::DelimiterTab: p += "\\tqdec"; break;
            default: break;
            }
            p += "\\tx" + QByteArray::number(twips(t.position));
        }
        return p;
    }

    QByteArray listWords(const Para& p) const
    {
        if (!p.list)
            return {};
        // Tells the list writer whether the paragraph already sets its own left margin or
        // first-line indent, which paraProps has written.
        const bool indented = p.blockFormat.leftMargin() != 0 || p.blockFormat.textIndent() != 0;
        return m_lists.words(*m_story, p.list, indented);
    }

    // A table inside a table cell: RTF readers disagree on nested tables, so
    // its rows become lines with the cells separated by tabs.
    void flatTable(const Table& t, bool inCell)
    {
        // Cells are grouped by starting row in t.cells order, so a cell that spans rows appears
        // only in its first row.
        std::vector<std::vector<const Cell*>> rows(size_t(t.rows));
        for (const Cell& c : t.cells)
            rows[size_t(c.row)].push_back(&c);
        // Each row becomes one \intbl paragraph with tabs between cells. Only the paragraphs of a
        // cell are written; tables nested deeper are not.
        for (const auto& row : rows) {
            m_out += "\\pard\\plain";
            if (inCell)
                m_out += "\\intbl";
            m_out += " ";
            bool first = true;
            for (const Cell* c : row) {
                if (!first)
                    m_out += "\\tab ";
                first = false;
                if (c->content)
                    for (const Item& it : c->content->items)
                        if (it.para)
                            runs(*it.para), m_out += " ";
            }
            m_out += "\\par\n";
        }
    }

    // Columns start with equal shares of the text width; a 9638-twip width and 3 columns give 3212
    // each. A fixed constraint is converted from layout pixels, and a percentage is taken of the
    // text width, so 50% gives 4819. Boundaries add up each width clamped to at least 1, so every
    // \cellx is strictly greater than the one before.
    void table(const Table& t)
    {
        // Column boundaries in twips.
        std::vector<int> widths(size_t(t.cols), textWidthTwips() / t.cols);
        const QList<QTextLength> constraints = t.format.columnWidthConstraints();
        for (int c = 0; c < t.cols && c < constraints.size(); ++c) {
            const QTextLength& l = constraints[c];
            if (l.type() == QTextLength::FixedLength && l.rawValue() > 0) // layout pixels, not points
                widths[size_t(c)] = int(std::lround(l.rawValue() * kTwipsPerLayoutPixel));
            else if (l.type() == QTextLength::PercentageLength && l.rawValue() > 0)
                widths[size_t(c)] = int(textWidthTwips() * l.rawValue() / 100);
        }
        std::vector<int> right(size_t(t.cols));
        int acc = 0;
        for (int c = 0; c < t.cols; ++c)
            right[size_t(c)] = acc += std::max(1, widths[size_t(c)]);

        // Which cell covers each slot.
        std::vector<const Cell*> slot(size_t(t.rows) * size_t(t.cols), nullptr);
        // slot[r * cols + k] names the cell covering that slot, or null where no cell covers it.
        for (const Cell& c : t.cells)
            for (int r = c.row; r < c.row + c.rowSpan; ++r)
                for (int k = c.col; k < c.col + c.colSpan; ++k)
                    slot[size_t(r) * size_t(t.cols) + size_t(k)] = &c;

        const double border = t.format.border();
        QByteArray borderProps;
        if (border > 0) {
            const QColor bc = t.format.borderBrush().style() == Qt::NoBrush ? QColor(Qt::black) : t.format.borderBrush().color();
            // The border width is converted to twips and clamped to 1–75. The colour is derived as
            // in gather, so its index already exists.
            const QByteArray one = "\\brdrs\\brdrw" + QByteArray::number(std::clamp(twips(border), 1, 75)) + "\\brdrcf"
                                   + QByteArray::number(colorIndex(bc));
            borderProps = "\\clbrdrt" + one + "\\clbrdrl" + one + "\\clbrdrb" + one + "\\clbrdrr" + one;
        }
        for (int r = 0; r < t.rows; ++r) {
            m_out += "\\trowd\\trgaph108\\trleft0";
            std::vector<const Cell*> rowCells;
            // A slot takes the covering cell's remaining columns as one RTF cell with one \cellx
            // at its right edge. For example, a cell at column 0 spanning 2 gives \cellx right[1],
            // and the loop moves on to column 2. A vertically merged cell writes \clvmgf in its
            // first row and \clvmrg in later rows. An empty slot counts as one column.
            for (int c = 0; c < t.cols;) {
                const Cell* cell = slot[size_t(r) * size_t(t.cols) + size_t(c)];
                int span = cell ? (cell->col + cell->colSpan - c) : 1;
                span = std::max(1, span);
                if (cell && cell->rowSpan > 1)
                    m_out += cell->row == r ? "\\clvmgf" : "\\clvmrg";
                if (cell) {
                    const QTextCharFormat& f = cell->format;
                    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
                        m_out += "\\clcbpat" + QByteArray::number(colorIndex(f.background().color()));
                    const auto va = f.verticalAlignment();
                    if (va == QTextCharFormat::AlignMiddle)
                        m_out += "\\clvertalc";
                    else if (va == QTextCharFormat::AlignBottom)
                        m_out += "\\clvertalb";
                }
                m_out += borderProps;
                m_out += "\\cellx" + QByteArray::number(right[size_t(c + span - 1)]);
                // Only the row where a cell starts supplies its text. Continuation slots and empty
                // slots get an empty \intbl paragraph.
                rowCells.push_back(cell && cell->row == r ? cell : nullptr);
                c += span;
            }
            m_out += "\n";
            for (const Cell* cell : rowCells) {
                if (cell && cell->content)
                    flow(*cell->content, true);
                else
                    m_out += "\\pard\\plain\\intbl ";
                m_out += "\\cell\n";
            }
            m_out += "\\row\n";
        }
    }

    void flow(const Flow& f, bool inCell)
    {
        for (size_t i = 0; i < f.items.size(); ++i) {
            const Item& it = f.items[i];
            const bool last = i + 1 == f.items.size();
            if (it.para) {
                const Para& p = *it.para;
                if (p.list)
                    m_out += m_lists.listText(*m_story, p.list, {});
                m_out += "\\pard\\plain" + paraProps(p.blockFormat) + listWords(p) + (inCell ? "\\intbl " : " ");
                runs(*it.para);
                // In a cell the last paragraph ends with \cell instead.
                if (!(inCell && last))
                    m_out += "\\par\n";
            } else if (inCell) {
                // A table inside a cell is flattened. Only top-level tables become real RTF rows.
                flatTable(*it.table, true);
            } else {
                table(*it.table);
            }
        }
    }
};

} // namespace

QByteArray writeRtf(const Content& content, const PageSetup& page)
{
    // A new writer for each call, because run() relies on starting with empty font and colour
    // lists.
    return RtfWriter(content, page).run();
}

} // namespace orv::doc::detail
