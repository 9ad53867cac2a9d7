// The field rules and the clipboard codec, on documents without any widget.
#include "DocFixture.h"

#include "editor/format/ClipboardCodec.h"
#include "editor/format/FieldModel.h"

#include <QMimeData>
#include <QTextCursor>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace orv::test {
namespace {

using doc::FieldModel;

// "Ente [Bellavista] e [Verdemare] fine": field 1 locked, field 2 changeable
// and deletable; a second paragraph "due".
class FieldModelTest : public ::testing::Test {
protected:
    // The two fields use kind 16. Field 1 can be neither changed nor deleted; field 2 can be both.
    // The model reads the body once it is attached.
    void SetUp() override
    {
        QTextCursor c(d.body());
        c.insertText(QStringLiteral("Ente "));
        insertField(c, 1, QStringLiteral("COMUNE"), QStringLiteral("Bellavista"), 16, false, false);
        c.insertText(QStringLiteral(" e "));
        insertField(c, 2, QStringLiteral("PROVINCIA"), QStringLiteral("Verdemare"), 16, true, true);
        c.insertText(QStringLiteral(" fine"));
        c.insertBlock();
        c.insertText(QStringLiteral("due"));
        model.setDocument(d.body());
    }
    // Positions: "Ente " 0-4, field 1 5-14, " e " 15-17, field 2 18-26, " fine" 27-31, paragraph end 32.
    doc::TxDocument d;
    // The model caches what it read until invalidate() is called; see
    // ReadsTheDocumentAgainOnlyWhenInvalidated.
    FieldModel model;
};

// A field's end is exclusive: "Bellavista" fills 5 to 14, so end is 15. find() looks fields up by
// id and gives null for id 7, which does not exist.
TEST_F(FieldModelTest, FindsFieldsAndTheFieldOfEachCharacter)
{
    ASSERT_EQ(model.fields().size(), 2u);
    EXPECT_EQ(model.fields()[0].start, 5);
    EXPECT_EQ(model.fields()[0].end, 15);
    EXPECT_EQ(model.find(2)->data, QStringLiteral("PROVINCIA"));
    EXPECT_EQ(model.find(7), nullptr);
    // Each pair is position and expected field id; 0 means no field. The paragraph end, a negative
    // position and one past the document all give 0.
    const struct { int pos, id; } cases[] = {{4, 0}, {5, 1}, {14, 1}, {15, 0}, {18, 2}, {26, 2}, {32, 0}, {-1, 0}, {999, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(model.idAt(c.pos), c.id) << c.pos;
    // Positions 7 to 9 lie wholly inside field 1, so field 1 encloses them.
    EXPECT_EQ(model.enclosing(7, 9), 1);
    EXPECT_EQ(model.enclosing(5, 9), 0) << "a field's first character has nothing of the field before it";
    EXPECT_EQ(model.enclosing(15, 15), 0) << "just after a field";
}

// A removal is refused as soon as it touches any character of the locked field. In a changeable
// field part of the text may go, and a deletable field may go whole. The range 0 to 33 reaches
// past the first paragraph.
TEST_F(FieldModelTest, RemovingFollowsChangeableAndDeletable)
{
    const struct { int from, to; bool allowed; const char* what; } cases[] = {
        {0, 4, true, "plain text"},
        {6, 9, false, "part of a locked field"},
        {5, 15, false, "a whole locked field"},
        {3, 7, false, "across the start of a locked field"},
        {19, 22, true, "part of a changeable field"},
        {18, 27, true, "a whole deletable field"},
        {16, 30, true, "text around a whole deletable field"},
        {0, 33, false, "everything, the locked field too"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(model.canRemove(c.from, c.to), c.allowed) << c.what;
    // Only fields lying wholly inside the range count: from 19 on, field 2, which starts at 18, is
    // cut, so nothing is listed.
    EXPECT_EQ(model.fieldsWithin(0, 33), (std::vector<int>{1, 2}));
    EXPECT_EQ(model.fieldsWithin(19, 33), std::vector<int>{});
}

// insertionFormat reports whether typing is allowed, the format to type with, and whether the
// position is inside a field. At a field's edge the format has FieldId 0, so new text joins no
// field.
TEST_F(FieldModelTest, TextTypedBesideAFieldStaysOutOfIt)
{
    QTextCharFormat f;
    bool inside = true;
    ASSERT_TRUE(model.insertionFormat(15, &f, &inside)) << "right after the locked field";
    EXPECT_FALSE(inside);
    EXPECT_EQ(f.intProperty(doc::FieldId), 0);
    ASSERT_TRUE(model.insertionFormat(18, &f, &inside)) << "right before a field";
    EXPECT_FALSE(inside);
    EXPECT_EQ(f.intProperty(doc::FieldId), 0);

    EXPECT_FALSE(model.insertionFormat(8, &f, &inside)) << "inside the locked field";
    EXPECT_TRUE(inside);
    // Inside the changeable field, typed text carries field 2's id and becomes part of the field.
    ASSERT_TRUE(model.insertionFormat(21, &f, &inside));
    EXPECT_TRUE(inside);
    EXPECT_EQ(f.intProperty(doc::FieldId), 2);
}

TEST_F(FieldModelTest, ReadsTheDocumentAgainOnlyWhenInvalidated)
{
    ASSERT_EQ(model.fields()[0].start, 5);
    QTextCursor c(d.body());
    c.setPosition(0);
    // Two characters in front move field 1 from 5 to 7. The model sees this only after
    // invalidate().
    c.insertText(QStringLiteral("xx"));
    EXPECT_EQ(model.fields()[0].start, 5) << "still the cached reading";
    model.invalidate();
    EXPECT_EQ(model.fields()[0].start, 7);
}

// nextFreeFieldId is one above the highest id in body and footer: 5 + 1 = 6. makeFieldIdsUnique
// keeps the first field with id 3. It gives the later duplicates 6 and 7, body before footer, and
// leaves the unique 5 alone.
TEST(FieldIds, RepeatedRunsGetIdsOfTheirOwnAcrossBodyAndFooter)
{
    doc::TxDocument d;
    QTextCursor b(d.body());
    insertField(b, 3, QStringLiteral("A"), QStringLiteral("uno"));
    b.insertText(QStringLiteral(" "));
    insertField(b, 3, QStringLiteral("A"), QStringLiteral("due"));
    QTextCursor f(d.footer());
    insertField(f, 3, QStringLiteral("A"), QStringLiteral("tre"));
    insertField(f, 5, QStringLiteral("B"), QStringLiteral("quattro"));
    EXPECT_EQ(doc::nextFreeFieldId(d), 6);

    doc::makeFieldIdsUnique(d);

    const auto body = doc::fieldsOf(*d.body());
    const auto footer = doc::fieldsOf(*d.footer());
    ASSERT_EQ(body.size(), 2u);
    ASSERT_EQ(footer.size(), 2u);
    EXPECT_EQ(body[0].id, 3);
    EXPECT_EQ(body[1].id, 6);
    EXPECT_EQ(footer[0].id, 7);
    EXPECT_EQ(footer[1].id, 5);
    EXPECT_EQ(body[1].text, QStringLiteral("due"));
    // After renumbering, the body has no undo step.
    EXPECT_FALSE(d.body()->isUndoAvailable());
}

// The copied fragment holds field 4 and a picture. The target already has a picture of its own,
// and 10 is passed as its first free id, so the pasted field is renumbered to 10 and reported in
// newFieldIds.
TEST(ClipboardCodec, OwnFragmentKeepsFieldsUnderNewIdsAndPicturesUnderNewNames)
{
    doc::TxDocument source;
    QTextCursor c(source.body());
    c.insertText(QStringLiteral("a "));
    insertField(c, 4, QStringLiteral("COMUNE"), QStringLiteral("Bellavista"), 16, true, false);
    QTextImageFormat img;
    img.setName(doc::addImage(*source.body(), pngPicture()));
    c.insertImage(img);
    c.select(QTextCursor::Document);
    std::unique_ptr<QMimeData> md(doc::encodeSelection(c));
    EXPECT_TRUE(md->hasFormat(QString::fromLatin1(doc::kFragmentMimeType)));
    EXPECT_TRUE(doc::holdsFormattedText(*md));

    doc::TxDocument target;
    QTextCursor t(target.body());
    // A 4x4 picture, so its bytes differ from the default 8x6 one being pasted.
    t.insertImage([&] {
        QTextImageFormat own;
        own.setName(doc::addImage(*target.body(), pngPicture(4, 4)));
        return own;
    }());
    const doc::PastedFragment pasted = doc::decodeForPaste(*md, *target.body(), 10);
    EXPECT_EQ(pasted.newFieldIds, std::vector<int>{10});
    t.insertFragment(pasted.fragment);
    const auto fields = doc::fieldsOf(*target.body());
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].id, 10);
    EXPECT_EQ(fields[0].data, QStringLiteral("COMUNE"));
    EXPECT_TRUE(fields[0].changeable);
    // The pasted picture does not replace the one the target already had.
    QStringList names;
    // Fragments come in document order: the target's own picture first, then the one pasted after
    // it at the cursor.
    doc::forEachFragment(*target.body(), [&](const QTextFragment& fr) {
        if (fr.charFormat().isImageFormat())
            names << fr.charFormat().toImageFormat().name();
    });
    ASSERT_EQ(names.size(), 2);
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(doc::imageBytes(*target.body(), names[1]), pngPicture());
}

// HTML counts as formatted text but brings no fields, so no ids are taken. Plain text alone is not
// formatted text.
TEST(ClipboardCodec, HtmlBringsTextWithoutFields)
{
    QMimeData md;
    md.setHtml(QStringLiteral("<p>solo <b>testo</b></p>"));
    ASSERT_TRUE(doc::holdsFormattedText(md));
    doc::TxDocument target;
    const doc::PastedFragment pasted = doc::decodeForPaste(md, *target.body(), 1);
    EXPECT_TRUE(pasted.newFieldIds.empty());
    EXPECT_EQ(pasted.fragment.toPlainText(), QStringLiteral("solo testo"));

    QMimeData plain;
    plain.setText(QStringLiteral("x"));
    EXPECT_FALSE(doc::holdsFormattedText(plain));
}

} // namespace
} // namespace orv::test
