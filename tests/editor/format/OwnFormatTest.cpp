// Our own format: lossless, byte-stable, and safe on damaged input.
#include "DocFixture.h"
#include "editor/format/Binary.h"
#include "editor/format/Content.h"
#include "editor/format/DocumentIO.h"
#include "editor/format/OwnFormat.h"

#include <QTextCursor>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace orv::doc;
using orv::doc::detail::ByteWriter;

namespace {

// Formats compared by property map: QTextFormat's == also compares the order
// in which properties were set, which a reader need not reproduce.
void expectSameFlow(const detail::Flow& a, const detail::Flow& b, const std::string& where);

// Compares the type and the property map only, never QTextFormat's ==, for the reason given above.
void expectSameFormat(const QTextFormat& a, const QTextFormat& b, const std::string& where)
{
    EXPECT_EQ(a.type(), b.type()) << where;
    EXPECT_EQ(a.properties(), b.properties()) << where;
}

// Walks both flows in step, and `where` grows into a path such as "body/3 cell1/0". ASSERT on the
// sizes returns early from this void function, so the loops never index past the shorter flow.
void expectSameFlow(const detail::Flow& a, const detail::Flow& b, const std::string& where)
{
    ASSERT_EQ(a.items.size(), b.items.size()) << where;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const std::string w = where + "/" + std::to_string(i);
        // An item without a paragraph is taken to be a table, so both sides must agree on the kind
        // before either is dereferenced.
        ASSERT_EQ(bool(a.items[i].para), bool(b.items[i].para)) << w;
        if (a.items[i].para) {
            const detail::Para &pa = *a.items[i].para, &pb = *b.items[i].para;
            expectSameFormat(pa.blockFormat, pb.blockFormat, w + " block");
            expectSameFormat(pa.charFormat, pb.charFormat, w + " blockchar");
            EXPECT_EQ(pa.list, pb.list) << w;
            ASSERT_EQ(pa.runs.size(), pb.runs.size()) << w;
            for (size_t k = 0; k < pa.runs.size(); ++k) {
                EXPECT_EQ(pa.runs[k].text, pb.runs[k].text) << w;
                expectSameFormat(pa.runs[k].format, pb.runs[k].format, w + " run");
            }
        } else {
            const detail::Table &ta = *a.items[i].table, &tb = *b.items[i].table;
            expectSameFormat(ta.format, tb.format, w + " table");
            ASSERT_EQ(ta.cells.size(), tb.cells.size()) << w;
            for (size_t k = 0; k < ta.cells.size(); ++k) {
                const detail::Cell &ca = ta.cells[k], &cb = tb.cells[k];
                // std::tie compares position and spans in one expectation.
                EXPECT_EQ(std::tie(ca.row, ca.col, ca.rowSpan, ca.colSpan), std::tie(cb.row, cb.col, cb.rowSpan, cb.colSpan));
                expectSameFormat(ca.format, cb.format, w + " cell");
                expectSameFlow(*ca.content, *cb.content, w + " cell" + std::to_string(k));
            }
        }
    }
}

// A document with a bit of everything the control can hold.
void buildRich(TxDocument& d)
{
    // The round-trip test below asserts that the body then holds exactly one picture, so this call
    // must add one.
    orv::test::buildShowcase(d, 1);
    QTextCursor c(d.body());
    c.movePosition(QTextCursor::End);
    QTextBlockFormat b;
    // Properties are chosen away from the defaults: a delimiter tab, a proportional line height, a
    // forced page break, a dashed outline pen, two font families, a link, superscript and an
    // underline colour with alpha. Each must survive the round trip.
    b.setTabPositions({QTextOption::Tab(100, QTextOption::DelimiterTab, QLatin1Char(','))});
    b.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    b.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    c.insertBlock(b);
    QTextCharFormat f;
    f.setTextOutline(QPen(Qt::blue, 0.5, Qt::DashLine));
    f.setFontFamilies({"DejaVu Sans", "Liberation Sans"});
    f.setAnchorHref("https://example.org");
    f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    f.setUnderlineColor(QColor(1, 2, 3, 4));
    c.insertText("1,5\tcontorno", f);
    c.insertBlock();
    c.createList(QTextListFormat::ListUpperRoman);
    c.insertText("voce");
    // A plain block format ends the list, so the table after it does not start inside a list item.
    c.insertBlock(QTextBlockFormat());
    QTextTableFormat tf;
    // One fixed and one percentage width, so both QTextLength kinds are stored.
    tf.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100), QTextLength(QTextLength::PercentageLength, 30)});
    tf.setHeaderRowCount(1);
    QTextTable* t = c.insertTable(2, 2, tf);
    QTextTableCellFormat cf;
    cf.setTopBorder(2);
    cf.setTopBorderBrush(QColor(Qt::red));
    cf.setTopBorderStyle(QTextFrameFormat::BorderStyle_Dotted);
    cf.setPadding(4);
    t->cellAt(0, 1).setFormat(cf);
    QTextCursor in = t->cellAt(1, 1).firstCursorPosition();
    in.insertText("annidata:");
    // A table nested one level deep in cell (1, 1), so the reader must handle cells whose flow
    // holds a table.
    in.insertTable(1, 1)->cellAt(0, 0).firstCursorPosition().insertText("dentro");
}

