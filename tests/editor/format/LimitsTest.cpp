// What a document may expand to, and what it may make us read: the limits
// every reader and writer share, and pictures that are embedded bytes or
// nothing.
#include "DocFixture.h"
#include "editor/format/ClipboardCodec.h"
#include "editor/format/Content.h"
#include "editor/format/DocumentIO.h"
#include "editor/format/Formats.h"
#include "editor/format/OwnFormat.h"
#include "editor/format/Zip.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orv::doc;
using namespace orv::doc::detail;

namespace {

// ---- fixtures ----------------------------------------------------------------

// A .docx package around the body XML, with one picture in word/media.
QByteArray docxPackage(const QByteArray& bodyXml, const QByteArray& picture = {})
{
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
        " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
        " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<w:body>" + bodyXml + "</w:body></w:document>";
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\""
        " Target=\"media/image1.png\"/></Relationships>";
    std::vector<std::pair<QString, QByteArray>> entries = {
        {QStringLiteral("word/document.xml"), document},
        {QStringLiteral("word/_rels/document.xml.rels"), rels},
    };
    if (!picture.isEmpty())
        entries.push_back({QStringLiteral("word/media/image1.png"), picture});
    return writeZip(entries);
}

QByteArray repeated(const QByteArray& unit, int n)
{
    QByteArray out;
    out.reserve(unit.size() * n);
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

const QByteArray kPictureRun =
    "<w:r><w:drawing><wp:inline><wp:extent cx=\"127000\" cy=\"127000\"/><a:graphic><a:graphicData>"
    "<a:blip r:embed=\"rId1\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";

// `n` paragraphs that each show the package's one picture.
QByteArray manyReferences(int n, const QByteArray& picture)
{
    return docxPackage(repeated("<w:p>" + kPictureRun + "</w:p>", n), picture);
}

// A PNG of about 4 MB stored without compression: zipped, a few kilobytes.
QByteArray bigStoredPng()
{
    QImage image(1000, 1000, QImage::Format_ARGB32);
    image.fill(0xff336699);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG", 100); // quality 100: no compression
    return out;
}

// A table of rows x columns in which only cell (0, 0) is written, holding `inner`.
Flow tableFlow(int rows, int cols, std::unique_ptr<Flow> inner = nullptr)
{
    Flow f;
    f.addPara();
    Table& t = f.addTable();
    t.rows = rows;
    t.cols = cols;
    Cell c;
    c.format = QTextTableCellFormat();
    c.content = inner ? std::move(inner) : std::make_unique<Flow>();
    if (c.content->items.empty())
        c.content->addPara();
    t.cells.push_back(std::move(c));
    f.addPara();
    return f;
}

// Our own format: a 200 x 200 table whose first cell holds another one. A
// few hundred bytes; each table alone is within the limit, but the nested
// one counts twice.
QByteArray nestedOwnFormat()
{
    Content c;
    c.body.flow = tableFlow(200, 200, std::make_unique<Flow>(tableFlow(200, 200)));
    c.footer.flow.addPara();
    return writeOwnFormat(c);
}

// RTF: two tables of 300 rows, each row with a cell boundary of its own, so
// that each grid is 300 x 300.
QByteArray twoWideRtfTables()
{
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (int table = 0; table < 2; ++table) {
        for (int r = 0; r < 300; ++r)
            rtf += "\\trowd\\cellx" + QByteArray::number(10 + r) + " x\\cell\\row ";
        rtf += "\\pard fra\\par ";
    }
    return rtf + "}";
}

// ---- limits --------------------------------------------------------------------

// The reader copied the picture for every reference: a 59 KB file reached
// 2.4 GB. Here 1000 references to one 4 MB picture, read in a child process
// that may not grow by more than 512 MB.
TEST(DocumentLimits, DocxReadsEachPictureOnceUnderAMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a data limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a data limit";
#endif
#endif
    const QByteArray picture = bigStoredPng();
    ASSERT_GT(picture.size(), 3'000'000);
    const QByteArray file = manyReferences(1000, picture);
    ASSERT_LT(file.size(), 200'000) << "a small file";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit;
        getrlimit(RLIMIT_DATA, &limit);
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        const rlim_t bound = rlim_t(usage.ru_maxrss) * 1024 + 512ull * 1024 * 1024;
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, bound);
        setrlimit(RLIMIT_DATA, &limit);
        int status = 3;
        try {
            const ReadResult r = readDocx(file);
            int refs = 0;
            for (const Item& it : r.content.body.flow.items)
                if (it.para)
                    for (const detail::Run& run : it.para->runs)
                        refs += int(run.text.count(QChar::ObjectReplacementCharacter));
            status = r.content.body.pictures.size() == 1 && refs == 1000 ? 0 : 1;
        } catch (const std::bad_alloc&) {
            status = 2;
        } catch (...) {
            status = 4;
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: more than one copy, 2: out of memory, 4: refused";

    // And the document built from it holds the picture once.
    TxDocument d;
    loadDocx(d, file);
    EXPECT_EQ(save(d, OwnFormat).count(picture.left(64)), 1);
}

// Drawings naming many media entries that are no pictures: each entry was
// inflated in full and never counted, so a small file cost gigabytes. Every
// entry now counts against the document's limits before it is read.
TEST(DocumentLimits, EveryDocxMediaEntryCountsBeforeItIsRead)
{
    struct Case {
        const char* name;
        int entries;
        qsizetype entrySize;
        const char* refusal; // empty: read, without the entries
    };
    const std::vector<Case> cases = {
        {"a few entries that are no pictures", 3, 1000, ""},
        {"more entries than pictures allowed", kMaxDocumentPictures + 1, 16, "più di 1000 immagini"},
        {"entries that inflate past the limit", 3, 45 * 1024 * 1024, "superano 128 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray filler(c.entrySize, 'x'); // shared by every entry
        QByteArray body, rels;
        std::vector<std::pair<QString, QByteArray>> entries;
        for (int i = 1; i <= c.entries; ++i) {
            const QByteArray n = QByteArray::number(i);
            body += "<w:p><w:r><w:t>p" + n + "</w:t></w:r>"
                    + QByteArray(kPictureRun).replace("rId1", "rIdM" + n) + "</w:p>";
            rels += "<Relationship Id=\"rIdM" + n + "\" Target=\"media/m" + n + ".bin\"/>";
            entries.push_back({QStringLiteral("word/media/m%1.bin").arg(i), filler});
        }
        entries.push_back({QStringLiteral("word/document.xml"),
                           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
                           " xmlns:wp=\"wp\" xmlns:a=\"a\" xmlns:r=\"r\"><w:body>" + body + "</w:body></w:document>"});
        entries.push_back({QStringLiteral("word/_rels/document.xml.rels"), "<Relationships>" + rels + "</Relationships>"});
        const QByteArray file = writeZip(entries);
        TxDocument d;
        try {
            load(d, file, Word);
            EXPECT_STREQ(c.refusal, "") << "read";
            EXPECT_TRUE(d.body()->toPlainText().startsWith("p1\np2\np3"));
            EXPECT_EQ(d.body()->toPlainText().count(QChar::ObjectReplacementCharacter), 0);
        } catch (const orv::Error& e) {
            EXPECT_TRUE(*c.refusal && e.message().contains(QString::fromUtf8(c.refusal))) << e.message().toStdString();
        }
    }
}

// SVG bytes handed over as a PNG or JPEG picture: the image reader chosen
// from the content parsed them and opened the files they name, and a FIFO
// named there froze the import for good. A watcher stands at the FIFO's
// other end, so that an open is seen (and released) instead of hanging.
TEST(DocumentLimits, PictureBytesAreCheckedBeforeAnyImageReaderSeesThem)
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    const QByteArray svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\""
                           " xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
                           "<image xlink:href=\"" + fifo + "\" width=\"10\" height=\"10\"/></svg>";
    struct Case {
        const char* name;
        QByteArray data;
        Format format;
    };
    const std::vector<Case> cases = {
        {"RTF png", "{\\rtf1 a{\\pict\\pngblip " + svg.toHex() + "}b}", Rtf},
        {"RTF jpeg", "{\\rtf1 a{\\pict\\jpegblip " + svg.toHex() + "}b}", Rtf},
        {"docx", docxPackage("<w:p><w:r><w:t>ab</w:t></w:r>" + kPictureRun + "</w:p>", svg), Word},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done{false}, opened{false};
        std::thread watcher([&] {
            while (!done) {
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                }
                usleep(2000);
            }
        });
        TxDocument d;
        try {
            load(d, c.data, c.format);
        } catch (const orv::Error& e) {
            ADD_FAILURE() << e.message().toStdString();
        }
        done = true;
        watcher.join();
        EXPECT_FALSE(opened) << "the picture's bytes made a reader open the file they name";
        EXPECT_EQ(d.body()->toPlainText(), "ab");
    }
    // And a real picture under a wrong blip kind is still read by its signature.
    TxDocument d;
    load(d, "{\\rtf1 {\\pict\\jpegblip " + orv::test::pngPicture().toHex() + "}}", Rtf);
    EXPECT_EQ(d.body()->toPlainText().count(QChar::ObjectReplacementCharacter), 1);
}

TEST(DocumentLimits, ExpansionPastALimitIsRefusedAndTheDocumentStaysAsItWas)
{
    struct Case {
        const char* name;
        Format format;
        std::function<QByteArray()> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"docx: more picture references than allowed", Word,
         [] { return manyReferences(kMaxDocumentPictures + 1, orv::test::pngPicture()); }, "immagini"},
        {"docx: more paragraphs than allowed", Word,
         [] { return docxPackage(repeated("<w:p/>", int(kMaxDocumentParagraphs) + 1)); }, "paragrafi"},
        {"docx: two tables over the total of cells", Word,
         [] {
             const QByteArray row = "<w:tr>" + repeated("<w:tc><w:p/></w:tc>", 300) + "</w:tr>";
             const QByteArray table = "<w:tbl>" + repeated(row, 200) + "</w:tbl>";
             return docxPackage(table + "<w:p/>" + table);
         }, "celle"},
        {"own format: nested tables over the total of cells", OwnFormat, nestedOwnFormat, "celle"},
        {"RTF: two tables over the total of cells", Rtf, twoWideRtfTables, "celle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxDocument d;
        QTextCursor(d.body()).insertText("prima");
        try {
            load(d, c.bytes(), c.format);
            ADD_FAILURE() << "loaded";
        } catch (const orv::Error& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Il documento è troppo grande")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
        }
        EXPECT_EQ(d.body()->toPlainText(), "prima");
    }
    EXPECT_LT(nestedOwnFormat().size(), 1000) << "a small file";
}

// The writer saved tables nested deeper than its reader takes, and the
// document could not be opened again.
TEST(DocumentLimits, WriterRefusesWhatItsReaderWouldRefuse)
{
    for (int levels : {kMaxTableNesting, kMaxTableNesting + 1}) {
        SCOPED_TRACE(levels);
        TxDocument in;
        QTextCursor c(in.body());
        for (int i = 0; i < levels; ++i)
            c = c.insertTable(1, 1)->cellAt(0, 0).firstCursorPosition();
        c.insertText("fondo");
        for (Format f : {OwnFormat, Rtf, PlainText}) {
            if (levels <= kMaxTableNesting) {
                TxDocument back;
                load(back, save(in, f), f);
                if (f != Rtf) { // RTF flattens tables inside cells
                    EXPECT_TRUE(back.body()->toPlainText().contains("fondo")) << int(f);
                }
                continue;
            }
            try {
                save(in, f);
                ADD_FAILURE() << "saved format " << int(f);
            } catch (const orv::Error& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Il documento non può essere salvato: Il documento contiene "
                                                      "tabelle annidate su più di 8 livelli"));
            }
        }
        if (levels > kMaxTableNesting) {
            EXPECT_THROW(saveDocx(in), orv::Error);
        }
    }
}

