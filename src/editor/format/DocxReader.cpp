// .docx reader: paragraphs, runs with direct formatting, tables with spans,
// inline pictures, the default footer, our fields from bookmarks and content
// controls. Of the styles, paragraph styles give their runs weight, slant and
// size, and table styles their borders. Every size and depth is capped.
#include "editor/format/DocxLists.h"
#include "editor/format/FieldNames.h"
#include "editor/format/Formats.h"
#include "editor/format/Lists.h"
#include "editor/format/PagePainter.h"
#include "editor/format/Zip.h"

#include "platform/Error.h"

#include <QTextLength>
#include <QXmlStreamReader>
#include <algorithm>
#include <map>

namespace orv::doc::detail {

namespace {

// Bound on how deeply blockContent may nest, counted in m_depth across block containers, the
// w:customXml, w:ins and w:smartTag wrappers and block-level content controls; going past it
// throws the damaged-file error instead of recursing further.
constexpr int kMaxElementDepth = 256;

// The one message thrown for every structural failure of the package: a missing main part,
// malformed XML or nesting too deep.
QString damaged()
{
    return QStringLiteral("Il file Word è danneggiato o non è un documento .docx");
}

// Parses a decimal attribute and clamps it into [lo, hi]. Text that does not parse, a missing
// attribute included, yields 0 even when 0 lies outside the range, so callers treat 0 as "not
// given". Example: "99999" with [0, 3276] gives 3276, and "abc" gives 0.
int toInt(QStringView s, int lo, int hi)
{
    bool ok = false;
    // Parsing as 64-bit first lets a value too large for int still clamp to hi instead of failing.
    const qint64 v = s.toLongLong(&ok);
    return ok ? int(std::clamp<qint64>(v, lo, hi)) : 0;
}

// Turns a six-digit hex attribute such as "FF0000" into a colour. Any other length, "auto"
// included, gives an invalid QColor, which callers check with isValid before use.
QColor hexColor(QStringView s)
{
    if (s.size() != 6)
        return {};
    return QColor(QLatin1Char('#') + s.toString());
}

// Reads an on/off property. A missing or empty w:val means on, so a bare w:b turns bold on, while
// "0", "false", "off" and "none" turn it off. Any other value counts as on, e.g. w:u with
// "single".
bool isOn(const QXmlStreamAttributes& a)
{
    const QStringView v = a.value(QLatin1String("w:val"));
    return v.isEmpty() || !(v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("off")
                            || v == QLatin1String("none"));
}

// Relationship targets of one part, resolved to package paths so they can be passed straight to
// the zip reader.
struct Rels {
    std::map<QString, QString> targets; // id -> path inside the package
};

// Finds the part's relationships file next to it: for "word/document.xml" the slash is at 4, dir
// is "word/" and the file is "word/_rels/document.xml.rels". A part without one yields no targets,
// so every lookup in it fails.
Rels readRels(const ZipReader& zip, const QString& part)
{
    Rels rels;
    const int slash = int(part.lastIndexOf(QLatin1Char('/')));
    const QString dir = part.left(slash + 1);
    const QString relsPath = dir + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
    if (!zip.has(relsPath))
        return rels;
    QXmlStreamReader x(zip.read(relsPath, 4 * 1024 * 1024));
    while (!x.atEnd()) {
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Relationship")) {
            const QString target = x.attributes().value(QLatin1String("Target")).toString();
            // A leading slash means a path from the package root; any other target is relative to
            // the part's folder, e.g. "media/image1.png" becomes "word/media/image1.png".
            QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : dir + target;
            // A repeated Id keeps the target read last.
            rels.targets[x.attributes().value(QLatin1String("Id")).toString()] = path;
        }
    }
    return rels;
}

struct RunProps {
    QTextCharFormat format;
};

// Declared ahead because DocxStyles reads table-style borders with it before its definition below.
bool anyBorder(QXmlStreamReader& x);

// The styles part (word/styles.xml), as far as we show it: the weight, slant
// and size a paragraph style gives its text (headings), and whether a table
// style draws borders. Styles inherit through w:basedOn.
class DocxStyles {
public:
    void read(const QByteArray& xml)
    {
        QXmlStreamReader x(xml);
        // At most 4096 styles are kept, and reading stops once that many are held.
        while (!x.atEnd() && m_styles.size() < 4096) {
            if (x.readNext() != QXmlStreamReader::StartElement || x.qualifiedName() != QLatin1String("w:style"))
                continue;
            Style st;
            // The id is taken from the w:style element itself, before the loop below moves the
            // reader onto its children; ids are cut to 256 characters.
            const QString id = x.attributes().value(QLatin1String("w:styleId")).toString().left(256);
            while (x.readNextStartElement()) {
                const QStringView n = x.qualifiedName();
                if (n == QLatin1String("w:basedOn")) {
                    st.basedOn = x.attributes().value(QLatin1String("w:val")).toString().left(256);
                    x.skipCurrentElement();
                } else if (n == QLatin1String("w:rPr")) {
                    // This inner loop and the one for w:tblPr each read through their element's
                    // end, so no skip follows them.
                    while (x.readNextStartElement()) {
                        const QXmlStreamAttributes a = x.attributes();
                        // w:b and w:i follow isOn; w:sz is in half-points, clamped to 3276, so at
                        // most 1638 points.
                        if (x.qualifiedName() == QLatin1String("w:b"))
                            st.bold = isOn(a);
                        else if (x.qualifiedName() == QLatin1String("w:i"))
                            st.italic = isOn(a);
                        else if (x.qualifiedName() == QLatin1String("w:sz"))
                            st.sizeHalf = toInt(a.value(QLatin1String("w:val")), 0, 3276);
                        // Every property child is skipped after its attributes are read, so nested
                        // content never throws the loop off.
                        x.skipCurrentElement();
                    }
                } else if (n == QLatin1String("w:tblPr")) {
                    while (x.readNextStartElement()) {
                        if (x.qualifiedName() == QLatin1String("w:tblBorders"))
                            st.borders = anyBorder(x);
                        else
                            x.skipCurrentElement();
                    }
                } else {
                    x.skipCurrentElement();
                }
            }
            // A style without an id cannot be named by w:pStyle or w:basedOn and is dropped; a
            // repeated id replaces the earlier style.
            if (!id.isEmpty())
                m_styles[id] = st;
        }
        // A damaged part keeps what was read before the damage.
    }

