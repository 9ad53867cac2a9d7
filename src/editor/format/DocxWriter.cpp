// Word 2007 WordprocessingML writer. Model lengths are points: 20 twips,
// 12700 EMU.
#include "editor/format/DocxLists.h"
#include "editor/format/FieldNames.h"
#include "editor/format/Formats.h"
#include "editor/format/Lists.h"
#include "editor/format/PagePainter.h"
#include "editor/format/Zip.h"

#include <QTextLength>
#include <QXmlStreamWriter>
#include <cmath>

namespace orv::doc::detail {

namespace {

// Namespace URIs written on every part's root element; kImageRel is the relationship type used for
// each picture entry in rels().
const char* const kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* const kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kImageRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

QString num(qint64 v)
{
    return QString::number(v);
}

// Rounds to the nearest twip: 12.5 pt gives 250 and 0.03 pt gives 1, so small nonzero values can
// still come out as 0.
int twips(double points)
{
    return int(std::lround(points * 20));
}

// Builds the six-digit uppercase RRGGBB form that w:color, w:shd and border colors expect, with
// each channel padded to two digits. For example, QColor(255, 128, 0) gives "FF8000". Alpha is
// dropped.
QString hexColor(const QColor& c)
{
    return QStringLiteral("%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Prefers the first entry of the FontFamilies list and falls back to the single FontFamily
// property when that list is missing or starts with an empty name. An empty result makes
// runProps() skip w:rFonts.
QString familyOf(const QTextCharFormat& f)
{
    const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty() && !families.front().isEmpty())
        return families.front();
    return f.stringProperty(QTextFormat::FontFamily);
}

// One XML part (document or footer) with its relationships.
class PartWriter {
public:
    // media, bookmarkId and drawingId are held by reference so that the footer and body writers
    // share one picture list and one set of counters. Each new picture or field therefore gets a
    // package-wide unique file name and id. numIdBase shifts this story's list numbers past those
    // of other stories.
    PartWriter(const Story& story, const PageSetup& page, std::vector<std::pair<QString, QByteArray>>& media,
               int& bookmarkId, int& drawingId, int numIdBase = 0)
        : m_story(story), m_page(page), m_media(media), m_bookmarkId(bookmarkId), m_drawingId(drawingId),
          m_numIdBase(numIdBase)
    {
        // Auto-formatting would add indentation text between elements, so it stays off and the
        // output is written with no added whitespace.
        m_x.setAutoFormatting(false);
    }

    // Writes the whole main part. The body content comes first, and the section properties close
    // the body as its last child, as WordprocessingML requires. footerRel must equal the
    // relationship id that rels() emits for the footer; writeDocx passes "rIdFooter1" for both.
    QByteArray document(const QString& footerRel)
    {
        start("w:document");
        m_x.writeStartElement("w:body");
        flow(m_story.flow);
        m_x.writeStartElement("w:sectPr");
        if (!footerRel.isEmpty()) {
            m_x.writeEmptyElement("w:footerReference");
            m_x.writeAttribute("w:type", "default");
            m_x.writeAttribute("r:id", footerRel);
        }
        // Page size and margins are copied as raw numbers with no twips() conversion. table()
        // treats the same fields as twips when it sizes columns.
        m_x.writeEmptyElement("w:pgSz");
        m_x.writeAttribute("w:w", num(m_page.width));
        m_x.writeAttribute("w:h", num(m_page.height));
        // Orientation is set only when the page is wider than tall; a square page stays portrait.
        if (m_page.width > m_page.height)
            m_x.writeAttribute("w:orient", "landscape");
        m_x.writeEmptyElement("w:pgMar");
        m_x.writeAttribute("w:top", num(m_page.marginTop));
        m_x.writeAttribute("w:right", num(m_page.marginRight));
        m_x.writeAttribute("w:bottom", num(m_page.marginBottom));
        m_x.writeAttribute("w:left", num(m_page.marginLeft));
        m_x.writeAttribute("w:header", "708");
        m_x.writeAttribute("w:footer", "708");
        m_x.writeAttribute("w:gutter", "0");
        m_x.writeEndElement();
        m_x.writeEndElement();
        return finish();
    }

    // Writes the footer part. It uses the same paragraph and table path as the body but has no
    // section properties.
    QByteArray footer()
    {
        start("w:ftr");
        flow(m_story.flow);
        return finish();
    }

    // Relationships of the part: pictures, the footer and the numbering.
    QByteArray rels(const QString& extra = {}, bool numbering = false, bool styles = false) const
    {
        // Builds a separate relationships part. Image entries come from m_rels, which picture()
        // fills while the XML is written, so this must be called after document() or footer(). The
        // footer, numbering and styles entries use fixed ids and targets that writeDocx matches in
        // the package entries and content types.
        QByteArray out;
        QXmlStreamWriter x(&out);
        x.writeStartDocument(QStringLiteral("1.0"), true);
        x.writeStartElement("Relationships");
        x.writeDefaultNamespace("http://schemas.openxmlformats.org/package/2006/relationships");
        for (const auto& [id, target] : m_rels) {
            x.writeEmptyElement("Relationship");
            x.writeAttribute("Id", id);
            x.writeAttribute("Type", kImageRel);
            x.writeAttribute("Target", target);
        }
        if (!extra.isEmpty()) {
            x.writeEmptyElement("Relationship");
            x.writeAttribute("Id", "rIdFooter1");
            x.writeAttribute("Type", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer");
            x.writeAttribute("Target", extra);
        }
        if (numbering) {
            x.writeEmptyElement("Relationship");
            x.writeAttribute("Id", "rIdNumbering1");
            x.writeAttribute("Type", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering");
            x.writeAttribute("Target", "numbering.xml");
        }
        if (styles) {
            x.writeEmptyElement("Relationship");
            x.writeAttribute("Id", "rIdStyles1");
            x.writeAttribute("Type", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");
            x.writeAttribute("Target", "styles.xml");
        }
        x.writeEndElement();
        x.writeEndDocument();
        return out;
    }

private:
    const Story& m_story;
    PageSetup m_page;
    std::vector<std::pair<QString, QByteArray>>& m_media;
    int& m_bookmarkId;
    int& m_drawingId;
    // For example, if the body has 3 lists and the footer is built with base 3, footer list 1
    // becomes numId 4.
    int m_numIdBase; // numIds of this story's lists follow it
    // Buffer that m_x writes into. finish() returns it, so one writer is meant to produce one
    // part.
    QByteArray m_out;
    QXmlStreamWriter m_x{&m_out};
    std::vector<std::pair<QString, QString>> m_rels; // id, target

    // Declares the namespace prefixes as plain attributes, because every element is then written
    // with a literal "w:", "wp:", "a:" or "pic:" prefix instead of through the namespace API.
    // finish() closes the root opened here.
    void start(const char* root)
    {
        m_x.writeStartDocument(QStringLiteral("1.0"), true);
        m_x.writeStartElement(root);
        m_x.writeAttribute("xmlns:w", kW);
        m_x.writeAttribute("xmlns:r", kR);
        m_x.writeAttribute("xmlns:wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
        m_x.writeAttribute("xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main");
        m_x.writeAttribute("xmlns:pic", "http://schemas.openxmlformats.org/drawingml/2006/picture");
    }

    QByteArray finish()
    {
        m_x.writeEndElement();
        m_x.writeEndDocument();
        return m_out;
    }

    // Shortcut for an empty element with at most one attribute; it writes no attribute when attr
    // is null.
    void empty(const char* name, const char* attr = nullptr, const QString& value = {})
    {
        m_x.writeEmptyElement(name);
        if (attr)
            m_x.writeAttribute(attr, value);
    }

    // Each item holds either a paragraph or a table. An item with no paragraph is taken to be a
    // table and dereferenced without a check.
    void flow(const Flow& f)
    {
        for (const Item& it : f.items) {
            if (it.para)
                para(*it.para);
            else
                table(*it.table);
        }
    }

    // Writes one paragraph. Consecutive runs that share the same nonzero FieldId are wrapped in
    // one field: the field opens at the first such run and closes at the first run with a
    // different id or at the paragraph end. open holds the current field id (0 = none),
    // openBookmark its bookmark id, and openElements how many elements closeField must end.
    void para(const Para& p)
    {
        m_x.writeStartElement("w:p");
        paraProps(p.blockFormat, p.list);
        int open = 0;
        int openBookmark = 0;
        int openElements = 0;
        // Closes the inner elements before the bookmarkEnd, so the bookmark brackets the whole
        // field. For an sdt this is sdtContent then sdt; for a page field it is just fldSimple.
        const auto closeField = [&] {
            for (; openElements > 0; --openElements)
                m_x.writeEndElement(); // sdtContent and sdt, or fldSimple
            empty("w:bookmarkEnd", "w:id", num(openBookmark));
            open = 0;
        };
        for (const Run& r : p.runs) {
            const int id = r.format.intProperty(FieldId);
            // A change of id closes the current field before anything else. For run ids 5, 5, 7,
            // 0, field 5 wraps the first two runs, field 7 the third, and the last run stands
            // outside any field.
            if (id != open && open)
                closeField();
            if (id > 0 && id != open) {
                const FieldAttrs a{id, r.format.stringProperty(FieldData), r.format.intProperty(FieldKind),
                                   r.format.boolProperty(FieldChangeable), r.format.boolProperty(FieldDeletable)};
                // Bookmark ids come from the shared counter, so they stay unique across the footer
                // and body parts.
                openBookmark = ++m_bookmarkId;
                openElements = openField(a, openBookmark);
                open = id;
            }
            run(r);
        }
        // A field still open at the last run is closed inside the paragraph, so a field never
        // spans two paragraphs.
        if (open)
            closeField();
        m_x.writeEndElement();
    }

    // The bookmark carries our attributes. A page field is a simple field
    // that Word and LibreOffice number themselves; every other field a
    // content control showing its text. Returns the elements left open.
    int openField(const FieldAttrs& a, int bookmark)
    {
        const QString name = fieldBookmarkName(a);
        m_x.writeEmptyElement("w:bookmarkStart");
        m_x.writeAttribute("w:id", num(bookmark));
        m_x.writeAttribute("w:name", name);
        if (isPageField(a)) {
            m_x.writeStartElement("w:fldSimple");
            // The instruction is padded with a space on each side.
            m_x.writeAttribute("w:instr", QLatin1Char(' ') + fieldInstruction(a) + QLatin1Char(' '));
            return 1;
        }
        m_x.writeStartElement("w:sdt");
        m_x.writeStartElement("w:sdtPr");
        empty("w:alias", "w:val", a.data);
        empty("w:tag", "w:val", name);
        empty("w:id", "w:val", num(a.id));
        m_x.writeEndElement();
        m_x.writeStartElement("w:sdtContent");
        return 2;
    }

    // w:pPr is always written, even when empty. list is 1-based: 0, negative or past the end of
    // the story's lists means the paragraph gets no numbering.
    void paraProps(const QTextBlockFormat& b, int list)
    {
        m_x.writeStartElement("w:pPr");
        if (b.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            empty("w:pageBreakBefore");
        if (list > 0 && list <= int(m_story.lists.size()))
            numPr(list);
        const QList<QTextOption::Tab> tabs = b.tabPositions();
        if (!tabs.isEmpty()) {
            m_x.writeStartElement("w:tabs");
            for (const QTextOption::Tab& t : tabs) {
                m_x.writeEmptyElement("w:tab");
                // DelimiterTab is written as a decimal tab; any type not listed falls back to
                // left.
                const char* v = t.type == QTextOption::RightTab    ? "right"
                                : t.type == QTextOption::CenterTab ? "center"
                                : t.type == QTextOption::DelimiterTab ? "decimal"
                                                                      : "left";
                m_x.writeAttribute("w:val", v);
                m_x.writeAttribute("w:pos", num(twips(t.position)));
            }
            m_x.writeEndElement();
        }
        // Once any spacing applies, both before and after are written, even when one of them is
        // zero. A block that only sets a line-height type still gets a spacing element, with zeros
        // for before and after.
        if (b.topMargin() != 0 || b.bottomMargin() != 0 || b.hasProperty(QTextFormat::LineHeightType)) {
            m_x.writeEmptyElement("w:spacing");
            m_x.writeAttribute("w:before", num(twips(b.topMargin())));
            m_x.writeAttribute("w:after", num(twips(b.bottomMargin())));
            switch (b.lineHeightType()) {
            case QTextBlockFormat::ProportionalHeight:
                // Proportional line height is a percentage, while w:line with lineRule auto counts
                // 240ths of a line. So 100% gives 240 and 150% gives 360.
                m_x.writeAttribute("w:line", num(std::lround(b.lineHeight() * 2.4)));
                m_x.writeAttribute("w:lineRule", "auto");
                break;
            case QTextBlockFormat::FixedHeight:
                m_x.writeAttribute("w:line", num(twips(b.lineHeight())));
                m_x.writeAttribute("w:lineRule", "exact");
                break;
            case QTextBlockFormat::MinimumHeight:
                m_x.writeAttribute("w:line", num(twips(b.lineHeight())));
                m_x.writeAttribute("w:lineRule", "atLeast");
                break;
            default:
                break;
            }
        }
        if (b.leftMargin() != 0 || b.rightMargin() != 0 || b.textIndent() != 0) {
            m_x.writeEmptyElement("w:ind");
            m_x.writeAttribute("w:left", num(twips(b.leftMargin())));
            m_x.writeAttribute("w:right", num(twips(b.rightMargin())));
            // A negative first-line indent becomes a hanging indent of the same size. For example,
            // -18 pt gives w:hanging 360. A zero indent writes neither attribute.
            if (b.textIndent() < 0)
                m_x.writeAttribute("w:hanging", num(twips(-b.textIndent())));
            else if (b.textIndent() > 0)
                m_x.writeAttribute("w:firstLine", num(twips(b.textIndent())));
        }
        // Left and any other alignment write no w:jc, which leaves the paragraph at its default
        // alignment.
        switch (b.alignment() & Qt::AlignHorizontal_Mask) {
        case Qt::AlignHCenter: empty("w:jc", "w:val", "center"); break;
        case Qt::AlignRight: empty("w:jc", "w:val", "right"); break;
        case Qt::AlignJustify: empty("w:jc", "w:val", "both"); break;
        default: break;
        }
        m_x.writeEndElement();
    }

    void numPr(int list)
    {
        m_x.writeStartElement("w:numPr");
        // The level comes from the sanitized list format's indent, shifted to a 0-based level:
        // indent 1 is level 0. The numId adds this writer's base to the 1-based list index.
        empty("w:ilvl", "w:val", num(sanitizedListFormat(m_story.lists[size_t(list - 1)]).indent() - 1));
        empty("w:numId", "w:val", num(m_numIdBase + list));
        m_x.writeEndElement();
    }

    // w:rPr is always written, even when no property applies. Bold and color are emitted only when
    // the property is set explicitly; weights from DemiBold upward count as bold.
    void runProps(const QTextCharFormat& f)
    {
        m_x.writeStartElement("w:rPr");
        const QString fam = familyOf(f);
        if (!fam.isEmpty()) {
            m_x.writeEmptyElement("w:rFonts");
            m_x.writeAttribute("w:ascii", fam);
            m_x.writeAttribute("w:hAnsi", fam);
            m_x.writeAttribute("w:cs", fam);
        }
        if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold)
            empty("w:b");
        if (f.fontItalic())
            empty("w:i");
        if (f.fontStrikeOut())
            empty("w:strike");
        if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
            empty("w:color", "w:val", hexColor(f.foreground().color()));
        if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
            empty("w:sz", "w:val", num(std::lround(f.fontPointSize() * 2)));
        if (f.fontUnderline())
            empty("w:u", "w:val", "single");
        if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush) {
            m_x.writeEmptyElement("w:shd");
            m_x.writeAttribute("w:val", "clear");
            m_x.writeAttribute("w:color", "auto");
            m_x.writeAttribute("w:fill", hexColor(f.background().color()));
        }
        if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            empty("w:vertAlign", "w:val", "superscript");
        else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
            empty("w:vertAlign", "w:val", "subscript");
        m_x.writeEndElement();
    }

    // Image runs become a drawing run and write no text run of their own. Text is split into w:t
    // pieces, with tab characters becoming w:tab and line separators becoming w:br. A run with no
    // printable text still produces an empty w:r with its properties.
    void run(const Run& r)
    {
        if (r.format.isImageFormat()) {
            picture(r.format.toImageFormat());
            return;
        }
        m_x.writeStartElement("w:r");
        runProps(r.format);
        QString pending;
        auto flush = [&] {
            // Skipping empty text keeps a tab or break from being preceded by an empty w:t.
            if (pending.isEmpty())
                return;
            m_x.writeStartElement("w:t");
            // Keeps leading, trailing and repeated spaces, which XML consumers would otherwise be
            // free to collapse.
            m_x.writeAttribute("xml:space", "preserve");
            m_x.writeCharacters(pending);
            m_x.writeEndElement();
            pending.clear();
        };
        for (QChar c : r.text) {
            if (c == QLatin1Char('\t')) {
                flush();
                empty("w:tab");
            } else if (c == QChar::LineSeparator) {
                flush();
                empty("w:br");
            } else if (c.unicode() >= 0x20 && c != QChar::ObjectReplacementCharacter && c.unicode() != 0xFFFE
                       && c.unicode() != 0xFFFF) {
                pending += c;
            }
        }
        flush();
        m_x.writeEndElement();
    }

    // Looks up the picture bytes by image name. Without a match, or when pictureSize cannot read
    // the data, the image is left out and no run is written. The bytes are added to the shared
    // media list and a per-part relationship points at them; the drawing then refers to that
    // relationship through r:embed.
    void picture(const QTextImageFormat& f)
    {
        const Picture* pic = nullptr;
        // The loop does not stop at the first match, so if several pictures share a name, the last
        // one is used.
        for (const Picture& p : m_story.pictures)
            if (p.name == f.name())
                pic = &p;
        if (!pic)
            return;
        QByteArray kind;
        const QSize px = pictureSize(pic->bytes, &kind);
        if (!px.isValid())
            return;
        // The file number comes from the shared media list, so footer and body images never
        // collide; for example, the third image in the package is image3. Only "png" keeps its
        // extension, and every other kind is named .jpeg. Both extensions have a Default content
        // type in writeDocx.
        const QString file = QStringLiteral("image%1.%2").arg(m_media.size() + 1).arg(kind == "png" ? "png" : "jpeg");
        m_media.emplace_back(QStringLiteral("word/media/") + file, pic->bytes);
        // Relationship ids are counted per part. The footer and body can both have rIdImg1,
        // because each has its own rels file.
        const QString rel = QStringLiteral("rIdImg%1").arg(m_rels.size() + 1);
        m_rels.emplace_back(rel, QStringLiteral("media/") + file);
        // Sizes are in EMU at 12700 per point: a 100 pt wide image gives cx 1270000. When the
        // format gives no width or height, the pixel size is used as if it were points.
        const qint64 cx = std::llround((f.width() > 0 ? f.width() : px.width()) * 12700);
        const qint64 cy = std::llround((f.height() > 0 ? f.height() : px.height()) * 12700);
        // The same shared id goes into both wp:docPr and pic:cNvPr, which keeps drawing ids unique
        // across the package.
        const int id = ++m_drawingId;
        m_x.writeStartElement("w:r");
        m_x.writeStartElement("w:drawing");
        m_x.writeStartElement("wp:inline");
        for (const char* a : {"distT", "distB", "distL", "distR"})
            m_x.writeAttribute(a, "0");
        m_x.writeEmptyElement("wp:extent");
        m_x.writeAttribute("cx", num(cx));
        m_x.writeAttribute("cy", num(cy));
        m_x.writeEmptyElement("wp:docPr");
        m_x.writeAttribute("id", num(id));
        m_x.writeAttribute("name", QStringLiteral("Immagine %1").arg(id));
        m_x.writeStartElement("a:graphic");
        m_x.writeStartElement("a:graphicData");
        m_x.writeAttribute("uri", "http://schemas.openxmlformats.org/drawingml/2006/picture");
        m_x.writeStartElement("pic:pic");
        m_x.writeStartElement("pic:nvPicPr");
        m_x.writeEmptyElement("pic:cNvPr");
        m_x.writeAttribute("id", num(id));
        m_x.writeAttribute("name", file);
        empty("pic:cNvPicPr");
        m_x.writeEndElement();
        m_x.writeStartElement("pic:blipFill");
        empty("a:blip", "r:embed", rel);
        m_x.writeStartElement("a:stretch");
        empty("a:fillRect");
        m_x.writeEndElement();
        m_x.writeEndElement();
        m_x.writeStartElement("pic:spPr");
        m_x.writeStartElement("a:xfrm");
        m_x.writeEmptyElement("a:off");
        m_x.writeAttribute("x", "0");
        m_x.writeAttribute("y", "0");
        m_x.writeEmptyElement("a:ext");
        m_x.writeAttribute("cx", num(cx));
        m_x.writeAttribute("cy", num(cy));
        m_x.writeEndElement();
        m_x.writeStartElement("a:prstGeom");
        m_x.writeAttribute("prst", "rect");
        empty("a:avLst");
        m_x.writeEndElement();
        m_x.writeEndElement(); // spPr
        m_x.writeEndElement(); // pic
        m_x.writeEndElement(); // graphicData
        m_x.writeEndElement(); // graphic
        m_x.writeEndElement(); // inline
        m_x.writeEndElement(); // drawing
        m_x.writeEndElement(); // r
    }

    void border(const char* side, int eighths, const QColor& c)
    {
        m_x.writeEmptyElement(side);
        m_x.writeAttribute("w:val", "single");
        m_x.writeAttribute("w:sz", num(eighths));
        m_x.writeAttribute("w:space", "0");
        m_x.writeAttribute("w:color", hexColor(c));
    }

    // Column widths start as an equal share of the text width. For example, a text width of 9000
    // over 3 columns gives 3000 each. Fixed constraints are converted from layout pixels, and
    // percentage constraints are taken of the text width, so 25% of 9000 gives 2250. Constraints
    // beyond the column count are ignored. The text width has a floor of 1440.
    void table(const Table& t)
    {
        const int textWidth = std::max(1440, m_page.width - m_page.marginLeft - m_page.marginRight);
        std::vector<int> widths(size_t(t.cols), textWidth / t.cols);
        const QList<QTextLength> constraints = t.format.columnWidthConstraints();
        for (int c = 0; c < t.cols && c < constraints.size(); ++c) {
            const QTextLength& l = constraints[c];
            if (l.type() == QTextLength::FixedLength && l.rawValue() > 0) // layout pixels, not points
                widths[size_t(c)] = int(std::lround(l.rawValue() * kTwipsPerLayoutPixel));
            else if (l.type() == QTextLength::PercentageLength && l.rawValue() > 0)
                widths[size_t(c)] = int(textWidth * l.rawValue() / 100);
        }
        m_x.writeStartElement("w:tbl");
        m_x.writeStartElement("w:tblPr");
        m_x.writeEmptyElement("w:tblW");
        // The table width is left automatic, so the grid and cell widths decide the layout.
        m_x.writeAttribute("w:w", "0");
        m_x.writeAttribute("w:type", "auto");
        if (t.format.border() > 0) {
            const QColor bc = t.format.borderBrush().style() == Qt::NoBrush ? QColor(Qt::black) : t.format.borderBrush().color();
            // Border width is converted to eighths of a point and clamped to the range 2 to 96. A
            // 1.5 border gives 12, and a 0.1 border is raised to 2. With no border brush, black is
            // used.
            const int eighths = std::clamp(int(std::lround(t.format.border() * 8)), 2, 96);
            m_x.writeStartElement("w:tblBorders");
            for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"})
                border(side, eighths, bc);
            m_x.writeEndElement();
        }
        m_x.writeEndElement();
        m_x.writeStartElement("w:tblGrid");
        for (int w : widths)
            empty("w:gridCol", "w:w", num(std::max(1, w)));
        m_x.writeEndElement();

        // Maps every grid position to the cell that covers it. A spanned cell fills all of its
        // rows and columns, and positions that no cell covers stay null.
        std::vector<const Cell*> slot(size_t(t.rows) * size_t(t.cols), nullptr);
        for (const Cell& c : t.cells)
            for (int r = c.row; r < c.row + c.rowSpan; ++r)
                for (int k = c.col; k < c.col + c.colSpan; ++k)
                    slot[size_t(r) * size_t(t.cols) + size_t(k)] = &c;
        for (int r = 0; r < t.rows; ++r) {
            m_x.writeStartElement("w:tr");
            for (int c = 0; c < t.cols;) {
                const Cell* cell = slot[size_t(r) * size_t(t.cols) + size_t(c)];
                // The span runs from the current column to the covering cell's right edge. For a
                // cell at column 1 with colSpan 3, visiting column 1 gives span 3 and skips to
                // column 4. An uncovered slot is written as a single empty cell.
                const int span = cell ? std::max(1, cell->col + cell->colSpan - c) : 1;
                int width = 0;
                for (int k = c; k < c + span; ++k)
                    width += widths[size_t(k)];
                m_x.writeStartElement("w:tc");
                m_x.writeStartElement("w:tcPr");
                m_x.writeEmptyElement("w:tcW");
                m_x.writeAttribute("w:w", num(width));
                m_x.writeAttribute("w:type", "dxa");
                if (span > 1)
                    empty("w:gridSpan", "w:val", num(span));
                // The first row of a vertical merge starts it with "restart"; the rows below carry
                // a bare vMerge, which continues the merge.
                if (cell && cell->rowSpan > 1) {
                    if (cell->row == r)
                        empty("w:vMerge", "w:val", "restart");
                    else
                        empty("w:vMerge");
                }
                if (cell) {
                    const QTextCharFormat& f = cell->format;
                    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush) {
                        m_x.writeEmptyElement("w:shd");
                        m_x.writeAttribute("w:val", "clear");
                        m_x.writeAttribute("w:color", "auto");
                        m_x.writeAttribute("w:fill", hexColor(f.background().color()));
                    }
                    if (f.verticalAlignment() == QTextCharFormat::AlignMiddle)
                        empty("w:vAlign", "w:val", "center");
                    else if (f.verticalAlignment() == QTextCharFormat::AlignBottom)
                        empty("w:vAlign", "w:val", "bottom");
                }
                m_x.writeEndElement(); // tcPr
                // The content is written only in the cell's first row. Continuation rows and
                // uncovered slots get an empty paragraph instead, because a table cell must
                // contain at least one paragraph.
                if (cell && cell->row == r && cell->content)
                    flow(*cell->content);
                else
                    empty("w:p");
                m_x.writeEndElement(); // tc
                c += span;
            }
            m_x.writeEndElement(); // tr
        }
        m_x.writeEndElement(); // tbl
    }
};

// A story with two or more items counts as content even if they are empty. A single table counts
// as no content, and so does a single paragraph with no runs, which is how an empty footer is
// recognised.
bool storyHasContent(const Story& s)
{
    return s.flow.items.size() > 1 || (s.flow.items.size() == 1 && s.flow.items[0].para && !s.flow.items[0].para->runs.empty());
}

// The editor's defaults, written out: without them Word takes its own
// (Calibri 11, spacing after each paragraph) and the document looks
// different from what the clerk saw.
QByteArray defaultStylesXml()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:docDefaults><w:rPrDefault><w:rPr>"
           "<w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" w:eastAsia=\"Times New Roman\""
           " w:cs=\"Times New Roman\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"it-IT\"/>"
           "</w:rPr></w:rPrDefault>"
           "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
           "</w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
           "<w:qFormat/><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\"/>"
           "<w:sz w:val=\"24\"/></w:rPr></w:style>"
           "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
           "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:left w:w=\"40\" w:type=\"dxa\"/>"
           "<w:right w:w=\"40\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
           "</w:styles>";
}

} // namespace

// Assembles the package. The footer is written before the body so that its pictures, bookmarks and
// drawings take the first numbers from the shared counters, and the body continues from there.
// Then the content types, the root relationship, the main part and its rels, the styles, the
// optional footer and numbering parts, and the media are zipped together.
QByteArray writeDocx(const Content& content, const PageSetup& page)
{
    std::vector<std::pair<QString, QByteArray>> media;
    int bookmarkId = 0, drawingId = 0;
    const bool hasFooter = storyHasContent(content.footer);
    // The footer's list numIds start after the body's lists, matching the numbering that
    // docxNumberingXml builds from both stories.
    PartWriter footer(content.footer, page, media, bookmarkId, drawingId, int(content.body.lists.size()));
    QByteArray footerXml, footerRels;
    // The footer writer is always built, but it writes only when the footer has content. An empty
    // footer adds no part, no relationship and no media.
    if (hasFooter) {
        footerXml = footer.footer();
        footerRels = footer.rels();
    }
    // Footer pictures were numbered first; the document's follow.
    PartWriter body(content.body, page, media, bookmarkId, drawingId);
    const QByteArray documentXml = body.document(hasFooter ? QStringLiteral("rIdFooter1") : QString());
    // Footer lists count only when the footer part is actually written.
    const bool hasLists = !content.body.lists.empty() || (hasFooter && !content.footer.lists.empty());
    // The styles relationship is always written, because styles.xml is always included in the
    // package.
    const QByteArray documentRels = body.rels(hasFooter ? QStringLiteral("footer1.xml") : QString(), hasLists, true);

    QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>";
    // Every part that is added conditionally needs a matching Override, or consumers of the
    // package may not recognise it.
    if (hasFooter)
        types += "<Override PartName=\"/word/footer1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>";
    if (hasLists)
        types += "<Override PartName=\"/word/numbering.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>";
    types += "</Types>";
    const QByteArray rootRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";

    std::vector<std::pair<QString, QByteArray>> entries = {
        {QStringLiteral("[Content_Types].xml"), types},
        {QStringLiteral("_rels/.rels"), rootRels},
        {QStringLiteral("word/document.xml"), documentXml},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRels},
        {QStringLiteral("word/styles.xml"), defaultStylesXml()},
    };
    if (hasFooter) {
        entries.emplace_back(QStringLiteral("word/footer1.xml"), footerXml);
        entries.emplace_back(QStringLiteral("word/_rels/footer1.xml.rels"), footerRels);
    }
    if (hasLists)
        entries.emplace_back(QStringLiteral("word/numbering.xml"), docxNumberingXml(content.body, content.footer));
    // Media entries are moved, which leaves the vector's byte arrays empty; media is not used
    // again afterwards.
    for (auto& m : media)
        entries.push_back(std::move(m));
    return writeZip(entries);
}

} // namespace orv::doc::detail
