/*
 * Converts between a QTextDocument and the Story tree in both directions. Extractor walks a
 * document's frames depth-first: each block becomes a Para with its fragments merged into runs,
 * each table becomes a Table whose cells hold nested Flows, and list formats and checked picture
 * bytes are collected into the Story. Builder replays a Story through a QTextCursor, creating each
 * list on its first paragraph and adding later paragraphs to it. validate checks the shape a
 * reader produced before build runs, chargeFlow feeds a Budget that counts paragraphs, cells,
 * pictures and bytes, and keepEmbeddedPictures strips image characters whose names have no
 * embedded bytes.
 */
#include "editor/format/Content.h"

#include "editor/format/Lists.h"
#include "editor/format/TxDocument.h"
#include "platform/Error.h"

#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>

namespace orv::doc::detail {

// Appends an Item holding only a paragraph. The returned reference points into the unique_ptr, so
// it stays valid when items later grows and reallocates.
Para& Flow::addPara()
{
    Item it;
    it.para = std::make_unique<Para>();
    items.push_back(std::move(it));
    return *items.back().para;
}

Table& Flow::addTable()
{
    Item it;
    it.table = std::make_unique<Table>();
    items.push_back(std::move(it));
    return *items.back().table;
}

// Each character is replaced one for one, so the length never changes: "a\nb" becomes "a b".
QString cleanRunText(const QString& text)
{
    QString out = text;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u == '\n' || u == '\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1)
            ch = QLatin1Char(' ');
    }
    return out;
}

namespace {

template <class F>
F withoutObjectIndex(F f)
{
    // The object index points into one document's object table; it means
    // nothing in another document.
    f.clearProperty(QTextFormat::ObjectIndex);
    return f;
}

// Walks one source document. listIndex gives every QTextList a single 1-based slot in
// story->lists, so all blocks of one list share an index. seenPictures caches the check result per
// image name, so a picture used twice is read and stored once. pictures may be null, as in
// extractTable; the check then still decides whether an image character is kept, but no bytes are
// collected.
struct Extractor {
    std::vector<Picture>* pictures;
    QHash<QTextList*, int> listIndex;
    Story* story;
    QHash<QString, bool> seenPictures;
    const QTextDocument* doc;

    void para(Flow& flow, const QTextBlock& block)
    {
        Para& p = flow.addPara();
        p.blockFormat = withoutObjectIndex(block.blockFormat());
        p.charFormat = withoutObjectIndex(block.charFormat());
        if (QTextList* list = block.textList()) {
            auto found = listIndex.find(list);
            if (found == listIndex.end()) {
                story->lists.push_back(withoutObjectIndex(list->format()));
                // Inserted after the push_back, so the stored value is the new size, which is the
                // 1-based index: the first list met gets 1, leaving 0 for "not in a list".
                found = listIndex.insert(list, int(story->lists.size()));
            }
            p.list = *found;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            // The format is cleared before the comparison below, so two fragments that differ only
            // in their object index still merge into one run.
            const QTextCharFormat f = withoutObjectIndex(frag.charFormat());
            // A picture without bytes of its own is left out: written, it
            // would name a file the reader must not look for.
            if (f.isImageFormat() && !picture(f.toImageFormat().name()))
                continue;
            if (!p.runs.empty() && p.runs.back().format == f) {
                p.runs.back().text += frag.text();
            } else {
                p.runs.push_back({f, frag.text()});
            }
        }
    }

    // True when the document holds checked bytes for the picture; adds them
    // to the story's pictures the first time.
    bool picture(const QString& name)
    {
        // A cached false is returned as well, so a name whose bytes failed the check is not read
        // again.
        auto found = seenPictures.find(name);
        if (found != seenPictures.end())
            return *found;
        const QByteArray bytes = imageBytes(*doc, name);
        const bool ok = isPictureData(bytes);
        seenPictures.insert(name, ok);
        if (ok && pictures)
            pictures->push_back({name, bytes});
        return ok;
    }