TEST(OwnFormat, KeepsEveryPropertyAndSavesTheSameBytes)
{
    TxDocument in;
    buildRich(in);
    const QByteArray first = save(in, OwnFormat);
    TxDocument out;
    load(out, first, OwnFormat);
    // Compares the extracted model rather than the documents, so formats, spans and nested flows
    // are checked field by field.
    const detail::Content a = detail::extract(*in.body(), *in.footer());
    const detail::Content b = detail::extract(*out.body(), *out.footer());
    expectSameFlow(a.body.flow, b.body.flow, "body");
    expectSameFlow(a.footer.flow, b.footer.flow, "footer");
    ASSERT_EQ(a.body.pictures.size(), 1u);
    ASSERT_EQ(b.body.pictures.size(), 1u);
    EXPECT_EQ(a.body.pictures[0].bytes, b.body.pictures[0].bytes);
    EXPECT_EQ(in.body()->toPlainText(), out.body()->toPlainText());
    // Saving the loaded copy must give exactly the first bytes, so an unchanged document saves
    // byte-stable.
    EXPECT_EQ(save(out, OwnFormat), first);
}

TEST(OwnFormat, PicturesOfBodyAndFooterKeepTheirOwnBytes)
{
    // Both documents name their first picture alike.
    TxDocument in;
    QTextImageFormat a, b;
    a.setName(addImage(*in.body(), orv::test::pngPicture(5, 5, 0xffff0000)));
    b.setName(addImage(*in.footer(), orv::test::pngPicture(7, 7, 0xff00ff00)));
    // The point of the test: both stories hand out the same first name. The format must keep the
    // pictures per story, or one would overwrite the other on load.
    ASSERT_EQ(a.name(), b.name());
    QTextCursor(in.body()).insertImage(a);
    QTextCursor(in.footer()).insertImage(b);
    TxDocument out;
    load(out, save(in, OwnFormat), OwnFormat);
    EXPECT_EQ(imageBytes(*out.body(), a.name()), orv::test::pngPicture(5, 5, 0xffff0000));
    EXPECT_EQ(imageBytes(*out.footer(), b.name()), orv::test::pngPicture(7, 7, 0xff00ff00));
}

// ---- damaged input ---------------------------------------------------------

