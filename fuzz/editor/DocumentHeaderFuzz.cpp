// A document file as the editor opens it: the 30-byte header (page size and
// margins, any 32-bit values) and the own-format document behind it. The
// control must lay out, draw and print whatever page the header gives, and
// saving must keep the header's values as they were.
#include "editor/TTextControl.h"
#include "editor/format/DocumentIO.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QApplication& application()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

void setPage(orv::TTextControl& tx, const orv::doc::PageSetup& page)
{
    tx.setPageMarginL(page.marginLeft);
    tx.setPageMarginT(page.marginTop);
    tx.setPageMarginR(page.marginRight);
    tx.setPageMarginB(page.marginBottom);
    tx.setPageHeight(page.height);
    tx.setPageWidth(page.width);
}

void drawAndPrint(orv::TTextControl& tx)
{
    QImage screen(240, 160, QImage::Format_RGB32);
    tx.render(&screen);
    QImage paper(200, 280, QImage::Format_RGB32);
    QPainter painter(&paper);
    tx.setPrintDevice(&painter);
    tx.setPrintZoom(25);
    tx.PrintOnePage(tx.CurrentPages());
    tx.setPrintDevice(nullptr);
}

// Saves the way the editor window does: the header from the control's page,
// then the document behind it.
QByteArray saveWithHeader(orv::TTextControl& tx, const QString& path)
{
    orv::doc::PageSetup page;
    page.marginLeft = tx.PageMarginL();
    page.marginTop = tx.PageMarginT();
    page.marginRight = tx.PageMarginR();
    page.marginBottom = tx.PageMarginB();
    page.height = tx.PageHeight();
    page.width = tx.PageWidth();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(orv::doc::encodeHeader(page)) != orv::doc::kHeaderSize)
        std::abort();
    f.close();
    tx.SaveDocument(path, orv::doc::kHeaderSize, orv::doc::OwnFormat);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    application();
    static QTemporaryDir dir;
    static orv::TTextControl* tx = [] {
        auto* control = new orv::TTextControl;
        control->resize(240, 160);
        return control;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = dir.filePath(QStringLiteral("doc.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            std::abort();
    }
    orv::doc::FileHeader header;
    try {
        header = orv::doc::decodeHeader(bytes.left(orv::doc::kHeaderSize));
    } catch (const orv::Error&) {
        return 0;
    }
    setPage(*tx, header.page);
    try {
        tx->LoadDocument(path, header.documentOffset, orv::doc::OwnFormat);
    } catch (const orv::Error&) {
        return 0;
    }
    drawAndPrint(*tx);

    const QByteArray saved = saveWithHeader(*tx, dir.filePath(QStringLiteral("saved.bin")));
    if (!(orv::doc::decodeHeader(saved.left(orv::doc::kHeaderSize)).page == header.page)) {
        std::fprintf(stderr, "the header's page changed on save\n");
        std::abort();
    }
    return 0;
}