    // Visits every grid position but emits a cell only where the cell found there starts at that
    // position. A 2x2 merged cell at (0,0) is met at (0,0), (0,1), (1,0) and (1,1) and stored
    // once, at (0,0). The loop order yields cells row by row.
    void table(Flow& flow, QTextTable* t)
    {
        Table& out = flow.addTable();
        out.format = withoutObjectIndex(t->format());
        out.rows = t->rows();
        out.cols = t->columns();
        for (int r = 0; r < out.rows; ++r)
            for (int c = 0; c < out.cols; ++c) {
                const QTextTableCell cell = t->cellAt(r, c);
                if (!cell.isValid() || cell.row() != r || cell.column() != c)
                    continue;
                Cell oc;
                oc.row = r;
                oc.col = c;
                oc.rowSpan = cell.rowSpan();
                oc.colSpan = cell.columnSpan();
                oc.format = withoutObjectIndex(cell.format());
                oc.content = std::make_unique<Flow>();
                for (auto it = cell.begin(); !it.atEnd(); ++it)
                    item(*oc.content, it);
                out.cells.push_back(std::move(oc));
            }
    }

    // A table frame becomes a Table item. Any other frame is flattened into the same flow, so a
    // table inside such a frame still becomes a Table. A plain block becomes a Para.
    void item(Flow& flow, const QTextFrame::iterator& it)
    {
        if (QTextFrame* f = it.currentFrame()) {
            if (auto* t = qobject_cast<QTextTable*>(f))
                table(flow, t);
            else // a plain frame (from pasted HTML): keep its text in line
                for (auto inner = f->begin(); !inner.atEnd(); ++inner)
                    item(flow, inner);
        } else if (it.currentBlock().isValid()) {
            para(flow, it.currentBlock());
        }
    }
};

// lists holds, at index Para::list minus one, the QTextList made for that list during this build;
// each slot is null until the list's first paragraph.
struct Builder {
    QTextDocument& doc;
    const Story& story;
    std::vector<QTextList*> lists;

    void flow(QTextCursor& c, const Flow& f, bool inCell)
    {
        // The cursor starts in an empty block: the document start, a cell's first block, or the
        // block after a table. The first paragraph reuses that block instead of inserting one,
        // which is why a Flow must begin with a Para and why a table must be followed by one.
        bool fresh = true;      // the cursor's block is there and still unwritten
        bool firstOfCell = inCell;
        for (const Item& item : f.items) {
            if (item.para) {
                const Para& p = *item.para;
                if (fresh) {
                    c.setBlockFormat(p.blockFormat);
                    if (!firstOfCell)
                        c.setBlockCharFormat(p.charFormat);
                } else {
                    c.insertBlock(p.blockFormat, p.charFormat);
                }
                fresh = false;
                firstOfCell = false;
                // A list index outside 1..lists.size() is ignored, not trusted.
                if (p.list > 0 && p.list <= int(story.lists.size())) {
                    // Taken by reference, so a newly created list is stored here and later
                    // paragraphs join it.
                    QTextList*& l = lists[size_t(p.list - 1)];
                    if (l)
                        l->add(c.block());
                    else // a list from a file may name any level or style
                        l = c.createList(sanitizedListFormat(story.lists[size_t(p.list - 1)]));
                }
                for (const Run& r : p.runs)
                    c.insertText(r.text, r.format);
            } else {
                table(c, *item.table);
                fresh = true;
                firstOfCell = false;
            }
        }
    }

    // Leaves the cursor in the block after the table.
    QTextTable* table(QTextCursor& c, const Table& t)
    {
        // Cells are merged before any content is written, so cellAt below returns the whole
        // spanned cell at its top-left position.
        QTextTable* qt = c.insertTable(t.rows, t.cols, t.format);
        for (const Cell& cell : t.cells)
            if (cell.rowSpan > 1 || cell.colSpan > 1)
                qt->mergeCells(cell.row, cell.col, cell.rowSpan, cell.colSpan);
        for (const Cell& cell : t.cells) {
            QTextTableCell qc = qt->cellAt(cell.row, cell.col);
            qc.setFormat(cell.format);
            QTextCursor cc = qc.firstCursorPosition();
            if (cell.content)
                flow(cc, *cell.content, true);
        }
        c.setPosition(qt->lastPosition() + 1);
        return qt;
    }
};

// After the size check, every grid slot a cell covers is marked in taken, and a slot marked twice
// throws. In a 2x2 table, a cell at (0,0) spanning two rows and a cell at (1,0) both mark slot
// (1,0). Slots that no cell covers are allowed. Each cell's content is checked one level deeper.
void validateTable(const Table& t, int depth)
{
    // The product is taken in qint64 so a large rows times cols cannot overflow int. The check
    // comes before taken is allocated, which bounds that allocation.
    if (t.rows < 1 || t.cols < 1 || t.cols > kMaxTableColumns || qint64(t.rows) * t.cols > kMaxTableCells)
        throw Error(QStringLiteral("Documento danneggiato: tabella di dimensioni non valide"));
    std::vector<char> taken(size_t(t.rows) * size_t(t.cols), 0);
    for (const Cell& c : t.cells) {
        // The span limits are written as rowSpan > rows - row rather than row + rowSpan > rows, so
        // they cannot overflow int.
        if (c.row < 0 || c.col < 0 || c.rowSpan < 1 || c.colSpan < 1 || c.row >= t.rows || c.col >= t.cols
            || c.rowSpan > t.rows - c.row || c.colSpan > t.cols - c.col)
            throw Error(QStringLiteral("Documento danneggiato: cella fuori dalla tabella"));
        for (int r = c.row; r < c.row + c.rowSpan; ++r)
            for (int k = c.col; k < c.col + c.colSpan; ++k) {
                char& slot = taken[size_t(r) * size_t(t.cols) + size_t(k)];
                if (slot)
                    throw Error(QStringLiteral("Documento danneggiato: celle sovrapposte"));
                slot = 1;
            }
        if (c.content)
            validate(*c.content, depth + 1);
    }
}

} // namespace