    // The character format a paragraph style gives its runs.
    QTextCharFormat paragraphFormat(const QString& id) const
    {
        // Each property keeps the value of the nearest style in the chain that sets it. An unset
        // optional or a zero size lets the value of the base style show through. Example:
        // "Heading1" sets bold and size 32 and is based on "Normal", which has size 22 and italic
        // off; the result is bold, not italic, 16 points.
        std::optional<bool> bold, italic;
        int sizeHalf = 0;
        resolve(id, [&](const Style& st) {
            if (!bold)
                bold = st.bold;
            if (!italic)
                italic = st.italic;
            if (!sizeHalf)
                sizeHalf = st.sizeHalf;
        });
        QTextCharFormat f;
        if (bold.value_or(false))
            f.setFontWeight(QFont::Bold);
        if (italic.value_or(false))
            f.setFontItalic(true);
        // Half-points to points: 28 becomes 14.
        if (sizeHalf > 0)
            f.setFontPointSize(sizeHalf / 2.0);
        return f;
    }

    // Whether the table style, or the nearest style it is based on that says anything about
    // borders, draws a line. Unknown ids, and chains that never say, give false.
    bool tableBorders(const QString& id) const
    {
        std::optional<bool> borders;
        resolve(id, [&](const Style& st) {
            if (!borders)
                borders = st.borders;
        });
        return borders.value_or(false);
    }

private:
    // One style as read. Each optional stays empty when the style does not set that property,
    // which is what lets resolve fall back along w:basedOn.
    struct Style {
        std::optional<bool> bold, italic, borders;
        int sizeHalf = 0;
        QString basedOn;
    };
    std::map<QString, Style> m_styles;

    // Calls `f` for the style and each style it is based on, nearest first;
    // a loop or a long chain ends after a few steps.
    template <class F>
    void resolve(QString id, F f) const
    {
        // The 16-step cap ends a chain such as a style based on itself; an unknown id or an empty
        // basedOn ends it earlier.
        for (int step = 0; step < 16 && !id.isEmpty(); ++step) {
            const auto found = m_styles.find(id);
            if (found == m_styles.end())
                return;
            f(found->second);
            id = found->second.basedOn;
        }
    }
};

// Reads the children of a borders element (w:tblBorders, w:tcBorders):
// true when one of them draws a line.
bool anyBorder(QXmlStreamReader& x)
{
    // Each child is one side of the box. A missing w:val, "none" and "nil" draw nothing, and any
    // other value counts as a line. The loop reads through the borders element's end.
    bool any = false;
    while (x.readNextStartElement()) {
        const QStringView v = x.attributes().value(QLatin1String("w:val"));
        if (!v.isEmpty() && v != QLatin1String("none") && v != QLatin1String("nil"))
            any = true;
        x.skipCurrentElement();
    }
    return any;
}

// What the parts of one package share while they are read: the document
// limits, and each media entry read once however often it is referenced.
struct Package {
    // The outcome of reading one media entry, cached so that later references reuse it. An empty
    // name also caches a failure, so a bad entry is inflated only once.
    struct Media {
        QString name; // empty: not a picture we take
        QSize pixels;
    };
    // Counts the pictures accepted; its value numbers their resource names.
    int pictureCount = 0;
    int mediaRead = 0; // entries read, pictures or not
    // Ids for fields recognised from instructions (w:fldSimple and complex fields) are handed out
    // from here upward. Body and footer share the counter through PartReader's reference, so no
    // two fallback fields get the same id.
    int nextFallbackId = 1000000;
    // Charged for the paragraphs, text bytes, pictures, media bytes and tables of both parts
    // together.
    Budget budget;
    // By story (body and footer each hold their own pictures) and path.
    std::map<std::pair<const Story*, QString>, Media> media;
    // Numbering and styles are read once, before any part, and consulted by both part readers.
    DocxNumbering numbering;
    DocxStyles styles;
};

// Reads one part of the package, the main document or a footer, into a Story; each instance reads
// its part once, through run().
class PartReader {
public:
    // Members are initialised in declaration order. m_rels comes from the part's own relationships
    // file, which lets footer pictures resolve through the footer's relationships, and
    // m_nextFallbackId binds to the package's counter.
    PartReader(const ZipReader& zip, const QString& part, Story& story, Package& package)
        : m_zip(zip), m_rels(readRels(zip, part)), m_story(story), m_package(package),
          m_nextFallbackId(package.nextFallbackId), m_x(zip.read(part))
    {
    }

    // Page size and margins in twips from the part's w:sectPr; values the section does not give
    // stay 0.
    PageSetup page{0, 0, 0, 0, 0, 0};
    // The relationship id of the footer chosen in w:sectPr, looked up by readDocx after the body
    // is read.
    QString footerId;

