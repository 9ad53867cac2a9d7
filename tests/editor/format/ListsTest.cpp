// Lists from other writers and from damaged files: RTF list tables, the
// older RTF paragraph numbering, the .docx numbering part, and list formats
// that no editor makes. Each paragraph is described as "marker text Llevel".
#include "DocFixture.h"
#include "editor/format/Content.h"
#include "editor/format/DocumentIO.h"
#include "editor/format/OwnFormat.h"
#include "editor/format/RtfLists.h"
#include "editor/format/Zip.h"

#include <QTextBlock>
#include <QTextList>
#include <gtest/gtest.h>

using namespace orv::doc;
using orv::test::describeLists;

namespace {

// One input file per case and the paragraph descriptions it must give, in document order. The RTF
// and docx tests both use it, and a paragraph outside any list is described by its text alone.
struct Case {
    const char* name;
    QByteArray data;
    QStringList expected;
};

// Reads each RTF sample into a fresh document, compares every paragraph's description as one
// joined string, then checks that no list paragraph keeps a left margin of its own.
TEST(ListReaders, RtfListTablesAndOldParagraphNumbering)
{
    // List 7 defines three levels (decimal, then the levelnfc4 kind, then one with an empty level
    // text) and list 9 defines one. The override table maps ls1 to list 7 and ls3 to list 9, and
    // maps ls2 to list id 8, which the table never defines.
    const QByteArray table =
        "{\\*\\listtable{\\list\\listtemplateid1"
        "{\\listlevel\\levelnfc0\\levelnfcn0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
        "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}}"
        "{\\listlevel\\levelnfc255{\\leveltext\\'00;}}"
        "{\\listname ;}\\listid7}"
        "{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}{\\levelnumbers;}}\\listid9}}"
        "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}"
        "{\\listoverride\\listid9\\ls3}{\\listoverride\\listid8\\ls2}}";
    // In BadReferencesAndLevels the expected strings show that ilvl 99 lands on the ninth level
    // and ilvl -3 on the first. ls2 and ls42 give plain paragraphs, and ilvl2 of list 7 gives a
    // list-less paragraph because that level's text is empty.
    const std::vector<Case> cases = {
        {"ListTable",
         "{\\rtf1\\ansi" + table
             + "{\\listtext 1.\\tab}\\pard\\ls1\\fi-360\\li720 uno\\par"
               "{\\listtext a)\\tab}\\pard\\ls1\\ilvl1 sotto\\par"
               "\\pard\\ls1 due\\par"
               "\\pard\\ls1\\ilvl1 di nuovo\\par"
               "\\pard\\ls3 punto\\par"
               "\\pard fuori\\par"
               "\\pard\\ls1 tre\\par}",
         {"1. uno L1", "a) sotto L2", "2. due L1", "a) di nuovo L2", "\u2022 punto L1", "fuori", "3. tre L1"}},
        {"BadReferencesAndLevels",
         "{\\rtf1" + table
             + "\\pard\\ls1\\ilvl99 profondo\\par"
               "\\pard\\ls2 lista mancante\\par"
               "\\pard\\ls42 override mancante\\par"
               "\\pard\\ls1\\ilvl2 senza numero\\par"
               "\\pard\\ls1\\ilvl-3 negativo\\par}",
         {"1. profondo L9", "lista mancante", "override mancante", "senza numero", "1. negativo L1"}},
        {"OldParagraphNumbering",
         "{\\rtf1\\ansi"
         "\\pard{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent360{\\pntxtb\\'b7}}\\fi-360\\li720 punto\\par"
         "\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}\\fi-360\\li720 uno\\par"
         "\\pard{\\pntext 2.\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}due\\par"
         "\\pard{\\*\\pn\\pnlvl2\\pnlcrm{\\pntxta .}}sotto\\par"
         "\\pard normale\\par"
         "\\pard{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxtb (}{\\pntxta )}}di nuovo\\par"
         "\\pard{\\*\\pn\\pnlvlblt{\\pntxtb o}}cerchio\\par"
         "\\pard{\\*\\pn\\pnlvl77\\pnucrm}troppo\\par}",
         {"\u2022 punto L1", "1. uno L1", "2. due L1", "i. sotto L2", "normale", "(a) di nuovo L1", "o cerchio L1",
          "I troppo L9"}},
        {"BareNumberingWordKeepsTheText", "{\\rtf1\\pard\\pn\\pnlvlblt testo\\par}", {"testo"}},
        {"CutShortInsideTheTable", "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'05", {""}},
        // A list table inside a level restarted the list being read: the
        // level words after it wrote before (or past) the list's levels.
        {"ListTableInsideALevel",
         "{\\rtf1{\\*\\listtable{\\list{\\listlevel{\\*\\listtable{\\list\\listid3}}"
         "\\levelnfc4{\\leveltext\\'02\\'00);}}\\listid7}}"
         "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}\\pard\\ls1 uno\\par}",
         {"a) uno L1"}},
        {"TenLevelsOfANestedTable",
         "{\\rtf1{\\*\\listtable{\\list{\\listlevel{\\*\\listtable{\\list"
             + QByteArray("{\\listlevel}").repeated(10) + "}}"
         "\\levelnfc2{\\leveltext\\'02\\'00.;}}\\listid7}}"
         "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}\\pard\\ls1 uno\\par}",
         {"i. uno L1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        load(d, c.data, Rtf);
        // Joined with " | " and turned into std::string, so a failure prints every paragraph side
        // by side rather than one mismatched element.
        EXPECT_EQ(describeLists(*d.body()).join(" | ").toStdString(), c.expected.join(" | ").toStdString());
        // The list indents the item; the paragraph's own indent is dropped.
        for (QTextBlock b = d.body()->begin(); b.isValid(); b = b.next()) {
            // The samples give list paragraphs \li720 (RTF) or w:left 720 (docx). A margin of 0
            // shows the reader dropped that indent and left the indenting to the list.
            if (b.textList()) {
                EXPECT_EQ(b.blockFormat().leftMargin(), 0) << b.text().toStdString();
            }
        }
    }
}

// Level words reaching the list table while none of the list's levels is
// open (before the first, or past the ninth) are skipped, not written
// outside the list's nine levels.
TEST(ListReaders, RtfLevelWordsWithoutAnOpenLevelAreSkipped)
{
    using detail::RtfListGroup;
    // Three cases. At 0, no level is open when the level words arrive. At 9, the ninth level is
    // open. At 10, the tenth listlevel goes past the nine levels, so nothing is open.
    for (int levels : {0, 9, 10}) {
        SCOPED_TRACE(levels);
        // A new table for each case, so levels opened in one case do not carry into the next.
        detail::RtfListTable t;
        // Opening a list inside the Table group starts a list with none of its levels open yet.
        t.control(RtfListGroup::Table, "list", false, 0);
        for (int i = 0; i < levels; ++i)
            t.control(RtfListGroup::List, "listlevel", false, 0);
        // Only with exactly nine listlevel words is a level open to take levelnfc 4. The other
        // cases expect Skip, meaning the word is ignored rather than written outside the nine
        // levels.
        const RtfListGroup expected = levels == 9 ? RtfListGroup::Level : RtfListGroup::Skip;
        EXPECT_EQ(t.control(RtfListGroup::Level, "levelnfc", true, 4), expected);
        EXPECT_EQ(t.control(RtfListGroup::Level, "leveltext", false, 0),
                  levels == 9 ? RtfListGroup::LevelText : RtfListGroup::Skip);
        // This text reaches a level only in the nine-level case. In the skipped cases the ninth
        // level keeps its default text.
        t.text(RtfListGroup::LevelText, QStringLiteral("\x02\x08)"));
        t.control(RtfListGroup::List, "listid", true, 5);
        t.endGroup(RtfListGroup::List);
        // The override ties ls 1 to listid 5, the id just given to the list, so format(1, …) can
        // find it in every case.
        t.control(RtfListGroup::Override, "listid", true, 5);
        t.control(RtfListGroup::Override, "ls", true, 1);
        t.endGroup(RtfListGroup::Override);
        // Asks for ls 1 at zero-based level 8, the ninth level. It must exist in every case. Its
        // style is lower alpha only where levelnfc 4 reached it, and decimal, the default,
        // otherwise.
        const auto ninth = t.format(1, 8);
        ASSERT_TRUE(ninth.has_value());
        EXPECT_EQ(ninth->style(), levels == 9 ? QTextListFormat::ListLowerAlpha : QTextListFormat::ListDecimal);
    }
}

// Writes numbering.xml only when `numbering` is non-null. The default-constructed QByteArray() in
// NoNumberingPart is null and leaves the part out, while an empty but non-null array would still
// write an empty part.
QByteArray docx(const QByteArray& body, const QByteArray& numbering)
{
    const QByteArray ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    std::vector<std::pair<QString, QByteArray>> parts = {
        {"word/document.xml", "<w:document " + ns + "><w:body>" + body + "</w:body></w:document>"}};
    if (!numbering.isNull())
        parts.emplace_back("word/numbering.xml", "<w:numbering " + ns + ">" + numbering + "</w:numbering>");
    return orv::doc::detail::writeZip(parts);
}

// numId -1 gives a paragraph with no numbering. Otherwise it writes the level and numId together
// with a 720 left indent, which the test expects the reader to drop.
QByteArray para(const char* text, int numId = -1, int level = 0)
{
    QByteArray p = "<w:p>";
    if (numId >= 0)
        p += "<w:pPr><w:numPr><w:ilvl w:val=\"" + QByteArray::number(level) + "\"/><w:numId w:val=\""
             + QByteArray::number(numId) + "\"/></w:numPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>";
    return p + "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

TEST(ListReaders, DocxNumberingPart)
{
    // Abstract 3 defines levels 0, 1, 2, 8 and 12. Level 2 has format none and empty text, and
    // level 12 lies past the nine levels. Abstract 4 holds one bullet. num 1 and 2 point at them,
    // and num 5 points at abstract 99, which does not exist.
    const QByteArray numbering =
        "<w:abstractNum w:abstractNumId=\"3\">"
        "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%2)\"/></w:lvl>"
        "<w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"none\"/><w:lvlText w:val=\"\"/></w:lvl>"
        "<w:lvl w:ilvl=\"8\"><w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1.%9\"/></w:lvl>"
        "<w:lvl w:ilvl=\"12\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"4\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
        "<w:lvlText w:val=\"\xef\x82\xa7\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"3\"/></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"4\"/></w:num>"
        "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"99\"/></w:num>";
    // By the expected strings, ilvl 99 takes the ninth level (ilvl 8, upper roman) and ilvl -4
    // takes the first. numId 0, numId 77 and num 5 with its missing abstract all give plain
    // paragraphs.
    const std::vector<Case> cases = {
        {"Levels",
         docx(para("uno", 1) + para("sotto", 1, 1) + para("due", 1) + para("di nuovo", 1, 1) + para("quadrato", 2)
                  + para("fuori") + para("tre", 1),
              numbering),
         {"1. uno L1", "a) sotto L2", "2. due L1", "a) di nuovo L2", "\u25aa quadrato L1", "fuori", "3. tre L1"}},
        {"BadReferencesAndLevels",
         docx(para("profondo", 1, 99) + para("senza numero", 1, 2) + para("astratto mancante", 5)
                  + para("id mancante", 77) + para("zero", 0) + para("negativo", 1, -4),
              numbering),
         {"I profondo L9", "senza numero", "astratto mancante", "id mancante", "zero", "1. negativo L1"}},
        {"NoNumberingPart", docx(para("uno", 1) + para("due", 1), QByteArray()), {"uno", "due"}},
        {"DamagedNumberingPart", docx(para("uno", 1), "<w:abstractNum w:abstractNumId=\"3\"><w:lvl"), {"uno"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        // loadDocx must not throw even for the damaged numbering part. The paragraph survives with
        // its text and no list.
        loadDocx(d, c.data);
        EXPECT_EQ(describeLists(*d.body()).join(" | ").toStdString(), c.expected.join(" | ").toStdString());
        for (QTextBlock b = d.body()->begin(); b.isValid(); b = b.next()) {
            if (b.textList()) {
                EXPECT_EQ(b.blockFormat().leftMargin(), 0) << b.text().toStdString();
            }
        }
    }
}

// Builds the own-format model by hand, since the editor never makes these list formats, and checks
// that the reader clamps them instead of refusing the file.
TEST(ListReaders, OwnFormatClampsListsNoEditorMakes)
{
    detail::Content c;
    QTextListFormat deep;
    // Writes the raw ListStyle property because setStyle takes only the enum. The expected output
    // shows an unknown style read back as a bullet.
    deep.setProperty(QTextFormat::ListStyle, 77); // no such style, as a damaged file may hold
    // An indent of 100000 comes back as level 9 and the indent of -5 below as level 1, so both are
    // clamped into the nine levels.
    deep.setIndent(100000);
    QTextListFormat negative;
    negative.setStyle(QTextListFormat::ListLowerRoman);
    negative.setIndent(-5);
    c.body.lists = {deep, negative};
    for (int list : {1, 2}) {
        detail::Para& p = c.body.flow.addPara();
        // Lists 1 and 2 name the first and second entries of c.body.lists, in that order, as the
        // expected "L9" then "L1" show.
        p.list = list;
        p.runs.push_back({QTextCharFormat(), QStringLiteral("voce")});
    }
    // The footer gets one paragraph, as every hand-built Content in these tests does.
    c.footer.flow.addPara();
    TxDocument d;
    load(d, detail::writeOwnFormat(c), OwnFormat);
    EXPECT_EQ(describeLists(*d.body()).join(" | ").toStdString(), "\u2022 voce L9 | i. voce L1");
}

} // namespace
