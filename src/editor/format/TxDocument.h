#pragma once
// The document model shared by the file formats (this folder, no widgets)
// and the word-processing control (src/editor). A document is a body, a page
// footer and the page settings; merge fields are runs of text whose character
// format carries the field properties below.
//
// Owned by the formats; the control builds on it. Extend, do not fork.

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>
#include <memory>
#include <vector>

class QTextCursor;
class QTextDocumentFragment;

namespace orv::doc {

// Page size and margins in twips (1/1440 inch), in the order of the
// control's DocumentAttribute values 0 to 5.
struct PageSetup {
    int width = 11906;  // A4
    int height = 16838;
    int marginLeft = 1440;
    int marginTop = 1440;
    int marginRight = 1440;
    int marginBottom = 1440;
    bool operator==(const PageSetup&) const = default;
};

// Character-format properties of a merge field. Every character of a field
// carries the same FieldId; a field is the maximal run with that id.
enum FieldProperty : int {
    FieldId = QTextFormat::UserProperty + 100, // int, > 0
    FieldData,                                  // QString: the data tag (e.g. "COMUNE")
    FieldKind,                                  // int: the kind code
    FieldChangeable,                            // bool
    FieldDeletable,                             // bool
};

// Page fields ("Pagina N di M" in the footer): a field of this kind whose
// data is kPageNumberData shows the number of the page it is printed on, one
// whose data is kPageCountData the number of pages. Its own text is what
// shows while the footer is being edited. Word and LibreOffice know them as
// the PAGE and NUMPAGES fields.
inline constexpr int kPageFieldKind = 33;
inline constexpr QLatin1StringView kPageNumberData("PAGE");
inline constexpr QLatin1StringView kPageCountData("NUMPAGES");
// The text a page field shows on page `page` (from 1) of `pages`; a null
// string for a field of another kind.
QString pageFieldText(int kind, const QString& data, int page, int pages);

// What one document may hold, the same for every reader and every writer:
// whatever we save we can open again, and a small file cannot expand into
// gigabytes of memory or minutes of layout. Past a limit a reader refuses
// the file and a writer refuses to save, each with an Italian message.
inline constexpr int kMaxTableNesting = 8;              // tables inside tables; the outermost is level 1
// Rows × columns of every table, nested ones included; a table at nesting
// level L counts 2^(L-1) times, since layout repeats for every level.
inline constexpr qint64 kMaxDocumentCells = 50000;
inline constexpr qint64 kMaxDocumentParagraphs = 200000;
inline constexpr int kMaxDocumentPictures = 1000;       // picture characters, however few distinct pictures
inline constexpr qint64 kMaxDocumentBytes = 128 * 1024 * 1024; // text (2 bytes a character) and picture bytes

// Format codes of LoadDocument / SaveDocument.
enum Format : int {
    PlainText = 1,
    OwnFormat = 3,
    Rtf = 5,
    Word = 9,
};

class TxDocument {
public:
    TxDocument();
    ~TxDocument();
    QTextDocument* body() const { return m_body.get(); }
    QTextDocument* footer() const { return m_footer.get(); }
    PageSetup page;

    // Empties body and footer (formats, resources, undo stack); the page stays.
    void clear();

private:
    std::unique_ptr<QTextDocument> m_body;
    std::unique_ptr<QTextDocument> m_footer;
};

// A text document that never fetches a resource it was not given: pictures
// live inside the document as encoded bytes, and a file we read must not make
// us open other files or URLs it names. TxDocument's body and footer are these.
// A picture name it does not hold shows as an empty stand-in: Qt's image
// handler would otherwise load that name from disk and keep what it found.
class SealedTextDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// "png" or "jpeg" from the signature in the first bytes, empty for anything
// else. Picture bytes from a file reach an image reader only under this
// kind: a reader chosen from the content (SVG) would open the files the
// picture names, and a FIFO among them would block the program for good.
QByteArray pictureKind(const QByteArray& bytes);
// The pixel size of PNG or JPEG bytes, read by that format's reader alone;
// invalid for anything else. `kind` receives pictureKind(bytes).
QSize pictureSize(const QByteArray& bytes, QByteArray* kind = nullptr);
// True for bytes of a PNG or JPEG picture that can be read.
bool isPictureData(const QByteArray& bytes);

// Removes every picture of the document that has no checked bytes of its
// own among the document's resources (HTML pasted from elsewhere names
// files on disk). Run it on pasted content before it enters a document.
void dropForeignPictures(QTextDocument& doc);

// How many tables enclose the cursor's position (0 outside any table).
int tableDepthAt(const QTextCursor& cursor);
// How deep tables nest inside a fragment (0 when it holds no table).
int tableDepthOf(const QTextDocumentFragment& fragment);

// One merge field as found in a text document; positions are document
// positions, end exclusive.
struct FieldInfo {
    int id = 0;
    int start = 0;
    int end = 0;
    QString data;
    int kind = 0;
    bool changeable = false;
    bool deletable = false;
    QString text;
    QTextCharFormat format; // of the field's first character
};

// Every field of the document (tables included), in document order. A field
// is the maximal run of adjacent characters with the same FieldId > 0.
std::vector<FieldInfo> fieldsOf(const QTextDocument& doc);
// The field with this id, or one with id 0 when there is none.
FieldInfo fieldById(const QTextDocument& doc, int id);
// The largest field id in use (0 when there is none), for choosing a new id.
int maxFieldId(const QTextDocument& doc);
// A character format that marks text as the given field.
QTextCharFormat fieldFormat(int id, const QString& data, int kind, bool changeable, bool deletable,
                            const QTextCharFormat& base = {});

// The format without any field property: text next to a field, or taken out
// of one, is plain text.
QTextCharFormat withoutField(QTextCharFormat format);

// Visits every text fragment of the document in order; tables are part of
// the block sequence, so walking blocks is enough.
template <class F>
void forEachFragment(const QTextDocument& doc, F&& f)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                f(it.fragment());
}

// Pictures: a document keeps each picture as an image resource holding the
// encoded file bytes (PNG or JPEG), so that saving writes back what was read.
// Adds the bytes under a new unique name and returns the name, for use as
// QTextImageFormat::name(). Throws orv::Error when the bytes are no picture.
QString addImage(QTextDocument& doc, const QByteArray& encoded);
// The encoded bytes of a picture of the document (a QImage resource is
// encoded as PNG); empty when the document has no such picture. Never reads
// a file.
QByteArray imageBytes(const QTextDocument& doc, const QString& name);

} // namespace orv::doc