static QString nestingError()
{
    return QStringLiteral("Il documento contiene tabelle annidate su più di %1 livelli").arg(kMaxTableNesting);
}

// A flow must be non-empty, begin and end with a Para, set exactly one pointer per Item, and never
// hold two tables in a row. depth counts the enclosing tables.
void validate(const Flow& flow, int depth)
{
    if (flow.items.empty() || !flow.items.front().para || !flow.items.back().para)
        throw Error(QStringLiteral("Documento danneggiato: struttura del testo non valida"));
    bool lastWasTable = false;
    for (const Item& it : flow.items) {
        if (bool(it.para) == bool(it.table))
            throw Error(QStringLiteral("Documento danneggiato: struttura del testo non valida"));
        if (it.table) {
            if (lastWasTable)
                throw Error(QStringLiteral("Documento danneggiato: struttura del testo non valida"));
            if (depth >= kMaxTableNesting) // this table would be one level deeper
                throw Error(nestingError());
            validateTable(*it.table, depth);
        }
        lastWasTable = bool(it.table);
    }
}

// A document whose root yields no items still gets one Para, so the result is never an empty flow.
Story extractStory(const QTextDocument& doc)
{
    Story story;
    Extractor ex{&story.pictures, {}, &story, {}, &doc};
    QTextFrame* root = doc.rootFrame();
    for (auto it = root->begin(); !it.atEnd(); ++it)
        ex.item(story.flow, it);
    if (story.flow.items.empty())
        story.flow.addPara();
    return story;
}

// With pictures null, image bytes stay as resources of the source document. List formats are
// appended to context.lists, so list indices inside the table refer into context. The one table is
// moved out of the temporary holder flow.
Table extractTable(QTextTable* table, Story& context)
{
    Extractor ex{nullptr, {}, &context, {}, table->document()};
    Flow holder;
    ex.table(holder, table);
    return std::move(*holder.items.front().table);
}

// The Builder starts with empty list slots, so lists named in the table are created anew instead
// of joining QTextLists already in the document.
QTextTable* buildTable(QTextCursor& c, const Table& table, const Story& context)
{
    Builder b{*c.document(), context, std::vector<QTextList*>(context.lists.size(), nullptr)};
    return b.table(c, table);
}

Content extract(const QTextDocument& body, const QTextDocument& footer)
{
    Content c;
    c.body = extractStory(body);
    c.footer = extractStory(footer);
    return c;
}

// Undo is switched off around the clear and rebuild, so loading is not an undoable step, and the
// caller's setting is restored afterwards. Picture resources are registered before any text is
// inserted. The document ends up marked unmodified. No structure check happens here.
void build(QTextDocument& doc, const Story& story)
{
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    for (const Picture& p : story.pictures)
        doc.addResource(QTextDocument::ImageResource, QUrl(p.name), p.bytes);
    Builder b{doc, story, std::vector<QTextList*>(story.lists.size(), nullptr)};
    QTextCursor c(&doc);
    c.beginEditBlock();
    b.flow(c, story.flow, false);
    c.endEditBlock();
    doc.setUndoRedoEnabled(undo);
    doc.setModified(false);
}

// ---- limits --------------------------------------------------------------

