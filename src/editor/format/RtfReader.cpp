// RTF reader: a tokenizer and a stack of group states. Whatever it does not
// know it skips; nesting, picture sizes and table sizes are capped, and every
// structure goes through validate() before a document is built from it.
#include "editor/format/FieldNames.h"
#include "editor/format/Formats.h"
#include "editor/format/Lists.h"
#include "editor/format/PagePainter.h"
#include "editor/format/RtfLists.h"

#include "platform/Error.h"
#include "platform/TextCodec.h"

#include <QHash>
#include <QTextLength>
#include <algorithm>
#include <cmath>
#include <map>

namespace orv::doc::detail {

namespace {

// Groups nested deeper than this are skipped whole by skipGroup(), so the state stack never holds
// more than kMaxDepth entries.
constexpr int kMaxDepth = 512;
// Upper bound on one picture's bytes: hex input stops growing at twice this, and a longer \bin
// ends reading.
constexpr qsizetype kMaxPictureBytes = 64 * 1024 * 1024;

// Where the current group's text and control words go; Skip drops everything until that group
// closes.
enum class Dest { Text, Skip, FontTable, FontName, ColorTable, FieldInst, Pict, BookmarkStart, BookmarkEnd, List, Pn, PnText };

// Character properties of a group. Each nested group starts with a copy of its parent's, which
// returns when the group closes.
struct CharState {
    bool bold = false, italic = false, underline = false, strike = false;
    int vertical = 0; // 1 super, 2 sub
    int font = -1;
    // Font size in half points from \fs; 0 means no size was set.
    int sizeHalf = 0;
    // Indices into the colour table; 0 leaves the colour unset.
    int fg = 0, bg = 0;
    int fieldSlot = -1; // index into the reader's fallback fields
};

// Paragraph properties in twips as read. blockFormat() converts them when the paragraph ends, so
// the state of the group that is open at \par decides the paragraph's format.
struct ParaState {
    int align = 0; // 0 left, 1 centre, 2 right, 3 justify
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0;
    // \sl: a positive value is a minimum height, a negative one an exact height, and with \slmult
    // a positive value is a multiple in 240ths of a line.
    int sl = 0;
    bool slmult = false;
    bool pageBefore = false;
    bool inTable = false;
    QList<QTextOption::Tab> tabs;
    // Set by \tqr, \tqc or \tqdec and consumed by the next \tx.
    QTextOption::TabType nextTabType = QTextOption::LeftTab;
    int ls = 0, ilvl = 0;  // list of the list table
    RtfParaNumbering pn;   // or older paragraph numbering
};

// One cell's definition, built from the cl and brdr words before its \cellx; right is the cell's
// right boundary in twips.
struct CellDef {
    int right = 0;
    bool hMergeFirst = false, hMerge = false, vMergeFirst = false, vMerge = false;
    int background = 0;
    int borderTwips = 0;
    int borderColor = 0;
    int valign = 0; // 0 top, 1 centre, 2 bottom
};

// Everything a group restores on its closing brace: run() pushes a copy on '{' and endGroup() pops
// it on '}'.
struct State {
    Dest dest = Dest::Text;
    CharState chr;
    ParaState para;
    int uc = 1;
    int story = 0; // 0 body, 1 footer
    // Picture being read in this group.
    bool pictHere = false;
    RtfListGroup listGroup = RtfListGroup::None; // inside the list destinations
    bool pnAfter = false;                        // \pntxta rather than \pntxtb
};

// A finished row waiting for flushTable(): its cell definitions and one flow per cell, in order.
struct PendingRow {
    std::vector<CellDef> defs;
    std::vector<std::unique_ptr<Flow>> cells;
};

// Builds one story (body or footer) as paragraphs and table rows arrive.
struct StoryBuilder {
    Story story;
    // The paragraph being filled. endParagraph() moves it out and puts an empty one in its place,
    // so it is never null.
    std::unique_ptr<Para> para = std::make_unique<Para>();
    std::unique_ptr<Flow> cell;       // paragraphs of the cell being read
    // Cells of the row being read; endRow() moves them into a PendingRow.
    std::vector<std::unique_ptr<Flow>> rowCells;
    std::vector<PendingRow> rows;
    std::vector<CellDef> defs;        // the current row definition
    // Collects the cl and brdr words since the last \cellx, which stamps its right edge and
    // appends it to defs.
    CellDef nextDef;
    // Set by \page; the next paragraph to end gets a page break before it.
    bool pageBreakPending = false;
    // Turns list keys (an \ls number, or -1 for old numbering) into the story's lists as
    // paragraphs end.
    ListAssigner lists;
};

// Reads the bytes in one pass. run() dispatches braces, control words and text; control words
// change the top State or the story builders, and text goes to the current destination. At the
// end, both stories are finished and validated.
class RtfReader {
public:
    // Keeps only a reference to data, so the bytes must outlive the reader; readRtf() builds one
    // and runs it within a single call.
    explicit RtfReader(const QByteArray& data) : m_data(data) {}