    // Reads the part's body (w:body or w:ftr) into the story.
    void run()
    {
        // Skips everything before the first w:body or w:ftr, reads its content and stops; nothing
        // after it is looked at.
        while (!m_x.atEnd()) {
            m_x.readNext();
            if (m_x.isStartElement() && (m_x.qualifiedName() == QLatin1String("w:body")
                                         || m_x.qualifiedName() == QLatin1String("w:ftr"))) {
                blockContent(m_story.flow, 0);
                break;
            }
        }
        // Any XML error, premature end included, throws the damaged-file error, so a truncated
        // part is never taken in half.
        if (m_x.hasError() && m_x.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            throw Error(damaged());
        if (m_x.hasError())
            throw Error(damaged());
        // The story's flow must end with a paragraph, even when the part had no body at all.
        if (m_story.flow.items.empty() || m_story.flow.items.back().table)
            m_story.flow.addPara();
    }

private:
    const ZipReader& m_zip;
    Rels m_rels;
    Story& m_story;
    Package& m_package;
    // Reference to Package::nextFallbackId, so the body and footer readers draw from one counter.
    int& m_nextFallbackId;
    QXmlStreamReader m_x;
    // It is applied to every run read while it is set. A field bookmark, a tagged content control,
    // a w:fldSimple or a complex field sets it, and it is cleared when that ends.
    std::optional<FieldAttrs> m_field;   // the field whose bookmark or control is open
    // The w:id of the bookmark that opened m_field, empty when the field came from elsewhere; only
    // a w:bookmarkEnd with this id closes the field.
    QString m_fieldBookmarkId;
    int m_complexDepth = 0;           // complex fields open (w:fldChar)
    QString m_complexInstruction;     // of the outermost one
    bool m_complexField = false;      // m_field comes from it
    // Nesting of blockContent calls, checked against kMaxElementDepth.
    int m_depth = 0;
    std::optional<std::pair<int, int>> m_numPr; // numId and level of the paragraph being read
    QTextCharFormat m_styleFormat;              // what the paragraph's style gives its runs
    // Turns the numId and level of each listed paragraph into a list of the story.
    ListAssigner m_lists;

    // Compares the qualified name, prefix included, so elements are recognised only under the
    // usual w:, wp:, a: and r: prefixes.
    bool is(const char* name) const { return m_x.qualifiedName() == QLatin1String(name); }

    void skip()
    {
        // Reads up to and past the end of the current element, nested content included.
        m_x.skipCurrentElement();
    }

    // Children of a block container (body, footer, cell, block-level sdt)
    // until its end element.
    void blockContent(Flow& flow, int tableDepth)
    {
        // The count rises for every container entered, the transparent wrappers below included,
        // and falls on the way out; the 257th level throws.
        if (++m_depth > kMaxElementDepth)
            throw Error(damaged());
        while (m_x.readNextStartElement()) {
            if (is("w:p")) {
                paragraph(flow);
            } else if (is("w:tbl")) {
                // A table nested deeper than kMaxTableDepth is dropped with its content.
                if (tableDepth >= kMaxTableDepth)
                    skip();
                else
                    table(flow, tableDepth + 1);
            } else if (is("w:sdt")) {
                blockSdt(flow, tableDepth);
            } else if (is("w:sectPr")) {
                sectPr();
            } else if (is("w:customXml") || is("w:ins") || is("w:smartTag")) {
                // These wrappers add no structure of their own; their children are read into the
                // same flow as if they stood in place of the wrapper.
                blockContent(flow, tableDepth);
            } else {
                skip();
            }
        }
        --m_depth;
    }

    // A block-level content control: its properties are ignored and only w:sdtContent is read, as
    // blocks of the same flow. Unlike inlineSdt, no field is taken from its tag.
    void blockSdt(Flow& flow, int tableDepth)
    {
        while (m_x.readNextStartElement()) {
            if (is("w:sdtContent"))
                blockContent(flow, tableDepth);
            else
                skip();
        }
    }

    // Every child is skipped after its attributes are read. A later w:sectPr overwrites whatever
    // values it gives, and only a w:sectPr at block level reaches here, since paraProps skips one
    // inside w:pPr.
    void sectPr()
    {
        while (m_x.readNextStartElement()) {
            const QXmlStreamAttributes a = m_x.attributes();
            if (is("w:pgSz")) {
                // w:w and w:h are in twips. For example, 11906 by 16838 with w:orient="landscape"
                // is swapped to 16838 by 11906, while a size already wider than tall is kept.
                page.width = toInt(a.value(QLatin1String("w:w")), 0, 200000);
                page.height = toInt(a.value(QLatin1String("w:h")), 0, 200000);
                // Some writers give the portrait size and the orientation.
                if (a.value(QLatin1String("w:orient")) == QLatin1String("landscape") && page.width < page.height)
                    std::swap(page.width, page.height);
            } else if (is("w:pgMar")) {
                page.marginLeft = toInt(a.value(QLatin1String("w:left")), 0, 200000);
                page.marginRight = toInt(a.value(QLatin1String("w:right")), 0, 200000);
                page.marginTop = toInt(a.value(QLatin1String("w:top")), 0, 200000);
                page.marginBottom = toInt(a.value(QLatin1String("w:bottom")), 0, 200000);
            } else if (is("w:footerReference")) {
                const QStringView type = a.value(QLatin1String("w:type"));
                // The first footer reference is taken whatever its type, and a later one replaces
                // it only when it is the default footer. So "even" then "default" gives the
                // default, and "default" then "first" keeps the default.
                if (footerId.isEmpty() || type == QLatin1String("default"))
                    footerId = a.value(QLatin1String("r:id")).toString();
            }
            skip();
        }
    }

    void paragraph(Flow& flow)
    {
        // Charged before anything else, so a document with too many paragraphs fails early.
        m_package.budget.paragraph();
        Para& p = flow.addPara();
        // Reset for each paragraph, so neither the numbering nor the style of the paragraph before
        // can reach this one's runs.
        m_numPr.reset();
        m_styleFormat = QTextCharFormat();
        // w:pPr normally comes first, so its w:pStyle has set m_styleFormat before any run of the
        // paragraph is read.
        while (m_x.readNextStartElement()) {
            if (is("w:pPr"))
                paraProps(p.blockFormat);
            else
                inline_(p, 0);
        }
        if (m_complexDepth > 0)
            endComplexField(); // a field never spans paragraphs here
        // The list is assigned only after the whole paragraph is read, once w:pPr has given both
        // the numbering and the block format.
        if (m_numPr)
            p.list = paragraphList(*m_numPr, p.blockFormat);
        m_numPr.reset();
    }

    void numPr()
    {
        // numId stays -1 when no w:numId child exists and is looked up as such. An unparsable
        // value becomes 0 (see toInt), and a level is clamped to the levels a list may have.
        int numId = -1, level = 0;
        while (m_x.readNextStartElement()) {
            const QStringView v = m_x.attributes().value(QLatin1String("w:val"));
            if (is("w:numId"))
                numId = toInt(v, -1, 1000000000);
            else if (is("w:ilvl"))
                level = toInt(v, 0, kMaxListLevels - 1);
            // Each child is skipped after its w:val is taken, and the loop ends at w:numPr's own
            // end.
            skip();
        }
        m_numPr = std::make_pair(numId, level);
    }

    // The list of the paragraph (0 for none). The list's own indent places
    // the item, so an indent of the paragraph would double it.
    int paragraphList(std::pair<int, int> num, QTextBlockFormat& b)
    {
        // Nothing comes back for an unknown instance or a level without a number; the paragraph
        // then keeps its own indents and is not a list item.
        const std::optional<QTextListFormat> format = m_package.numbering.format(num.first, num.second);
        if (!format)
            return 0;
        b.clearProperty(QTextFormat::BlockLeftMargin);
        b.clearProperty(QTextFormat::TextIndent);
        // ListAssigner decides which list of the story the paragraph joins; its result becomes
        // Para::list.
        return m_lists.assign(m_story, num.first, num.second, *format);
    }

    // Inline content of a paragraph.
    void inline_(Para& p, int depth)
    {
        // Past 32 nested inline containers the element is skipped whole, which bounds the
        // recursion below.
        if (depth > 32) {
            skip();
            return;
        }
        if (is("w:r")) {
            runElement(p);
        } else if (is("w:hyperlink") || is("w:ins") || is("w:smartTag") || is("w:customXml") || is("w:fldSimple")) {
            // The field open before the container is kept. A w:fldSimple opens one from its
            // w:instr only when no field is open, so an enclosing bookmark or control field wins
            // over the instruction.
            std::optional<FieldAttrs> saved = m_field;
            if (is("w:fldSimple") && !m_field)
                m_field = fallbackField(m_x.attributes().value(QLatin1String("w:instr")).toString());
            while (m_x.readNextStartElement())
                inline_(p, depth + 1);
            // A field opened inside the container ends with it, unless a field bookmark opened
            // inside is still waiting for its w:bookmarkEnd. A field that was open before is never
            // restored here, so a w:bookmarkEnd inside can still close it.
            if (!saved && m_field && m_fieldBookmarkId.isEmpty())
                m_field = saved;
        } else if (is("w:sdt")) {
            inlineSdt(p, depth);
        } else if (is("w:bookmarkStart")) {
            const QXmlStreamAttributes a = m_x.attributes();
            // Only bookmarks whose name parseFieldBookmarkName accepts open a field, and other
            // bookmarks are ignored. A second field bookmark replaces the open field and its id.
            if (auto f = parseFieldBookmarkName(a.value(QLatin1String("w:name")).toString())) {
                m_field = f;
                m_fieldBookmarkId = a.value(QLatin1String("w:id")).toString();
            }
            skip();
        } else if (is("w:bookmarkEnd")) {
            // A w:bookmarkEnd for any other bookmark leaves the field open.
            if (!m_fieldBookmarkId.isEmpty() && m_x.attributes().value(QLatin1String("w:id")) == m_fieldBookmarkId) {
                m_field.reset();
                m_fieldBookmarkId.clear();
            }
            skip();
        } else {
            skip();
        }
    }

    void inlineSdt(Para& p, int depth)
    {
        // control is the field named by this control's w:tag. hadField records whether an outer
        // field was open; if so, the outer one stays in force and this control's field is neither
        // set nor cleared.
        std::optional<FieldAttrs> control;
        const bool hadField = m_field.has_value();
        while (m_x.readNextStartElement()) {
            if (is("w:sdtPr")) {
                QString tag, alias;
                while (m_x.readNextStartElement()) {
                    if (is("w:tag"))
                        tag = m_x.attributes().value(QLatin1String("w:val")).toString();
                    else if (is("w:alias"))
                        alias = m_x.attributes().value(QLatin1String("w:val")).toString();
                    skip();
                }
                // w:sdtPr must come before w:sdtContent for the field to apply, since it has to be
                // set before the content's runs are read.
                control = parseFieldBookmarkName(tag);
                if (control && !hadField)
                    m_field = control;
            } else if (is("w:sdtContent")) {
                // The content is read as inline items of the same paragraph, one nesting level
                // deeper.
                while (m_x.readNextStartElement())
                    inline_(p, depth + 1);
            } else {
                skip();
            }
        }
        // The control's field ends with the control.
        if (control && !hadField)
            m_field.reset();
    }

    // fieldFromInstruction decides whether the instruction names one of our fields. Each accepted
    // one takes the next id from the shared counter, and a rejected one takes none.
    std::optional<FieldAttrs> fallbackField(const QString& instruction)
    {
        std::optional<FieldAttrs> f = fieldFromInstruction(instruction);
        if (f)
            f->id = m_nextFallbackId++;
        return f;
    }

    // A field written as w:fldChar begin, w:instrText, separate, result
    // runs, end (as Word and LibreOffice write PAGE). Fields nested inside
    // it are read as their results; one that never ends ends with its
    // paragraph.
    void complexFieldChar(const QStringView type)
    {
        // Only the outermost begin clears the instruction, so a nested field's begin does not wipe
        // what the outer field has collected.
        if (type == QLatin1String("begin")) {
            if (m_complexDepth++ == 0)
                m_complexInstruction.clear();
        } else if (type == QLatin1String("separate")) {
            // The outer field takes effect at its separate, once its whole instruction is
            // collected. It does so only when no bookmark, control or simple field is already
            // open, and m_complexField records that this path set it.
            if (m_complexDepth == 1 && !m_field) {
                m_field = fallbackField(m_complexInstruction);
                m_complexField = m_field.has_value();
            }
        } else if (type == QLatin1String("end") && m_complexDepth > 0) {
            // Example: begin (depth 1), instrText " PAGE ", separate (a field, if
            // fieldFromInstruction accepts it), a result run "3" carrying the field, then end
            // (depth 0), which ends it. An end without a begin is ignored.
            if (--m_complexDepth == 0)
                endComplexField();
        }
    }

    void endComplexField()
    {
        // Only a field that the complex field set is cleared, so a bookmark or control field open
        // around it survives its end.
        if (m_complexField)
            m_field.reset();
        m_complexField = false;
        m_complexDepth = 0;
    }

    void appendRun(Para& p, const QString& text, const QTextCharFormat& f)
    {
        // Empty text adds nothing and costs nothing.
        if (text.isEmpty())
            return;
        // Text is charged at two bytes per UTF-16 unit, and a picture is also charged as one.
        m_package.budget.bytes(2 * qint64(text.size()));
        if (f.isImageFormat())
            m_package.budget.picture();
        // Neighbouring runs with equal formats merge, so "Hel" and "lo" become "Hello". Picture
        // runs never merge, since each object character stands for its own image.
        if (!p.runs.empty() && p.runs.back().format == f && !f.isImageFormat())
            p.runs.back().text += text;
        else
            p.runs.push_back({f, text});
    }

    void runElement(Para& p)
    {
        // Runs start from what the paragraph style gives; w:rPr then changes f for the children
        // after it.
        QTextCharFormat f = m_styleFormat;
        while (m_x.readNextStartElement()) {
            if (is("w:rPr")) {
                runProps(f);
                continue;
            }
            // Field properties go on a copy, so they never leak into f while f is reused for later
            // children.
            QTextCharFormat withField = f;
            if (m_field) {
                withField.setProperty(FieldId, m_field->id);
                withField.setProperty(FieldData, m_field->data);
                withField.setProperty(FieldKind, m_field->kind);
                withField.setProperty(FieldChangeable, m_field->changeable);
                withField.setProperty(FieldDeletable, m_field->deletable);
            }
            if (is("w:t")) {
                // The text of w:t passes through cleanRunText before it joins the paragraph; child
                // elements of w:t are skipped.
                appendRun(p, cleanRunText(m_x.readElementText(QXmlStreamReader::SkipChildElements)), withField);
            } else if (is("w:tab")) {
                appendRun(p, QStringLiteral("\t"), withField);
                skip();
            } else if (is("w:br") || is("w:cr")) {
                // A line break becomes U+2028, which keeps it inside the paragraph instead of
                // starting a new block.
                appendRun(p, QString(QChar::LineSeparator), withField);
                skip();
            } else if (is("w:drawing")) {
                // A picture run takes neither the run's format nor the open field.
                drawing(p);
            } else if (is("w:fldChar")) {
                complexFieldChar(m_x.attributes().value(QLatin1String("w:fldCharType")));
                skip();
            } else if (is("w:instrText") && m_complexDepth == 1) {
                const QString part = m_x.readElementText(QXmlStreamReader::SkipChildElements);
                if (m_complexInstruction.size() < 1000) // an instruction is a few words
                    m_complexInstruction += part.left(1000);
            } else {
                skip();
            }
        }
    }

    void runProps(QTextCharFormat& f)
    {
        while (m_x.readNextStartElement()) {
            const QXmlStreamAttributes a = m_x.attributes();
            if (is("w:b")) {
                // Turning w:b off removes the weight, so the text goes back to the default weight
                // even when its paragraph style is bold; italic works the same way.
                if (isOn(a))
                    f.setFontWeight(QFont::Bold);
                else // the run undoes its paragraph style's bold
                    f.clearProperty(QTextFormat::FontWeight);
            } else if (is("w:i")) {
                if (isOn(a))
                    f.setFontItalic(true);
                else
                    f.clearProperty(QTextFormat::FontItalic);
            } else if (is("w:u")) {
                // Underline and strike-through are only ever turned on; w:u "none" or a w:val of
                // "0" leaves the format as it was.
                if (isOn(a))
                    f.setFontUnderline(true);
            } else if (is("w:strike") || is("w:dstrike")) {
                if (isOn(a))
                    f.setFontStrikeOut(true);
            } else if (is("w:sz")) {
                // Half-points again: 24 becomes 12 points. A 0, a bad value or a missing w:val
                // leaves the size from the style.
                const int half = toInt(a.value(QLatin1String("w:val")), 0, 3276);
                if (half > 0)
                    f.setFontPointSize(half / 2.0);
            } else if (is("w:rFonts")) {
                // Only the family for Latin text is taken, w:ascii first and otherwise w:hAnsi;
                // the other attributes are ignored.
                QString fam = a.value(QLatin1String("w:ascii")).toString();
                if (fam.isEmpty())
                    fam = a.value(QLatin1String("w:hAnsi")).toString();
                if (!fam.isEmpty())
                    f.setFontFamilies({fam});
            } else if (is("w:color")) {
                const QColor c = hexColor(a.value(QLatin1String("w:val")));
                if (c.isValid())
                    f.setForeground(c);
            } else if (is("w:shd")) {
                // w:shd and w:highlight both set the background, and whichever comes later in
                // w:rPr wins. An "auto" fill fails hexColor and changes nothing.
                const QColor c = hexColor(a.value(QLatin1String("w:fill")));
                if (c.isValid())
                    f.setBackground(c);
            } else if (is("w:highlight")) {
                // Highlight values are colour names such as "yellow", handed to QColor to parse by
                // name; a name it does not know gives an invalid colour and is ignored.
                const QColor c(a.value(QLatin1String("w:val")).toString());
                if (c.isValid())
                    f.setBackground(c);
            } else if (is("w:vertAlign")) {
                const QStringView v = a.value(QLatin1String("w:val"));
                if (v == QLatin1String("superscript"))
                    f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
                else if (v == QLatin1String("subscript"))
                    f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
            }
            skip();
        }
    }

    // Every branch reads through the end of its element. Most call skip after taking the
    // attributes, while numPr and the tabs loop read to the end themselves, so a skip after them
    // would consume w:pPr.
    void paraProps(QTextBlockFormat& b)
    {
        while (m_x.readNextStartElement()) {
            const QXmlStreamAttributes a = m_x.attributes();
            if (is("w:jc")) {
                // "left", "start" and unknown values leave the default alignment.
                const QStringView v = a.value(QLatin1String("w:val"));
                if (v == QLatin1String("center"))
                    b.setAlignment(Qt::AlignHCenter);
                else if (v == QLatin1String("right") || v == QLatin1String("end"))
                    b.setAlignment(Qt::AlignRight);
                else if (v == QLatin1String("both") || v == QLatin1String("distribute"))
                    b.setAlignment(Qt::AlignJustify);
                skip();
            } else if (is("w:ind")) {
                // Reads the first attribute, or the second one when the first is absent.
                auto val = [&](const char* n1, const char* n2) {
                    QStringView v = a.value(QLatin1String(n1));
                    if (v.isEmpty())
                        v = a.value(QLatin1String(n2));
                    return toInt(v, -200000, 200000);
                };
                // Twips to points, 20 to a point: w:left="720" gives 36. A value of 0 sets
                // nothing, so the block keeps its default margin.
                if (const int l = val("w:left", "w:start"))
                    b.setLeftMargin(l / 20.0);
                if (const int r = val("w:right", "w:end"))
                    b.setRightMargin(r / 20.0);
                // w:hanging takes precedence over w:firstLine and becomes a negative first-line
                // indent: 360 gives -18 points.
                if (const int h = toInt(a.value(QLatin1String("w:hanging")), 0, 200000))
                    b.setTextIndent(-h / 20.0);
                else if (const int fl = toInt(a.value(QLatin1String("w:firstLine")), 0, 200000))
                    b.setTextIndent(fl / 20.0);
                skip();
            } else if (is("w:spacing")) {
                if (const int v = toInt(a.value(QLatin1String("w:before")), 0, 200000))
                    b.setTopMargin(v / 20.0);
                if (const int v = toInt(a.value(QLatin1String("w:after")), 0, 200000))
                    b.setBottomMargin(v / 20.0);
                const int line = toInt(a.value(QLatin1String("w:line")), 0, 200000);
                const QStringView rule = a.value(QLatin1String("w:lineRule"));
                // Exact and at-least heights are twips, like the rest. Any other rule gives w:line
                // in 240ths of a line, so dividing by 2.4 gives the percentage Qt expects: 240
                // gives 100 and 360 gives 150.
                if (line > 0) {
                    if (rule == QLatin1String("exact"))
                        b.setLineHeight(line / 20.0, QTextBlockFormat::FixedHeight);
                    else if (rule == QLatin1String("atLeast"))
                        b.setLineHeight(line / 20.0, QTextBlockFormat::MinimumHeight);
                    else
                        b.setLineHeight(line / 2.4, QTextBlockFormat::ProportionalHeight);
                }
                skip();
            } else if (is("w:numPr")) {
                numPr();
            } else if (is("w:pStyle")) {
                // The style's character format is kept for this paragraph's runs; an unknown style
                // id gives an empty format.
                m_styleFormat = m_package.styles.paragraphFormat(a.value(QLatin1String("w:val")).toString());
                skip();
            } else if (is("w:pageBreakBefore")) {
                if (isOn(a))
                    b.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                skip();
            } else if (is("w:tabs")) {
                QList<QTextOption::Tab> tabs;
                while (m_x.readNextStartElement()) {
                    // At most 64 tab stops are taken, and the rest are skipped.
                    if (is("w:tab") && tabs.size() < 64) {
                        const QXmlStreamAttributes ta = m_x.attributes();
                        const QStringView v = ta.value(QLatin1String("w:val"));
                        // Position in twips to points, so 1440 gives 72. Kinds not matched below
                        // stay left tabs.
                        QTextOption::Tab t(toInt(ta.value(QLatin1String("w:pos")), 0, 200000) / 20.0, QTextOption::LeftTab);
                        if (v == QLatin1String("right") || v == QLatin1String("end"))
                            t.type = QTextOption::RightTab;
                        else if (v == QLatin1String("center"))
                            t.type = QTextOption::CenterTab;
                        else if (v == QLatin1String("decimal"))
                            t.type = QTextOption::DelimiterTab, t.delimiter = QLatin1Char(',');
                        // A "clear" stop adds no tab.
                        if (v != QLatin1String("clear"))
                            tabs.append(t);
                    }
                    skip();
                }
                if (!tabs.isEmpty())
                    b.setTabPositions(tabs);
            } else {
                skip();
            }
        }
    }

    // Walks every descendant of w:drawing by hand, at any depth, to find the extent and the image
    // reference. depth counts w:drawing itself as 1 and reaches 0 at its end element. A damaged
    // stream stops the walk at atEnd, and run() then throws.
    void drawing(Para& p)
    {
        QString embed;
        qint64 cx = 0, cy = 0;
        int depth = 1;
        while (depth > 0 && !m_x.atEnd()) {
            m_x.readNext();
            if (m_x.isStartElement()) {
                ++depth;
                if (is("wp:extent")) {
                    // The extent is in EMUs, 12700 to a point. A bad value gives 0 and falls back
                    // to the picture's pixel size, and when several are present the last one seen
                    // counts.
                    cx = m_x.attributes().value(QLatin1String("cx")).toLongLong();
                    cy = m_x.attributes().value(QLatin1String("cy")).toLongLong();
                } else if (is("a:blip")) {
                    embed = m_x.attributes().value(QLatin1String("r:embed")).toString();
                }
            } else if (m_x.isEndElement()) {
                --depth;
            }
        }
        // A missing r:embed, or one the part's relationships do not know, drops the picture
        // silently.
        auto it = m_rels.targets.find(embed);
        if (it == m_rels.targets.end())
            return;
        const Package::Media& media = mediaAt(it->second);
        if (media.name.isEmpty())
            return;
        const QSize px = media.pixels;
        QTextImageFormat f;
        f.setName(media.name);
        // Example: a cx of 1270000 gives 100 points. The clamp keeps a tiny or huge extent between
        // 1 and 5000.
        f.setWidth(cx > 0 ? std::clamp(cx / 12700.0, 1.0, 5000.0) : px.width());
        f.setHeight(cy > 0 ? std::clamp(cy / 12700.0, 1.0, 5000.0) : px.height());
        appendRun(p, QString(QChar::ObjectReplacementCharacter), f);
    }

    // The picture at a path of the package, read and checked the first time.
    const Package::Media& mediaAt(const QString& path)
    {
        // Keyed by story as well as path, so a picture used by both body and footer is stored in
        // each story's own picture list.
        const auto key = std::make_pair(static_cast<const Story*>(&m_story), path);
        auto found = m_package.media.find(key);
        // Found entries are returned as they are, failures included, so a bad entry is never read
        // twice for one story.
        if (found != m_package.media.end())
            return found->second;
        // std::map keeps references to its values valid while later entries are inserted, so the
        // returned reference outlives further reads.
        Package::Media& media = m_package.media[key];
        // A path missing from the package leaves an entry with an empty name, which drawing treats
        // as no picture.
        if (!m_zip.has(path))
            return media;
        // Every entry read is charged before it is inflated, whatever it
        // turns out to hold: an entry that is no picture costs as much.
        if (++m_package.mediaRead > kMaxDocumentPictures)
            throw Error(QStringLiteral("Il documento è troppo grande: contiene più di %1 immagini")
                            .arg(kMaxDocumentPictures));
        m_package.budget.bytes(m_zip.size(path));
        const QByteArray bytes = m_zip.read(path);
        QByteArray kind;
        // pictureSize reports the pixel size and kind of image from the bytes. Anything it cannot
        // size, or anything larger than 20000 pixels on a side, stays an entry with an empty name.
        const QSize px = pictureSize(bytes, &kind);
        if (!px.isValid() || px.width() > 20000 || px.height() > 20000)
            return media;
        // Names count up across both parts, e.g. "docx-image-3.png"; every kind other than png is
        // named jpg.
        media.name = QStringLiteral("docx-image-%1.%2").arg(++m_package.pictureCount).arg(kind == "png" ? "png" : "jpg");
        media.pixels = px;
        m_story.pictures.push_back({media.name, bytes});
        return media;
    }

    // One w:tc as read, before its spans and merges are placed on the grid.
    struct RawCell {
        int gridSpan = 1;
        int vMerge = 0; // 0 none, 1 restart, 2 continue
        QColor fill;
        // 0 for top, 1 for center, 2 for bottom, from w:vAlign.
        int valign = 0;
        bool borders = false; // draws a border of its own
        std::unique_ptr<Flow> content;
    };

    void table(Flow& flow, int tableDepth)
    {
        Table t;
        // With no border by default, a table draws a frame only when its own properties, its style
        // or one of its cells asks for one.
        t.format.setBorder(0);
        t.format.setCellSpacing(0);
        t.format.setCellPadding(2);
        QList<QTextLength> widths;
        std::vector<std::vector<RawCell>> rows;
        bool borders = false;
        while (m_x.readNextStartElement()) {
            // Grid columns become fixed widths; columns beyond kMaxTableColumns are skipped.
            if (is("w:tblGrid")) {
                while (m_x.readNextStartElement()) {
                    // Twips to the layout's pixels, the unit the page is laid out in.
                    if (is("w:gridCol") && widths.size() < kMaxTableColumns)
                        widths.append(QTextLength(QTextLength::FixedLength,
                                                  toInt(m_x.attributes().value(QLatin1String("w:w")), 0, 200000)
                                                      / kTwipsPerLayoutPixel));
                    skip();
                }
            } else if (is("w:tblPr")) {
                while (m_x.readNextStartElement()) {
                    if (is("w:tblBorders")) {
                        // The || keeps borders true once any source has turned it on, whatever the
                        // order of w:tblBorders and w:tblStyle.
                        borders = anyBorder(m_x) || borders;
                    } else if (is("w:tblStyle")) {
                        borders = m_package.styles.tableBorders(m_x.attributes().value(QLatin1String("w:val")).toString())
                                  || borders;
                        skip();
                    } else {
                        skip();
                    }
                }
            } else if (is("w:tr")) {
                std::vector<RawCell> row;
                while (m_x.readNextStartElement()) {
                    // Cells past kMaxTableColumns in a row are skipped unread.
                    if (is("w:tc") && row.size() < size_t(kMaxTableColumns))
                        row.push_back(cell(tableDepth));
                    else
                        skip();
                }
                // Rows beyond 32767 are read and then dropped.
                if (rows.size() < 32767)
                    rows.push_back(std::move(row));
            } else {
                skip();
            }
        }
        // Writers that draw the grid cell by cell (LibreOffice) give the
        // table no borders of its own; the table shows one frame.
        for (const auto& row : rows)
            for (const RawCell& c : row)
                borders = borders || c.borders;
        // The column count is the larger of the grid and the widest row counted by spans: a
        // three-column grid with a row spanning 2 + 2 gives 4.
        int cols = int(widths.size());
        for (const auto& row : rows) {
            int n = 0;
            for (const RawCell& c : row)
                n += c.gridSpan;
            cols = std::max(cols, n);
        }
        cols = std::min(cols, kMaxTableColumns);
        // A table with no rows or no columns is dropped, with everything read into it.
        if (rows.empty() || cols < 1)
            return;
        int nrows = int(rows.size());
        // Rows are cut so that rows times columns stays within kMaxTableCells, and the rows past
        // that are dropped.
        if (qint64(nrows) * cols > kMaxTableCells)
            nrows = int(kMaxTableCells / cols);
        // Charged with the size actually built.
        m_package.budget.table(nrows, cols, tableDepth);
        t.rows = nrows;
        t.cols = cols;
        if (!widths.isEmpty())
            t.format.setColumnWidthConstraints(widths);
        // Any border source gives the whole table one collapsed, solid black frame of width 1;
        // individual sides and colours are not kept.
        if (borders) {
            t.format.setBorder(1);
            t.format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            t.format.setBorderBrush(Qt::black);
            t.format.setBorderCollapse(true);
        }
        // owner maps each column to the index in t.cells of the cell covering it in the row above,
        // with -1 where there is none; here builds the same map for the current row.
        std::vector<int> owner(size_t(cols), -1); // cell index at each column in the previous row
        for (int r = 0; r < nrows; ++r) {
            std::vector<int> here(size_t(cols), -1);
            int col = 0;
            for (RawCell& rc : rows[size_t(r)]) {
                if (col >= cols)
                    break;
                // A span reaching past the last column is cut: with 3 columns, a cell at column 2
                // spanning 4 gets 1. A span of 0 is raised to 1.
                const int span = std::clamp(rc.gridSpan, 1, cols - col);
                const int up = owner[size_t(col)];
                // A continuing cell extends the cell above only when that cell starts at the same
                // column, has the same span and ends on the row just above; the cell then grows by
                // one row. The continuing cell's own content is discarded.
                if (rc.vMerge == 2 && up >= 0) {
                    Cell& c = t.cells[size_t(up)];
                    if (c.col == col && c.colSpan == span && c.row + c.rowSpan == r) {
                        ++c.rowSpan;
                        for (int k = col; k < col + span; ++k)
                            here[size_t(k)] = up;
                        col += span;
                        continue;
                    }
                }
                // Any other cell, including a continue cell without a matching cell above, becomes
                // a new cell.
                Cell c;
                c.row = r;
                c.col = col;
                c.colSpan = span;
                QTextTableCellFormat cf;
                if (rc.fill.isValid())
                    cf.setBackground(rc.fill);
                if (rc.valign == 1)
                    cf.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                else if (rc.valign == 2)
                    cf.setVerticalAlignment(QTextCharFormat::AlignBottom);
                c.format = cf;
                c.content = std::move(rc.content);
                if (!c.content)
                    c.content = std::make_unique<Flow>();
                // Cell content must begin and end with a paragraph, so an empty cell, or one
                // holding only a table, gets empty paragraphs around it.
                if (c.content->items.empty() || c.content->items.front().table)
                    c.content->items.insert(c.content->items.begin(), Item{std::make_unique<Para>(), nullptr});
                if (c.content->items.back().table)
                    c.content->addPara();
                t.cells.push_back(std::move(c));
                for (int k = col; k < col + span; ++k)
                    here[size_t(k)] = int(t.cells.size() - 1);
                col += span;
            }
            // Columns this row left unfilled stay -1, so the next row cannot merge into them.
            owner = here;
        }
        // A paragraph goes before the table when the flow is empty or ends in a table, so two
        // tables never touch.
        if (flow.items.empty() || flow.items.back().table)
            flow.addPara();
        Item it;
        it.table = std::make_unique<Table>(std::move(t));
        flow.items.push_back(std::move(it));
    }

    RawCell cell(int tableDepth)
    {
        RawCell rc;
        rc.content = std::make_unique<Flow>();
        while (m_x.readNextStartElement()) {
            if (is("w:tcPr")) {
                while (m_x.readNextStartElement()) {
                    const QXmlStreamAttributes a = m_x.attributes();
                    if (is("w:tcBorders")) {
                        // anyBorder reads through the end of w:tcBorders, so continue avoids a
                        // skip that would consume the rest of w:tcPr.
                        rc.borders = anyBorder(m_x); // reads to the element's end
                        continue;
                    }
                    // w:gridSpan clamps to the column cap, but a bad value gives 0. A w:vMerge of
                    // "restart" starts a merge, and any other value, or none, continues one. An
                    // "auto" fill stays invalid, so the cell gets no background.
                    if (is("w:gridSpan"))
                        rc.gridSpan = toInt(a.value(QLatin1String("w:val")), 1, kMaxTableColumns);
                    else if (is("w:vMerge"))
                        rc.vMerge = a.value(QLatin1String("w:val")) == QLatin1String("restart") ? 1 : 2;
                    else if (is("w:shd"))
                        rc.fill = hexColor(a.value(QLatin1String("w:fill")));
                    else if (is("w:vAlign")) {
                        const QStringView v = a.value(QLatin1String("w:val"));
                        // "center" and "bottom" map to 1 and 2; "top" and unknown values map to 0.
                        rc.valign = v == QLatin1String("center") ? 1 : v == QLatin1String("bottom") ? 2 : 0;
                    }
                    skip();
                }
            } else if (is("w:p")) {
                // Paragraphs, nested tables and block content controls fill the cell. Other block
                // wrappers, such as w:customXml, are skipped inside cells.
                paragraph(*rc.content);
            } else if (is("w:tbl")) {
                if (tableDepth >= kMaxTableDepth)
                    skip();
                else
                    table(*rc.content, tableDepth + 1);
            } else if (is("w:sdt")) {
                blockSdt(*rc.content, tableDepth);
            } else {
                skip();
            }
        }
        return rc;
    }
};

// Two tables in a row need a paragraph between them in QTextDocument.
void normalise(Flow& f)
{
    // Rebuilds the flow so that [table, table] becomes [paragraph, table, paragraph, table,
    // paragraph]. An empty paragraph goes before a table that opens the flow or follows a table,
    // and another at the end when the flow is empty or ends in a table. Cell content is normalised
    // recursively.
    std::vector<Item> out;
    for (Item& it : f.items) {
        if (it.table) {
            if (out.empty() || out.back().table)
                out.push_back(Item{std::make_unique<Para>(), nullptr});
            for (Cell& c : it.table->cells)
                if (c.content)
                    normalise(*c.content);
        }
        out.push_back(std::move(it));
    }
    if (out.empty() || out.back().table)
        out.push_back(Item{std::make_unique<Para>(), nullptr});
    f.items = std::move(out);
}

} // namespace

// Reads a .docx package into body, footer and page setup; damage found while reading throws Error.
ReadResult readDocx(const QByteArray& data)
{
    const ZipReader zip(data);
    // The main document part is the only part required; numbering, styles and the footer are
    // optional.
    if (!zip.has(QStringLiteral("word/document.xml")))
        throw Error(damaged());
    ReadResult r;
    Package package;
    // Numbering and styles are read before any part, since paragraphs and tables consult them
    // while the body is read.
    if (zip.has(QStringLiteral("word/numbering.xml")))
        package.numbering.read(zip.read(QStringLiteral("word/numbering.xml"), 16 * 1024 * 1024));
    if (zip.has(QStringLiteral("word/styles.xml")))
        package.styles.read(zip.read(QStringLiteral("word/styles.xml"), 16 * 1024 * 1024));
    PartReader body(zip, QStringLiteral("word/document.xml"), r.content.body, package);
    body.run();
    r.page = body.page;
    // The body's relationships are read again here, because the reader keeps its own private;
    // footerId is looked up among them.
    const Rels rels = readRels(zip, QStringLiteral("word/document.xml"));
    auto footer = rels.targets.find(body.footerId);
    // A footer id that is empty, unknown or points to a missing entry leaves the footer as one
    // empty paragraph.
    if (footer != rels.targets.end() && zip.has(footer->second)) {
        // The footer reader shares the package, so its pictures, fallback field ids and budget
        // carry on from the body's.
        PartReader f(zip, footer->second, r.content.footer, package);
        f.run();
    } else {
        r.content.footer.flow.addPara();
    }
    // Both stories are normalised before validate checks them.
    normalise(r.content.body.flow);
    normalise(r.content.footer.flow);
    validate(r.content.body.flow);
    validate(r.content.footer.flow);
    return r;
}

} // namespace orv::doc::detail