namespace {

// Every limit that is exceeded throws through here with the same message prefix.
[[noreturn]] void tooLarge(const QString& what)
{
    throw Error(QStringLiteral("Il documento è troppo grande: %1").arg(what));
}

// Text costs 2 bytes per UTF-16 unit. Each U+FFFC in an image run counts one picture. Nesting is
// checked before a table is charged, and depth + 1 is passed as the level, so the outermost table
// is level 1.
void chargeFlow(Budget& budget, const Flow& flow, int depth)
{
    for (const Item& it : flow.items) {
        if (it.para) {
            budget.paragraph();
            for (const Run& r : it.para->runs) {
                budget.bytes(2 * qint64(r.text.size()));
                if (r.format.isImageFormat())
                    for (QChar ch : r.text)
                        if (ch == QChar::ObjectReplacementCharacter)
                            budget.picture();
            }
        } else if (it.table) {
            if (depth >= kMaxTableNesting)
                throw Error(nestingError());
            budget.table(it.table->rows, it.table->cols, depth + 1);
            for (const Cell& c : it.table->cells)
                if (c.content)
                    chargeFlow(budget, *c.content, depth + 1);
        }
    }
}

void chargeStory(Budget& budget, const Story& story)
{
    // Each stored picture's bytes are charged once here, however many image characters use the
    // picture.
    for (const Picture& p : story.pictures)
        budget.bytes(p.bytes.size());
    chargeFlow(budget, story.flow, 0);
}

} // namespace

void Budget::paragraph()
{
    if (++m_paragraphs > kMaxDocumentParagraphs)
        tooLarge(QStringLiteral("contiene più di %1 paragrafi").arg(kMaxDocumentParagraphs));
}

// Cells are weighted by two to the power level - 1: a 10x10 table at level 3 charges 100 << 2 =
// 400. Rows and columns are each capped before they are multiplied.
void Budget::table(qint64 rows, qint64 columns, int level)
{
    if (level < 1 || level > kMaxTableNesting)
        throw Error(nestingError());
    if (rows < 0 || columns < 0 || rows > kMaxDocumentCells || columns > kMaxDocumentCells
        || (m_cells += (rows * columns) << (level - 1)) > kMaxDocumentCells)
        tooLarge(QStringLiteral("contiene più di %1 celle di tabella").arg(kMaxDocumentCells));
}

void Budget::picture()
{
    if (++m_pictures > kMaxDocumentPictures)
        tooLarge(QStringLiteral("contiene più di %1 immagini").arg(kMaxDocumentPictures));
}

void Budget::bytes(qint64 n)
{
    // A negative or single oversized n is refused before it is added to the total.
    if (n < 0 || n > kMaxDocumentBytes || (m_bytes += n) > kMaxDocumentBytes)
        tooLarge(QStringLiteral("testo e immagini superano %1 MB").arg(kMaxDocumentBytes / (1024 * 1024)));
}

// One Budget is shared by both stories, so body and footer together must stay within the limits.
void checkLimits(const Content& content)
{
    Budget budget;
    chargeStory(budget, content.body);
    chargeStory(budget, content.footer);
}

// Keeps the first picture for each name whose bytes pass isPictureData; later pictures with the
// same name are dropped. Image characters that name no kept picture are then removed.
void keepEmbeddedPictures(Story& story)
{
    QSet<QString> embedded;
    std::vector<Picture> kept;
    for (Picture& p : story.pictures)
        if (isPictureData(p.bytes) && !embedded.contains(p.name)) {
            embedded.insert(p.name);
            kept.push_back(std::move(p));
        }
    story.pictures = std::move(kept);
    dropDanglingPictures(story.flow, embedded);
}

void dropDanglingPictures(Flow& flow, const QSet<QString>& embedded)
{
    for (Item& it : flow.items) {
        if (it.table) {
            for (Cell& c : it.table->cells)
                if (c.content)
                    dropDanglingPictures(*c.content, embedded);
            continue;
        }
        std::vector<Run>& runs = it.para->runs;
        for (Run& r : runs) {
            if (!r.format.isImageFormat() || embedded.contains(r.format.toImageFormat().name()))
                continue;
            r.text.remove(QChar::ObjectReplacementCharacter);
            r.format.setObjectType(QTextFormat::NoObject);
            r.format.clearProperty(QTextFormat::ImageName);
        }
        runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& r) { return r.text.isEmpty(); }),
                   runs.end());
    }
}

} // namespace orv::doc::detail