// Builds own-format bytes by hand, so that each case breaks one rule.
struct Doc {
    // The header is "ORVD", a u16 version and a u16 zero, 8 bytes in all. That is why "newer
    // version" appends validDoc().mid(8) after its own header.
    ByteWriter w;
    Doc(quint16 version = 1)
    {
        w.data.append("ORVD", 4);
        w.u16(version);
        w.u16(0);
    }
    // Formats 0 block, 1 char, 2 table, 3 cell; more may follow.
    void formats(int extra = 0)
    {
        // Each format is a kind byte, a property count, then (key u32, tag u8, value) triples. Tag
        // 2 carries an i32 here and tag 3 an f64 in the damaged cases. The cell format uses kind 2
        // with ObjectType set to TableCellObject.
        w.u32(4 + extra);
        w.u8(1), w.u32(0);
        w.u8(2), w.u32(0);
        w.u8(5), w.u32(1), w.u32(QTextFormat::ObjectType), w.u8(2), w.i32(QTextFormat::TableObject);
        w.u8(2), w.u32(1), w.u32(QTextFormat::ObjectType), w.u8(2), w.i32(QTextFormat::TableCellObject);
    }
    void para(const QString& text, quint32 block = 0, quint32 ch = 1)
    {
        // A paragraph is 'P', its block and char format indices, a zero word, and a run count.
        // That count is 0 for empty text, else 1 followed by the run's format index and string.
        w.u8('P'), w.u32(block), w.u32(ch), w.u32(0);
        w.u32(text.isEmpty() ? 0 : 1);
        if (!text.isEmpty())
            w.u32(ch), w.string(text);
    }
    void storyStart() { w.u32(0), w.u32(0); }
    // One story of a single empty paragraph, used as the footer by every hand-built document.
    void emptyStory() { storyStart(), w.u32(1), para({}); }
    void table(quint32 rows, quint32 cols, const std::vector<std::array<quint32, 4>>& cells)
    {
        // A table is 'T', table format index 2, rows, cols and the cell count. Each cell is row,
        // col, rowSpan and colSpan from the array, format index 3, then a one-paragraph flow
        // holding "x".
        w.u8('T'), w.u32(2), w.u32(rows), w.u32(cols), w.u32(quint32(cells.size()));
        for (const auto& c : cells) {
            w.u32(c[0]), w.u32(c[1]), w.u32(c[2]), w.u32(c[3]), w.u32(3);
            w.u32(1), para("x");
        }
    }
};

QByteArray validDoc()
{
    Doc d;
    d.formats();
    d.storyStart();
    d.w.u32(1), d.para("ciao");
    d.emptyStory();
    return d.w.data;
}

// The body has three items, "a", the table and "b", so the table sits between paragraphs. A flow
// that starts with a table is refused further down.
QByteArray tableDoc(quint32 rows, quint32 cols, const std::vector<std::array<quint32, 4>>& cells)
{
    Doc d;
    d.formats();
    d.storyStart();
    d.w.u32(3), d.para("a"), d.table(rows, cols, cells), d.para("b");
    d.emptyStory();
    return d.w.data;
}

struct DamagedCase {
    const char* name;
    std::function<QByteArray()> bytes;
    const char* message; // part of the error text
};

TEST(OwnFormat, HandBuiltFixturesLoad)
{
    TxDocument d;
    load(d, validDoc(), OwnFormat);
    EXPECT_EQ(d.body()->toPlainText(), "ciao");
    // Cell (0, 0) spans two columns, so cellAt(0, 1) returns that spanning cell with a columnSpan
    // of 2.
    load(d, tableDoc(2, 2, {{0, 0, 1, 2}, {1, 0, 1, 1}, {1, 1, 1, 1}}), OwnFormat);
    // Position 2 lies past the one-letter paragraph "a" and its separator, inside the table.
    QTextTable* t = QTextCursor(d.body()->findBlock(2)).currentTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cellAt(0, 1).columnSpan(), 2);
}