// ---- pictures come from the document, never from disk ----------------------

struct LocalPicture : ::testing::Test {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    void SetUp() override
    {
        bytes = orv::test::pngPicture(5, 5, 0xffff0000);
        path = dir.filePath(QStringLiteral("segreto.png"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Lays the document out and paints it, which is when Qt fetches pictures.
    static void render(QTextDocument& doc)
    {
        QImage canvas(400, 400, QImage::Format_ARGB32);
        QPainter p(&canvas);
        doc.documentLayout()->draw(&p, {});
    }
    bool holdsTheFile(const TxDocument& d) const
    {
        return save(d, OwnFormat).contains(bytes) || save(d, Rtf).contains(bytes.toHex());
    }
    static int pictureChars(const QTextDocument& doc)
    {
        int n = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                n += it.fragment().charFormat().isImageFormat() ? 1 : 0;
        return n;
    }
};

TEST_F(LocalPicture, ANameWithoutEmbeddedBytesIsDroppedByTheReader)
{
    // Our own format naming a file on disk, with no picture entry: as a
    // hostile or damaged document would.
    Content c;
    Para& p = c.body.flow.addPara();
    QTextImageFormat image;
    image.setName(path);
    p.runs.push_back({QTextCharFormat(), QStringLiteral("prima ")});
    p.runs.push_back({image, QString(QChar::ObjectReplacementCharacter)});
    p.runs.push_back({QTextCharFormat(), QStringLiteral(" dopo")});
    // And an entry whose bytes are no picture at all.
    Picture fake{QStringLiteral("finta.png"), QByteArray("<html>not a picture</html>")};
    c.body.pictures.push_back(fake);
    QTextImageFormat named;
    named.setName(fake.name);
    c.body.flow.addPara().runs.push_back({named, QString(QChar::ObjectReplacementCharacter)});
    c.footer.flow.addPara();

    TxDocument d;
    load(d, writeOwnFormat(c), OwnFormat);
    EXPECT_EQ(pictureChars(*d.body()), 0);
    EXPECT_EQ(d.body()->toPlainText(), QStringLiteral("prima  dopo\n"));
    render(*d.body());
    EXPECT_FALSE(holdsTheFile(d));
}

TEST_F(LocalPicture, PastedHtmlAndStrayNamesNeverReachTheSavedFile)
{
    // What a paste of HTML brings: an <img> naming a local file.
    TxDocument pasted;
    QTextCursor(pasted.body())
        .insertFragment(QTextDocumentFragment::fromHtml(QStringLiteral("uno <img src=\"%1\"> due").arg(path)));
    ASSERT_EQ(pictureChars(*pasted.body()), 1);
    dropForeignPictures(*pasted.body());
    EXPECT_EQ(pictureChars(*pasted.body()), 0);
    EXPECT_EQ(pasted.body()->toPlainText(), QStringLiteral("uno  due"));

    // The same through the clipboard, as the editor pastes it.
    QMimeData md;
    md.setHtml(QStringLiteral("uno <img src=\"%1\"> due").arg(path));
    TxDocument target;
    QTextCursor(target.body()).insertFragment(decodeForPaste(md, *target.body(), 1).fragment);
    EXPECT_EQ(pictureChars(*target.body()), 0);
    render(*target.body());
    EXPECT_FALSE(holdsTheFile(target));

    // A stray name that reaches a document anyway is neither shown from
    // disk nor saved: Qt's image handler loaded it and the save embedded it.
    TxDocument d;
    QTextCursor c(d.body());
    c.insertText("testo ");
    QTextImageFormat image;
    image.setName(path);
    c.insertImage(image);
    const QString own = addImage(*d.body(), orv::test::pngPicture());
    QTextImageFormat kept;
    kept.setName(own);
    c.insertImage(kept);
    render(*d.body());
    EXPECT_TRUE(imageBytes(*d.body(), path).isEmpty());
    EXPECT_FALSE(holdsTheFile(d));
    TxDocument back;
    load(back, save(d, OwnFormat), OwnFormat);
    EXPECT_EQ(pictureChars(*back.body()), 1) << "the embedded picture stays";
}

} // namespace

