/*
 * Reads and writes zip archives held in memory through libzip. ZipReader opens an archive over its
 * own copy of the bytes and answers presence, declared size and content of entries by name,
 * turning libzip failures into orv::Error with the damaged-file message and an oversized entry
 * into a message of its own. writeZip builds a new archive into a memory source kept alive past
 * zip_close, then copies the finished bytes out.
 */
#include "editor/format/Zip.h"

#include "platform/Error.h"

#include <zip.h>

#include <limits>

namespace orv::doc::detail {

namespace {
QString damaged()
{
    return QStringLiteral("Il file Word è danneggiato o non è un documento .docx");
}
} // namespace

// data is the buffer the libzip source reads in place (freep 0), so it must live as long as
// archive; keeping both in Impl ties their lifetimes.
struct ZipReader::Impl {
    QByteArray data;
    zip_t* archive = nullptr;
};

ZipReader::ZipReader(const QByteArray& data) : d(std::make_unique<Impl>())
{
    d->data = data;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(d->data.constData(), zip_uint64_t(d->data.size()), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        throw Error(damaged());
    }
    // On failure the source still belongs to us and is freed below; on success the archive owns it
    // and zip_discard in the destructor releases both.
    d->archive = zip_open_from_source(src, ZIP_RDONLY, &err);
    zip_error_fini(&err);
    if (!d->archive) {
        zip_source_free(src);
        throw Error(damaged());
    }
}

ZipReader::~ZipReader()
{
    if (d->archive)
        zip_discard(d->archive);
}

bool ZipReader::has(const QString& name) const
{
    return zip_name_locate(d->archive, name.toUtf8().constData(), 0) >= 0;
}

qint64 ZipReader::size(const QString& name) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    // Sizes above the qint64 range are refused, so the conversion below never turns negative.
    if (zip_stat(d->archive, name.toUtf8().constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
        || st.size > zip_uint64_t(std::numeric_limits<qint64>::max()))
        throw Error(damaged());
    return qint64(st.size);
}

QByteArray ZipReader::read(const QString& name, qint64 maxSize) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(d->archive, name.toUtf8().constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw Error(damaged());
    // Checked before allocating, so an entry declaring more than maxSize (64 MiB by default) costs
    // no memory.
    if (st.size > zip_uint64_t(maxSize))
        throw Error(QStringLiteral("Il documento Word contiene una parte troppo grande"));
    zip_file_t* f = zip_fopen(d->archive, name.toUtf8().constData(), 0);
    if (!f)
        throw Error(damaged());
    QByteArray out(qsizetype(st.size), Qt::Uninitialized);
    qint64 got = 0;
    // zip_fread may return fewer bytes than asked, so it loops; a zero or an error ends the loop,
    // and a total below the declared size throws. Example: an entry declaring 1000 bytes that
    // inflates to 900 is reported damaged.
    while (got < qint64(st.size)) {
        const zip_int64_t n = zip_fread(f, out.data() + got, st.size - zip_uint64_t(got));
        if (n <= 0)
            break;
        got += n;
    }
    zip_fclose(f);
    if (got != qint64(st.size))
        throw Error(damaged());
    return out;
}

QByteArray writeZip(const std::vector<std::pair<QString, QByteArray>>& entries)
{
    auto fail = [] { return Error(QStringLiteral("Impossibile creare il documento Word")); };
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!mem) {
        zip_error_fini(&err);
        throw fail();
    }
    // An extra reference, so that zip_close, which frees the archive's source, leaves mem alive to
    // be read back.
    zip_source_keep(mem);
    zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
    zip_error_fini(&err);
    if (!za) {
        zip_source_free(mem);
        zip_source_free(mem);
        throw fail();
    }
    bool ok = true;
    for (const auto& [name, bytes] : entries) {
        // freep 0: the entry's bytes are read in place when zip_close writes the archive, so they
        // must stay untouched until then.
        zip_source_t* s = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // ZIP_FL_ENC_UTF_8 marks the name as UTF-8 in the archive.
        const zip_int64_t idx = s ? zip_file_add(za, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // When zip_file_add fails the source was not taken over and is still ours to free.
            if (s)
                zip_source_free(s);
            ok = false;
            break;
        }
        zip_file_set_mtime(za, zip_uint64_t(idx), 315532800 + 86400, 0); // 2 Jan 1980
    }
    if (!ok || zip_close(za) != 0) {
        if (ok)
            zip_discard(za);
        else
            zip_discard(za);
        zip_source_free(mem);
        throw fail();
    }
    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    // The finished archive is read from the start of the memory source; a failed stat or open, or
    // a short read, leaves out empty and throws below.
    if (zip_source_stat(mem, &st) == 0 && zip_source_open(mem) == 0) {
        out.resize(qsizetype(st.size));
        const zip_int64_t n = zip_source_read(mem, out.data(), st.size);
        zip_source_close(mem);
        if (n != zip_int64_t(st.size))
            out.clear();
    }
    // Drops the reference taken by zip_source_keep.
    zip_source_free(mem);
    if (out.isEmpty())
        throw fail();
    return out;
}

} // namespace orv::doc::detail