TEST(OwnFormat, DamagedInputIsRefusedAndLeavesTheDocumentAsItWas)
{
    // Each case breaks one rule of a file that otherwise loads, and names a fragment of the
    // expected error text.
    const std::vector<DamagedCase> cases = {
        {"empty", [] { return QByteArray(); }, "danneggiato"},
        {"wrong magic", [] { return QByteArray("XRVD") + validDoc().mid(4); }, "non è un documento"},
        {"newer version", [] { Doc d(2); return d.w.data + validDoc().mid(8); }, "versione più recente"},
        {"huge format count", [] { Doc d; d.w.u32(0xFFFFFFFF); return d.w.data; }, "danneggiato"},
        {"unknown format kind", [] { Doc d; d.w.u32(1), d.w.u8(9), d.w.u32(0); return d.w.data; }, "formato sconosciuto"},
        {"unsorted keys", [] {
             Doc d;
             d.w.u32(1), d.w.u8(2), d.w.u32(2);
             d.w.u32(0x2001), d.w.u8(2), d.w.i32(1), d.w.u32(0x2000), d.w.u8(2), d.w.i32(1);
             return d.w.data;
         }, "danneggiato"},
        {"not a finite real", [] {
             Doc d;
             d.w.u32(1), d.w.u8(2), d.w.u32(1), d.w.u32(QTextFormat::FontPointSize), d.w.u8(3);
             d.w.f64(std::numeric_limits<double>::infinity());
             return d.w.data;
         }, "valore numerico"},
        {"unknown value tag", [] {
             Doc d;
             d.w.u32(1), d.w.u8(2), d.w.u32(1), d.w.u32(0x2000), d.w.u8(77), d.w.u32(0);
             return d.w.data;
         }, "valore sconosciuto"},
        {"string longer than the file", [] {
             // Changes one byte of the four-byte length word just before "ciao", so the declared
             // length runs far past the file's end.
             QByteArray b = validDoc();
             const int at = b.indexOf("ciao") - 4;
             b[at + 3] = char(0x7f);
             return b;
         }, "danneggiato"},
        {"format index out of range", [] {
             Doc d;
             d.formats();
             d.storyStart();
             // Block format index 99 while only four formats (0 to 3) exist.
             d.w.u32(1), d.para("x", 99);
             d.emptyStory();
             return d.w.data;
         }, "formato non valido"},
        {"char format used as block format", [] {
             Doc d;
             d.formats();
             d.storyStart();
             // Index 1 is the char format. A valid index of the wrong kind must also be refused.
             d.w.u32(1), d.para("x", 1);
             d.emptyStory();
             return d.w.data;
         }, "formato non valido"},
        {"text with a paragraph separator", [] {
             Doc d;
             d.formats();
             d.storyStart();
             d.w.u32(1), d.para(QStringLiteral("a\nb"));
             d.emptyStory();
             return d.w.data;
         }, "testo non valido"},
        {"flow starting with a table", [] {
             Doc d;
             d.formats();
             d.storyStart();
             d.w.u32(2), d.table(1, 1, {{0, 0, 1, 1}}), d.para("b");
             d.emptyStory();
             return d.w.data;
         }, "struttura"},
        {"overlapping spans", [] { return tableDoc(2, 2, {{0, 0, 2, 2}, {1, 1, 1, 1}}); }, "sovrapposte"},
        {"span beyond the table", [] { return tableDoc(2, 2, {{0, 1, 1, 2}}); }, "fuori"},
        {"cell beyond the table", [] { return tableDoc(2, 2, {{5, 0, 1, 1}}); }, "fuori"},
        {"too many cells", [] { return tableDoc(100000, 1000, {}); }, "dimensioni"},
        {"too many columns", [] { return tableDoc(1, 5000, {}); }, "dimensioni"},
        {"trailing bytes", [] { return validDoc() + "x"; }, "eccesso"},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        // The earlier text must survive every refusal, so a failed load leaves the document
        // unchanged.
        QTextCursor(d.body()).insertText("prima");
        try {
            load(d, c.bytes(), OwnFormat);
            ADD_FAILURE() << "loaded";
        } catch (const orv::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
        EXPECT_EQ(d.body()->toPlainText(), "prima");
    }
}

TEST(OwnFormat, TablesNestedTooDeepAreRefused)
{
    // Written by hand, since our writer refuses to produce it.
    using namespace orv::doc::detail;
    Content c;
    Flow* f = &c.body.flow;
    // Runs kMaxTableNesting + 1 times, one level past the limit. Each table sits between two
    // paragraphs, and `f` steps into its only cell.
    for (int i = 0; i <= kMaxTableNesting; ++i) {
        f->addPara();
        Table& t = f->addTable();
        t.rows = t.cols = 1;
        Cell cell;
        cell.format = QTextTableCellFormat();
        cell.content = std::make_unique<Flow>();
        t.cells.push_back(std::move(cell));
        f->addPara();
        // The cell's Flow is held by unique_ptr, so this pointer stays valid after the Cell was
        // moved into the vector.
        f = t.cells[0].content.get();
    }
    f->addPara();
    c.footer.flow.addPara();
    TxDocument out;
    EXPECT_THROW(load(out, writeOwnFormat(c), OwnFormat), orv::Error);
}

TEST(OwnFormat, EveryTruncationFailsCleanly)
{
    TxDocument in;
    buildRich(in);
    const QByteArray full = save(in, OwnFormat);
    // Every prefix, in steps that still visit each structure.
    for (qsizetype n = 0; n < full.size(); n += (n < 600 ? 1 : 97)) {
        TxDocument out;
        EXPECT_THROW(load(out, full.left(n), OwnFormat), orv::Error) << n;
    }
}

} // namespace
