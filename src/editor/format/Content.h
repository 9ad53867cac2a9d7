#pragma once
// The formats' common picture of a document: what the writers read out of a
// QTextDocument and what the readers build before the document is touched.
// A flow is the content of a frame: paragraphs, and tables that always stand
// between two paragraphs (QTextDocument keeps a block on either side).

#include "editor/format/TxDocument.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QTextFormat>
#include <memory>
#include <vector>

class QTextCursor;
class QTextDocument;
class QTextTable;

namespace orv::doc::detail {

struct Run {
    QTextCharFormat format;
    QString text; // no block separators; a picture is U+FFFC with a QTextImageFormat
};

struct Para {
    QTextBlockFormat blockFormat;
    // In the first paragraph of a table cell this is the cell's format
    // (QTextDocument stores both in the cell's first block separator), so the
    // builder does not apply it there.
    QTextCharFormat charFormat;
    int list = 0; // 1-based index into Story::lists, 0 = not in a list
    std::vector<Run> runs;
};

struct Flow;

struct Cell {
    int row = 0, col = 0, rowSpan = 1, colSpan = 1;
    QTextCharFormat format; // a QTextTableCellFormat
    std::unique_ptr<Flow> content;
};

struct Table {
    QTextTableFormat format;
    int rows = 0, cols = 0;
    std::vector<Cell> cells; // top-left cell of each span, row by row
};

struct Item {
    std::unique_ptr<Para> para;   // exactly one of the two is set
    std::unique_ptr<Table> table;
};

struct Flow {
    std::vector<Item> items; // Para ( Table Para+ )* ... always starts and ends with a Para
    Para& addPara();
    Table& addTable();
};

struct Picture {
    QString name; // the image resource name the image formats use
    QByteArray bytes;
};

struct Story {
    std::vector<QTextListFormat> lists;
    std::vector<Picture> pictures; // each document has its own names
    Flow flow;
};

struct Content {
    Story body;
    Story footer;
};

// Limits every reader enforces (the document-wide ones: TxDocument.h).
inline constexpr int kMaxTableDepth = kMaxTableNesting;
inline constexpr int kMaxTableColumns = 1000;
inline constexpr qint64 kMaxTableCells = kMaxDocumentCells;

// Counts what a document expands to against the document-wide limits and
// throws orv::Error past one. A reader charges as it goes, so that memory
// stays bounded while it reads; checkLimits() charges a finished document.
class Budget {
public:
    void paragraph();
    // A table at nesting level `level` (the outermost is 1).
    void table(qint64 rows, qint64 columns, int level);
    void picture();
    // Text (charge 2 bytes a character) and picture bytes, each picture once.
    void bytes(qint64 n);

private:
    qint64 m_paragraphs = 0;
    qint64 m_cells = 0;
    qint64 m_pictures = 0;
    qint64 m_bytes = 0;
};

// Drops pictures whose bytes are not a PNG or JPEG we can read, and every
// picture character whose name is not one of the story's pictures: Qt would
// otherwise look for that name on disk.
void keepEmbeddedPictures(Story& story);
void dropDanglingPictures(Flow& flow, const QSet<QString>& embedded);

// Body and footer together against one Budget; also refuses tables nested
// deeper than kMaxTableNesting. Throws orv::Error.
void checkLimits(const Content& content);

// Reads a document out, with the pictures its image formats name.
Story extractStory(const QTextDocument& doc);
Content extract(const QTextDocument& body, const QTextDocument& footer);

// One table out of its document and back, for edits that rebuild a table in
// place. Lists met in the cells go into context.lists; pictures stay the
// document's own resources, so the table goes back into the same document.
Table extractTable(QTextTable* table, Story& context);
// Inserts the table at the cursor, which ends in the block after it.
QTextTable* buildTable(QTextCursor& c, const Table& table, const Story& context);

// Throws orv::Error when the structure is impossible (spans overlapping or
// outside the table, a flow not starting with a paragraph ...).
void validate(const Flow& flow, int depth = 0);
// Replaces the document's content. Call validate() first.
void build(QTextDocument& doc, const Story& story);

// Text of a run or paragraph may not contain what QTextCursor::insertText
// turns into a block or frame boundary; these become a blank.
QString cleanRunText(const QString& text);

} // namespace orv::doc::detail