    ReadResult run()
    {
        m_stack.push_back(State());
        while (m_pos < m_data.size()) {
            const char ch = m_data[m_pos];
            if (ch == '{') {
                ++m_pos;
                // At the depth cap the whole group is skipped instead of pushed, so its content is
                // lost but the stack stays bounded.
                if (int(m_stack.size()) >= kMaxDepth) {
                    skipGroup();
                    continue;
                }
                m_stack.push_back(m_stack.back());
                // Only the group in which \pict was read finishes the picture in endGroup().
                m_stack.back().pictHere = false;
            } else if (ch == '}') {
                ++m_pos;
                endGroup();
            } else if (ch == '\\') {
                ++m_pos;
                control();
            } else if (ch == '\r' || ch == '\n') {
                ++m_pos;
            } else {
                ++m_pos;
                byteText(quint8(ch));
            }
        }
        // Groups left open at the end are closed as if their braces were present, so their end
        // actions still run.
        while (m_stack.size() > 1)
            endGroup();
        flushText();
        // Both stories are finished even when no footer was read; finishStory() then gives the
        // footer a single empty paragraph.
        finishStory(m_body);
        finishStory(m_footer);
        ReadResult r;
        r.content.body = std::move(m_body.story);
        r.content.footer = std::move(m_footer.story);
        r.page = m_page;
        // Some writers give the portrait size and the landscape flag.
        if (m_landscape && r.page.width > 0 && r.page.width < r.page.height)
            std::swap(r.page.width, r.page.height);
        validate(r.content.body.flow);
        validate(r.content.footer.flow);
        return r;
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
    std::vector<State> m_stack;
    StoryBuilder m_body, m_footer;
    // Starts all zero; \paperw, \paperh and the \marg words fill it in, clamped at 0.
    PageSetup m_page{0, 0, 0, 0, 0, 0};
    bool m_landscape = false; // the paper lies on its long side
    // Font table: font number to family name, at most 4096 entries.
    std::map<int, QString> m_fonts;
    int m_fontBeingDefined = 0;
    // From \deff: runs in this font get no family, so they keep the editor's default font.
    int m_defaultFont = 0;
    // Colour table in file order. Index 0 is the entry before the first semicolon. An entry
    // without components is stored invalid, so it sets no colour.
    QList<QColor> m_colors;
    QColor m_colorBeingDefined;
    bool m_colorHasComponents = false;
    QString m_fontName;
    // Pending bytes of text (code page 1252) and their state.
    QByteArray m_textBytes;
    int m_skipAfterUnicode = 0;
    // Fields.
    QString m_instruction;
    struct FallbackField {
        FieldAttrs attrs;
    };
    // Fields built from instructions that carry no bookmark of ours; CharState::fieldSlot indexes
    // into this list.
    std::vector<FallbackField> m_fallbackFields;
    // The field named by an open bookmark of ours. While it is set, it overrides fieldSlot for
    // every run.
    std::optional<FieldAttrs> m_bookmarkField;
    QString m_bookmarkName;
    // Fallback fields get ids counting up from this value.
    int m_nextFallbackId = 1000000;
    // Picture.
    QByteArray m_pictHex;
    QByteArray m_pictBin;
    QByteArray m_pictKind;
    // \picwgoal and \pichgoal are in twips (0 means use the image's own size); \picscalex and
    // \picscaley are in percent.
    int m_picwGoal = 0, m_pichGoal = 0, m_scaleX = 100, m_scaleY = 100;
    int m_pictureCount = 0;
    RtfListTable m_listTable;

    State& st() { return m_stack.back(); }
    // The story follows the top group's state, so text after a footer group closes goes back to
    // the body.
    StoryBuilder& story() { return st().story == 1 ? m_footer : m_body; }

    // Called just after '{', so depth starts at 1. A backslash skips the byte after it, so escaped
    // braces do not change the depth.
    void skipGroup()
    {
        // Skips to the matching brace without growing the stack.
        int depth = 1;
        while (m_pos < m_data.size() && depth > 0) {
            const char ch = m_data[m_pos++];
            if (ch == '\\')
                ++m_pos;
            else if (ch == '{')
                ++depth;
            else if (ch == '}')
                --depth;
        }
    }

    // Pending text is flushed with the closing group's formatting before that state is popped. The
    // closing group's destination then decides what is finished, compared with the parent's, so
    // only the outermost group of a destination acts.
    void endGroup()
    {
        flushText();
        if (m_stack.size() <= 1)
            return; // an unbalanced closing brace: ignore it
        const State closing = st();
        m_stack.pop_back();
        switch (closing.dest) {
        case Dest::FontName:
        case Dest::FontTable:
            // A font table that closes with an unterminated name still defines that font.
            if (closing.dest == Dest::FontName || !m_fontName.isEmpty())
                defineFont();
            break;
        case Dest::Pict:
            if (closing.pictHere)
                endPicture();
            break;
        case Dest::BookmarkStart:
            // Only the outermost bookmark group parses the name. A recognised field name becomes
            // the field of all text until its matching bookmark end.
            if (st().dest != Dest::BookmarkStart) {
                if (auto f = parseFieldBookmarkName(m_bookmarkName.trimmed()))
                    m_bookmarkField = f;
            }
            break;
        case Dest::List:
            // A list or override is complete only when the group kind changes at this brace; an
            // inner group of the same kind does nothing.
            if (closing.listGroup != st().listGroup)
                m_listTable.endGroup(closing.listGroup);
            break;
        case Dest::BookmarkEnd:
            // The field ends only at a bookmark end whose name parses to the same id; every other
            // bookmark end leaves it open.
            if (st().dest != Dest::BookmarkEnd && m_bookmarkField
                && parseFieldBookmarkName(m_bookmarkName.trimmed()).has_value()
                && parseFieldBookmarkName(m_bookmarkName.trimmed())->id == m_bookmarkField->id)
                m_bookmarkField.reset();
            break;
        default:
            break;
        }
        // Leaving the footer group finishes the footer, so its last paragraph and any pending
        // table are built before body text resumes.
        if (closing.story == 1 && st().story != 1)
            finishStory(m_footer);
    }

    // Trims the collected name and one trailing semicolon; an empty name defines nothing. The
    // buffer is cleared either way.
    void defineFont()
    {
        QString name = m_fontName.trimmed();
        if (name.endsWith(QLatin1Char(';')))
            name.chop(1);
        if (!name.isEmpty() && m_fonts.size() < 4096)
            m_fonts[m_fontBeingDefined] = name.trimmed();
        m_fontName.clear();
    }

    // ---- text --------------------------------------------------------

    void byteText(quint8 b)
    {
        if (m_skipAfterUnicode > 0) {
            --m_skipAfterUnicode;
            return;
        }
        switch (st().dest) {
        case Dest::Text:
            // Text bytes are collected and later decoded together as code page 1252 by
            // flushText(), which has to run before any formatting change.
            m_textBytes.append(char(b));
            break;
        case Dest::FontTable:
        case Dest::FontName:
            m_fontName += QChar(b);
            // A semicolon ends the font entry.
            if (b == ';')
                defineFont();
            break;
        case Dest::ColorTable:
            // Each semicolon closes one colour. Components start at black again after each entry.
            if (b == ';') {
                m_colors.append(m_colorHasComponents ? m_colorBeingDefined : QColor());
                m_colorBeingDefined = QColor(0, 0, 0);
                m_colorHasComponents = false;
            }
            break;
        case Dest::FieldInst:
            m_instruction += QChar(b);
            break;
        case Dest::Pict:
            // Only hex digits count; whitespace and anything else inside the picture data is
            // ignored.
            if (isxdigit(b) && m_pictHex.size() < 2 * kMaxPictureBytes)
                m_pictHex.append(char(b));
            break;
        case Dest::BookmarkStart:
        case Dest::BookmarkEnd:
            m_bookmarkName += QChar(b);
            break;
        case Dest::List:
        case Dest::PnText:
            // Level texts hold their placeholders as the codes 0 to 8.
            listText(b < 0x20 ? QString(QChar(b)) : decodeWindows1252(QByteArray(1, char(b))));
            break;
        case Dest::Pn:
        case Dest::Skip:
            break;
        }
    }

    // Pending bytes are flushed first, so this character lands after them.
    void unicodeText(QChar c)
    {
        flushText();
        if (st().dest == Dest::Text)
            appendText(QString(c));
        else if (st().dest == Dest::FieldInst)
            m_instruction += c;
        else if (st().dest == Dest::BookmarkStart || st().dest == Dest::BookmarkEnd)
            m_bookmarkName += c;
        else if (st().dest == Dest::FontName || st().dest == Dest::FontTable)
            m_fontName += c;
        else if (st().dest == Dest::List || st().dest == Dest::PnText)
            listText(QString(c));
    }

    // In the list table, text goes to the level being read. In \pn it goes to the paragraph
    // outside the group: to its before or after text, chosen by the last \pntxtb or \pntxta.
    // Adding stops once that text holds 16 characters.
    void listText(const QString& text)
    {
        if (st().dest == Dest::List) {
            m_listTable.text(st().listGroup, text);
        } else {
            QString& t = st().pnAfter ? paraOutsidePn().pn.after : paraOutsidePn().pn.before;
            if (t.size() < 16)
                t += text;
        }
    }

    // The paragraph that a {\*\pn ...} group describes: the state around it.
    ParaState& paraOutsidePn()
    {
        // Walks down from the top of the stack to the first group that is not part of the \pn
        // destination; the bottom state is the last resort.
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
            if (it->dest != Dest::Pn && it->dest != Dest::PnText)
                return it->para;
        return m_stack.front().para;
    }

    // Control words inside the list table and the paragraph numbering.
    void listControl(const QByteArray& w, bool hasParam, int param)
    {
        State& s = st();
        if (w == "u") {
            unicode(param);
        } else if (s.dest == Dest::List) {
            // The table's answer becomes the group's kind. Skip also turns the whole group into a
            // skipped destination.
            s.listGroup = m_listTable.control(s.listGroup, w, hasParam, param);
            if (s.listGroup == RtfListGroup::Skip)
                s.dest = Dest::Skip;
        } else if (w == "pntxtb" || w == "pntxta") {
            s.dest = Dest::PnText;
            s.pnAfter = w == "pntxta";
            (s.pnAfter ? paraOutsidePn().pn.after : paraOutsidePn().pn.before).clear();
        } else {
            paraOutsidePn().pn.control(w, param);
        }
    }

    // The list of a paragraph that ends now (0 for none). The list's own
    // indent places the item, so an indent of the paragraph would double it.
    int paragraphList(StoryBuilder& sb, const ParaState& pa, QTextBlockFormat& b)
    {
        std::optional<QTextListFormat> format;
        int key = 0, level = 0;
        if (pa.ls > 0 && (format = m_listTable.format(pa.ls, pa.ilvl))) {
            key = pa.ls;
            level = pa.ilvl;
        } else if (pa.pn.on) {
            format = pa.pn.format();
            key = -1;
            level = pa.pn.level;
        } else {
            sb.lists.end(-1); // old numbering starts again after an unnumbered paragraph
            return 0;
        }
        b.clearProperty(QTextFormat::BlockLeftMargin);
        b.clearProperty(QTextFormat::TextIndent);
        // The result becomes Para::list; the early return above gives 0 for no list.
        return sb.lists.assign(sb.story, key, level, *format);
    }

    void flushText()
    {
        if (m_textBytes.isEmpty())
            return;
        const QString text = decodeWindows1252(m_textBytes);
        m_textBytes.clear();
        appendText(text);
    }

    // Builds the run format from the top group's CharState. Properties left at their defaults are
    // not set, so equal states give equal formats and appendRun() can merge their runs.
    QTextCharFormat charFormat() const
    {
        const CharState& c = m_stack.back().chr;
        QTextCharFormat f;
        if (c.bold)
            f.setFontWeight(QFont::Bold);
        if (c.italic)
            f.setFontItalic(true);
        if (c.underline)
            f.setFontUnderline(true);
        if (c.strike)
            f.setFontStrikeOut(true);
        if (c.vertical == 1)
            f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        else if (c.vertical == 2)
            f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        if (c.font >= 0 && c.font != m_defaultFont) {
            auto it = m_fonts.find(c.font);
            if (it != m_fonts.end())
                f.setFontFamilies({it->second});
        }
        // Half points to points: \fs24 gives 12 pt.
        if (c.sizeHalf > 0)
            f.setFontPointSize(c.sizeHalf / 2.0);
        // A colour index outside the table, or one naming an invalid entry, leaves the colour
        // unset.
        if (c.fg > 0 && c.fg < m_colors.size() && m_colors[c.fg].isValid())
            f.setForeground(m_colors[c.fg]);
        if (c.bg > 0 && c.bg < m_colors.size() && m_colors[c.bg].isValid())
            f.setBackground(m_colors[c.bg]);
        const FieldAttrs* field = nullptr;
        // A bookmark field wins over a fallback field.
        if (m_bookmarkField)
            field = &*m_bookmarkField;
        else if (c.fieldSlot >= 0 && c.fieldSlot < int(m_fallbackFields.size()))
            field = &m_fallbackFields[size_t(c.fieldSlot)].attrs;
        if (field) {
            f.setProperty(FieldId, field->id);
            f.setProperty(FieldData, field->data);
            f.setProperty(FieldKind, field->kind);
            f.setProperty(FieldChangeable, field->changeable);
            f.setProperty(FieldDeletable, field->deletable);
        }
        return f;
    }

    void appendRun(const QString& text, const QTextCharFormat& f)
    {
        Para& p = *story().para;
        // Image runs are never merged, since each object replacement character needs its own image
        // format.
        if (!p.runs.empty() && p.runs.back().format == f && !f.isImageFormat())
            p.runs.back().text += text;
        else
            p.runs.push_back({f, text});
    }

    void appendText(const QString& text)
    {
        if (text.isEmpty())
            return;
        appendRun(cleanRunText(text), charFormat());
    }

    // ---- paragraphs and tables --------------------------------------

    QTextBlockFormat blockFormat(const ParaState& p) const
    {
        // Twip values are divided by 20 (twips per point), so \li720 becomes a left margin of 36.
        QTextBlockFormat b;
        static const Qt::Alignment aligns[4] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
        if (p.align > 0)
            b.setAlignment(aligns[p.align & 3]);
        if (p.li)
            b.setLeftMargin(p.li / 20.0);
        if (p.ri)
            b.setRightMargin(p.ri / 20.0);
        if (p.fi)
            b.setTextIndent(p.fi / 20.0);
        if (p.sb)
            b.setTopMargin(p.sb / 20.0);
        if (p.sa)
            b.setBottomMargin(p.sa / 20.0);
        // With \slmult, \sl360 gives 150% proportional height; \sl-300 gives an exact 15; a
        // positive \sl without \slmult gives a minimum height.
        if (p.sl > 0 && p.slmult)
            b.setLineHeight(p.sl / 2.4, QTextBlockFormat::ProportionalHeight);
        else if (p.sl < 0)
            b.setLineHeight(-p.sl / 20.0, QTextBlockFormat::FixedHeight);
        else if (p.sl > 0)
            b.setLineHeight(p.sl / 20.0, QTextBlockFormat::MinimumHeight);
        if (p.pageBefore)
            b.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        if (!p.tabs.isEmpty())
            b.setTabPositions(p.tabs);
        return b;
    }

    // Moves the filled paragraph out and formats it from the top group's ParaState. Inside a table
    // (\intbl or a cell end) it goes into the current cell. Otherwise any pending rows are first
    // turned into a table, and the paragraph follows that table in the story.
    void endParagraph(bool endsCell)
    {
        flushText();
        StoryBuilder& sb = story();
        std::unique_ptr<Para> p = std::move(sb.para);
        sb.para = std::make_unique<Para>();
        p->blockFormat = blockFormat(st().para);
        p->list = paragraphList(sb, st().para, p->blockFormat);
        // A \page read earlier puts the break before this paragraph.
        if (sb.pageBreakPending) {
            p->blockFormat.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            sb.pageBreakPending = false;
        }
        if (st().para.inTable || endsCell) {
            if (!sb.cell)
                sb.cell = std::make_unique<Flow>();
            Item it;
            it.para = std::move(p);
            sb.cell->items.push_back(std::move(it));
            return;
        }
        flushTable(sb);
        Item it;
        it.para = std::move(p);
        sb.story.flow.items.push_back(std::move(it));
    }

    void endCell()
    {
        // The cell's last paragraph is ended into sb.cell. Cells past the column cap are dropped,
        // and the reset keeps the next cell from inheriting their paragraphs.
        endParagraph(true);
        StoryBuilder& sb = story();
        if (sb.rowCells.size() < size_t(kMaxTableColumns))
            sb.rowCells.push_back(std::move(sb.cell));
        sb.cell.reset();
    }

    void endRow(StoryBuilder& sb)
    {
        // A non-empty unfinished cell counts as the row's last cell. A row without any cell is
        // ignored, and rows past 32767 are dropped. The row keeps a copy of the current
        // definitions, so later rows without \trowd reuse them.
        if (sb.cell && !sb.cell->items.empty())
            sb.rowCells.push_back(std::move(sb.cell));
        sb.cell.reset();
        if (sb.rowCells.empty())
            return;
        PendingRow row;
        row.defs = sb.defs;
        row.cells = std::move(sb.rowCells);
        sb.rowCells.clear();
        if (sb.rows.size() < 32767)
            sb.rows.push_back(std::move(row));
    }

    // Turns the pending rows into a table: the grid's columns are the union
    // of every row's cell boundaries.
    void flushTable(StoryBuilder& sb)
    {
        if (sb.rows.empty())
            return;
        std::vector<PendingRow> rows = std::move(sb.rows);
        sb.rows.clear();
        // Cells without a definition get one 1440 twips wide.
        for (PendingRow& r : rows) {
            int last = 0;
            // Right edges are forced to grow by at least one twip, so every cell has a width:
            // \cellx2000\cellx1000 becomes 2000 and 2001.
            for (CellDef& d : r.defs) {
                d.right = std::max(d.right, last + 1);
                last = d.right;
            }
            // A row with more cells than definitions gets 1440-twip cells after its last edge.
            while (r.defs.size() < r.cells.size()) {
                CellDef d;
                d.right = last += 1440;
                r.defs.push_back(d);
            }
        }
        // Columns are the sorted, deduplicated union of the right edges that cells use;
        // definitions without a cell are ignored. Rows with edges 2000, 4000 and 3000, 4000 give
        // columns ending at 2000, 3000 and 4000.
        std::vector<int> bounds;
        for (const PendingRow& r : rows)
            for (size_t i = 0; i < r.cells.size(); ++i)
                bounds.push_back(r.defs[i].right);
        std::sort(bounds.begin(), bounds.end());
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
        if (bounds.empty())
            return;
        // Beyond the column cap the rightmost edges are cut, and cells ending there are clamped
        // into the last column.
        if (bounds.size() > size_t(kMaxTableColumns))
            bounds.resize(size_t(kMaxTableColumns));
        const int cols = int(bounds.size());
        int nrows = int(rows.size());
        // Rows past the cell cap are dropped: with 10 columns, at most kMaxTableCells / 10 rows
        // remain.
        if (qint64(nrows) * cols > kMaxTableCells)
            nrows = int(kMaxTableCells / cols);

        Table t;
        t.rows = nrows;
        t.cols = cols;
        QList<QTextLength> widths;
        int prev = 0;
        for (int b : bounds) {
            // Twips to the layout's pixels, the unit the page is laid out in.
            widths.append(QTextLength(QTextLength::FixedLength, (b - prev) / kTwipsPerLayoutPixel));
            prev = b;
        }
        t.format.setColumnWidthConstraints(widths);
        t.format.setCellSpacing(0);
        t.format.setCellPadding(2);
        int maxBorder = 0, borderColor = 0;

        // A right edge's column index, found by binary search in bounds.
        auto colOf = [&](int right) {
            return int(std::lower_bound(bounds.begin(), bounds.end(), right) - bounds.begin());
        };
        // Index of the cell (in t.cells) that starts at each slot of the
        // previous row, for vertical merges.
        std::vector<int> above(size_t(cols), -1);
        for (int r = 0; r < nrows; ++r) {
            std::vector<int> here(size_t(cols), -1);
            int start = 0;
            int lastCell = -1;
            PendingRow& row = rows[size_t(r)];
            for (size_t i = 0; i < row.cells.size(); ++i) {
                const CellDef& d = row.defs[i];
                // A cell spans from start, the column after the previous cell, to end. In the
                // example above, a second cell ending at 4000 after a cell ending at 2000 spans
                // columns 1 to 2.
                const int end = std::min(colOf(d.right), cols - 1);
                // A cell whose edge falls at or before the previous cell's column, which can
                // happen once columns were cut, is dropped.
                if (end < start)
                    continue;
                maxBorder = std::max(maxBorder, d.borderTwips);
                if (d.borderColor)
                    borderColor = d.borderColor;
                // \clmrg widens the row's previous cell over this one's columns instead of adding
                // a cell; this cell's content is not used.
                if (d.hMerge && lastCell >= 0) {
                    Cell& c = t.cells[size_t(lastCell)];
                    if (c.row == r)
                        c.colSpan = end - c.col + 1;
                    start = end + 1;
                    continue;
                }
                // \clvmrg extends the cell above only if it covers exactly these columns and ends
                // on the previous row; otherwise a new cell is made.
                if (d.vMerge && above[size_t(start)] >= 0) {
                    Cell& c = t.cells[size_t(above[size_t(start)])];
                    if (c.col == start && c.col + c.colSpan - 1 == end && c.row + c.rowSpan == r) {
                        ++c.rowSpan;
                        for (int k = start; k <= end; ++k)
                            here[size_t(k)] = above[size_t(start)];
                        start = end + 1;
                        continue;
                    }
                }
                Cell c;
                c.row = r;
                c.col = start;
                c.colSpan = end - start + 1;
                QTextTableCellFormat cf;
                if (d.background > 0 && d.background < m_colors.size() && m_colors[d.background].isValid())
                    cf.setBackground(m_colors[d.background]);
                if (d.valign == 1)
                    cf.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                else if (d.valign == 2)
                    cf.setVerticalAlignment(QTextCharFormat::AlignBottom);
                c.format = cf;
                c.content = std::move(row.cells[i]);
                // Every cell gets at least one paragraph.
                if (!c.content || c.content->items.empty()) {
                    c.content = std::make_unique<Flow>();
                    c.content->addPara();
                }
                normaliseFlow(*c.content);
                t.cells.push_back(std::move(c));
                lastCell = int(t.cells.size() - 1);
                for (int k = start; k <= end; ++k)
                    here[size_t(k)] = lastCell;
                start = end + 1;
            }
            // This row's slot map becomes the previous row's map for the next vertical merge.
            above = here;
        }
        // The widest cell border is used for the whole table as twips / 20 with a minimum of 0.5,
        // so \brdrw10 gives 0.5. The colour is the last non-zero one read, with black as the
        // default.
        if (maxBorder > 0) {
            t.format.setBorder(std::max(0.5, maxBorder / 20.0));
            t.format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            QColor bc = Qt::black;
            if (borderColor > 0 && borderColor < m_colors.size() && m_colors[borderColor].isValid())
                bc = m_colors[borderColor];
            t.format.setBorderBrush(bc);
            t.format.setBorderCollapse(true);
        } else {
            t.format.setBorder(0);
        }
        Flow& flow = sb.story.flow;
        // A paragraph goes before the table when the flow is empty or already ends in a table, so
        // the flow never starts with a table and two tables never touch.
        if (flow.items.empty() || flow.items.back().table)
            flow.addPara();
        Item it;
        it.table = std::make_unique<Table>(std::move(t));
        flow.items.push_back(std::move(it));
    }

    // A cell's flow may hold only paragraphs here (RTF nested tables are
    // read as text), so it just has to start and end with one.
    static void normaliseFlow(Flow& f)
    {
        if (f.items.empty())
            f.addPara();
    }

    void finishStory(StoryBuilder& sb)
    {
        // Text after the last \par is a paragraph of its own.
        if (!sb.para->runs.empty() || sb.cell || !sb.rowCells.empty()) {
            // The top group's ParaState formats this last paragraph.
            State saved = st();
            // Leftover cells mean the input ended inside a row; that row is closed with the cells
            // it has.
            const bool inCell = sb.cell || !sb.rowCells.empty();
            if (!sb.para->runs.empty()) {
                std::unique_ptr<Para> p = std::move(sb.para);
                sb.para = std::make_unique<Para>();
                p->blockFormat = blockFormat(saved.para);
                p->list = paragraphList(sb, saved.para, p->blockFormat);
                Item it;
                it.para = std::move(p);
                if (inCell) {
                    if (!sb.cell)
                        sb.cell = std::make_unique<Flow>();
                    sb.cell->items.push_back(std::move(it));
                } else {
                    flushTable(sb);
                    sb.story.flow.items.push_back(std::move(it));
                }
            }
            if (inCell)
                endRow(sb);
        }
        // A story always ends with a paragraph, never with a table, and is never empty.
        flushTable(sb);
        if (sb.story.flow.items.empty() || sb.story.flow.items.back().table)
            sb.story.flow.addPara();
    }

    // ---- pictures ----------------------------------------------------

    void endPicture()
    {
        // \bin data, when present, wins over hex data.
        QByteArray bytes = m_pictBin.isEmpty() ? QByteArray::fromHex(m_pictHex) : m_pictBin;
        m_pictHex.clear();
        m_pictBin.clear();
        // Only \pngblip and \jpegblip pictures are kept; other kinds are dropped with their data.
        if (m_pictKind.isEmpty() || bytes.isEmpty())
            return;
        QByteArray kind;
        const QSize px = pictureSize(bytes, &kind);
        // A size that pictureSize() reports as invalid, or that is over 20000 in either direction,
        // drops the picture.
        if (!px.isValid() || px.width() > 20000 || px.height() > 20000)
            return;
        Story& s = story().story;
        Picture p;
        // Names count up within one reader (rtf-image-1.png, ...); any detected kind other than
        // png gets .jpg.
        p.name = QStringLiteral("rtf-image-%1.%2").arg(++m_pictureCount).arg(kind == "png" ? "png" : "jpg");
        p.bytes = bytes;
        s.pictures.push_back(p);
        QTextImageFormat f;
        f.setName(p.name);
        // Goal sizes are twips divided by 20, and the scale is a percentage: \picwgoal2880 with
        // \picscalex50 gives 72.
        const double w = m_picwGoal > 0 ? m_picwGoal / 20.0 : px.width();
        const double h = m_pichGoal > 0 ? m_pichGoal / 20.0 : px.height();
        f.setWidth(std::clamp(w * m_scaleX / 100.0, 1.0, 5000.0));
        f.setHeight(std::clamp(h * m_scaleY / 100.0, 1.0, 5000.0));
        flushText();
        appendRun(QString(QChar::ObjectReplacementCharacter), f);
    }

    // ---- control words -----------------------------------------------

    void control()
    {
        // Reads one control after a backslash: a non-letter is a control symbol; otherwise up to
        // 32 letters, an optional minus sign, digits and one delimiting space.
        if (m_pos >= m_data.size())
            return;
        const char c = m_data[m_pos];
        if (!isalpha(quint8(c))) {
            ++m_pos;
            symbol(c);
            return;
        }
        const qsizetype start = m_pos;
        // A word longer than 32 letters is cut there, and the remaining letters are read as text.
        while (m_pos < m_data.size() && isalpha(quint8(m_data[m_pos])) && m_pos - start < 32)
            ++m_pos;
        const QByteArray word = m_data.mid(start, m_pos - start);
        bool hasParam = false;
        qint64 param = 0;
        bool negative = false;
        if (m_pos < m_data.size() && m_data[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_data.size() && isdigit(quint8(m_data[m_pos]))) {
            // Only the first ten digits count, so the value fits qint64 before clamping:
            // 99999999999 reads as 9999999999, which then clamps to 2000000000.
            if (digits < 10)
                param = param * 10 + (m_data[m_pos] - '0');
            ++digits;
            ++m_pos;
            hasParam = true;
        }
        if (negative)
            param = -param;
        param = std::clamp<qint64>(param, -2000000000, 2000000000);
        // One space ends the word and is consumed; any further space is text.
        if (m_pos < m_data.size() && m_data[m_pos] == ' ')
            ++m_pos;
        controlWord(word, hasParam, int(param));
    }

    void symbol(char c)
    {
        switch (c) {
        case '\'': {
            // A truncated \' escape ends reading.
            if (m_pos + 2 > m_data.size()) {
                m_pos = m_data.size();
                return;
            }
            bool ok = false;
            // Two bytes that are not hex are consumed and produce nothing.
            const int v = m_data.mid(m_pos, 2).toInt(&ok, 16);
            m_pos += 2;
            if (ok)
                byteText(quint8(v));
            return;
        }
        case '~':
            unicodeText(QChar::Nbsp);
            return;
        case '_':
            unicodeText(QChar(0x2011));
            return;
        case '-':
            return; // optional hyphen
        case '*':
            // An ignorable destination: skip unless we know the group.
            m_ignorable = true;
            return;
        // A backslash before a line break acts as \par.
        case '\r':
        case '\n':
            controlWord("par", false, 0);
            return;
        case '\\':
        case '{':
        case '}':
            // Escaped \, { and } are literal text.
            byteText(quint8(c));
            return;
        default:
            return;
        }
    }
    // Set by \* and consumed by the very next control word only.
    bool m_ignorable = false;

    // Flushes text first, so pending bytes go to the destination they were read in.
    void setDest(Dest d)
    {
        flushText();
        st().dest = d;
    }

    void controlWord(const QByteArray& w, bool hasParam, int param)
    {
        const bool ignorable = m_ignorable;
        m_ignorable = false;
        if (m_skipAfterUnicode > 0) {
            // A control word counts as one character of the fallback.
            --m_skipAfterUnicode;
            return;
        }
        State& s = st();
        // In a skipped group nothing has effect, not even a destination word.
        if (s.dest == Dest::Skip)
            return;
        CharState& ch = s.chr;
        ParaState& pa = s.para;
        // Toggle words without a parameter mean on; \b0 means off.
        const int on = hasParam ? param : 1;

        // Destinations.
        if (w == "fonttbl") return setDest(Dest::FontTable);
        if (w == "colortbl") {
            setDest(Dest::ColorTable);
            m_colorBeingDefined = QColor(0, 0, 0);
            return;
        }
        // A footer group starts the footer afresh, so the last such group in the file wins. Its
        // text goes to the footer until the group closes.
        if (w == "footer" || w == "footerr") {
            flushText();
            s.story = 1;
            s.dest = Dest::Text;
            m_footer = StoryBuilder();
            return;
        }
        if (w == "pict") {
            setDest(Dest::Pict);
            s.pictHere = true;
            m_pictHex.clear();
            m_pictBin.clear();
            m_pictKind.clear();
            m_picwGoal = m_pichGoal = 0;
            m_scaleX = m_scaleY = 100;
            return;
        }
        if (w == "fldinst") {
            setDest(Dest::FieldInst);
            m_instruction.clear();
            return;
        }
        if (w == "fldrslt") {
            flushText();
            s.dest = Dest::Text;
            beginFieldResult();
            return;
        }
        if (w == "field" || w == "shppict" || w == "fldrslt")
            return;
        if (w == "listtable" || w == "listoverridetable") {
            // Tables stand side by side; one inside another would restart
            // the list that the outer group is still reading.
            if (s.dest == Dest::List)
                return setDest(Dest::Skip);
            setDest(Dest::List);
            s.listGroup = w == "listtable" ? RtfListGroup::Table : RtfListGroup::OverrideTable;
            return;
        }
        if (w == "pn" && ignorable) { // a bare \pn outside its {\*\pn ...} group would swallow the text
            setDest(Dest::Pn);
            paraOutsidePn().pn = RtfParaNumbering();
            return;
        }
        if (w == "bkmkstart") {
            setDest(Dest::BookmarkStart);
            m_bookmarkName.clear();
            return;
        }
        if (w == "bkmkend") {
            setDest(Dest::BookmarkEnd);
            m_bookmarkName.clear();
            return;
        }
        // These destinations are skipped together with their whole group.
        if (w == "stylesheet" || w == "info" || w == "header" || w == "headerl" || w == "headerr" || w == "headerf"
            || w == "footerl" || w == "footerf" || w == "nonshppict" || w == "rsidtbl"
            || w == "generator" || w == "themedata" || w == "colorschememapping" || w == "latentstyles"
            || w == "datastore" || w == "xmlnstbl" || w == "pgdsctbl" || w == "object" || w == "shp"
            || w == "do" || w == "fldtype" || w == "datafield" || w == "formfield" || w == "pntext"
            || w == "listtext" || w == "footnote" || w == "annotation" || w == "atnid" || w == "atnauthor")
            return setDest(Dest::Skip);
        // An ignorable destination we do not know is skipped wherever it
        // stands (font tables and pictures hold them too).
        if (ignorable && !isKnownInline(w))
            return setDest(Dest::Skip);

        // Words inside list and \pn groups go to listControl() only.
        if (s.dest == Dest::List || s.dest == Dest::Pn || s.dest == Dest::PnText)
            return listControl(w, hasParam, param);
        if (s.dest == Dest::FontTable || s.dest == Dest::FontName) {
            // \fN starts a new font entry inside the font table.
            if (w == "f") {
                m_fontBeingDefined = param;
                m_fontName.clear();
                s.dest = Dest::FontName;
            }
            return;
        }
        if (s.dest == Dest::ColorTable) {
            const int v = std::clamp(param, 0, 255);
            if (w == "red") m_colorBeingDefined.setRed(v), m_colorHasComponents = true;
            else if (w == "green") m_colorBeingDefined.setGreen(v), m_colorHasComponents = true;
            else if (w == "blue") m_colorBeingDefined.setBlue(v), m_colorHasComponents = true;
            return;
        }
        if (s.dest == Dest::Pict) {
            if (w == "pngblip") m_pictKind = "png";
            else if (w == "jpegblip") m_pictKind = "jpeg";
            else if (w == "picwgoal") m_picwGoal = std::clamp(param, 0, 1000000);
            else if (w == "pichgoal") m_pichGoal = std::clamp(param, 0, 1000000);
            else if (w == "picscalex") m_scaleX = std::clamp(param, 1, 1000);
            else if (w == "picscaley") m_scaleY = std::clamp(param, 1, 1000);
            else if (w == "bin") binary(param);
            return;
        }
        if (w == "bin") {
            // Binary data outside a picture: skip it.
            if (param > 0 && param <= m_data.size() - m_pos)
                m_pos += param;
            else
                m_pos = m_data.size();
            return;
        }
        if (s.dest == Dest::FieldInst || s.dest == Dest::BookmarkStart || s.dest == Dest::BookmarkEnd) {
            if (w == "u")
                unicode(param);
            return;
        }

        // Document.
        if (w == "deff") { m_defaultFont = param; return; }
        // Page size and margins are in twips; negative values become 0.
        if (w == "paperw") { m_page.width = std::max(0, param); return; }
        if (w == "paperh") { m_page.height = std::max(0, param); return; }
        if (w == "margl") { m_page.marginLeft = std::max(0, param); return; }
        if (w == "margr") { m_page.marginRight = std::max(0, param); return; }
        if (w == "margt") { m_page.marginTop = std::max(0, param); return; }
        if (w == "margb") { m_page.marginBottom = std::max(0, param); return; }
        if (w == "landscape" || w == "lndscpsxn") { m_landscape = true; return; }
        if (w == "uc") { s.uc = std::clamp(param, 0, 10); return; }
        if (w == "u") { unicode(param); return; }

        // Characters.
        if (w == "plain") {
            flushText();
            const int field = ch.fieldSlot;
            ch = CharState();
            ch.fieldSlot = field;
            return;
        }
        // Every character word flushes pending text first, so the bytes read before it keep the
        // old formatting.
        if (w == "b") return flushText(), void(ch.bold = on != 0);
        if (w == "i") return flushText(), void(ch.italic = on != 0);
        if (w == "ul") return flushText(), void(ch.underline = on != 0);
        if (w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth")
            return flushText(), void(ch.underline = true);
        if (w == "ulnone") return flushText(), void(ch.underline = false);
        if (w == "strike" || w == "striked") return flushText(), void(ch.strike = on != 0);
        if (w == "super") return flushText(), void(ch.vertical = 1);
        if (w == "sub") return flushText(), void(ch.vertical = 2);
        if (w == "nosupersub") return flushText(), void(ch.vertical = 0);
        if (w == "f") return flushText(), void(ch.font = param);
        // \fs is in half points; the cap of 3276 limits sizes to 1638 pt.
        if (w == "fs") return flushText(), void(ch.sizeHalf = std::clamp(param, 0, 3276));
        if (w == "cf") return flushText(), void(ch.fg = std::max(0, param));
        if (w == "cb" || w == "chcbpat" || w == "highlight") return flushText(), void(ch.bg = std::max(0, param));

        // Paragraphs.
        if (w == "pard") {
            // \pard resets all paragraph properties, including \intbl, the list and the tab stops.
            flushText();
            pa = ParaState();
            return;
        }
        if (w == "par") return endParagraph(false);
        if (w == "ql") return void(pa.align = 0);
        if (w == "qc") return void(pa.align = 1);
        if (w == "qr") return void(pa.align = 2);
        if (w == "qj") return void(pa.align = 3);
        if (w == "li") return void(pa.li = std::clamp(param, -200000, 200000));
        if (w == "ri") return void(pa.ri = std::clamp(param, -200000, 200000));
        if (w == "fi") return void(pa.fi = std::clamp(param, -200000, 200000));
        if (w == "sb") return void(pa.sb = std::clamp(param, 0, 200000));
        if (w == "sa") return void(pa.sa = std::clamp(param, 0, 200000));
        if (w == "sl") return void(pa.sl = std::clamp(param, -200000, 200000));
        if (w == "slmult") return void(pa.slmult = param != 0);
        if (w == "pagebb") return void(pa.pageBefore = on != 0);
        if (w == "ls") return void(pa.ls = std::max(0, param));
        if (w == "ilvl") return void(pa.ilvl = std::clamp(param, 0, kMaxListLevels - 1));
        if (w == "tqr") return void(pa.nextTabType = QTextOption::RightTab);
        if (w == "tqc") return void(pa.nextTabType = QTextOption::CenterTab);
        if (w == "tqdec") return void(pa.nextTabType = QTextOption::DelimiterTab);
        // Each \tx adds a stop at twips / 20 of the type set just before it, after which the type
        // returns to left; at most 64 stops are kept. A decimal tab aligns on a comma.
        if (w == "tx") {
            if (pa.tabs.size() < 64) {
                QTextOption::Tab t(std::clamp(param, 0, 200000) / 20.0, pa.nextTabType);
                if (t.type == QTextOption::DelimiterTab)
                    t.delimiter = QLatin1Char(',');
                pa.tabs.append(t);
            }
            pa.nextTabType = QTextOption::LeftTab;
            return;
        }
        // \page ends the current paragraph and marks the next one to start a new page.
        if (w == "page") {
            endParagraph(false);
            story().pageBreakPending = true;
            return;
        }
        if (w == "line") return unicodeText(QChar::LineSeparator);
        if (w == "tab") return unicodeText(QLatin1Char('\t'));
        if (w == "emdash") return unicodeText(QChar(0x2014));
        if (w == "endash") return unicodeText(QChar(0x2013));
        if (w == "lquote") return unicodeText(QChar(0x2018));
        if (w == "rquote") return unicodeText(QChar(0x2019));
        if (w == "ldblquote") return unicodeText(QChar(0x201C));
        if (w == "rdblquote") return unicodeText(QChar(0x201D));
        if (w == "bullet") return unicodeText(QChar(0x2022));

        // Tables.
        StoryBuilder& sb = story();
        if (w == "intbl") return void(pa.inTable = true);
        if (w == "trowd") {
            // \trowd starts a new row definition; the rows that follow use it until the next
            // \trowd.
            sb.defs.clear();
            sb.nextDef = CellDef();
            return;
        }
        if (w == "cellx") {
            // Definitions past the column cap are dropped, but the pending cl words are still
            // reset.
            if (sb.defs.size() < size_t(kMaxTableColumns)) {
                sb.nextDef.right = std::clamp(param, 0, 10000000);
                sb.defs.push_back(sb.nextDef);
            }
            sb.nextDef = CellDef();
            return;
        }
        if (w == "clmgf") return void(sb.nextDef.hMergeFirst = true);
        if (w == "clmrg") return void(sb.nextDef.hMerge = true);
        if (w == "clvmgf") return void(sb.nextDef.vMergeFirst = true);
        if (w == "clvmrg") return void(sb.nextDef.vMerge = true);
        if (w == "clcbpat") return void(sb.nextDef.background = std::max(0, param));
        if (w == "clvertalc") return void(sb.nextDef.valign = 1);
        if (w == "clvertalb") return void(sb.nextDef.valign = 2);
        // A cell's border width in twips: the widest \brdrw given for it, capped at 255.
        if (w == "brdrw") return void(sb.nextDef.borderTwips = std::max(sb.nextDef.borderTwips, std::clamp(param, 0, 255)));
        // A border style word without a width gives 10 twips.
        if (w == "brdrs" || w == "brdrth" || w == "brdrdb") {
            if (sb.nextDef.borderTwips == 0)
                sb.nextDef.borderTwips = 10;
            return;
        }
        if (w == "brdrcf") return void(sb.nextDef.borderColor = std::max(0, param));
        if (w == "cell" || w == "nestcell") return endCell();
        // A row that ends with unfinished text in a cell ends that cell first.
        if (w == "row" || w == "nestrow") {
            flushText();
            if (!story().para->runs.empty())
                endCell();
            return endRow(sb);
        }
        // Everything else is skipped.
    }

    // The ignorable destinations this reader handles; any other word after \* skips its group.
    static bool isKnownInline(const QByteArray& w)
    {
        return w == "bkmkstart" || w == "bkmkend" || w == "fldinst" || w == "shppict" || w == "pict";
    }

    void unicode(int param)
    {
        int v = param;
        if (v < 0)
            v += 65536;
        if (v < 0 || v > 0xFFFF)
            v = 0xFFFD;
        unicodeText(QChar(char16_t(v)));
        m_skipAfterUnicode = st().uc;
    }

    void binary(int n)
    {
        // An invalid or oversize \bin length consumes the rest of the input.
        if (n <= 0 || n > m_data.size() - m_pos || n > kMaxPictureBytes) {
            m_pos = m_data.size();
            return;
        }
        m_pictBin = m_data.mid(m_pos, n);
        m_pos += n;
    }

    void beginFieldResult()
    {
        // Our own fields come with a bookmark; other MERGEFIELDs become
        // fields named after their data, PAGE and NUMPAGES page fields.
        if (m_bookmarkField)
            return;
        // A recognised instruction becomes a fallback field with a fresh id. Its slot is set on
        // the group that holds \fldrslt, so it tags only the result's text, until that group
        // closes.
        const std::optional<FieldAttrs> found = fieldFromInstruction(m_instruction);
        if (found && m_fallbackFields.size() < 100000) {
            FallbackField f;
            f.attrs = *found;
            f.attrs.id = m_nextFallbackId++;
            m_fallbackFields.push_back(f);
            st().chr.fieldSlot = int(m_fallbackFields.size() - 1);
        }
    }
};

} // namespace

// Reads RTF bytes into a body, a footer and a page setup.
ReadResult readRtf(const QByteArray& data)
{
    return RtfReader(data).run();
}

} // namespace orv::doc::detail
